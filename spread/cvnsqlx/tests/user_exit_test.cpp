// The user-exit library: loaded only from a safe path, its pre-connect
// function with the SQL parts in buffers it may change, its post-retrieval
// function, the messages when something is missing, and its unload.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnsqlx.h"
#include "drill_app.hpp"
#include "drill_flow.hpp"
#include "fake_hook_services.hpp"
#include "user_exit.hpp"
#include "user_exit_library.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::exit_count;
using testing::Lib;
using testing::place_library;

TEST(SqlxUserExit, LoadsOnlyFromSafePathsAndCallsWhatIsSet) {
    struct Case {
        const char* name;
        int f_pre, f_post;
        Lib lib;
        const char* pre_function;
        const char* post_function;
        PreConnect want;
        const char* box;  // "" none; else the message after the caption
        bool loaded;
        int pre_calls;
        int post_calls;  // after the step, and after finishing when the drill goes on
    };
    const std::string dll_mark = "<dll>";
    // A library refused: the message and its path, then the trust rule's
    // (or the loader's) words on a line of their own, which go on to name
    // what is in the way.
    const char* const kRefused =
        "Chyba při načítání uživatelské knihovny DLL: <dll>\n<dll>: refused by the library trust rule";
    const Case cases[] = {
        {"nothing set: never loaded", 0, 0, Lib::Good, "exit_go_on", "exit_post", PreConnect::GoOn, "", false,
         0, 0},
        {"nothing set, missing file", 0, 0, Lib::Missing, "exit_go_on", "exit_post", PreConnect::GoOn, "",
         false, 0, 0},
        {"pre goes on", 1, 0, Lib::Good, "exit_go_on", "exit_post", PreConnect::GoOn, "", true, 1, 0},
        {"pre takes over", 1, 0, Lib::Good, "exit_take_over", "exit_post", PreConnect::TakenOver, "", true, 1,
         0},
        {"post only", 0, 1, Lib::Good, "", "exit_post", PreConnect::GoOn, "", true, 0, 1},
        {"both, go on", 1, 1, Lib::Good, "exit_go_on", "exit_post", PreConnect::GoOn, "", true, 1, 1},
        {"both, taken over: post at once", 1, 1, Lib::Good, "exit_take_over", "exit_post",
         PreConnect::TakenOver, "", true, 1, 1},
        {"pre, file missing", 1, 0, Lib::Missing, "exit_go_on", "", PreConnect::StayOpen,
         "Chyba při načítání uživatelské knihovny DLL: <dll>\n<dll>: No such file or directory", false, 0, 0},
        {"post, relative path", 0, 1, Lib::Relative, "", "exit_post", PreConnect::StayOpen, kRefused, false,
         0, 0},
        {"both, group-writable", 1, 1, Lib::GroupWritable, "exit_go_on", "exit_post", PreConnect::StayOpen,
         kRefused, false, 0, 0},
        {"pre, folder its group may write", 1, 0, Lib::GroupFolder, "exit_go_on", "", PreConnect::StayOpen,
         kRefused, false, 0, 0},
        {"pre, folder anyone may write", 1, 0, Lib::OpenFolder, "exit_go_on", "", PreConnect::StayOpen,
         kRefused, false, 0, 0},
        {"post, a link in a folder anyone may write", 0, 1, Lib::LinkInOpenFolder, "", "exit_post",
         PreConnect::StayOpen, kRefused, false, 0, 0},
        {"pre entry missing", 1, 1, Lib::Good, "BeforeQuery", "exit_post", PreConnect::StayOpen,
         "Nelze najít vstupní bod BeforeQuery(LPSTR szSqlText) v uživatelské knihovně: <dll>", true, 0, 0},
        {"post entry missing after a take-over", 1, 1, Lib::Good, "exit_take_over", "AfterQuery",
         PreConnect::StayOpen, "Nelze najít vstupní bod AfterQuery() v uživatelské knihovně: <dll>", true, 1,
         0},
        {"post entry missing at finishing", 0, 1, Lib::Good, "", "AfterQuery", PreConnect::GoOn,
         "Nelze najít vstupní bod AfterQuery() v uživatelské knihovně: <dll>", true, 0, 0},
    };
    cvn::test::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDrillApp app;
        app.user_exit = {place_library(dir, "exit" + std::to_string(n++), c.lib), c.pre_function,
                         c.post_function, c.f_pre, c.f_post};
        std::string box = c.box;
        for (std::size_t at = box.find(dll_mark); at != std::string::npos;
             at = box.find(dll_mark, at + app.user_exit.user_dll.size()))
            box.replace(at, dll_mark.size(), app.user_exit.user_dll);
        ui::Driver driver;
        if (!box.empty()) driver.answer_message_box(ui::IDOK, box);
        const PreConnect got = run_pre_connect_step(app, nullptr);
        EXPECT_EQ(got, c.want);
        if (got == PreConnect::GoOn) (void)run_post_retrieval_step(app);
        EXPECT_TRUE(driver.unused().empty()) << box;
        EXPECT_EQ(driver.log().size(), box.empty() ? 0u : 1u);
        if (!box.empty() && !driver.message_boxes().empty()) {
            const std::string& shown = driver.message_boxes().back().text;
            if (c.box == kRefused)
                EXPECT_EQ(shown.rfind(box + ": ", 0), 0u) << shown;
            else
                EXPECT_EQ(shown, box);
        }
        EXPECT_EQ(app.user_library.loaded(), c.loaded);
        EXPECT_EQ(exit_count(app, "exit_pre_calls"), c.pre_calls);
        EXPECT_EQ(exit_count(app, "exit_post_calls"), c.post_calls);
    }
}

// A user-exit library that finds a helper library beside it: without the
// helper, 1050 and the path, then the loader's words naming the helper, and
// the dialog stays open; with the helper there it loads. (In this order:
// once the helper is loaded, the loader would take that copy.)
TEST(SqlxUserExit, LibraryNeedingAHelperBesideItLoadsOrSaysWhyNot) {
    cvn::test::TempDir dir;
    const std::string with_helper =
        cvn::test::install_library(dir.file("exits"), CVN_ORIGIN_HOOK, {CVN_ORIGIN_HELPER});
    const std::string alone = cvn::test::install_library(dir.file("alone"), CVN_ORIGIN_HOOK);
    const std::string helper = std::filesystem::path(CVN_ORIGIN_HELPER).filename().string();
    {
        CDrillApp app;
        app.user_exit = {alone, "", "HookTerminate", 0, 1};
        ui::Driver driver;
        driver.answer_message_box(ui::IDOK, "Chyba při načítání uživatelské knihovny DLL: ");
        EXPECT_EQ(run_pre_connect_step(app, nullptr), PreConnect::StayOpen);
        EXPECT_FALSE(app.user_library.loaded());
        ASSERT_EQ(driver.message_boxes().size(), 1u);
        const std::string& text = driver.message_boxes()[0].text;
        const std::string own = "Chyba při načítání uživatelské knihovny DLL: " + alone + "\n";
        ASSERT_EQ(text.substr(0, own.size()), own) << text;
        EXPECT_NE(text.find(helper, own.size()), std::string::npos) << text;
    }
    CDrillApp app;
    app.user_exit = {with_helper, "", "HookTerminate", 0, 1};
    ui::Driver driver;
    EXPECT_EQ(run_pre_connect_step(app, nullptr), PreConnect::GoOn);
    EXPECT_TRUE(app.user_library.loaded());
    EXPECT_TRUE(driver.message_boxes().empty());
}

TEST(SqlxUserExit, ThePreConnectFunctionChangesTheTextsInPlace) {
    cvn::test::TempDir dir;
    CDrillApp app;
    app.user_exit = {place_library(dir, "exit", Lib::Good), "exit_shorten", "", 1, 0};
    app.sql = {"A, B", "T", "A = 1 AND B = 'x'"};
    EXPECT_EQ(run_pre_connect_step(app, nullptr), PreConnect::GoOn);
    EXPECT_EQ(app.sql.where_text, "A = 1");
    EXPECT_EQ(app.sql.select_text, "A, B");

    // Up to the last byte of its buffer and no NUL: read back within it.
    app.user_exit.pre_function = "exit_fill";
    EXPECT_EQ(run_pre_connect_step(app, nullptr), PreConnect::GoOn);
    EXPECT_EQ(app.sql.where_text, std::string(kUserExitBuffer, 'W'));
    EXPECT_EQ(app.sql.from_text, "T");
}

TEST(SqlxUserExit, TerminationUnloadsAndTheNextNeedLoadsAgain) {
    cvn::test::TempDir dir;
    CDrillApp& app = CDrillApp::get();
    app.user_exit = {place_library(dir, "exit", Lib::Good), "exit_go_on", "", 1, 0};
    EXPECT_EQ(SQLAddinTerm(1, nullptr, 0), 0);  // nothing loaded: nothing done
    EXPECT_EQ(run_pre_connect_step(app, nullptr), PreConnect::GoOn);
    ASSERT_TRUE(app.user_library.loaded());
    EXPECT_EQ(SQLAddinTerm(1, nullptr, 0), 0);
    EXPECT_FALSE(app.user_library.loaded());
    EXPECT_EQ(run_pre_connect_step(app, nullptr), PreConnect::GoOn);
    EXPECT_EQ(exit_count(app, "exit_pre_calls"), 1);  // a fresh load
    app.user_library.unload();
    app.user_exit = {};
}

TEST(SqlxUserExit, FinishingRunsThePostStepThenDisconnects) {
    cvn::test::TempDir dir;
    testing::FakeHookServices fake;
    CDrillApp app;
    app.instance = 3;
    app.sheet_name = "Sheet1";
    app.connection = 4;
    app.settings.sql_location = 0;
    app.user_exit = {place_library(dir, "exit", Lib::Good), "", "AfterQuery", 0, 1};
    ASSERT_EQ(run_pre_connect_step(app, nullptr), PreConnect::GoOn);
    ui::Driver driver;
    driver.answer_message_box(ui::IDOK, "AfterQuery()");
    FinishQuery(app);
    EXPECT_TRUE(driver.unused().empty());
    // The missing function is reported; the connection is still released.
    EXPECT_EQ(fake.log(), std::vector<std::string>{"SLXSQLDisconnect(3, 0, 4, Sheet1)"});
    EXPECT_EQ(app.connection, 0);
}

}  // namespace
}  // namespace cvn::sqlx
