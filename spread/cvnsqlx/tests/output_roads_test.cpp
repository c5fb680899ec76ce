// The progress dialog's output on both real roads of the SQL calls: the
// sheet's SQL services forward to the client API on a real context, the
// local road's over an SQLite database through the ODBC driver and the
// server road's to the test server's SQL family on loopback, both holding
// the same rows. The sheet services stay recorded by the fake. Row limits,
// file bytes, sheet cells, cancel, failures, the order of finishing and the
// printed report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cvn/api/sleep_hook.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/sqlite_odbc.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/printer.hpp"
#include "cvnapi.h"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "output_helpers.hpp"
#include "progress_dialog.hpp"
#include "user_exit_library.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using cvn::test::SqliteOdbc;
using testing::boxes;
using testing::FakeAnswer;
using testing::FakeHookServices;

// The two values of the test parameter. They go unchanged as the location argument of the client
// API calls and into app.settings.sql_location, so the dialog and the forwarding services use the
// same road.
constexpr std::uint8_t kLocal = 0;
constexpr std::uint8_t kServer = 1;
constexpr const char* kPassword = "Pw-sqlx-roads-3";

// One table row as text. Both columns are VARCHAR on either road, so numbers are compared as the
// digits they are written with.
struct Row {
    std::string a, b;
};

// Column a holds the row's own index and b is "x". fill() recognises this pattern and then lets
// SQLite make the rows itself, so a change here must be made there too.
std::vector<Row> numbered(int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) rows.push_back({std::to_string(i), "x"});
    return rows;
}

// The text the road is expected to give for rows: a tab after every field, also the last, then CR
// LF. {"1", "x"} becomes "1\tx\t\r\n".
std::string texts_of(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& r : rows) out += r.a + "\t" + r.b + "\t\r\n";
    return out;
}

// Equal texts, or where they first differ (long outputs stay readable).
::testing::AssertionResult same_text(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    // The search stops at the shorter length, so neither text is read past its end. If one text is
    // the beginning of the other, the position is the shorter size, and substr at exactly that
    // size gives an empty string, not an exception.
    const auto at = static_cast<std::size_t>(
        std::mismatch(got.begin(),
                      got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())),
                      want.begin())
            .first -
        got.begin());
    return ::testing::AssertionFailure()
           << "sizes " << got.size() << " and " << want.size() << ", first difference at " << at << ": got \""
           << got.substr(at, 40) << "\", want \"" << want.substr(at, 40) << "\"";
}

// The message callback for CvnInit: it drops the message and answers 0, so messages of the client
// API do not reach the test output.
std::int32_t quiet(std::uint32_t, std::uint32_t, std::uint16_t, const char*, const char*) {
    return 0;
}

// Where the forwarding services send their calls; one test at a time.
struct Road {
    // Not owned: it points at the fake that the running test got from services() and must keep
    // alive while the dialog runs.
    FakeHookServices* fake = nullptr;
    CVN_HINSTANCE instance = nullptr;
    CVN_HCTX ctx = nullptr;
    std::vector<std::int32_t> disconnects;  // what each disconnect answered
};
// The services below are lambdas without captures, so they can reach the fake and the context only
// through this one shared object. SetUp fills it and TearDown puts it back to empty.
Road& road() {
    static Road r;
    return r;
}

// The sheet's SQL services of the progress dialog: each call is logged in
// the fake and made on the road's context as the layer makes it; a failure
// scripted in the fake is answered in place of the road's own answer.
void forward_sql_services() {
    // services() makes the fake first and calls this afterwards, so the SQL entries of the table
    // are these forwarders while the sheet entries are left as they were.
    HookServices& s = hook_services();
    s.sql_data_ready = [](std::uint16_t i, std::uint8_t loc, std::int32_t unused, const char* sheet,
                          std::int32_t* ready) {
        // The fake is asked before the real call, here and in each service below. A test's on_call
        // therefore sees the state before the call, which is how one test closes the connection
        // just ahead of a row fetch.
        const FakeAnswer a =
            road().fake->answer("SLXSQLDataReady", FakeHookServices::args(i, loc, unused, sheet));
        CvnProcessState state{};
        // The call is made even when a failure is scripted, so the road goes through the same
        // steps and ready is set either way. The state starts zeroed, so a call that leaves it
        // alone reads as ready.
        const std::int32_t rc = cVNSQLDataReady(road().ctx, loc, &state);
        if (ready != nullptr) *ready = state.running == 0 ? 1 : 0;
        // Only a nonzero scripted result replaces the road's answer. A scripted 0 lets the real
        // one through, which a test uses to pass the first of two descriptions and fail the
        // second.
        return road().fake->scripted() && a.result != 0 ? a.result : rc;
    };
    // The fake only logs this call and its answer is dropped, so a failure scripted for
    // SLXGetNumSQLColumns would have no effect. The same holds for fetching, freeing and
    // disconnecting below.
    s.get_num_sql_columns = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet,
                               std::int16_t* columns, std::uint8_t* multi) {
        (void)road().fake->answer("SLXGetNumSQLColumns", FakeHookServices::args(i, loc, c, sheet));
        std::uint16_t n = 0;
        const std::int32_t rc =
            CvnGetNumSQLColumns(road().ctx, loc, static_cast<std::uint16_t>(c), &n, multi);
        if (columns != nullptr) *columns = static_cast<std::int16_t>(n);
        return rc;
    };
    s.get_sql_column_desc = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet,
                               std::int32_t column, CvnSqlColumn* desc) {
        const FakeAnswer a =
            road().fake->answer("SLXGetSQLColumnDesc", FakeHookServices::args(i, loc, c, sheet, column));
        // The description is filled by the road even when the answer below is a scripted failure,
        // so the caller must go by the result and not by the contents of desc.
        const std::int32_t rc = CvnGetSQLColumnDesc(road().ctx, loc, static_cast<std::uint16_t>(c),
                                                    static_cast<std::uint16_t>(column), desc);
        return road().fake->scripted() && a.result != 0 ? a.result : rc;
    };
    // The rows come back as separate blocks of the client API's memory. They pass to the caller,
    // who has to give them back through sql_data_free with the same count.
    s.sql_get_rows = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet,
                        std::int32_t max_rows, char** rows, std::int16_t* count) {
        (void)road().fake->answer("SLXSQLGetRows", FakeHookServices::args(i, loc, c, sheet, max_rows));
        std::uint16_t n = 0;
        const std::int32_t rc = cVNSQLGetRows(road().ctx, loc, static_cast<std::uint16_t>(c),
                                              static_cast<std::uint16_t>(max_rows), rows, &n);
        if (count != nullptr) *count = static_cast<std::int16_t>(n);
        return rc;
    };
    s.sql_data_free = [](std::uint16_t i, char** rows, std::uint16_t count) {
        (void)road().fake->answer("SLXSQLDataFree", FakeHookServices::args(i, count));
        // Each row is freed by itself and the array that holds the pointers is left alone. The
        // first failing free ends the loop and is answered. A null array or a count of 0 frees
        // nothing, but the call is logged all the same.
        for (std::uint16_t k = 0; rows != nullptr && k < count; ++k)
            if (const std::int32_t rc = CvnFree(road().instance, rows[k]); rc != 0) return rc;
        return 0;
    };
    s.sql_disconnect = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet) {
        (void)road().fake->answer("SLXSQLDisconnect", FakeHookServices::args(i, loc, c, sheet));
        const std::int32_t rc = cVNSQLDisconnect(road().ctx, loc, static_cast<std::uint16_t>(c));
        // The road's own answer is kept, so a test that expects the list {0} checks two things at
        // once: there was exactly one disconnect, and it succeeded.
        road().disconnects.push_back(rc);
        return rc;
    };
}

// A test goes through fill(), services(), start_query() and then the dialog, in that order: the
// query needs the table, and the dialog needs the forwarders and app.connection. SetUp leaves a
// logged-in context with an active application in road(), on which both the query and the
// forwarded calls run.
class SqlxOutputRoads : public ::testing::TestWithParam<std::uint8_t> {
protected:
    void SetUp() override {
        // Skipping leaves SetUp at once, but TearDown still runs. It therefore has to cope with a
        // null instance and a server that was never made.
        if (local() && SqliteOdbc::driver().empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
        cvn::api::set_sleep_hook([](std::uint32_t) {});
        // The sheet's context is a login on either road, as in the layer.
        cvn::testserver::ServerOptions opts;
        opts.passwords.passwords = {{"admin", kPassword}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, sandbox_));
        // The query has ended at the first poll, as on the local road.
        server_->model()->sql.query_polls = 0;
        CvnInitRec init{};
        init.api_version = CVNAPI_VERSION;
        init.message_db_path = CVN_MDB_FILE;
        init.message_fn = quiet;
        ASSERT_EQ(CvnInit(&init, &road().instance), 0);
        char host[] = "127.0.0.1";
        char user[] = "admin";
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        ASSERT_EQ(CvnLogin(road().instance, host, user, kPassword, &count, &pairs, &road().ctx), 0);
        // The list of applications that the login returns belongs to the caller. It is not used
        // here and is freed only if one came back.
        if (pairs != nullptr) EXPECT_EQ(CvnFree(road().instance, pairs), 0);
        // The server road's SQL requests go to the application's service.
        std::uint16_t access = 0;
        ASSERT_EQ(CvnSetActive(road().ctx, "Acme", "Plan", &access), 0);
        if (local()) {
            // The data source must be written before it is listed or connected to. The database
            // file itself gets its table later, in fill().
            db_ = SqliteOdbc::file("drill_rows.db");
            SqliteOdbc::write_data_sources("[DrillRows]\nDriver=SQLite3\nDatabase=" + db_ + "\n");
            // Listing the data sources loads the driver manager, as the login does.
            CvnDsnInfo* sources = nullptr;
            ASSERT_EQ(CvnSQLListDsn(road().ctx, kLocal, &sources, &count), 0);
            EXPECT_EQ(CvnFree(road().instance, sources), 0);
        }
        app.instance = 5;
        app.sheet_name = "Sheet1";
        app.settings.sql_location = GetParam();
        app.output.destination = 1;
        app.output.name1 = dir.file("rows.txt");
        app.output.name3 = "Výstup";
        app.max_columns = 256;
        // A negative row count means that the sheet's limit does not apply, as for a file. The
        // case that tests the sheet's limit sets a positive 16384 instead.
        app.max_rows = -65536;
        ui::clear_ui_log();
    }
    void TearDown() override {
        app.user_library.unload();
        // The client API is ended while the test server is still there, and the server goes
        // afterwards. By now the test's fake has been destroyed, so the shared Road is emptied to
        // leave no pointer to it.
        if (road().instance != nullptr) (void)CvnTerm(road().instance);
        road() = Road{};
        server_.reset();
        cvn::api::set_sleep_hook(nullptr);
    }
    bool local() const { return GetParam() == kLocal; }

    // The table drillrows (columns a and b) holding rows, on the road.
    void fill(const std::vector<Row>& rows) {
        if (local()) {
            // Numbered rows are made by the database itself.
            const bool plain = !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const Row& r) {
                // The row's index is found from its address, which works because the lambda takes
                // the row by reference from the same vector. The test for empty comes first since
                // all_of is true for no rows at all.
                return r.b == "x" && r.a == std::to_string(&r - rows.data());
            });
            // A statement that changes no row is refused by the driver.
            std::string insert = "CREATE INDEX drillrows_a ON drillrows(a)";
            if (plain) {
                // The recursion starts at 0 and adds i + 1 while that stays below the size: for 3
                // rows it gives 0, 1 and 2. SQLite stores the integers as text because the column
                // is VARCHAR, so they match the digits of numbered().
                insert =
                    "INSERT INTO drillrows SELECT i, 'x' FROM (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                    "SELECT i + 1 FROM n WHERE i + 1 < " +
                    std::to_string(rows.size()) + ") SELECT i FROM n) WHERE i < " +
                    std::to_string(rows.size());
            } else if (!rows.empty()) {
                auto quoted = [](const std::string& v) { return "'" + v + "'"; };
                // The statement is built afresh: the first row opens it and later rows add to its
                // list, as in INSERT INTO drillrows VALUES ('1', 'x'), ('2', 'z'). An empty field
                // becomes an empty string, not NULL.
                insert.clear();
                for (const Row& r : rows)
                    insert += std::string(insert.empty() ? "INSERT INTO drillrows VALUES " : ", ") + "(" +
                              quoted(r.a) + ", " + quoted(r.b) + ")";
            }
            // A fatal assertion leaves only this helper, not the test. That is why the callers
            // wrap fill() and start_query() in ASSERT_NO_FATAL_FAILURE.
            ASSERT_EQ(
                SqliteOdbc::build(db_, {"CREATE TABLE drillrows(a VARCHAR(40), b VARCHAR(40))", insert}), "");
            return;
        }
        cvn::testserver::SqlTableDef t{
            "sales",
            "acme",
            "drillrows",
            {{"a", 12, "VARCHAR", 40, 40, 0, 0}, {"b", 12, "VARCHAR", 40, 40, 0, 0}},
            {}};
        for (const Row& r : rows) t.rows.push_back({r.a, r.b});
        auto m = server_->model();
        auto& tables = m->sql.tables;
        // The server lives through all the cases of a test, so the table of the case before is
        // taken out first. Otherwise two tables named drillrows would stand in the list.
        tables.erase(
            std::remove_if(tables.begin(), tables.end(),
                           [](const cvn::testserver::SqlTableDef& d) { return d.name == "drillrows"; }),
            tables.end());
        tables.push_back(std::move(t));
    }
    // Connects and starts the query of every row, as the drill does before
    // the progress dialog.
    void start_query() {
        const std::string empty;
        const std::string dsn = local() ? "DrillRows" : "AcmeSales";
        const std::string select = "a, b";
        const std::string from = "drillrows";
        // The record holds bare pointers into the strings above, so these must live until both the
        // connect and the exec have returned. Fields that are not needed point at an empty string
        // and not at null.
        CvnSqlConnectRec rec{dsn.c_str(),    empty.c_str(), empty.c_str(), empty.c_str(),
                             empty.c_str(),  empty.c_str(), empty.c_str(), empty.c_str(),
                             select.c_str(), from.c_str(),  empty.c_str(), empty.c_str()};
        std::uint16_t h = 0;
        ASSERT_EQ(cVNSQLConnect(road().ctx, GetParam(), &h, &rec), 0);
        ASSERT_EQ(cVNSQLExec(road().ctx, GetParam(), h, &rec), 0);
        // Reached only when both calls succeeded. The dialog takes the connection from here and
        // has set it back to 0 when it is done.
        app.connection = h;
    }
    // A fake for the sheet services with the SQL services on the road.
    std::unique_ptr<FakeHookServices> services() {
        // The caller must hold the returned fake until the dialog has ended, as road() keeps only
        // a bare pointer. The list of disconnects is cleared so that each case counts its own.
        auto fake = std::make_unique<FakeHookServices>();
        road().fake = fake.get();
        road().disconnects.clear();
        forward_sql_services();
        return fake;
    }
    // Each step moves the clock on by one second, which gives the dialog's timer one turn. The
    // whole script is set before RunProgressDialog starts, with whatever before adds coming ahead
    // of the clock steps.
    void run(int steps, const std::function<void(ui::DialogScript&)>& before = {}) {
        ui::Driver driver;
        ui::DialogScript& s = driver.when("185");
        if (before) before(s);
        for (int i = 0; i < steps; ++i) s.run([this](ui::Hwnd) { clock.advance(1000); });
        EXPECT_EQ(RunProgressDialog(app), 0);
    }
    // "(none)" tells a file that was never made from one that was opened and left empty. The
    // existence test uses name1 but the text is read from rows.txt, so name1 must name that file
    // when this is called.
    std::string file() const {
        return std::filesystem::exists(app.output.name1) ? dir.read("rows.txt") : std::string("(none)");
    }
    // The server holds no SQL connection open any more.
    void expect_no_server_connection() { EXPECT_TRUE(server_->model()->sql.connections.empty()); }

    cvn::test::Sandbox sandbox_;
    cvn::test::TempDir dir;
    cvn::w32::ManualClock clock;
    std::unique_ptr<cvn::testserver::Server> server_;
    std::string db_;
    CDrillApp app;
};

TEST_P(SqlxOutputRoads, LimitsStopTheRowsWithOneMessage) {
    struct Case {
        const char* name;
        int destination;
        int rows;
        int names;
        int limit_output, output_limit;
        std::int32_t max_rows;
        int want_rows;
        const char* box;  // "" none
    };
    // Every limited case has more rows than its limit, so something is left to ignore and the
    // message is due. 40001 rows against 40000 take the count past what a signed 16-bit number
    // holds. In the sheet case the 200 is switched off and 16384 of 16500 rows remain.
    const Case cases[] = {
        {"limit 200 of 1000", 1, 1000, 0, 1, 200, -65536, 200, "Načteno 200 řádků, zbytek ignorován"},
        {"no rows: the header only", 1, 0, 1, 1, 200, -65536, 0, ""},
        {"a limit above 32767", 1, 40001, 0, 1, 40000, -65536, 40000,
         "Načteno 40000 řádků, zbytek ignorován"},
        {"the sheet's 16384 rows", 3, 16500, 0, 0, 200, 16384, 16384,
         "Načteno 16384 řádků, zbytek ignorován"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(fill(numbered(c.rows)));
        auto f = services();
        ASSERT_NO_FATAL_FAILURE(start_query());
        app.output.destination = c.destination;
        app.output.include_column_names = c.names;
        app.output.limit_output = c.limit_output;
        app.output.output_limit = c.output_limit;
        app.max_rows = c.max_rows;
        ui::clear_ui_log();
        // A turn of the timer brings up to 100 rows, and five more turns leave room for the
        // readiness check, the opening and the finish. 40001 rows get 405 steps.
        run(c.rows / 100 + 5);
        if (c.destination == 1) {
            EXPECT_TRUE(same_text(file(), (c.names != 0 ? "a\t b\n" : "") + texts_of(numbered(c.want_rows))));
        } else {
            // The size is asserted first, since front() and back() of an empty list may not be
            // called.
            ASSERT_EQ(f->sheet_rows().size(), static_cast<std::size_t>(c.want_rows));
            // Rows are numbered from 0 when there is no header. The third cell is the empty piece
            // after the tab that ends each row: "0\tx\t" splits into "0", "x" and nothing.
            EXPECT_EQ(f->sheet_rows().front(),
                      (std::pair<int, std::vector<std::string>>{0, {"0", "x", "<type 4>"}}));
            EXPECT_EQ(f->sheet_rows().back().first, c.want_rows - 1);
        }
        const std::vector<std::string> shown = boxes();
        if (*c.box == '\0') {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find(std::string("\"Informace Corvane\": \"") + c.box), std::string::npos)
                << shown[0];
        }
        EXPECT_EQ(road().disconnects, std::vector<std::int32_t>{0});
        // Each fetch is matched by one free, including a last fetch that brought no rows.
        EXPECT_EQ(f->calls("SLXSQLDataFree"), f->calls("SLXSQLGetRows"));
        expect_no_server_connection();
    }
}

TEST_P(SqlxOutputRoads, TheFileGetsTheHeaderWithTabsAndTheRowsByteForByte) {
    ASSERT_NO_FATAL_FAILURE(fill({{"1", "x"}, {"2", "\xC3\xBD"}}));
    auto f = services();
    ASSERT_NO_FATAL_FAILURE(start_query());
    app.output.include_column_names = 1;
    run(5);
    EXPECT_EQ(app.header_line, "a, b");
    EXPECT_EQ(file(),
              "a\t b\n"     // each "," of the titles a tab, the blank after it kept
              "1\tx\t\r\n"  // the rows as the road gives them
              "2\t\xC3\xBD\t\r\n");
    EXPECT_TRUE(boxes().empty());
}

TEST_P(SqlxOutputRoads, SheetRowsBecomeStringAndEmptyCells) {
    // The third row holds control characters, one at the start of a longer text and one alone.
    // Both are expected to become empty cells, like the empty field of the second row.
    ASSERT_NO_FATAL_FAILURE(fill({{"12", "abc"}, {"Škoda", ""}, {"\x01x", "\x7f"}}));
    {
        // The block ends the first fake's life before the second one is made below.
        auto f = services();
        f->script("SLXGetSheetName", {0, {"Výstup1"}, 0, 0});
        ASSERT_NO_FATAL_FAILURE(start_query());
        app.output.destination = 3;
        app.output.include_column_names = 1;
        app.max_columns = 3;
        run(5);
        // The header has two cells and the data rows three, because the titles have no separator
        // after the last one. The blank after the comma stays in " b".
        const std::vector<std::pair<int, std::vector<std::string>>> want = {
            {0, {"a", " b"}},
            {1, {"12", "abc", "<type 4>"}},
            {2, {"Škoda", "<type 4>", "<type 4>"}},  // a letter beyond ASCII stays a string
            {3, {"<type 4>", "<type 4>", "<type 4>"}},
        };
        EXPECT_EQ(f->sheet_rows(), want);
        EXPECT_EQ(std::count(f->log().begin(), f->log().end(), "SLXCreateSheet(5, Výstup, 1)"), 1);
        // One call for each sheet row: the header and three rows of data.
        EXPECT_EQ(f->calls("SLXPutData"), 4u);
        EXPECT_TRUE(boxes().empty());
    }

    // More titles than columns: 1110 once, and every row cut to that width.
    auto f = services();
    f->script("SLXGetSheetName", {0, {"Výstup2"}, 0, 0});
    ASSERT_NO_FATAL_FAILURE(start_query());
    // Two titles against one column go over the limit. The destination and the column names are
    // still set from the first part, so the header is written again and cut as well.
    app.max_columns = 1;
    ui::clear_ui_log();
    run(5);
    EXPECT_EQ(f->sheet_rows(), (std::vector<std::pair<int, std::vector<std::string>>>{
                                   {0, {"a"}}, {1, {"12"}}, {2, {"Škoda"}}, {3, {"<type 4>"}}}));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Počet sloupců přesáhl omezení"), std::string::npos);
    expect_no_server_connection();
}

TEST_P(SqlxOutputRoads, CancelWhileTheQueryRunsPollsEachSecondAndWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(fill(numbered(10)));
    // The server's query runs for three polls; a local query has ended
    // when it starts.
    const int polls = local() ? 0 : 3;
    // This replaces the 0 from SetUp and has to be set before the query starts.
    if (!local()) server_->model()->sql.query_polls = polls;
    auto f = services();
    ASSERT_NO_FATAL_FAILURE(start_query());
    std::vector<std::string> counters;
    ui::Driver driver;
    ui::DialogScript& s = driver.when("185");
    driver.answer_message_box(ui::IDOK, "Předčasně ukončeno uživatelem");
    // Cancel comes before the clock has moved at all, so the query is still being waited for on
    // the server road and no row has been asked for on either.
    s.press(ui::IDCANCEL);
    for (int i = 0; i < 6; ++i)
        s.run([&](ui::Hwnd dlg) {
            clock.advance(1000);
            counters.push_back(ui::get_dlg_item_text(dlg, 117));
        });
    EXPECT_EQ(RunProgressDialog(app), 0);
    // On the server road three polls find the query running and the fourth finds it ended; on the
    // local road the first poll is enough.
    EXPECT_EQ(f->calls("SLXSQLDataReady"), static_cast<std::size_t>(polls + 1));
    EXPECT_EQ(f->calls("SLXSQLGetRows"), 0u);
    EXPECT_EQ(road().disconnects, std::vector<std::int32_t>{0});
    EXPECT_EQ(file(), "(none)");
    ASSERT_GE(counters.size(), static_cast<std::size_t>(polls + 1));
    // The first reading is made before any poll has changed the text. With three polls the next
    // readings are "0 sekund", "1 sekund" and "2 sekund"; the local road has only the first.
    EXPECT_EQ(counters[0], "0 řádků");
    for (int i = 0; i < polls; ++i)
        EXPECT_EQ(counters[static_cast<std::size_t>(i) + 1], std::to_string(i) + " sekund");
    expect_no_server_connection();
}

TEST_P(SqlxOutputRoads, CancelWhileWritingWritesNoFurtherRow) {
    ASSERT_NO_FATAL_FAILURE(fill(numbered(1000)));
    auto f = services();
    ASSERT_NO_FATAL_FAILURE(start_query());
    std::string counter;
    ui::Driver driver;
    driver.answer_message_box(ui::IDOK, "Předčasně ukončeno uživatelem");
    ui::DialogScript& s = driver.when("185");
    s.run([&](ui::Hwnd) { clock.advance(1000); });  // ready: the file opens
    s.run([&](ui::Hwnd dlg) {
        clock.advance(1000);  // the first batch
        counter = ui::get_dlg_item_text(dlg, 117);
    });
    // The clock stands still in this step, so no second batch can come, and this later reading of
    // the counter is the one checked below.
    s.run([&](ui::Hwnd dlg) { counter = ui::get_dlg_item_text(dlg, 117); });
    s.press(ui::IDCANCEL);
    // Four more turns after the cancel would bring 400 rows if writing went on. The file must
    // still hold only the first batch of 100.
    for (int i = 0; i < 4; ++i) s.run([&](ui::Hwnd) { clock.advance(1000); });
    EXPECT_EQ(RunProgressDialog(app), 0);
    EXPECT_TRUE(same_text(file(), texts_of(numbered(100))));
    EXPECT_EQ(counter, "100 řádků");
    EXPECT_EQ(road().disconnects, std::vector<std::int32_t>{0});
    expect_no_server_connection();
}

TEST_P(SqlxOutputRoads, FailuresShowTheirBoxAndStillFinish) {
    const std::string rows = texts_of(numbered(3));
    struct Case {
        const char* name;
        int destination;
        std::vector<std::pair<std::string, std::int32_t>> scripts;  // services' answers, in order
        bool close_before_rows;
        const char* box;  // message and caption
        // How often the dialog itself must call the disconnect service on each road. The two
        // differ only where the server has already closed the connection.
        std::size_t disconnects_local, disconnects_server;
        int post_calls;
        const char* post_function;
        std::string written;  // the file, "(none)" when never opened
    };
    const Case cases[] = {
        {"readiness",
         1,
         {{"SLXSQLDataReady", -4}},
         false,
         "\"Chyba Corvane\": \"Chyba při čekání na provedení příkazu SQL\"",
         1,
         1,
         1,
         "exit_post",
         "(none)"},
        // The first description read, the last failing: the last decides.
        {"last column description",
         1,
         {{"SLXGetSQLColumnDesc", 0}, {"SLXGetSQLColumnDesc", -4}},
         false,
         "\"Chyba Corvane\": \"Chyba při načítání popisů sloupců SQL...\"",
         1,
         1,
         1,
         "exit_post",
         "(none)"},
        {"file",
         1,
         {},
         false,
         "\"Chyba Corvane\": \"Chyba při otevírání výstupního souboru\"",
         1,
         1,
         1,
         "exit_post",
         "(none)"},
        {"sheet creation",
         3,
         {{"SLXCreateSheet", -21}},
         false,
         "\"Chyba Corvane\": \"Chyba při vytváření listu\"",
         1,
         1,
         1,
         "exit_post",
         "(none)"},
        {"sheet name",
         3,
         {{"SLXGetSheetName", -4}},
         false,
         "\"Chyba Corvane\": \"Tarvex: Nelze zjistit jméno aktuálního listu.\"",
         1,
         1,
         1,
         "exit_post",
         "(none)"},
        // The connection is gone when the rows are asked for: the server
        // road has closed it with the failure, the local road is closed here.
        {"row fetch",
         1,
         {},
         true,
         "\"Přídavný modul tabulkového procesoru Corvane\": \"Chyba při načítání řádků\"",
         1,
         0,
         1,
         "exit_post",
         ""},
        {"missing PostFunction",
         1,
         {},
         false,
         "\"Chyba Corvane\": \"Nelze najít vstupní bod AfterQuery() v uživatelské knihovně: ",
         1,
         1,
         0,
         "AfterQuery",
         rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(fill(numbered(3)));
        auto f = services();
        for (const auto& [service, result] : c.scripts) f->script(service, {result, {}, 0, 0});
        ASSERT_NO_FATAL_FAILURE(start_query());
        // Copied before the dialog runs, since the dialog sets app.connection to 0 while the
        // callback below still needs the handle.
        const std::uint16_t handle = app.connection;
        if (c.close_before_rows)
            f->on_call = [&](const std::string& line) {
                // This disconnect goes straight to the client API. It is neither logged by the
                // fake nor added to the road's list, so the counts below show only what the dialog
                // did.
                if (line.rfind("SLXSQLGetRows", 0) == 0)
                    EXPECT_EQ(cVNSQLDisconnect(road().ctx, GetParam(), handle), 0);
            };
        app.output.destination = c.destination;
        // Only the column description case has two scripted answers, and it needs the column names
        // so that both descriptions are read.
        app.output.include_column_names = c.scripts.size() == 2 ? 1 : 0;
        // The file case scripts no failure: its path lies in a folder that does not exist, so the
        // opening itself fails.
        app.output.name1 =
            std::string(c.name) == "file" ? dir.file("no/such/folder/x.txt") : dir.file("rows.txt");
        // A file left by the case before would be taken for output of this one where "(none)" is
        // expected.
        std::filesystem::remove(dir.file("rows.txt"));
        app.user_library.unload();
        app.user_exit = {
            testing::place_library(dir, "exit_" + std::to_string(&c - cases), testing::Lib::Good), "",
            c.post_function, 0, 1};
        ASSERT_TRUE(app.user_library.load(app.user_exit.user_dll));
        ui::clear_ui_log();
        run(5);
        const std::vector<std::string> shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(c.box), std::string::npos) << shown[0];
        // This counts calls of the service, not successful disconnects, so a needless call on the
        // closed server connection would show here.
        EXPECT_EQ(f->calls("SLXSQLDisconnect"), local() ? c.disconnects_local : c.disconnects_server);
        EXPECT_EQ(testing::exit_count(app, "exit_post_calls"), c.post_calls);
        EXPECT_EQ(app.connection, 0);
        // Set back to rows.txt because file() reads that name. For the file case this also shows
        // that nothing was written there instead.
        app.output.name1 = dir.file("rows.txt");
        EXPECT_TRUE(same_text(file(), c.written));
        EXPECT_TRUE(f->sheet_rows().empty());
        expect_no_server_connection();
    }
}

TEST_P(SqlxOutputRoads, TheFileIsClosedBeforeThePostCallWhichComesBeforeTheDisconnect) {
    app.user_exit = {testing::place_library(dir, "exit", testing::Lib::Good), "", "exit_post", 0, 1};
    ASSERT_TRUE(app.user_library.load(app.user_exit.user_dll));
    ASSERT_NO_FATAL_FAILURE(fill(numbered(1000)));
    auto f = services();
    ASSERT_NO_FATAL_FAILURE(start_query());
    std::string file_at_disconnect;
    // Starts at -1, so a disconnect that never came can be told from one that came before the post
    // call, which would give 0.
    int post_at_disconnect = -1;
    f->on_call = [&](const std::string& line) {
        if (line.rfind("SLXSQLDisconnect", 0) != 0) return;
        // Taken as the disconnect is asked for and before it is made. Reading the complete text
        // back at this moment shows that no row is still waiting in an open file's buffer.
        file_at_disconnect = file();
        post_at_disconnect = testing::exit_count(app, "exit_post_calls");
    };
    run(15);
    EXPECT_TRUE(same_text(file_at_disconnect, texts_of(numbered(1000))));
    EXPECT_EQ(post_at_disconnect, 1);
    EXPECT_EQ(f->calls("SLXSQLGetRows"), 11u);  // ten full batches, then none
    EXPECT_EQ(f->calls("SLXSQLDataFree"), 11u);
    EXPECT_EQ(road().disconnects, std::vector<std::int32_t>{0});
    expect_no_server_connection();
}

TEST_P(SqlxOutputRoads, ThePrinterGetsTheRowsAndTheirTitles) {
    // The printer settings and the printed jobs are shared by the whole process, so what earlier
    // tests left is cleared first.
    ui::reset_printer_settings();
    (void)ui::take_printed_jobs();
    ASSERT_NO_FATAL_FAILURE(fill({{"1", "x"}, {"2", "\xC3\xBD"}, {"3", "z"}}));
    auto f = services();
    ASSERT_NO_FATAL_FAILURE(start_query());
    app.output.destination = 2;
    app.output.include_column_names = 1;
    ui::Driver driver;
    driver.choose_printer("Laser 5");
    ui::DialogScript& s = driver.when("185");
    for (int i = 0; i < 5; ++i) s.run([this](ui::Hwnd) { clock.advance(1000); });
    EXPECT_EQ(RunProgressDialog(app), 0);
    const std::vector<ui::PrintedJob> jobs = ui::take_printed_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].pages.size(), 1u);
    std::vector<std::string> printed;
    for (const ui::DrawOp& op : jobs[0].pages[0].ops)
        if (op.kind == ui::DrawOp::Text) printed.push_back(op.text);
    // Asserted before the range below is cut, which needs at least ten entries. The range leaves
    // out the two title lines in front and the footer at the end.
    ASSERT_EQ(printed.size(), 11u);  // two title lines, six fields, two titles, the footer
    EXPECT_EQ(std::vector<std::string>(printed.begin() + 2, printed.begin() + 10),
              (std::vector<std::string>{"1", "x", "2", "\xC3\xBD", "3", "z", "a", " b"}));
    EXPECT_EQ(road().disconnects, std::vector<std::int32_t>{0});
    expect_no_server_connection();
}

// Every test of the suite runs once on each road, and the name given here tells in the results
// which road failed.
INSTANTIATE_TEST_SUITE_P(Roads, SqlxOutputRoads, ::testing::Values(kLocal, kServer),
                         [](const ::testing::TestParamInfo<std::uint8_t>& p) {
                             return p.param == kLocal ? std::string("Local") : std::string("Server");
                         });

}  // namespace
}  // namespace cvn::sqlx
