// cvnlotus end to end: the stand-in 1-2-3 loads the add-in, which binds the
// real spreadsheet layer. The layer's hook host installs the hooks listed in
// the profile when the add-in starts; the layer and the client API talk to
// the test server on loopback (its port in the sandbox's corvane.cfg) while
// the user connects, retrieves, zooms, keeps only and sends through the
// add-in's menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cvn/lotus/app.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/winui/driver.hpp"

namespace cvn::lotus32 {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kLibrary = CVNLOTUS_FILE;
const std::string kHook = CVNSHEET_TESTHOOK;

// The sandbox the process shares: made once before the layer's first
// start (it reads its message file and corvane.ini then), with the layer
// file the add-in binds when it loads.
class LotusEnvironment : public ::testing::Environment {
public:
    LotusEnvironment() { instance_ = this; }
    void SetUp() override {
        sandbox_ = std::make_unique<cvn::test::Sandbox>();
        env_.push_back(std::make_unique<cvn::test::ScopedEnv>("PEVRAMSGPATH", std::string(CVN_MDB_FILE)));
        env_.push_back(std::make_unique<cvn::test::ScopedEnv>("CVNLANG", std::nullopt));
        env_.push_back(
            std::make_unique<cvn::test::ScopedEnv>("CVN_SHEET_LIBRARY", std::string(CVNSHEET_FILE)));
        sandbox_->dir().write("windows/corvane.ini", "");
    }
    void TearDown() override {
        env_.clear();
        sandbox_.reset();
    }
    static cvn::test::Sandbox& sandbox() { return *instance_->sandbox_; }
    static std::string profile() { return sandbox().windows() + "/corvane.ini"; }

private:
    static inline LotusEnvironment* instance_ = nullptr;
    std::unique_ptr<cvn::test::Sandbox> sandbox_;
    std::vector<std::unique_ptr<cvn::test::ScopedEnv>> env_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new LotusEnvironment);

// Hooks of the profile: installed by the layer's hook host at the add-in's
// start, after the script built the menu, so their items are appended at
// once. The one whose start-up fails is withdrawn again.
TEST(LotusHooksEndToEnd, AProfileHookRunsItsCommandAndOneWhoseStartUpFailedRunsNothing) {
    cvn::test::TempDir dir;
    cvn::test::ScopedEnv log_env("CVNSHEET_HOOK_LOG", dir.file("hooks.log"));
    const std::string profile = LotusEnvironment::profile();
    ASSERT_TRUE(cvn::w32::write_profile_string(
        profile, "ADDINS", "ADDIN1",
        "Recording,&Nahrávat," + kHook + ",HookCommand,HookStartup,HookTerminate, Nahrává,help"));
    ASSERT_TRUE(cvn::w32::write_profile_string(
        profile, "ADDINS", "ADDIN2",
        "Failing,&Selhává," + kHook + ",HookCommand,HookFailingStartup,HookTerminate, Selhává,help"));
    cvn::winui::Driver driver;
    driver.answer_message_box(1, "Failing");
    {
        lotus::Lotus123 app(dir.path());
        app.new_document("SALES.123");
        const int ext = app.engine().load(kLibrary);
        ASSERT_GT(ext, 0);
        ASSERT_NE(app.start_addin(ext), 0u);
        const std::string menu = app.dump_menu_bar();
        EXPECT_THAT(menu, HasSubstr("  26 &Nahrávat ( Nahrává) -> LSXCustomFunc151\n"));
        EXPECT_THAT(menu, HasSubstr("  27 &Selhává ( Selhává) -> LSXCustomFunc152\n"));
        EXPECT_TRUE(app.pick_menu("Cor&vane", "&Nahrávat"));
        EXPECT_TRUE(app.pick_menu("Cor&vane", "&Selhává"));
        const std::string log = dir.read("hooks.log");
        EXPECT_THAT(log, HasSubstr("startup 1 Recording"));
        EXPECT_THAT(log, HasSubstr("failing-startup 1 Failing"));
        // The command ran once, in the library the layer keeps loaded for
        // this host (the flag its start-up set is still there).
        EXPECT_THAT(log, HasSubstr("command 1\n"));
        EXPECT_EQ(log.find("command"), log.rfind("command"));
        EXPECT_TRUE(app.stop_addin());
        EXPECT_THAT(app.leftovers(), IsEmpty());
        EXPECT_THAT(app.engine().leftover_strings(), IsEmpty());
    }
    ASSERT_TRUE(cvn::w32::delete_profile_section(profile, "ADDINS"));
}

}  // namespace
}  // namespace cvn::lotus32
