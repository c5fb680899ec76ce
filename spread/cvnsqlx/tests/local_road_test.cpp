// Real drill queries through the client API's local SQL road on an SQLite
// database: the where text generated from a member name finds the member's
// row, and a hostile member name finds nothing; the profile editor lists the
// database's tables and columns; a supervisor defines a profile, and the
// next drill runs what was saved through the progress dialog into the
// output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/sqlite_odbc.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "drill_app.hpp"
#include "drill_flow.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "generator.hpp"
#include "hook_services.hpp"
#include "list_names.hpp"
#include "login_dialog.hpp"
#include "profile_editor.hpp"
#include "progress_dialog.hpp"

namespace cvn::sqlx {
namespace {

using cvn::test::SqliteOdbc;

constexpr const char* kSheetPassword = "Pw-sqlx-local-4";

// The client API's warnings and errors (level 3 and above): a test fails on any.
std::vector<std::string>& api_messages() {
    static std::vector<std::string> messages;
    return messages;
}

std::int32_t note_message(std::uint32_t, std::uint32_t number, std::uint16_t level, const char*,
                          const char* text) {
    if (level >= 3)
        api_messages().push_back(std::to_string(number) + "/" + std::to_string(level) + " " +
                                 (text ? text : ""));
    return 0;
}

class SqlxLocalRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (SqliteOdbc::driver().empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
        const std::string db = SqliteOdbc::file("airports.db");
        SqliteOdbc::write_data_sources("[Airports]\nDriver=SQLite3\nDatabase=" + db + "\n");
        ASSERT_EQ(SqliteOdbc::build(db, {"CREATE TABLE airport(code VARCHAR(4), city VARCHAR(40))",
                                         "INSERT INTO airport VALUES('ORD', 'O''Hare')",
                                         "INSERT INTO airport VALUES('JFK', 'New York')",
                                         "INSERT INTO airport VALUES('LHR', 'x')"}),
                  "");
        CvnInitRec init{};
        init.api_version = CVNAPI_VERSION;
        init.message_db_path = CVN_MDB_FILE;
        init.message_fn = note_message;
        api_messages().clear();
        ASSERT_EQ(CvnInit(&init, &instance_), 0);
        ASSERT_EQ(CvnCreateLocalContext(instance_, nullptr, nullptr, &ctx_), 0);
        // The login dialog lists the data sources first, which loads the
        // driver manager.
        CvnDsnInfo* sources = nullptr;
        std::uint16_t count = 0;
        ASSERT_EQ(CvnSQLListDsn(ctx_, 0, &sources, &count), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(CvnFree(instance_, sources), 0);
    }
    void TearDown() override {
        for (const std::string& m : api_messages()) ADD_FAILURE() << m;
        if (instance_ != nullptr) (void)CvnTerm(instance_);
    }

    // The where text the profile's rule gives member, for the SQLite
    // driver the login dialog finds listed; a refused member is named in
    // *refused.
    static std::string where_for(const std::string& member, const std::string& entry,
                                 std::optional<std::string>* refused = nullptr) {
        CDrillApp app;
        app.login.dialect = SqlDialectOfDriver("LIBSQLITE3ODBC.SO");
        ProfileModel& m = app.profile;
        m.profile_list.AddEntry("Airports");
        m.current_profile = "Airports";
        m.tables.AddEntry("airport");
        m.dimensions.AddTokens("City,Year");
        m.members.AddEntry(member);
        m.members.AddEntry("2026");
        app.drill.generations = {2, 1};
        testing::add_rule(m, "City", {entry}, "001");
        Generate(app);
        EXPECT_EQ(app.sql.select_text, "*");
        EXPECT_EQ(app.sql.from_text, "airport");
        if (refused != nullptr) *refused = app.refused_value;
        return app.sql.where_text;
    }

    // The rows the local road returns for the query.
    std::vector<std::string> rows(const std::string& where, const std::string& select = "*",
                                  const std::string& from = "airport", const std::string& dsn = "Airports") {
        const std::string empty;
        CvnSqlConnectRec rec{dsn.c_str(),    empty.c_str(), empty.c_str(), empty.c_str(),
                             empty.c_str(),  empty.c_str(), empty.c_str(), empty.c_str(),
                             select.c_str(), from.c_str(),  where.c_str(), empty.c_str()};
        std::uint16_t h = 0;
        std::vector<std::string> out;
        EXPECT_EQ(cVNSQLConnect(ctx_, 0, &h, &rec), 0);
        EXPECT_EQ(cVNSQLExec(ctx_, 0, h, &rec), 0);
        for (int guard = 0; guard < 10; ++guard) {
            char* batch[10] = {};
            std::uint16_t n = 0;
            EXPECT_EQ(cVNSQLGetRows(ctx_, 0, h, 10, batch, &n), 0);
            for (std::uint16_t i = 0; i < n; ++i) {
                out.emplace_back(batch[i]);
                EXPECT_EQ(CvnFree(instance_, batch[i]), 0);
            }
            if (n < 10) break;
        }
        EXPECT_EQ(cVNSQLDisconnect(ctx_, 0, h), 0);
        return out;
    }

    cvn::test::Sandbox sandbox_;
    CVN_HINSTANCE instance_ = nullptr;
    CVN_HCTX ctx_ = nullptr;
};

TEST_F(SqlxLocalRoad, MemberNamesFindTheirRowsAndChangeNothingElse) {
    const std::string quoted = where_for("O'Hare", "*:city = '\\1'");
    EXPECT_EQ(quoted, "city = 'O''Hare'");
    const auto found = rows(quoted);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("ORD"), std::string::npos);

    // Outside quotes the name is refused: the template placed a name there.
    std::optional<std::string> refused;
    EXPECT_EQ(where_for("O'Hare", "*:city = \\1", &refused), "city = ");
    EXPECT_EQ(refused, std::optional<std::string>("O'Hare"));

    // The hostile name matches no city instead of every row.
    const std::string hostile = where_for("x' OR '1'='1", "*:city = '\\1'");
    EXPECT_EQ(hostile, "city = 'x'' OR ''1''=''1'");
    EXPECT_TRUE(rows(hostile).empty());
    // SQLite's literals are standard: a backslash escapes nothing there.
    EXPECT_TRUE(rows(where_for("x\\' OR '1'='1", "*:city = '\\1'")).empty());

    // A stored template that places the name outside quotes on purpose,
    // as a column name: a plain identifier goes in as it stands.
    const std::string column = where_for("code", "*:\\1 = 'JFK'");
    EXPECT_EQ(column, "code = 'JFK'");
    const auto by_code = rows(column);
    ASSERT_EQ(by_code.size(), 1u);
    EXPECT_NE(by_code[0].find("New York"), std::string::npos);
}

// Templates that place a member in a literal, an identifier, outside
// quotes, after a comment holding a quote: on the engine itself, a member
// finds the rows it names and a hostile one finds nothing or is refused,
// never more rows.
TEST_F(SqlxLocalRoad, NoMemberChangesWhichRowsComeBack) {
    const struct {
        const char* entry;
        const char* member;
        const char* codes;  // the codes of the rows found, or "refused"
    } cases[] = {
        {"*:city = '\\1'", "O'Hare", "ORD"},
        {"*:city = '\\1'", "x' OR '1'='1", ""},
        {"*:/* it's */ city = '\\1'", "O'Hare", "ORD"},
        {"*:/* it's */ city = '\\1'", " OR 1=1 OR city='", ""},
        {"*:/* it's */ code = \\1", "1 OR 1=1", "refused"},
        {"*:city = 'none' -- it's\nOR city = '\\1'", "New York", "JFK"},
        {"*:city = 'none' -- it's\nOR city = '\\1'", " OR 1=1 OR city='", ""},
        {"*:[city] = '\\1'", "x' OR 1=1 --", ""},
        {"*:[\\1] = 'x'", "city", "LHR"},
        {"*:[\\1] = 'x'", "city] = city OR [code", "refused"},
        {"*:city = \"\\1\"", "city", "refused"},
        {"*:city = \"\\1\"", "New York", "refused"},
        {"*:\\1 = 'JFK'", "code", "JFK"},
        {"*:\\1 = 'JFK'", "1=1 OR code", "refused"},
        {"*:code = \\1", "NULL", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " with " + c.member);
        std::optional<std::string> refused;
        const std::string where = where_for(c.member, c.entry, &refused);
        if (std::string_view(c.codes) == "refused") {
            EXPECT_EQ(refused, std::optional<std::string>(c.member)) << where;
            continue;
        }
        ASSERT_EQ(refused, std::nullopt) << where;
        std::string codes;
        for (const std::string& row : rows(where))
            for (const char* code : {"ORD", "JFK", "LHR"})
                if (row.find(code) != std::string::npos)
                    codes += codes.empty() ? code : std::string(",") + code;
        EXPECT_EQ(codes, c.codes) << where;
    }
}

// The SQL table and column services of the profile editor's page on this
// test's local context, as the layer makes them.
struct LocalCatalog {
    CVN_HINSTANCE instance = nullptr;
    CVN_HCTX ctx = nullptr;
    static LocalCatalog& get() {
        static LocalCatalog c;
        return c;
    }
};

// The tables, columns and freeing services on the test's local context.
void catalog_services(CVN_HINSTANCE instance, CVN_HCTX ctx) {
    LocalCatalog::get() = {instance, ctx};
    HookServices& s = hook_services();
    s.sql_tables = [](std::uint16_t, std::uint8_t loc, const char*, CvnSqlConnectRec* rec, CvnSqlTable** list,
                      std::uint16_t* count) {
        return CvnSQLTables(LocalCatalog::get().ctx, loc, rec, list, count);
    };
    s.sql_columns = [](std::uint16_t, std::uint8_t loc, const char*, CvnSqlConnectRec* rec,
                       CvnSqlColumn** list, std::uint16_t* count) {
        return CvnSQLColumns(LocalCatalog::get().ctx, loc, rec, list, count);
    };
    s.sql_data_free = [](std::uint16_t, char** rows, std::uint16_t count) {
        for (std::uint16_t k = 0; rows != nullptr && k < count; ++k)
            if (const std::int32_t rc = CvnFree(LocalCatalog::get().instance, rows[k]); rc != 0) return rc;
        return 0;
    };
}

// The login dialog's data sources and connect on the test's local context.
void login_services() {
    HookServices& s = hook_services();
    s.sql_list_dsn = [](std::uint16_t, std::uint8_t loc, const char*, CvnDsnInfo** list,
                        std::uint16_t* count) {
        return CvnSQLListDsn(LocalCatalog::get().ctx, loc, list, count);
    };
    s.sql_connect = [](std::uint16_t, std::uint8_t loc, const char*, CvnSqlConnectRec* rec, std::int16_t* c) {
        std::uint16_t h = 0;
        const std::int32_t rc = cVNSQLConnect(LocalCatalog::get().ctx, loc, &h, rec);
        *c = static_cast<std::int16_t>(h);
        return rc;
    };
}

// The drill point of the sheet's cell: ORD (under one parent) of
// dimension Code and 2026 of Year. Arrays handed out are counted until
// released.
struct DrillCell {
    int live = 0;
    static DrillCell& get() {
        static DrillCell c;
        return c;
    }
    static unsigned char** array(const std::vector<std::string>& names) {
        auto** a = new unsigned char*[names.size()];
        for (std::size_t i = 0; i < names.size(); ++i) {
            a[i] = new unsigned char[names[i].size() + 2]();
            a[i][0] = static_cast<unsigned char>(names[i].size());
            std::memcpy(a[i] + 1, names[i].data(), names[i].size());
        }
        ++get().live;
        return a;
    }
};

// The services of one drill on the test's local context: the sheet and its
// cell, the host's limits, the login's services and the sheet's SQL calls
// as the layer makes them.
void drill_services(CVN_HINSTANCE instance, CVN_HCTX ctx) {
    DrillCell::get() = {};
    catalog_services(instance, ctx);
    login_services();
    HookServices& s = hook_services();
    s.get_sheet_name = [](std::uint16_t, char* buffer, std::int32_t size) {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "Sheet1");
        return 0;
    };
    s.data_point = [](std::uint16_t, const char*, std::int32_t, std::uint16_t* count,
                      unsigned char*** members) {
        *count = 2;
        *members = DrillCell::array({"ORD", "2026"});
        return 0;
    };
    s.member_info = [](std::uint16_t, const char*, const char* member, std::int32_t, std::uint16_t kind,
                       std::int32_t* count, unsigned char*** members) {
        const std::string m = member;
        std::string name;
        if (kind == 8 && m == "ORD") name = "Airports";
        if (kind == 9) name = m == "2026" ? "Year" : "Code";
        if (name.empty()) return -1;
        *count = 1;
        *members = DrillCell::array({name});
        return 0;
    };
    s.data_free = [](std::uint16_t, std::uint16_t count, unsigned char** members) {
        if (members == nullptr || count == 0) return -17;
        for (std::uint16_t k = count; k > 0; --k) delete[] members[k - 1];
        delete[] members;
        --DrillCell::get().live;
        return 0;
    };
    s.get_ss_info = [](std::uint16_t, SheetInfoRecord* info) {
        info->maxRows = 65536;
        info->maxColumns = 256;
        return 0;
    };
    s.sql_exec = [](std::uint16_t, std::uint8_t loc, std::int32_t c, const char*, CvnSqlConnectRec* rec,
                    std::uint16_t) {
        return cVNSQLExec(LocalCatalog::get().ctx, loc, static_cast<std::uint16_t>(c), rec);
    };
    s.sql_data_ready = [](std::uint16_t, std::uint8_t loc, std::int32_t, const char*, std::int32_t* ready) {
        CvnProcessState state{};
        const std::int32_t rc = cVNSQLDataReady(LocalCatalog::get().ctx, loc, &state);
        *ready = state.running == 0 ? 1 : 0;
        return rc;
    };
    s.get_num_sql_columns = [](std::uint16_t, std::uint8_t loc, std::int32_t c, const char*,
                               std::int16_t* columns, std::uint8_t* multi) {
        std::uint16_t n = 0;
        const std::int32_t rc =
            CvnGetNumSQLColumns(LocalCatalog::get().ctx, loc, static_cast<std::uint16_t>(c), &n, multi);
        *columns = static_cast<std::int16_t>(n);
        return rc;
    };
    s.get_sql_column_desc = [](std::uint16_t, std::uint8_t loc, std::int32_t c, const char*,
                               std::int32_t column, CvnSqlColumn* desc) {
        return CvnGetSQLColumnDesc(LocalCatalog::get().ctx, loc, static_cast<std::uint16_t>(c),
                                   static_cast<std::uint16_t>(column), desc);
    };
    s.sql_get_rows = [](std::uint16_t, std::uint8_t loc, std::int32_t c, const char*, std::int32_t max_rows,
                        char** rows, std::int16_t* count) {
        std::uint16_t n = 0;
        const std::int32_t rc = cVNSQLGetRows(LocalCatalog::get().ctx, loc, static_cast<std::uint16_t>(c),
                                              static_cast<std::uint16_t>(max_rows), rows, &n);
        *count = static_cast<std::int16_t>(n);
        return rc;
    };
    s.sql_disconnect = [](std::uint16_t, std::uint8_t loc, std::int32_t c, const char*) {
        return cVNSQLDisconnect(LocalCatalog::get().ctx, loc, static_cast<std::uint16_t>(c));
    };
}

std::string list_lines(cvn::winui::Hwnd dlg, int id) {
    namespace ui = cvn::winui;
    const ui::Hwnd list = ui::get_dlg_item(dlg, id);
    std::string out;
    for (int i = 0; i < ui::send_message(list, ui::LB_GETCOUNT); ++i) {
        std::string text(static_cast<std::size_t>(ui::send_message(list, ui::LB_GETTEXTLEN, i)) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            ui::send_message(list, ui::LB_GETTEXT, i, reinterpret_cast<ui::LParam>(text.data()))));
        out += (out.empty() ? "" : "|") + text;
    }
    return out;
}

TEST_F(SqlxLocalRoad, TheProfileEditorListsTheDatabasesTablesAndColumns) {
    namespace ui = cvn::winui;
    HookServices saved = hook_services();
    catalog_services(instance_, ctx_);
    sandbox_.dir().write("windows/CVNSQLX.ini",
                         "[Profile]\r\nEntries=Airports\r\nCurrent=Airports\r\n"
                         "[Airports.Tables]\r\nEntries=airport\r\nCurrent=airport\r\n");
    CDrillApp app;
    app.login.data_source = "Airports";
    app.profile.profile_list.LoadSection("Profile");
    app.profile.current_profile = "Airports";
    app.profile.dimensions.AddEntry("City");
    std::string tables, columns;
    {
        ui::Driver d;
        d.when("184")
            .press(kPageDefCol)
            .run([&](ui::Hwnd dlg) {
                tables = list_lines(dlg, 149);
                columns = list_lines(dlg, 114);
            })
            .press(ui::IDCANCEL);
        EXPECT_EQ(RunProfileEditor(app), ui::IDCANCEL);
        EXPECT_TRUE(d.message_boxes().empty()) << d.message_boxes().front().text;
    }
    hook_services() = saved;
    // The SQLite source reports no qualifier or owner.
    EXPECT_EQ(tables, "airport|[Definice tabulky]");
    EXPECT_EQ(columns, "code|city|[Definice sloupce]");
}

TEST_F(SqlxLocalRoad, ASupervisorDefinesAProfileAndTheNextDrillUsesIt) {
    namespace ui = cvn::winui;
    const std::string db = SqliteOdbc::file("airports.db");
    ASSERT_EQ(
        SqliteOdbc::build(
            db,
            {"CREATE TABLE airport(code VARCHAR(4), city VARCHAR(40))",
             "INSERT INTO airport VALUES('ORD', 'O''Hare')", "INSERT INTO airport VALUES('JFK', 'New York')",
             "CREATE TABLE flight(no VARCHAR(4), code VARCHAR(4))", "INSERT INTO flight VALUES('1', 'ORD')",
             "INSERT INTO flight VALUES('2', 'JFK')", "INSERT INTO flight VALUES('3', 'ORD')"}),
        "");
    HookServices saved = hook_services();
    catalog_services(instance_, ctx_);
    login_services();
    HookServices& s = hook_services();
    s.member_info = [](std::uint16_t, const char*, const char*, std::int32_t, std::uint16_t, std::int32_t*,
                       unsigned char***) { return -1; };  // the rules editor's member box: 1073
    sandbox_.dir().write("windows/CVNSQLX.ini", "[Login]\r\nDataSourceCurrent=Airports\r\n");

    CDrillApp app;
    app.settings.supervisor = 1;
    app.sheet_name = "Sheet1";
    ProfileModel& m = app.profile;
    m.dimensions.AddTokens("Code,Year");
    m.members.AddTokens("ORD,2026");
    app.drill.generations = {2, 1};
    {
        ui::Driver d;
        d.when("181").press(106).press(ui::IDOK);
        d.when("186").press(126).press(103).check(169).press(ui::IDOK);
        d.when("135").set_text(153, "Lety").press(ui::IDOK);
        d.when("184")
            .pick_text(131, "Code")
            .press(150)
            .check(135)
            .set_text(136, "2")
            .check(132)
            .pick_text(131, "Year")
            .check(135)
            .press(119)
            .pick_text(149, "airport")
            .press(103)
            .pick_text(149, "flight")
            .press(103)
            .pick_text(166, "airport")
            .pick_text(114, "code")
            .press(101)
            .pick_text(166, "flight")
            .pick_text(114, "no")
            .press(101)
            .check(1157, false)
            .press(108)
            .press(ui::IDOK);
        d.when("188").pick(148, 1).set_text(147, "*").set_text(180, "airport.code = '\\1'").press(ui::IDOK);
        d.when("189")
            .pick_text(167, "airport")
            .pick_text(115, "code")
            .pick_text(168, "flight")
            .pick_text(116, "code")
            .press(101)
            .press(ui::IDOK);
        EXPECT_EQ(RunLoginDialog(app), kLoginOk);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        for (const auto& b : d.message_boxes())
            EXPECT_EQ(b.text, "Tarvex: Pro tento profil nelze ze serveru Corvane získat jména členů.");
    }
    EXPECT_EQ(cVNSQLDisconnect(ctx_, 0, app.connection), 0);
    hook_services() = saved;
    // New sections after a blank line; the lists made in the dialogs (the
    // profile list, rule lists, links) in the numbered form.
    const std::string expected =
        "[Login]\r\nDataSourceCurrent=Airports\r\nUsername=\r\nServerCurrent=\r\nDatabaseCurrent=\r\n"
        "Application=\r\nFileName=\r\nDictName=\r\n\r\n"
        "[Lety.Rules]\r\nEntries=Code,Year\r\nCurrent=Year\r\n\r\n"
        "[Lety.Scope]\r\nEntries=112,101\r\nCurrent=101\r\n\r\n"
        "[Lety.Tables]\r\nEntries=airport,flight\r\nCurrent=flight\r\n\r\n"
        "[Lety.Columns]\r\nEntries=airport.code+,flight.no+\r\nCurrent=flight.no\r\nAllowStar=0\r\nStarFlag="
        "0\r\n\r\n"
        "[Lety.Rules.Code]\r\n1=*:airport.code = '\\1'\r\n\r\n"
        "[Lety.Links]\r\n1=airport.code = flight.code\r\n\r\n"
        "[UserExit]\r\nUserDll=\r\nPreFunction=\r\nPostFunction=\r\nfPre=0\r\nfPost=0\r\n\r\n"
        "[Profile]\r\n1=Lety\r\n";
    EXPECT_EQ(sandbox_.dir().read("windows/CVNSQLX.ini"), expected);

    // The next drill from the same cell: the saved profile's SQL.
    Generate(app);
    EXPECT_EQ(app.sql.select_text, "airport.code, flight.no");
    EXPECT_EQ(app.sql.from_text, "airport,flight");
    EXPECT_EQ(app.sql.where_text, "airport.code = flight.code AND airport.code = 'ORD'");

    // The next drill as the host runs it: a fresh start from the saved
    // file, the cell read through the services, the login's OK, and the
    // progress dialog writing the rows to the output file.
    // The sheet's SQL calls go through its login, as in the layer: a login
    // on the test server, whose local road runs on this machine's SQLite.
    cvn::testserver::ServerOptions opts;
    opts.passwords.passwords = {{"admin", kSheetPassword}};
    cvn::testserver::Server server(opts);
    ASSERT_TRUE(cvn::test::start_server_for(server, sandbox_));
    // The sheet's own client API instance, started once the server is up.
    CVN_HINSTANCE layer = nullptr;
    CVN_HCTX sheet = nullptr;
    {
        CvnInitRec init{};
        init.api_version = CVNAPI_VERSION;
        init.message_db_path = CVN_MDB_FILE;
        init.message_fn = note_message;
        ASSERT_EQ(CvnInit(&init, &layer), 0);
        char host[] = "127.0.0.1";
        char user[] = "admin";
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        EXPECT_EQ(CvnLogin(layer, host, user, kSheetPassword, &count, &pairs, &sheet), 0);
        if (pairs != nullptr) EXPECT_EQ(CvnFree(layer, pairs), 0);
    }
    if (sheet == nullptr) {
        (void)CvnTerm(layer);
        FAIL() << "no login for the sheet";
    }
    const std::string out = sandbox_.dir().file("drill.txt");
    {
        drill_services(layer, sheet);
        CDrillApp next;
        next.start();
        // The saved file holds no road: the local one, as the editing ran.
        next.settings.sql_location = 0;
        next.progress_dialog = RunProgressDialog;
        next.output.destination = 1;
        next.output.name1 = out;
        cvn::w32::ManualClock clock;
        ui::Driver d;
        d.when("181").press(ui::IDOK);
        ui::DialogScript& progress = d.when("185");
        for (int i = 0; i < 4; ++i) progress.run([&](ui::Hwnd) { clock.advance(1000); });
        EXPECT_EQ(RunDrill(next), 0);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_TRUE(d.message_boxes().empty()) << d.message_boxes().front().text;
        EXPECT_EQ(next.sql.select_text, "airport.code, flight.no");
        EXPECT_EQ(next.sql.from_text, "airport,flight");
        EXPECT_EQ(next.sql.where_text, "airport.code = flight.code AND airport.code = 'ORD'");
        EXPECT_EQ(next.connection, 0);
        next.end();
    }
    hook_services() = saved;
    EXPECT_EQ(CvnLogout(sheet), 0);
    EXPECT_EQ(CvnTerm(layer), 0);
    EXPECT_EQ(DrillCell::get().live, 0) << "member arrays not released";
    // The file holds the column titles (qualified: two tables) and the two
    // rows of ORD, in the order SQLite returns them.
    const std::string file = std::filesystem::exists(out) ? sandbox_.dir().read("drill.txt") : "(none)";
    EXPECT_EQ(file, "airport.code\t flight.no\nORD\t1\t\r\nORD\t3\t\r\n");
}

// Data sources as odbc.ini usually names their drivers: by the name
// odbcinst.ini installs the driver under. The login dialog lists them
// through the client API; one whose driver is installed as "Lite Engine"
// reads as SQLite (a backslash is an ordinary character in its literals),
// so the member's clause finds its row; one whose driver odbcinst.ini does
// not know cannot take the member, and the message says why.
TEST_F(SqlxLocalRoad, ADataSourceNamingItsDriverReadsAsTheDriversEngine) {
    namespace ui = cvn::winui;
    const std::string db = SqliteOdbc::file("named.db");
    ASSERT_EQ(SqliteOdbc::build(db, {"CREATE TABLE airport(code VARCHAR(4), city VARCHAR(40))",
                                     "INSERT INTO airport VALUES('BSL', 'Back\\Slash')",
                                     "INSERT INTO airport VALUES('ORD', 'O''Hare')"}),
              "");
    SqliteOdbc::write_data_sources("[Named]\nDriver = Lite Engine\nDatabase=" + db +
                                   "\n\n[Odd]\nDriver=Mystery Engine\nDatabase=" + db + "\n");
    std::ofstream(SqliteOdbc::file("odbcinst.ini"), std::ios::app)
        << "\n[Lite Engine]\nDriver=" << SqliteOdbc::driver() << "\n";
    HookServices saved = hook_services();
    catalog_services(instance_, ctx_);
    login_services();

    CDrillApp app;
    app.sheet_name = "Sheet1";
    ProfileModel& m = app.profile;
    m.profile_list.AddEntry("Airports");
    m.current_profile = "Airports";
    m.tables.AddEntry("airport");
    m.dimensions.AddTokens("City,Year");
    m.members.AddEntry("Back\\Slash");
    m.members.AddEntry("2026");
    app.drill.generations = {2, 1};
    testing::add_rule(m, "City", {"*:city = '\\1'"}, "001");

    std::string where_named;
    {
        ui::Driver d;
        d.when("181")
            .pick_text(1152, "Odd")
            .press(ui::IDOK)  // refused: the engine is not known
            .pick_text(1152, "Named")
            .run([&](ui::Hwnd) { where_named = app.sql.where_text; })
            .press(ui::IDOK);
        d.answer_message_box(ui::IDOK, "nelze jméno člena bezpečně vložit");
        EXPECT_EQ(RunLoginDialog(app), kLoginOk);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        ASSERT_EQ(d.message_boxes().size(), 1u);
        const std::string& box = d.message_boxes()[0].text;
        EXPECT_NE(box.find("Člen: Back\\Slash"), std::string::npos) << box;
        EXPECT_NE(box.find("Ovladač tohoto zdroje dat (MYSTERY ENGINE) modul nezná"), std::string::npos)
            << box;
    }
    EXPECT_EQ(cVNSQLDisconnect(ctx_, 0, app.connection), 0);
    hook_services() = saved;
    EXPECT_EQ(app.login.data_source, "Named");
    EXPECT_EQ(where_named, "city = 'Back\\Slash'");
    EXPECT_EQ(app.refused_value, std::nullopt);
    const std::vector<std::string> found = rows(where_named, "code", "airport", "Named");
    EXPECT_EQ(found, (std::vector<std::string>{"BSL\t\r\n"}));
}

}  // namespace
}  // namespace cvn::sqlx
