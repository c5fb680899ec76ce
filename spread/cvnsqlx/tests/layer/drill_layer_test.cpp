// cvnsqlx as the real hook host runs it: listed in [ADDINS] and installed
// over the layer's test adapter, its menu command on a data cell of
// Acme/Plan reads the drill point and the generations through the real
// services and reaches the login; Cancel then sends nothing. A drill whose
// login connects writes its rows to a new sheet on either road.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "cvn/addin/addin_fixture.hpp"
#include "cvn/api/sleep_hook.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/sqlite_odbc.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/testserver/server.hpp"

namespace cvn::addin::test {
namespace {

constexpr const char* kSheet = "[Book1]Sheet1";

std::size_t requests_at_login = 0;
cvn::testserver::Server* the_server = nullptr;
void note_login() {
    requests_at_login = the_server->request_log().size();
}

class SqlxLayerTest : public AddinTest {
protected:
    void SetUp() override {
        AddinTest::SetUp();
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", "Pw-sqlx-layer-7"}, {"reader", "Pw-sqlx-rows-2"}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        the_server = server_.get();
        cvn::api::set_sleep_hook([](std::uint32_t) {});
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
        LayerEnvironment::sandbox().dir().write("windows/CVNSQLX.ini",
                                                "[Profile]\r\nEntries=Sales\r\nCurrent=Sales\r\n");
        start(adapter_);
    }
    void TearDown() override {
        TearDownProbe();
        AddinTest::TearDown();
        server_.reset();
        the_server = nullptr;
        cvn::api::set_sleep_hook(nullptr);
    }
    void TearDownProbe() {
        if (probe_ != nullptr) ::dlclose(probe_);
        probe_ = nullptr;
    }
    // Installs the probe copy of cvnsqlx as a listed hook and retrieves
    // Acme/Plan onto the sheet, Boston and Qtr1 selected.
    void install_and_retrieve();
    // Runs a drill on road `where` whose login connects to dsn and whose
    // rows go to a new sheet, and checks the sheet: titles, then the one
    // row of region 1.
    void drill_to_new_sheet(int where, const char* dsn, const char* user, const char* password);
    // Builds the local road's SQLite database `file` with the three regions
    // and lists it as the data source SalesLocal.
    static void local_regions_source(const char* file) {
        const std::string db = cvn::test::SqliteOdbc::file(file);
        cvn::test::SqliteOdbc::write_data_sources("[SalesLocal]\nDriver=SQLite3\nDatabase=" + db + "\n");
        EXPECT_EQ(
            cvn::test::SqliteOdbc::build(
                db,
                {"CREATE TABLE regions(id INTEGER, name VARCHAR(20), manager VARCHAR(20))",
                 "INSERT INTO regions VALUES (1, 'East', 'Ames'), (2, 'West', ''), (3, 'North', 'Baker')"}),
            "");
    }

    std::unique_ptr<cvn::testserver::Server> server_;
    void* probe_ = nullptr;
    CslHookRecord* record_ = nullptr;
    std::uint16_t n_ = 0;
};

TEST_F(SqlxLayerTest, TheMenuCommandOnADataCellReachesTheLoginAndCancelSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(install_and_retrieve());
    const auto seen = reinterpret_cast<const char* (*)()>(::dlsym(probe_, "SqlxProbeSeen"));
    reinterpret_cast<void (*)(void (*)())>(::dlsym(probe_, "SqlxProbeInstall"))(&note_login);
    const long blocks = testing::live_blocks();
    requests_at_login = 0;

    EXPECT_EQ(cslCallAddin(n_, record_), 0);
    // Each member of the cell with its generation and dimension, in the
    // layer's order (Boston lies below Market and North, Qtr1 below Year).
    const std::string drill = seen();
    EXPECT_NE(drill.find("Boston 3 (Region)"), std::string::npos) << drill;
    EXPECT_NE(drill.find("; Qtr1 2 (Time)"), std::string::npos) << drill;
    EXPECT_NE(drill.find("; Profit 1 (Accounts); Products 1 (Item)"), std::string::npos) << drill;
    // Actual, a leaf right below Version, is generation 2 of the outline.
    EXPECT_EQ(drill.rfind("Actual 2 (Version); ", 0), 0u) << drill;
    EXPECT_GT(requests_at_login, 0u);
    EXPECT_EQ(server_->request_log().size(), requests_at_login);  // Cancel: nothing more sent
    EXPECT_EQ(testing::live_blocks(), blocks);                    // every member array released
}

TEST_F(SqlxLayerTest, ADrillOnTheServerRoadWritesItsRowsToANewSheet) {
    ASSERT_NO_FATAL_FAILURE(install_and_retrieve());
    drill_to_new_sheet(1, "AcmeSales", "reader", "Pw-sqlx-rows-2");
    EXPECT_EQ(server_->requests(15203).size(), 1u);  // one disconnect
}

TEST_F(SqlxLayerTest, ADrillOnTheLocalRoadWritesItsRowsToANewSheet) {
    if (cvn::test::SqliteOdbc::driver().empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
    local_regions_source("drill_layer.db");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(install_and_retrieve());
    server_->clear_request_log();
    drill_to_new_sheet(0, "SalesLocal", "", "");
    EXPECT_TRUE(server_->requests(15201).empty());  // nothing of the query went to the server
}

TEST_F(SqlxLayerTest, ADrillThroughTheLoginDialogOnTheLocalRoadWritesTheFile) {
    if (cvn::test::SqliteOdbc::driver().empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
    local_regions_source("drill_login.db");
    ASSERT_FALSE(HasFailure());
    const std::string out = dir_.file("drill_rows.txt");
    // The profile: every column of regions, the Region member Boston
    // drilled as region 1.
    const std::string ini =
        "[Login]\r\nCvnsqlxServer=0\r\nDataSourceCurrent=SalesLocal\r\n\r\n"
        "[Output]\r\nDestination=1\r\nIncludeColumnNames=1\r\nName1=" +
        out +
        "\r\n\r\n[Profile]\r\nEntries=Sales\r\nCurrent=Sales\r\n\r\n"
        "[Sales.Tables]\r\nEntries=regions\r\n\r\n"
        "[Sales.Rules]\r\nEntries=Region\r\n\r\n"
        "[Sales.Rules.Region]\r\n1=Boston:id = 1\r\n";
    LayerEnvironment::sandbox().dir().write("windows/CVNSQLX.ini", ini);
    ASSERT_NO_FATAL_FAILURE(install_and_retrieve());
    server_->clear_request_log();
    cvn::w32::ManualClock clock;
    cvn::winui::Driver driver;
    // The user and a password typed, the output options set to a limit of
    // two rows, then Process.
    driver.when("181")
        .set_text(170, "analyst")
        .set_text(152, "Heslo-local-4")
        .press(105)
        .press(cvn::winui::IDOK);
    driver.when("183").check(145).set_text(146, "2").press(cvn::winui::IDOK);
    cvn::winui::DialogScript& steps = driver.when("185");
    for (int i = 0; i < 10; ++i) steps.run([&](cvn::winui::Hwnd) { clock.advance(1000); });

    EXPECT_EQ(cslCallAddin(n_, record_), 0);
    EXPECT_EQ(dir_.read("drill_rows.txt"), "id\t name\t manager\n1\tEast\tAmes\t\r\n");
    EXPECT_TRUE(server_->requests(15201).empty());  // nothing of the query went to the server
    // The SQLite source needs every field (flags 127): every [Login] key is
    // written, the password never; [Output] gets every key; the profile had
    // no scope, so one unrestricted entry per dimension is saved, in the
    // numbered form of a section without an Entries key.
    const std::string saved = LayerEnvironment::sandbox().dir().read("windows/CVNSQLX.ini");
    EXPECT_EQ(saved,
              "[Login]\r\nCvnsqlxServer=0\r\nDataSourceCurrent=SalesLocal\r\nUsername=analyst\r\n"
              "ServerCurrent=\r\nDatabaseCurrent=\r\nApplication=\r\nFileName=\r\nDictName=\r\n\r\n"
              "[Output]\r\nDestination=1\r\nIncludeColumnNames=1\r\nName1=" +
                  out +
                  "\r\nLimitOutput=1\r\nOutputLimit=2\r\nName2=\r\nName3=sheet1\r\n\r\n"
                  "[Profile]\r\nEntries=Sales\r\nCurrent=Sales\r\n\r\n"
                  "[Sales.Tables]\r\nEntries=regions\r\n\r\n"
                  "[Sales.Rules]\r\nEntries=Region\r\n\r\n"
                  "[Sales.Rules.Region]\r\n1=Boston:id = 1\r\n\r\n"
                  "[Sales.Scope]\r\n1=001\r\n2=001\r\n3=001\r\n4=001\r\n5=001\r\n");
    EXPECT_EQ(saved.find("Heslo-local-4"), std::string::npos);
}

void SqlxLayerTest::drill_to_new_sheet(int where, const char* dsn, const char* user, const char* password) {
    reinterpret_cast<void (*)(void (*)())>(::dlsym(probe_, "SqlxProbeInstall"))(nullptr);
    reinterpret_cast<void (*)(const char*, const char*, const char*, const char*, const char*, const char*)>(
        ::dlsym(probe_, "SqlxProbeQuery"))(dsn, user, password, "id, name", "regions",
                                           "manager = 'Ames' AND id = 1");
    reinterpret_cast<void (*)(int)>(::dlsym(probe_, "SqlxProbeRoad"))(where);
    cvn::w32::ManualClock clock;
    cvn::winui::Driver driver;
    cvn::winui::DialogScript& steps = driver.when("185");
    for (int i = 0; i < 10; ++i) steps.run([&](cvn::winui::Hwnd) { clock.advance(1000); });

    EXPECT_EQ(cslCallAddin(n_, record_), 0);
    const std::string made = adapter_.active_sheet;
    ASSERT_NE(made, kSheet);
    const Sheet& rows = adapter_.sheets[made];
    auto text = [&](int r, int c) {
        auto it = rows.cells.find({r, c});
        return it == rows.cells.end() ? std::string("(none)") : it->second.text;
    };
    EXPECT_EQ(text(0, 0), "id");
    EXPECT_EQ(text(0, 1), " name");
    EXPECT_EQ(text(1, 0), "1");
    EXPECT_EQ(text(1, 1), "East");
    EXPECT_EQ(text(2, 0), "(none)");
}

void SqlxLayerTest::install_and_retrieve() {
    const std::string library = dir_.file("cvnsqlx.so");
    std::filesystem::copy_file(SQLX_PROBE, library);
    ::chmod(library.c_str(), 0755);
    Fields hook;
    hook.name = "Tarvex";
    hook.library = library;
    hook.menu = "&Tarvex";
    hook.custom = "SQLAddinFunction";
    hook.startup = "SQLAddinInit";
    hook.termination = "SQLAddinTerm";
    ASSERT_EQ(hook.install(), 0);
    ASSERT_TRUE(addin(1).has_value());
    std::int32_t number = 0;
    CslHookRecord* record = hook_named("Tarvex", &number);
    ASSERT_NE(record, nullptr);
    record_ = record;
    n_ = static_cast<std::uint16_t>(number);
    const auto n = n_;
    probe_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(probe_, nullptr);

    ASSERT_EQ(cslConnect(n, kSheet, "admin", "Pw-sqlx-layer-7", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
              0);
    Sheet& s = adapter_.sheets[kSheet];
    s.set(0, 1, SheetCell::of_text("Actual"));
    s.set(1, 1, SheetCell::of_text("Qtr1"));
    s.set(2, 0, SheetCell::of_text("Boston"));
    CslRange grid{0, 0, 3, 2};
    ASSERT_EQ(cslRetrieve(n, kSheet, &grid, CSL_OP_RETRIEVE | CSL_OP_QUIET), 0);
    adapter_.active_sheet = kSheet;
    adapter_.selection = CslRange{2, 1, 1, 1};  // Boston, Qtr1
}

}  // namespace
}  // namespace cvn::addin::test
