// cvnlotus end to end: the stand-in 1-2-3 loads the add-in, which binds the
// real spreadsheet layer. The layer's hook host installs the hooks listed in
// the profile when the add-in starts; the layer and the client API talk to
// the test server on loopback (its port in the sandbox's corvane.cfg) while
// the user connects, retrieves, zooms, keeps only and sends through the
// add-in's menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cvn/lotus/app.hpp"
#include "cvn/lotus/host.hpp"
#include "cvn/ole/ole.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnsheet.h"
#include "cvn/excel/e2e_environment.hpp"
#include "cvn/testserver/grid_codec.hpp"

namespace cvn::lotus32 {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kLibrary = CVNLOTUS_FILE;
const std::string kHook = CVNSHEET_TESTHOOK;
// The login's password comes from the environment the test runs in
// (CVNLOTUS_E2E_PASSWORD, a fresh one when unset).
constexpr const char* kPasswordVariable = "CVNLOTUS_E2E_PASSWORD";

// The sandbox the process shares (made once before the layer's first
// start, with the layer file the add-in binds when it loads), with the fake
// recalculation switch of 1-2-3 9.5 from the add-in's folder setting and
// the login's password.
class LotusEnvironment : public excel::EndToEndEnvironment {
public:
    void SetUp() override {
        excel::EndToEndEnvironment::SetUp();
        sandbox().dir().write("windows/corvane.ini", "");
        env_.push_back(std::make_unique<cvn::test::ScopedEnv>(
            "CVN_LOTUS_SWITCH_DIR", std::filesystem::path(LSXRECALC_FILE).parent_path().string()));
        if (std::getenv(kPasswordVariable) == nullptr) {
            std::random_device random;
            env_.push_back(std::make_unique<cvn::test::ScopedEnv>(kPasswordVariable,
                                                                  "Pw-" + std::to_string(random()) + "-e2e"));
        }
    }
    void TearDown() override {
        env_.clear();
        excel::EndToEndEnvironment::TearDown();
    }
    static std::string profile() { return sandbox().windows() + "/corvane.ini"; }
    // Each test starts from a profile of its own: the layer keeps the
    // profile's path from its first start in the process, so the file is
    // made afresh with only the test's settings, and nothing an earlier
    // test stored (sheet options, hooks, gesture options) reaches it.
    static void fresh_profile(const std::string& text = {}) {
        sandbox().dir().write("windows/corvane.ini", text);
    }

private:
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
    LotusEnvironment::fresh_profile();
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
        // In the layer instance the add-in started, whichever number the
        // instances before it in the process left it.
        EXPECT_THAT(log, ::testing::ContainsRegex("(^|\n)startup [0-9]+ Recording"));
        EXPECT_THAT(log, ::testing::ContainsRegex("failing-startup [0-9]+ Failing"));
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

std::string password() {
    const char* p = std::getenv(kPasswordVariable);
    return p != nullptr ? p : "";
}

// One 1-2-3 session on a test server of its own: version 9.5, the add-in
// loaded by the engine and started by the host script, its menu picked as
// the user does.
class LotusMenuEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        LotusEnvironment::fresh_profile(profile_text_);
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", password()}};
        ASSERT_TRUE(excel::start_test_server(server_, opts));
        app_.set_version(u"9.5");
        app_.new_document("SALES.123");
        ext_ = app_.engine().load(kLibrary);
        ASSERT_GT(ext_, 0) << ::testing::PrintToString(app_.engine().errors());
        ASSERT_NE(app_.start_addin(ext_), 0u);
        lotus::clear_switch_calls();
    }
    void TearDown() override {
        EXPECT_TRUE(app_.stop_addin());
        EXPECT_THAT(app_.leftovers(), IsEmpty()) << "value arrays and product references all given back";
        EXPECT_THAT(app_.engine().leftover_strings(), IsEmpty());
        server_.reset();
    }
    void pick(const char* item) {
        ASSERT_TRUE(app_.pick_menu("Cor&vane", item)) << ::testing::PrintToString(app_.refusals());
    }
    void connect() {
        cvn::winui::Driver d;
        d.when("LOGIN_DLG")
            .set_text(101, "127.0.0.1")
            .set_text(102, "admin")
            .set_text(103, password())
            .press(cvn::winui::IDOK)   // logs in and lists the databases
            .press(cvn::winui::IDOK);  // takes the one selected
        pick("Připo&jit...");
        EXPECT_TRUE(d.unused().empty()) << ::testing::PrintToString(d.unused());
        EXPECT_TRUE(d.errors().empty()) << ::testing::PrintToString(d.errors());
    }
    std::string label(const char* cell) const { return app_.view(cell, 883).value_or("<none>"); }
    // One sheet option of the active sheet set as a script sets it.
    std::int32_t sheet_option(std::int16_t item, std::int16_t value) {
        const lotus::FunctionResult r = app_.engine().call(
            ext_, "mSetSheetOpt",
            {lotus::Arg::object(app_.application()), lotus::Arg::str(app_.active_sheet_text()),
             lotus::Arg::integer(item), lotus::Arg::str(""), lotus::Arg::integer(value)});
        EXPECT_TRUE(r.ok) << r.error;
        return r.value;
    }
    // Each write of the add-in (at least one per command) went between one
    // disable and one enable of recalculation, and ended with one refresh.
    void expect_bracketed_writes(std::size_t commands) const {
        std::size_t writes = 0;
        for (const std::string& c : app_.calls()) writes += c == "0x01301B00" ? 1 : 0;
        EXPECT_GE(writes, commands);
        const auto calls = lotus::switch_calls();
        ASSERT_EQ(calls.size(), 2 * writes);
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].function, i % 2 == 0 ? "CvnDisableRecalc" : "CvnEnableRecalc") << i;
    }

    // The test's profile when the add-in starts.
    std::string profile_text_;
    cvn::test::TempDir dir_;
    std::unique_ptr<cvn::testserver::Server> server_;
    lotus::Lotus123 app_{dir_.path()};
    int ext_ = 0;
};

TEST_F(LotusMenuEndToEnd, ConnectRetrieveZoomInAndKeepOnly) {
    connect();
    EXPECT_EQ(server_->requests(10105).size(), 0u);
    // An empty sheet gets the database's default grid.
    pick("Získat &data");
    EXPECT_EQ(label("B1"), "Market");
    EXPECT_EQ(label("C1"), "Products");
    EXPECT_EQ(label("D1"), "Version");
    EXPECT_EQ(label("B2"), "Profit");
    EXPECT_EQ(label("A3"), "Year");
    ASSERT_TRUE(app_.contents("B3").has_value());
    EXPECT_TRUE(app_.value("B3").has_value());
    // Zoom In on the row member writes its children.
    ASSERT_TRUE(app_.select("A3..A3"));
    pick("Při&blížit");
    const char* quarters[] = {"Qtr1", "Qtr2", "Qtr3", "Qtr4"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(label(("A" + std::to_string(4 + i)).c_str()), quarters[i]);
    // Keep Only on two of them leaves those two.
    ASSERT_TRUE(app_.select("A5..A6"));
    pick("&Zachovat pouze");
    EXPECT_EQ(label("A3"), "Qtr2");
    EXPECT_EQ(label("A4"), "Qtr3");
    EXPECT_FALSE(app_.contents("A5").has_value() && !app_.contents("A5")->empty());
    EXPECT_EQ(label("B1"), "Market") << "the page and column members stay";
    EXPECT_EQ(cvn::excel::table_commands(*server_),
              (std::vector<int>{CSL_CMD_RETRIEVE, CSL_CMD_DRILL, CSL_CMD_KEEP_ONLY}));
    expect_bracketed_writes(3);
}

// Formulas preserved on retrieval and zoom: Year's data cell sums its
// quarters' cells. Zooming in on a quarter inserts its months, zooming out
// removes them again, and the formula still sums the same four quarters.
TEST_F(LotusMenuEndToEnd, PreservedFormulasKeepPointingAtTheirMembersThroughZoomInAndOut) {
    connect();
    ASSERT_EQ(sheet_option(11, 1), 0);  // preserve formulas on retrieval
    ASSERT_EQ(sheet_option(22, 1), 0);  // and on zoom
    pick("Získat &data");
    ASSERT_EQ(label("A3"), "Year");
    ASSERT_TRUE(app_.select("A3..A3"));
    pick("Při&blížit");
    const char* quarters[] = {"Qtr1", "Qtr2", "Qtr3", "Qtr4"};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(label(("A" + std::to_string(4 + i)).c_str()), quarters[i]);
    app_.type("B3", "+B4+B5+B6+B7");
    // The formula's cells, by the member each one's row holds.
    const auto summed = [&] {
        std::vector<std::string> members;
        const std::string f = app_.contents("B3").value_or("");
        for (std::size_t at = f.find('B'); at != std::string::npos; at = f.find('B', at + 1)) {
            const std::string row = f.substr(at + 1, f.find('+', at) - at - 1);
            members.push_back(label(("A" + row).c_str()));
        }
        return members;
    };
    ASSERT_THAT(summed(), ::testing::ElementsAre("Qtr1", "Qtr2", "Qtr3", "Qtr4"));

    ASSERT_TRUE(app_.select("A4..A4"));
    pick("Při&blížit");
    EXPECT_EQ(label("A5"), "Jan");
    EXPECT_EQ(label("A8"), "Qtr2");
    EXPECT_EQ(app_.contents("B3"), "+B4+B8+B9+B10") << app_.dump_sheet();
    EXPECT_THAT(summed(), ::testing::ElementsAre("Qtr1", "Qtr2", "Qtr3", "Qtr4"));

    ASSERT_TRUE(app_.select("A5..A5"));
    pick("Oddál&it");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(label(("A" + std::to_string(4 + i)).c_str()), quarters[i]);
    EXPECT_EQ(app_.contents("B3"), "+B4+B5+B6+B7") << app_.dump_sheet();
    EXPECT_THAT(summed(), ::testing::ElementsAre("Qtr1", "Qtr2", "Qtr3", "Qtr4"));
    double quarters_sum = 0;
    for (const char* cell : {"B4", "B5", "B6", "B7"}) quarters_sum += app_.value(cell).value_or(0);
    EXPECT_EQ(app_.value("B3"), std::optional<double>(quarters_sum));
    EXPECT_EQ(cvn::excel::table_commands(*server_),
              (std::vector<int>{CSL_CMD_RETRIEVE, CSL_CMD_DRILL, CSL_CMD_DRILL, CSL_CMD_ZOOM_OUT}));
}

// Retrieve and Lock, a number typed into a data cell, Send: the server
// stores it and a fresh Retrieve shows it.
TEST_F(LotusMenuEndToEnd, ASentNumberIsStoredAndRetrievedAgain) {
    connect();
    app_.type("A1", "Boston");
    app_.type("B1", "Tools");
    app_.type("C1", "Actual");
    app_.type("B2", "Jan");
    app_.type("C2", "Feb");
    app_.type("A3", "Revenue");
    ASSERT_TRUE(app_.select("A1..A1"));
    pick("Zí&skat data a uzamknout");
    EXPECT_EQ(app_.value("B3"), std::optional<double>(120));
    app_.type("C3", "42.5");
    pick("&Poslat");
    {
        auto model = server_->model();
        const auto* db = model->find_database("Acme", "Plan");
        ASSERT_NE(db, nullptr);
        const auto it = db->stored_cells.find("feb|revenue|boston|tools|actual");
        ASSERT_NE(it, db->stored_cells.end()) << ::testing::PrintToString(db->stored_cells.size());
        EXPECT_EQ(it->second, std::optional<double>(42.5));
    }
    app_.type("C3", "0");
    pick("Získat &data");
    EXPECT_EQ(app_.value("C3"), std::optional<double>(42.5));
    EXPECT_EQ(app_.value("B3"), std::optional<double>(120));
    EXPECT_EQ(cvn::excel::table_commands(*server_),
              (std::vector<int>{CSL_CMD_RETRIEVE_LOCK, CSL_CMD_UPDATE, CSL_CMD_RETRIEVE}));
    expect_bracketed_writes(2);
}

// The mouse gestures with DoubleClick and RightMouse on in the profile:
// the host script turned the window hook on when it started the add-in,
// and the gestures run the host macros whose subs call the add-in.
class LotusGestureEndToEnd : public LotusMenuEndToEnd {
protected:
    void SetUp() override {
        profile_text_ = "[CSL Global Options]\r\nDoubleClick=1\r\nRightMouse=1\r\n";
        OleInitialize(nullptr);
        LotusMenuEndToEnd::SetUp();
        EXPECT_THAT(app_.script_log(), ::testing::Contains("ExternCInitCvnHook -> 0"));
    }
    void TearDown() override {
        LotusMenuEndToEnd::TearDown();
        EXPECT_THAT(app_.script_log(), ::testing::Contains("ExternCTermCvnHook -> 0"));
        OleUninitialize();
    }
    std::string tip_text() const {
        std::string tip;
        for (cvn::winui::Hwnd c : cvn::winui::children(app_.frame("SALES.123")))
            if (cvn::winui::class_name(c) == "static") tip = cvn::winui::get_window_text(c);
        return tip;
    }
};

TEST_F(LotusGestureEndToEnd, DoubleClicksZoomAndARightDragPivots) {
    connect();
    pick("Získat &data");
    ASSERT_EQ(label("A3"), "Year");
    app_.mouse(lotus::Mouse::DoubleClick, "SALES.123", "A3");
    EXPECT_EQ(label("A4"), "Qtr1");
    EXPECT_EQ(label("A7"), "Qtr4");
    app_.mouse(lotus::Mouse::RightDoubleClick, "SALES.123", "A5");
    EXPECT_EQ(label("A3"), "Year");
    EXPECT_EQ(label("A4"), "");
    EXPECT_EQ(cvn::excel::table_commands(*server_),
              (std::vector<int>{CSL_CMD_RETRIEVE, CSL_CMD_DRILL, CSL_CMD_ZOOM_OUT}));

    server_->clear_request_log();
    app_.mouse(lotus::Mouse::RightDrag, "SALES.123", "A3", false, false, "B2");
    EXPECT_EQ(tip_text(), " Pivoting Year") << "the tip showed the dragged member";
    const auto pivots = server_->requests(10105);
    ASSERT_EQ(pivots.size(), 1u) << "one pivot request";
    cvn::testserver::grid::TableRequest req;
    std::string error;
    ASSERT_TRUE(cvn::testserver::grid::read_table_request(pivots[0].items[0].data, req, error)) << error;
    EXPECT_EQ(req.command, CSL_CMD_PIVOT);
    ASSERT_GE(req.ranges.size(), 2u);
    EXPECT_EQ(req.ranges[0].first_row, 2) << "the drag's source first";
    EXPECT_EQ(req.ranges[0].first_column, 0);
    EXPECT_EQ(req.ranges[1].first_row, 1) << "the drop cell follows";
    EXPECT_EQ(req.ranges[1].first_column, 1);
    // Time goes across the columns, under Profit.
    EXPECT_EQ(label("A2"), "Profit");
    EXPECT_EQ(label("A3"), "Year");
    EXPECT_TRUE(app_.value("A4").has_value());
}

}  // namespace
}  // namespace cvn::lotus32
