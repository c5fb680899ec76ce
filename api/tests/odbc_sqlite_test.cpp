// The local SQL road on the real driver manager with the SQLite ODBC
// driver: test-only configuration files (ODBCSYSINI, ODBCINI) and a
// temporary database.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "odbc_connection.hpp"
#include "cvn/test/sqlite_odbc.hpp"
#include "odbc_fixture.hpp"

namespace cvn::test {
namespace {

namespace odbc = cvn::api::odbc;

// Drives the local road's ODBC calls against a real SQLite driver and checks both what they return
// and which messages they leave in the session. SetUp writes the data sources and driver entries,
// builds sample.db and takes one listing, so a test body starts with a loaded driver manager and
// an empty capture. Query tests follow one handle from connect through local_execute to rows,
// while the table and column listings take a connection record and need no handle. Blocks the
// calls hand out come from the session, so they go back through world_.free once their contents
// are copied or checked.
class OdbcSqlite : public ::testing::Test {
protected:
    // The driver manager reads where its files are once per process: the
    // tests of one process share the helper's folder; each starts a new
    // database.
    OdbcSqlite() : world_(std::nullopt, std::nullopt) {}

    // The skip has to come first, since the steps below write the driver's path into the
    // configuration. A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (SqliteOdbc::driver().empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
        // The folder is shared by the tests of a process, and the semicolon test takes the absence
        // of this file as its proof, so a leftover would make it fail.
        std::remove(SqliteOdbc::file("other.db").c_str());
        // Six sections for five listed sources: a driver by installed name, by path, by a name
        // with blanks around the equals sign, one for another library, one with a name
        // odbcinst.ini lacks, and NoDriver, which has no Driver line and must be dropped.
        SqliteOdbc::write_data_sources("[Sample]\nDescription=sample data\nDriver=SQLite3\nDatabase=" + db() +
                                       "\n\n[ByPath]\nDriver=" + SqliteOdbc::driver() + "\nDatabase=" + db() +
                                       "\n\n[NoDriver]\nDescription=no driver entry\nDatabase=" + db() +
                                       "\n\n[Named]\nDriver = Lite Engine\nDatabase=" + db() +
                                       "\n\n[Tds]\nDriver=FreeTDS\n\n[Unmapped]\nDriver=Mystery Engine\n");
        // Drivers installed by name, as odbc.ini names them: the library
        // each stands for.
        std::ofstream(SqliteOdbc::file("odbcinst.ini"), std::ios::app)
            << "\n[Lite Engine]\nDriver=" << SqliteOdbc::driver()
            << "\n\n[FreeTDS]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n";
        // The helper answers with an empty text on success. The NULL name in row 1 and the
        // declared width of city, 30, are what the query test looks for later.
        ASSERT_EQ(SqliteOdbc::build(db(), {"CREATE TABLE emp(id INTEGER, name VARCHAR(20), city VARCHAR(30))",
                                           "INSERT INTO emp VALUES(1, NULL, 'Oslo')",
                                           "INSERT INTO emp VALUES(2, 'bob', 'Rome')",
                                           "INSERT INTO emp VALUES(3, 'cy', 'Pisa')",
                                           "CREATE TABLE dept(code VARCHAR(4), title VARCHAR(40))"}),
                  "");
        listing();  // loads the driver manager, as a login dialog's listing does
        // The listing above has already reported the NoDriver section; without this clear its
        // messages would count as the test's own.
        world_.clear();
    }

    static std::string db() { return SqliteOdbc::file("sample.db"); }

    // The records are copied before the block is freed, as callers read the names afterwards.
    std::vector<CvnDsnInfo> listing() {
        CvnDsnInfo* out = nullptr;
        std::uint16_t count = 0;
        EXPECT_EQ(odbc::list_data_sources(world_.session(), &out, &count).code(), 0);
        std::vector<CvnDsnInfo> recs(out, out + count);
        world_.free(out);
        return recs;
    }

    // The number starts at 0, so a connect that fails without writing it gives 0, which callers
    // can test for. The texts in the record point into r, which lives until the call is over.
    std::uint16_t connect(const SqlRec& r) {
        std::uint16_t h = 0;
        EXPECT_EQ(odbc::local_connect(world_.session(), &h, r.rec()).code(), 0);
        return h;
    }

    // The end of the rows is a successful fetch with a null row, not an error code. The limit of
    // 100 keeps a fetch that never ends from hanging the test.
    std::vector<std::string> rows(std::uint16_t h) {
        std::vector<std::string> out;
        for (int i = 0; i < 100; ++i) {
            char* row = nullptr;
            EXPECT_EQ(odbc::local_fetch(world_.session(), h, &row).code(), 0);
            if (row == nullptr) break;
            out.emplace_back(row);
            world_.free(row);
        }
        return out;
    }

    // The test framework builds a new fixture for each test, so no test sees the session or
    // connections of another.
    OdbcWorld world_;
};

// A driver named in odbc.ini (the usual form) is the library odbcinst.ini
// installs under that name, as a path names it; a name odbcinst.ini does
// not know stays the driver's name.
TEST_F(OdbcSqlite, ListingGivesDefaultRowsAndSkipsADataSourceWithoutDriver) {
    for (int pass = 0; pass < 2; ++pass) {  // the driver manager's list starts afresh each time
        SCOPED_TRACE(pass);
        // Clearing inside the loop makes the second pass prove that it reports NoDriver again by
        // itself.
        world_.clear();
        const auto recs = listing();
        ASSERT_EQ(recs.size(), 5u);
        // The driver column is the library's file name without its folders, in upper case:
        // /usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so becomes LIBTDSODBC.SO. Mystery Engine has
        // no library to look up, so its own name is put in upper case.
        const std::pair<const char*, const char*> expected[] = {{"Sample", "LIBSQLITE3ODBC.SO"},
                                                                {"ByPath", "LIBSQLITE3ODBC.SO"},
                                                                {"Named", "LIBSQLITE3ODBC.SO"},
                                                                {"Tds", "LIBTDSODBC.SO"},
                                                                {"Unmapped", "MYSTERY ENGINE"}};
        for (std::size_t i = 0; i < recs.size(); ++i) {
            EXPECT_STREQ(recs[i].dsn, expected[i].first);
            EXPECT_STREQ(recs[i].name33_164, expected[i].second);
        }
        for (const CvnDsnInfo& r : recs) {
            EXPECT_EQ(val(r.word33), 0);
            EXPECT_STREQ(r.description, "Default");
            EXPECT_EQ(val(r.word197), 127);
        }
        // Dropping a source leaves the listing's code at 0; the message naming the source and the
        // file is the one sign of it.
        EXPECT_TRUE(world_.reported_in_order({CVNAPI_ODBC_NO_DRIVER}));
        EXPECT_TRUE(world_.any_text_holds("NoDriver"));
        EXPECT_TRUE(world_.any_text_holds("ODBC.INI"));
    }
}

TEST_F(OdbcSqlite, QueryGivesRowsAsTabbedTextWithEmptyNullColumns) {
    const std::uint16_t h = connect({.dsn = "Sample", .uid = "u", .server = "srv"});
    ASSERT_NE(h, 0);
    EXPECT_TRUE(world_.reported_in_order({CVNAPI_ODBC_TEXT_SERVER, CVNAPI_ODBC_CONNECTED}));
    ASSERT_EQ(
        odbc::local_execute(world_.session(), h,
                            SqlRec{.select = "id, name, city", .tables = "emp", .where = "id <= 2"}.rec())
            .code(),
        0);
    // The statement is put together from the record's select, tables and where texts, and the
    // message shows it whole.
    EXPECT_TRUE(world_.any_text_holds("SELECT id, name, city FROM emp WHERE id <= 2"));
    // A tab follows each column, the last one too, then CR LF. Row 1 holds 1, NULL and Oslo, so
    // two tabs stand together where the name would be.
    EXPECT_EQ(rows(h), (std::vector<std::string>{"1\t\tOslo\t\r\n", "2\tbob\tRome\t\r\n"}));

    std::uint16_t n = 0;
    // Starts at a value the call should not give, so that the 0 below proves it was written.
    std::uint8_t multi = 9;
    EXPECT_EQ(odbc::local_column_count(world_.session(), h, &n, &multi).code(), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(multi, 0);
    CvnSqlColumn col{};
    // Columns count from 1, so 3 is city. Its declared 30 comes back as the precision, and the
    // length is one more.
    EXPECT_EQ(odbc::local_column_desc(world_.session(), h, 3, &col).code(), 0);
    EXPECT_STREQ(col.column, "city");
    EXPECT_STREQ(col.table, "emp");
    EXPECT_EQ(val(col.precision), 30);
    EXPECT_EQ(val(col.length), 31);

    // A second query on the same handle; an empty select list is "* ".
    ASSERT_EQ(
        odbc::local_execute(world_.session(), h, SqlRec{.tables = "emp", .where = "id = 3"}.rec()).code(), 0);
    EXPECT_EQ(rows(h), (std::vector<std::string>{"3\tcy\tPisa\t\r\n"}));
    EXPECT_EQ(odbc::local_disconnect(world_.session(), h).code(), 0);
}

// A program that connects with no listing before it: the connect loads the
// driver manager itself and the query runs.
TEST_F(OdbcSqlite, ConnectWithNoListingBeforeItLoadsTheDriverManager) {
    // Undoes the load done by the listing in SetUp, so the connect below meets the state of a
    // program that has made no ODBC call yet.
    odbc::forget_driver_manager();
    const std::uint16_t h = connect({.dsn = "Sample"});
    ASSERT_NE(h, 0);
    EXPECT_TRUE(world_.reported_in_order({CVNAPI_ODBC_CONNECTED}));
    ASSERT_EQ(odbc::local_execute(world_.session(), h,
                                  SqlRec{.select = "name", .tables = "emp", .where = "id = 2"}.rec())
                  .code(),
              0);
    EXPECT_EQ(rows(h), (std::vector<std::string>{"bob\t\r\n"}));
    EXPECT_EQ(odbc::local_disconnect(world_.session(), h).code(), 0);
}

TEST_F(OdbcSqlite, HandlesOfClosedConnectionsAreReused) {
    const std::uint16_t a = connect({.dsn = "Sample"});
    const std::uint16_t b = connect({.dsn = "Sample"});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(odbc::local_disconnect(world_.session(), a).code(), 0);
    // Handle 1 is free while 2 is still open, so the new connection takes the freed number and not
    // 3.
    const std::uint16_t c = connect({.dsn = "Sample"});
    EXPECT_EQ(c, 1);
    EXPECT_EQ(odbc::local_disconnect(world_.session(), b).code(), 0);
    EXPECT_EQ(odbc::local_disconnect(world_.session(), c).code(), 0);
    // Closing a handle twice, or one never given, is no error.
    EXPECT_EQ(odbc::local_disconnect(world_.session(), c).code(), 0);
    EXPECT_EQ(odbc::local_disconnect(world_.session(), 0).code(), 0);
    world_.clear();
    std::uint16_t n = 7;
    // A closed handle is an error here, unlike in a disconnect, and the count is set to 0 rather
    // than left at 7.
    EXPECT_EQ(odbc::local_column_count(world_.session(), b, &n, nullptr).code(), CVNAPI_ODBC_NO_CONNECTION);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(world_.last_level(), CVN_MSG_ERROR);
}

TEST_F(OdbcSqlite, FailedQuerySpendsTheHandle) {
    const std::uint16_t h = connect({.dsn = "Sample"});
    EXPECT_EQ(odbc::local_execute(world_.session(), h, SqlRec{.tables = "nosuch"}.rec()).code(),
              CVNAPI_ODBC_QUERY_FAILED);
    // The driver's state and native code are reported ahead of the road's own message.
    EXPECT_TRUE(world_.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE, CVNAPI_ODBC_QUERY_FAILED}));
    EXPECT_TRUE(world_.any_text_holds("nosuch"));
    // The table exists this time, so the refusal can come only from the handle: after a failed
    // query the caller has to connect again.
    EXPECT_EQ(odbc::local_execute(world_.session(), h, SqlRec{.tables = "emp"}.rec()).code(),
              CVNAPI_ODBC_NO_CONNECTION);
}

TEST_F(OdbcSqlite, UnknownDataSourceFailsTheConnect) {
    std::uint16_t h = 3;
    EXPECT_EQ(odbc::local_connect(world_.session(), &h, SqlRec{.dsn = "Nowhere"}.rec()).code(),
              CVNAPI_ODBC_CONNECT_FAILED);
    // A failed connect overwrites the caller's old number, so the 3 cannot be mistaken for an open
    // connection.
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(
        world_.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE, CVNAPI_ODBC_CONNECT_FAILED}));
}

TEST_F(OdbcSqlite, TablesAndColumnsOfTheDataSource) {
    CvnSqlTable* tables = nullptr;
    std::uint16_t n = 0;
    ASSERT_EQ(odbc::list_tables(world_.session(), SqlRec{.dsn = "Sample"}.rec(), &tables, &n).code(), 0);
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < n; ++i) {
        names.emplace_back(tables[i].name);
        EXPECT_EQ(val(tables[i].type), 1);
    }
    world_.free(tables);
    // The order in which the driver lists tables is not part of the check.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dept", "emp"}));

    struct Case {
        const char* table_text;
        std::vector<std::string> columns;
    };
    const Case kCases[] = {
        {"emp", {"id", "name", "city"}},
        {"main.dept", {"code", "title"}},  // owner.table names the table
        {"files\\emp", {"id", "name", "city"}},
        {"nosuch", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.table_text);
        world_.clear();
        CvnSqlColumn* cols = nullptr;
        std::uint16_t count = 0;
        ASSERT_EQ(odbc::list_columns(world_.session(), SqlRec{.dsn = "Sample", .tables = c.table_text}.rec(),
                                     &cols, &count)
                      .code(),
                  0);
        std::vector<std::string> got;
        for (std::uint16_t i = 0; i < count; ++i) got.emplace_back(cols[i].column);
        EXPECT_EQ(got, c.columns);
        // An unknown table is no failure: the code is 0, the block is null and a message tells
        // that there were no columns.
        if (c.columns.empty()) {
            EXPECT_EQ(cols, nullptr);
            EXPECT_TRUE(world_.reported_in_order({CVNAPI_ODBC_NO_COLUMNS}));
        } else {
            // Compares the reported table with the end of the text given: main.dept has 9
            // characters and dept has 4, so the comparison starts at offset 5.
            EXPECT_STREQ(cols[0].table,
                         c.table_text + std::strlen(c.table_text) - std::strlen(cols[0].table));
        }
        world_.free(cols);
    }
}

TEST_F(OdbcSqlite, SemicolonInAPasswordAddsNoAttribute) {
    // Without the refusal the driver would open (and create) this file.
    const std::string other = SqliteOdbc::file("other.db");
    // A semicolon separates attributes in a connection string, so pasted in unchanged this
    // password would end after pw and name another database.
    const std::string password = "pw;Database=" + other;
    std::uint16_t h = 0;
    EXPECT_EQ(
        odbc::local_connect(world_.session(), &h, SqlRec{.dsn = "Sample", .pwd = password}.rec()).code(),
        CVNAPI_ODBC_CONNECT_FAILED);
    CvnSqlTable* tables = nullptr;
    std::uint16_t n = 0;
    // The table listing makes its own connection from the record, so it must refuse the same
    // password separately.
    EXPECT_EQ(odbc::list_tables(world_.session(), SqlRec{.dsn = "Sample", .pwd = password}.rec(), &tables, &n)
                  .code(),
              CVNAPI_ODBC_TABLES_FAILED);
    struct stat st {};
    EXPECT_NE(stat(other.c_str(), &st), 0);
    // The refusal must not repeat the password's text in a message.
    EXPECT_FALSE(world_.any_text_holds(other));
    // The capture is not cleared between the two calls: the first pair belongs to the connect, the
    // second to the table listing.
    EXPECT_TRUE(world_.reported_in_order({CVNAPI_ODBC_TEXT_FAILED, CVNAPI_ODBC_CONNECT_FAILED,
                                          CVNAPI_ODBC_TEXT_FAILED, CVNAPI_ODBC_TABLES_FAILED}));
}

}  // namespace
}  // namespace cvn::test
