// The local SQL road against a scripted driver manager: loading, the driver
// table, connection texts, column binding sizes, and every ODBC failure
// reported as 1021013/1021014 followed by the call's level-4 message.
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "odbc_fixture.hpp"

namespace cvn::test {
namespace {

namespace odbc = cvn::api::odbc;

// The test's handle on the scripted driver manager (the same library the
// road loads, since both open the same file).
struct Fake {
    // RTLD_LOCAL keeps the fake's symbols out of the global scope, so every call below has to find
    // its entry by name. Nothing here closes the handle, so the library and the script it holds
    // outlive a single test. That is why the fixture resets it before use.
    void* lib = dlopen(CVN_FAKE_ODBC, RTLD_NOW | RTLD_LOCAL);
    template <class Fn>
    Fn fn(const char* name) const {
        // The cast checks nothing. Fn must spell out the exported function's exact signature, or
        // the call passes its arguments wrongly without any complaint from the compiler.
        return reinterpret_cast<Fn>(dlsym(lib, name));
    }
    void reset() const { fn<void (*)()>("fake_odbc_reset")(); }
    void add_dsn(const char* name, const char* driver) const {
        fn<void (*)(const char*, const char*)>("fake_odbc_add_dsn")(name, driver);
    }
    void add_column(const char* name, const char* table, int type, int precision, int scale = 0) const {
        fn<void (*)(const char*, const char*, int, int, int)>("fake_odbc_add_column")(name, table, type,
                                                                                      precision, scale);
    }
    // `set` chooses which result the row belongs to: the tests use 0 for an executed query, 1 for
    // the table listing and 2 for the column listing. The values stand in column order, and
    // nullptr stands for an SQL NULL. The pointer array handed over lives only until the call
    // returns.
    void add_row(int set, std::vector<const char*> values) const {
        fn<void (*)(int, int, const char* const*)>("fake_odbc_add_row")(set, static_cast<int>(values.size()),
                                                                        values.data());
    }
    // `after` is the number of further calls that still succeed. fail("SQLFetch", 1) lets one
    // fetch through and fails the next; 0 fails the very next call. A large number such as 1000
    // serves to switch a failure off again.
    void fail(const char* function, int after = 0) const {
        fn<void (*)(const char*, int)>("fake_odbc_fail")(function, after);
    }
    // Fails SQLColAttributes for one descriptor number only, so a test can hit the type (2), the
    // precision (4) or the table name (15) while the other reads still work.
    void fail_attribute(int attr) const { fn<void (*)(int)>("fake_odbc_fail_attribute")(attr); }
    std::string connect_text() const { return fn<const char* (*)()>("fake_odbc_connect_text")(); }
    std::string sql() const { return fn<const char* (*)()>("fake_odbc_sql")(); }
    int live() const { return fn<int (*)()>("fake_odbc_live_handles")(); }
    int calls(const char* function) const { return fn<int (*)(const char*)>("fake_odbc_calls")(function); }
};

// Fixture that binds the road and the test to the same fake. Member order matters: `fake` is
// declared before `world`, so it is built first and destroyed last, and the script can be reached
// for as long as the session exists.
class OdbcFake : public ::testing::Test {
protected:
    // The same file serves as driver manager and as installer library, which are the two paths the
    // world takes.
    OdbcFake() : world(std::string(CVN_FAKE_ODBC), std::string(CVN_FAKE_ODBC)) {
        EXPECT_NE(fake.lib, nullptr);
        // Clears what an earlier test in the same process scripted or counted. Tests that expect
        // exact call counts, such as one SQLFreeConnect, depend on starting from here.
        fake.reset();
    }
    // The body runs before `world` is destroyed, so a connection that only the session's teardown
    // would release still counts as live. Each test must therefore disconnect what it opened, or
    // have its handle spent by a failure.
    ~OdbcFake() override { EXPECT_EQ(fake.live(), 0) << "connections or statements left allocated"; }

    // Lists the data sources so that the road has its entry points.
    std::vector<CvnDsnInfo> listing() {
        CvnDsnInfo* out = nullptr;
        std::uint16_t count = 0;
        EXPECT_EQ(odbc::list_data_sources(world.session(), &out, &count).code(), 0);
        // Copied by value so that the array can go back through world.free before the records are
        // used.
        std::vector<CvnDsnInfo> recs(out, out + count);
        world.free(out);
        return recs;
    }
    // Opens a connection that is expected to succeed and gives its handle. The caller must
    // disconnect it, unless a failing query spends it first.
    std::uint16_t connect(const SqlRec& r) {
        std::uint16_t h = 0;
        const CvnSqlConnectRec rec = r.rec();
        EXPECT_EQ(odbc::local_connect(world.session(), &h, rec).code(), 0);
        return h;
    }

    Fake fake;
    OdbcWorld world;
};

// A plain TEST without the fixture, because each case needs a world with its own pair of
// libraries. One missing entry point counts the same as a missing file: the load fails as a whole
// and the answer is -1.
TEST(OdbcLoad, MissingLibraryOrEntryPointFailsTheListingWithMinusOne) {
    struct Case {
        const char* name;
        std::string library;
        std::string installer;
    };
    const Case kCases[] = {
        {"no driver manager library", "/nonexistent/libodbc.so.2", CVN_FAKE_ODBC},
        {"no installer library", CVN_FAKE_ODBC, "/nonexistent/libodbcinst.so.2"},
        {"SQLColAttributes missing", CVN_FAKE_ODBC_PARTIAL, CVN_FAKE_ODBC_PARTIAL},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        OdbcWorld world(c.library, c.installer);
        // Both outputs start with values a success could not leave, so the checks below prove that
        // a failed listing writes NULL and 0. The odd pointer is only compared, never followed.
        CvnDsnInfo* out = reinterpret_cast<CvnDsnInfo*>(&world);
        std::uint16_t count = 7;
        EXPECT_EQ(odbc::list_data_sources(world.session(), &out, &count).code(), -1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(count, 0);
        // Nothing loaded: the other calls refuse too.
        std::uint16_t h = 9;
        // Held in a named variable so that its strings live as long as the record made from them
        // is in use. The other tests do the same, or build both within a single expression.
        const SqlRec owned{.dsn = "x"};
        const CvnSqlConnectRec rec = owned.rec();
        EXPECT_EQ(odbc::local_connect(world.session(), &h, rec).code(), -1);
        EXPECT_EQ(h, 0);
    }
}

// Before anything has loaded the driver manager, the calls on a connection
// answer -1 and touch nothing; a call that opens a connection (connect,
// table and column listings) loads it on first use, with no listing
// before it.
TEST_F(OdbcFake, ACallThatOpensAConnectionLoadsTheDriverManagerOnFirstUse) {
    fake.add_dsn("ora", "CVOR7.DLL");
    const SqlRec owned{.dsn = "ora", .tables = "t"};
    const CvnSqlConnectRec rec = owned.rec();
    CvnSqlColumn col{};
    std::uint16_t n = 0;
    std::uint8_t multi = 0;
    char* row = nullptr;
    // Handle 1 was never given out, yet the answer is -1 and not CVNAPI_ODBC_NO_CONNECTION: the
    // check for a loaded driver manager comes before the look at the handle.
    EXPECT_EQ(odbc::local_execute(world.session(), 1, rec).code(), -1);
    EXPECT_EQ(odbc::local_fetch(world.session(), 1, &row).code(), -1);
    EXPECT_EQ(odbc::local_column_count(world.session(), 1, &n, &multi).code(), -1);
    EXPECT_EQ(odbc::local_column_desc(world.session(), 1, 1, &col).code(), -1);
    EXPECT_EQ(odbc::local_disconnect(world.session(), 1).code(), -1);
    EXPECT_EQ(fake.calls("SQLAllocEnv"), 0);
    EXPECT_TRUE(world.numbers().empty());

    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
    };
    const Case kCases[] = {
        {"connect",
         [&] {
             std::uint16_t h = 0;
             const std::int32_t rc = odbc::local_connect(world.session(), &h, rec).code();
             EXPECT_NE(h, 0);
             EXPECT_EQ(fake.connect_text(), "DSN=ora");
             EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_CONNECTED}));
             EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
             return rc;
         }},
        {"table listing",
         [&] {
             CvnSqlTable* tables = nullptr;
             const std::int32_t rc = odbc::list_tables(world.session(), rec, &tables, &n).code();
             if (tables != nullptr) world.free(tables);
             return rc;
         }},
        {"column listing",
         [&] {
             CvnSqlColumn* columns = nullptr;
             const std::int32_t rc = odbc::list_columns(world.session(), rec, &columns, &n).code();
             if (columns != nullptr) world.free(columns);
             return rc;
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Puts every case back to the unloaded state; otherwise the connect case would leave the
        // driver manager loaded for the two listings. The fixture's own handle keeps the fake in
        // memory, so its data source and call counts survive this.
        odbc::forget_driver_manager();
        world.clear();
        const int connects = fake.calls("SQLDriverConnect");
        EXPECT_EQ(c.call(), 0);
        // Counted as a difference because the fake is not reset between cases. One more means that
        // the call opened exactly one connection.
        EXPECT_EQ(fake.calls("SQLDriverConnect"), connects + 1);
    }
}

// The driver's file name is what follows the last slash or backslash, in upper case and cut to 32
// characters. It then chooses the row: "/opt/odbc/lib/cvor7.so" becomes CVOR7.SO and gives number
// 2, "Oracle 7" and mask 11. A name that fits no row gets number 0, "Default" and mask 127, as
// SQLITE3 does.
TEST_F(OdbcFake, ListingGivesEachDataSourceItsDriverRow) {
    struct Case {
        const char* dsn;
        const char* driver;
        const char* file;
        std::uint16_t number;
        const char* description;
        std::uint16_t mask;
    };
    const Case kCases[] = {
        {"dbase", "C:\\WINDOWS\\SYSTEM\\CVDBF.DLL", "CVDBF.DLL", 1, "Clipper, dBase II,III,IV", 4},
        {"ora7", "/opt/odbc/lib/cvor7.so", "CVOR7.SO", 2, "Oracle 7", 11},
        {"inf5", "cvinf5.so", "CVINF5.SO", 6, "INFORMIX 5", 15},
        {"inf", "cvinf.so", "CVINF.SO", 7, "INFORMIX", 15},
        // A code that extends an earlier row's code reaches its own row.
        {"inf9", "cvinf9.so", "CVINF9.SO", 31, "INFORMIX 9", 15},
        {"xls", "CVXLS.DLL", "CVXLS.DLL", 15, "Excel 2,3,4", 4},
        {"vs", "vssybase.so", "VSSYBASE.SO", 25, "Sybase System 10 , Visigenic Driver", 15},
        {"sqlite", "SQLite3", "SQLITE3", 0, "Default", 127},
        {"long", "/x/abcdefghijklmnopqrstuvwxyz0123456789.so", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0,
         "Default", 127},
    };
    for (const Case& c : kCases) fake.add_dsn(c.dsn, c.driver);
    fake.add_dsn("nodriver", "");
    const auto recs = listing();
    // This has to be an ASSERT: the loop below uses the same index for the records and for kCases,
    // and the records come in the order the data sources were added.
    ASSERT_EQ(recs.size(), std::size(kCases));  // the data source without a driver is left out
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.dsn);
        EXPECT_STREQ(recs[i].dsn, c.dsn);
        EXPECT_STREQ(recs[i].name33_164, c.file);
        EXPECT_EQ(val(recs[i].word33), c.number);
        EXPECT_STREQ(recs[i].description, c.description);
        EXPECT_EQ(val(recs[i].word197), c.mask);
    }
    // A data source that is left out is not dropped silently; a message names it.
    EXPECT_TRUE(world.any_text_holds("nodriver"));
    EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_NO_DRIVER}));
}

TEST_F(OdbcFake, DriverSetPrefixIsASetting) {
    // The world exists already at this point, so the setting has to take effect at the listing and
    // not when the session is made. Lower case is enough: "zq" matches ZQOR7.DLL, which takes the
    // Oracle row 2, while CVOR7.DLL no longer fits a row and falls to 0.
    ScopedEnv set("CVN_ODBC_DRIVER_SET", std::string("zq"));
    fake.add_dsn("a", "ZQOR7.DLL");
    fake.add_dsn("b", "CVOR7.DLL");
    const auto recs = listing();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(val(recs[0].word33), 2);
    EXPECT_EQ(val(recs[1].word33), 0);
}

TEST_F(OdbcFake, ListingFailuresEndWith1021024) {
    fake.add_dsn("a", "x.so");
    // Here the library loads but an ODBC call fails, so the answer is a message number and not the
    // -1 of a failed load. The ODBC error comes first as two messages, state and native code, and
    // the call's own message closes the sequence.
    fake.fail("SQLAllocEnv");
    CvnDsnInfo* out = nullptr;
    std::uint16_t count = 0;
    EXPECT_EQ(odbc::list_data_sources(world.session(), &out, &count).code(), CVNAPI_ODBC_LIST_FAILED);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE, CVNAPI_ODBC_LIST_FAILED}));
    EXPECT_EQ(world.last_level(), CVN_MSG_ERROR);
    EXPECT_TRUE(world.any_text_holds("fake failure in SQLAllocEnv"));
    EXPECT_TRUE(world.any_text_holds("4711"));
}

TEST_F(OdbcFake, LookupKeepsTheMatchingRecordsInListingOrder) {
    fake.add_dsn("ora", "CVOR7.DLL");
    fake.add_dsn("ora2", "CVOR7X.DLL");
    fake.add_dsn("other", "other.so");
    // The lookup searches the records of a listing, so one has to run first. The records it gives
    // back are not needed here.
    listing();
    struct Case {
        const char* name;
        CvnDsnInfo pattern;
        std::vector<std::string> want;
    };
    auto pat = [](const char* dsn, const char* file, const char* description, std::uint16_t number,
                  std::uint16_t mask) {
        // Zeroed first, because an empty text or a zero number in the pattern means that the field
        // is not compared.
        CvnDsnInfo p{};
        std::strcpy(p.dsn, dsn);
        std::strcpy(p.name33_164, file);
        std::strcpy(p.description, description);
        p.word33 = number;
        p.word197 = mask;
        return p;
    };
    // A record must meet every field that is given. The mask is compared for equality, not for
    // shared bits: 127 and Oracle's 11 have bits in common, yet only "other" is found. For the
    // driver file the pattern may be longer than the record's name: "CVOR7.DLL.OLD" begins with
    // CVOR7.DLL but not with CVOR7X.DLL, so only "ora" matches.
    const Case kCases[] = {
        {"empty pattern", pat("", "", "", 0, 0), {"ora", "ora2", "other"}},
        {"name is case-sensitive", pat("ORA", "", "", 0, 0), {}},
        {"name", pat("ora2", "", "", 0, 0), {"ora2"}},
        {"description without case", pat("", "", "oracle 7", 0, 0), {"ora", "ora2"}},
        {"number", pat("", "", "", 2, 0), {"ora", "ora2"}},
        {"mask", pat("", "", "", 0, 127), {"other"}},
        {"driver file begins with the record's", pat("", "CVOR7.DLL.OLD", "", 0, 0), {"ora"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CvnDsnInfo* out = nullptr;
        // Starts at 99 so that a lookup without a match must set it to 0; the loop below would
        // otherwise read through a NULL array.
        std::uint16_t count = 99;
        EXPECT_EQ(odbc::find_data_sources(world.session(), c.pattern, &out, &count).code(), 0);
        std::vector<std::string> got;
        for (std::uint16_t i = 0; i < count; ++i) got.emplace_back(out[i].dsn);
        EXPECT_EQ(got, c.want);
        if (c.want.empty()) {
            EXPECT_EQ(out, nullptr);
        }
        world.free(out);
    }
}

TEST_F(OdbcFake, ConnectionTextFollowsTheDriverRow) {
    fake.add_dsn("ora", "CVOR7.DLL");  // maps credentials, SRVR=
    fake.add_dsn("ss", "CVSS.DLL");    // keeps credentials, SRVR=
    fake.add_dsn("lite", "sqlite3");   // Default: keeps credentials, SERVER=
    listing();
    struct Case {
        const char* name;
        SqlRec rec;
        std::string want;
    };
    // The driver row decides two things: whether user id and password are put in upper case, and
    // whether the server keyword is SRVR= or SERVER=. The server value itself is never mapped:
    // "scott" becomes SCOTT while "srv" stays. A data source missing from the listing is mapped
    // but takes the long keyword. Select list and tables belong to the SQL text and do not appear
    // here.
    const Case kCases[] = {
        {"mapping and short keyword",
         {.dsn = "ora", .uid = "scott", .pwd = "tiger", .server = "srv"},
         "DSN=ora;UID=SCOTT;PWD=TIGER;SRVR=srv"},
        {"short keyword without mapping",
         {.dsn = "ss", .uid = "sa", .pwd = "pw", .server = "srv"},
         "DSN=ss;UID=sa;PWD=pw;SRVR=srv"},
        {"default row",
         {.dsn = "lite", .uid = "u", .pwd = "p", .server = "srv"},
         "DSN=lite;UID=u;PWD=p;SERVER=srv"},
        {"unlisted data source maps, long keyword",
         {.dsn = "gone", .uid = "u", .server = "s"},
         "DSN=gone;UID=U;SERVER=s"},
        {"every field in order",
         {.dsn = "lite",
          .uid = "u",
          .pwd = "p",
          .server = "s",
          .app = "a",
          .database = "d",
          .files = "f",
          .dict = "x",
          .select = "ignored",
          .tables = "ignored"},
         "DSN=lite;UID=u;PWD=p;SERVER=s;APP=a;DATABASE=d;FILES=f;DICT=x"},
        {"empty fields left out", {.dsn = "lite", .database = "d"}, "DSN=lite;DATABASE=d"},
        {"128 characters pass",
         {.dsn = "lite", .app = std::string(128, 'a')},
         "DSN=lite;APP=" + std::string(128, 'a')},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // An independent copy of the strings, taken before the call, so that mapping to upper case
        // inside the caller's record would show up as a difference.
        const SqlRec before = c.rec;
        const CvnSqlConnectRec rec = c.rec.rec();
        std::string text;
        EXPECT_EQ(odbc::build_connect_text(world.session(), rec, text).code(), 0);
        EXPECT_EQ(text, c.want);
        // The caller's record is never written, mapped or not.
        EXPECT_STREQ(rec.user_id, before.uid.c_str());
        EXPECT_STREQ(rec.password, before.pwd.c_str());
    }
}

TEST_F(OdbcFake, ConnectionTextRefusals) {
    fake.add_dsn("lite", "sqlite3");
    listing();
    struct Case {
        const char* name;
        SqlRec rec;
        std::int32_t want;
        const char* shown;  // the value the message shows, NULL: none
    };
    // One character above the limit of 128. It has to outlive kCases, which keeps a pointer into
    // it as the value to look for.
    const std::string long_value(129, 'v');
    // A semicolon ends a keyword in a connection text, so a value that holds one could add
    // keywords of its own, as "x;DATABASE=/etc/other" would. Such a value is refused, not quoted.
    // The 4100 characters in FILES meet the limit for the whole text, 4095, and so answer with the
    // text error and not with the one for a single value.
    const Case kCases[] = {
        {"user id too long",
         {.dsn = "lite", .uid = long_value},
         CVNAPI_ODBC_VALUE_TOO_LONG,
         long_value.c_str()},
        {"password too long is not shown",
         {.dsn = "lite", .pwd = "s" + long_value},
         CVNAPI_ODBC_VALUE_TOO_LONG,
         nullptr},
        {"database too long",
         {.dsn = "lite", .database = long_value},
         CVNAPI_ODBC_VALUE_TOO_LONG,
         long_value.c_str()},
        {"semicolon in password",
         {.dsn = "lite", .pwd = "x;DATABASE=/etc/other"},
         CVNAPI_ODBC_TEXT_FAILED,
         nullptr},
        {"semicolon in data source", {.dsn = "lite;DRIVER=evil"}, CVNAPI_ODBC_TEXT_FAILED, nullptr},
        {"semicolon in dictionary", {.dsn = "lite", .dict = "d;x=y"}, CVNAPI_ODBC_TEXT_FAILED, nullptr},
        {"text above 4095 characters",
         {.dsn = "lite", .files = std::string(4100, 'f')},
         CVNAPI_ODBC_TEXT_FAILED,
         nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        world.clear();
        const CvnSqlConnectRec rec = c.rec.rec();
        // Filled beforehand to show that a refusal empties the output and leaves no half-built
        // text.
        std::string text = "left over";
        EXPECT_EQ(odbc::build_connect_text(world.session(), rec, text).code(), c.want);
        EXPECT_TRUE(text.empty());
        if (c.shown != nullptr) {
            EXPECT_TRUE(world.any_text_holds(c.shown));
        }
        // The long password is an "s" followed by 129 times "v", while the other long values are
        // "v" only. Looking for "sv..." therefore finds the password alone and does not trip over
        // a user id or database that the message may show.
        EXPECT_FALSE(world.any_text_holds("sv" + std::string(20, 'v')));  // no password text
        EXPECT_FALSE(world.any_text_holds("/etc/other"));
    }
}

TEST_F(OdbcFake, ConnectSendsTheTextAndKeepsNoPasswordInMessages) {
    fake.add_dsn("ora", "CVOR7.DLL");
    listing();
    // Drops the listing's messages, so that the checks below see only what the connect reported.
    world.clear();
    const std::uint16_t h = connect({.dsn = "ora", .uid = "scott", .pwd = "Secret!pw", .server = "srv"});
    EXPECT_EQ(h, 1);
    EXPECT_EQ(fake.connect_text(), "DSN=ora;UID=SCOTT;PWD=SECRET!PW;SRVR=srv");
    EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_TEXT_SERVER, CVNAPI_ODBC_CONNECTED}));
    // Both spellings are checked because this driver row maps the password to upper case before it
    // is sent.
    EXPECT_FALSE(world.any_text_holds("SECRET"));
    EXPECT_FALSE(world.any_text_holds("Secret"));
    EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
    EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_DISCONNECTED}));
}

TEST_F(OdbcFake, ConnectFailuresReleaseWhatWasMadeAndAnswer1021001) {
    const char* kFailing[] = {"SQLAllocConnect", "SQLDriverConnect"};
    for (const char* fn : kFailing) {
        SCOPED_TRACE(fn);
        // Removes the failure scripted in the round before. It removes the data sources as well,
        // so they are added and listed anew.
        fake.reset();
        fake.add_dsn("lite", "sqlite3");
        listing();
        world.clear();
        fake.fail(fn);
        std::uint16_t h = 5;
        const SqlRec owned{.dsn = "lite"};
        const CvnSqlConnectRec rec = owned.rec();
        EXPECT_EQ(odbc::local_connect(world.session(), &h, rec).code(), CVNAPI_ODBC_CONNECT_FAILED);
        EXPECT_EQ(h, 0);
        EXPECT_TRUE(
            world.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE, CVNAPI_ODBC_CONNECT_FAILED}));
        EXPECT_EQ(world.last_level(), CVN_MSG_ERROR);
        // When SQLDriverConnect fails, a connection handle has been allocated already; it must be
        // freed although it was never connected.
        EXPECT_EQ(fake.live(), 0);
        EXPECT_EQ(fake.calls("SQLDisconnect"), 0);  // never connected
    }
    // A text that cannot be built never reaches the driver manager.
    world.clear();
    // The text is built before any handle is allocated, so the count must not move. The failure
    // scripted for SQLDriverConnect in the last round plays no part here.
    const int connects = fake.calls("SQLAllocConnect");
    std::uint16_t h = 0;
    const SqlRec owned{.dsn = "lite", .pwd = "a;b"};
    const CvnSqlConnectRec rec = owned.rec();
    EXPECT_EQ(odbc::local_connect(world.session(), &h, rec).code(), CVNAPI_ODBC_CONNECT_FAILED);
    EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_TEXT_FAILED, CVNAPI_ODBC_CONNECT_FAILED}));
    EXPECT_EQ(fake.calls("SQLAllocConnect"), connects);
}

TEST_F(OdbcFake, ColumnsAreBoundWithTheSizeOfTheirType) {
    struct Case {
        const char* name;
        int type;
        int precision;
        int scale;
        std::uint16_t size;
    };
    // Text columns and unknown types take the precision plus one: 10 gives 11 and 511 gives 512.
    // NUMERIC and DECIMAL take plus two, so 10 gives 12. A precision above 512 is cut to 512
    // first, so 1000 gives 513, and a negative one counts as zero, which leaves 1.
    const Case kCases[] = {
        {"CHAR", 1, 10, 0, 11},
        {"VARCHAR", 12, 10, 0, 11},
        {"NUMERIC", 2, 10, 0, 12},
        {"DECIMAL", 3, 10, 0, 12},
        {"INTEGER", 4, 10, 0, 12},
        {"SMALLINT", 5, 10, 0, 7},
        {"FLOAT", 6, 10, 0, 23},
        {"DOUBLE", 8, 10, 0, 23},
        {"REAL", 7, 10, 0, 14},
        {"DATE", 9, 10, 0, 11},
        {"TIME", 10, 10, 0, 13},
        {"TIMESTAMP", 11, 10, 3, 28},
        {"other type", -1, 10, 0, 11},
        {"precision 511", 12, 511, 0, 512},
        {"precision 1000", 12, 1000, 0, 513},
        {"no size known", 12, -4, 0, 1},
    };
    for (const Case& c : kCases) fake.add_column(c.name, "t", c.type, c.precision, c.scale);
    fake.add_dsn("lite", "sqlite3");
    listing();
    const std::uint16_t h = connect({.dsn = "lite"});
    world.clear();
    const SqlRec owned{.tables = "t"};
    const CvnSqlConnectRec rec = owned.rec();
    ASSERT_EQ(odbc::local_execute(world.session(), h, rec).code(), 0);
    std::uint16_t n = 0;
    std::uint8_t multi = 9;
    EXPECT_EQ(odbc::local_column_count(world.session(), h, &n, &multi).code(), 0);
    ASSERT_EQ(n, std::size(kCases));
    EXPECT_EQ(multi, 0);
    for (std::uint16_t i = 0; i < n; ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        CvnSqlColumn col{};
        // Column numbers start at 1, so column i + 1 belongs to kCases[i].
        EXPECT_EQ(odbc::local_column_desc(world.session(), h, static_cast<std::uint16_t>(i + 1), &col).code(),
                  0);
        EXPECT_STREQ(col.column, c.name);
        EXPECT_STREQ(col.table, "t");
        EXPECT_STREQ(col.type_name, "FAKETYPE");
        // The type travels as 16 unsigned bits, so the -1 of "other type" is expected as 65535.
        EXPECT_EQ(val(col.data_type), static_cast<std::uint16_t>(c.type));
        EXPECT_EQ(val(col.length), c.size);
    }
    // The wide column was cut to 512, with a note.
    CvnSqlColumn wide{};
    // Column 15 is kCases[14], the one with precision 1000.
    EXPECT_EQ(odbc::local_column_desc(world.session(), h, 15, &wide).code(), 0);
    EXPECT_EQ(val(wide.precision), 512);
    EXPECT_TRUE(world.any_text_holds("precision 1000"));
    EXPECT_TRUE(
        world.reported_in_order({CVNAPI_ODBC_SQL_TEXT, CVNAPI_ODBC_WIDTH_CUT, CVNAPI_ODBC_QUERY_RAN}));
    EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
}

TEST_F(OdbcFake, ColumnNumbersOutsideTheResultLeaveTheRecord) {
    fake.add_column("a", "t", 12, 5);
    fake.add_dsn("lite", "sqlite3");
    listing();
    const std::uint16_t h = connect({.dsn = "lite"});
    ASSERT_EQ(odbc::local_execute(world.session(), h, SqlRec{.tables = "t"}.rec()).code(), 0);
    // With a single column, 0 lies below the range, 2 just above it, and 65535 is the highest
    // number the parameter can hold.
    for (std::uint16_t column : {0, 2, 65535}) {
        SCOPED_TRACE(column);
        CvnSqlColumn col{};
        // A pattern of equal bytes shows any write to the record and reads as 0x5A5A in either
        // byte order. The call answers 0, so a caller cannot tell from the code that nothing was
        // filled in.
        std::memset(&col, 0x5A, sizeof col);
        EXPECT_EQ(odbc::local_column_desc(world.session(), h, column, &col).code(), 0);
        EXPECT_EQ(val(col.length), 0x5A5A);
    }
    EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
}

TEST_F(OdbcFake, MultiTableFlagNeedsTwoNeighboursWithDifferentTables) {
    struct Case {
        const char* name;
        std::vector<const char*> tables;
        std::uint8_t want;
    };
    // Only neighbouring columns are compared, and a pair in which one table name is empty does not
    // count. With "a", "", "b" neither pair counts, so the flag stays 0 although two tables take
    // part.
    const Case kCases[] = {
        {"one table", {"a", "a"}, 0},
        {"two tables", {"a", "b"}, 1},
        {"a column without table between", {"a", "", "b"}, 0},
        {"later pair differs", {"a", "a", "c"}, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Columns add up in the script, so those of the case before have to go. The connection was
        // closed at the end of that round.
        fake.reset();
        for (const char* t : c.tables) fake.add_column("c", t, 4, 10);
        fake.add_dsn("lite", "sqlite3");
        listing();
        const std::uint16_t h = connect({.dsn = "lite"});
        ASSERT_EQ(odbc::local_execute(world.session(), h, SqlRec{.tables = "t"}.rec()).code(), 0);
        std::uint16_t n = 0;
        std::uint8_t multi = 9;
        EXPECT_EQ(odbc::local_column_count(world.session(), h, &n, &multi).code(), 0);
        EXPECT_EQ(multi, c.want);
        EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
    }
}

TEST_F(OdbcFake, QueryFailuresReportTheOdbcErrorAndSpendTheHandle) {
    struct Case {
        const char* name;
        const char* function;  // fails on its first call
        int attribute;         // SQLColAttributes fails for it; -1 none
    };
    const Case kCases[] = {
        {"statement", "SQLAllocStmt", -1},
        {"execute", "SQLExecDirect", -1},
        {"column count", "SQLNumResultCols", -1},
        {"bind", "SQLBindCol", -1},
        {"precision read", "", 4},
        {"type read", "", 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fake.reset();
        fake.add_column("a", "t", 12, 5);
        fake.add_dsn("lite", "sqlite3");
        listing();
        const std::uint16_t h = connect({.dsn = "lite"});
        world.clear();
        // Scripted only after listing and connect have run, so that the failure strikes the query
        // and not the way to it.
        if (*c.function != '\0') fake.fail(c.function);
        if (c.attribute >= 0) fake.fail_attribute(c.attribute);
        EXPECT_EQ(odbc::local_execute(world.session(), h, SqlRec{.tables = "t"}.rec()).code(),
                  CVNAPI_ODBC_QUERY_FAILED);
        EXPECT_TRUE(
            world.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE, CVNAPI_ODBC_QUERY_FAILED}));
        EXPECT_EQ(world.last_level(), CVN_MSG_ERROR);
        EXPECT_TRUE(world.any_text_holds("SELECT *  FROM t"));  // "* " then " FROM t"
        // The failing query has released its statement and its connection by itself, before any
        // disconnect.
        EXPECT_EQ(fake.live(), 0);
        // The handle is spent.
        char* row = nullptr;
        EXPECT_EQ(odbc::local_fetch(world.session(), h, &row).code(), CVNAPI_ODBC_NO_CONNECTION);
        // Disconnecting a spent handle is accepted with 0, so a caller may disconnect after a
        // failed query without checking first.
        EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
    }
}

// The counterpart to the failing type and precision reads: those end the query, since a column
// cannot be sized without them, while a missing table name only leaves its text empty.
TEST_F(OdbcFake, FailingTextAttributeGivesNoText) {
    fake.add_column("a", "t", 12, 5);
    fake.fail_attribute(15);  // table name
    fake.add_dsn("lite", "sqlite3");
    listing();
    const std::uint16_t h = connect({.dsn = "lite"});
    ASSERT_EQ(odbc::local_execute(world.session(), h, SqlRec{.tables = "t"}.rec()).code(), 0);
    CvnSqlColumn col{};
    EXPECT_EQ(odbc::local_column_desc(world.session(), h, 1, &col).code(), 0);
    EXPECT_STREQ(col.column, "a");
    EXPECT_STREQ(col.table, "");
    EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
}

TEST_F(OdbcFake, FetchErrorAnswersTheFetchCodeAfterTheOdbcError) {
    fake.add_column("a", "t", 12, 5);
    fake.add_column("b", "t", 4, 10);
    fake.add_row(0, {"x", "1"});
    fake.add_row(0, {"y", "2"});
    fake.add_dsn("lite", "sqlite3");
    listing();
    const std::uint16_t h = connect({.dsn = "lite"});
    ASSERT_EQ(odbc::local_execute(world.session(), h, SqlRec{.tables = "t"}.rec()).code(), 0);
    // The first fetch passes and the second fails. A second row is scripted, so the failure cannot
    // be taken for the end of the result.
    fake.fail("SQLFetch", 1);
    char* row = nullptr;
    EXPECT_EQ(odbc::local_fetch(world.session(), h, &row).code(), 0);
    ASSERT_NE(row, nullptr);
    // Each value is followed by a tab, the last one too, and the row ends with carriage return and
    // line feed.
    EXPECT_STREQ(row, "x\t1\t\r\n");
    world.free(row);
    world.clear();
    char junk = 'j';
    // Points at a local character so that the check for NULL proves the failing fetch overwrites
    // the caller's pointer.
    row = &junk;
    EXPECT_EQ(odbc::local_fetch(world.session(), h, &row).code(), -1);
    EXPECT_EQ(row, nullptr);
    // Compares the whole list: a failed fetch reports the two ODBC messages and adds none of its
    // own, unlike a query, which closes with its own number.
    EXPECT_EQ(world.numbers(), (std::vector<std::uint32_t>{CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE}));
    EXPECT_TRUE(world.any_text_holds("HY000"));
    EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
}

TEST_F(OdbcFake, SqlTextIsBuiltFromTheRecord) {
    fake.add_column("a", "t", 12, 5);
    fake.add_dsn("lite", "sqlite3");
    listing();
    struct Case {
        const char* name;
        SqlRec rec;
        const char* want;
    };
    // An empty select list becomes "* " with its own trailing blank, and the table clause brings a
    // leading one, hence the two blanks before FROM. Without tables the clause is left out
    // altogether.
    const Case kCases[] = {
        {"nothing given", {}, "SELECT * "},
        {"select list only: no FROM", {.select = "1 + 1"}, "SELECT 1 + 1"},
        {"table only", {.tables = "t"}, "SELECT *  FROM t"},
        {"every clause",
         {.select = "a", .tables = "t", .where = "a > 1", .for_clause = "BROWSE"},
         "SELECT a FROM t FOR BROWSE WHERE a > 1"},
    };
    // One connection serves all cases; each new query replaces the statement of the one before.
    const std::uint16_t h = connect({.dsn = "lite"});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        world.clear();
        EXPECT_EQ(odbc::local_execute(world.session(), h, c.rec.rec()).code(), 0);
        EXPECT_EQ(fake.sql(), c.want);
        EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_SQL_TEXT, CVNAPI_ODBC_QUERY_RAN}));
    }
    EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
}

TEST_F(OdbcFake, NewQueryDropsTheEarlierStatement) {
    fake.add_column("a", "t", 12, 5);
    fake.add_dsn("lite", "sqlite3");
    listing();
    const std::uint16_t h = connect({.dsn = "lite"});
    ASSERT_EQ(odbc::local_execute(world.session(), h, SqlRec{.tables = "t"}.rec()).code(), 0);
    ASSERT_EQ(odbc::local_execute(world.session(), h, SqlRec{.tables = "t"}.rec()).code(), 0);
    // Would be 3 if the second query had left the first statement allocated.
    EXPECT_EQ(fake.live(), 2);  // the connection and one statement
    // A drop that fails spends the connection.
    fake.fail("SQLFreeStmt");
    world.clear();
    // The earlier statement has to go before a new one is made, so the failing SQLFreeStmt stops
    // this query. The connection is freed all the same, which is why no disconnect follows.
    EXPECT_EQ(odbc::local_execute(world.session(), h, SqlRec{}.rec()).code(), CVNAPI_ODBC_QUERY_FAILED);
    EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_QUERY_FAILED}));
    EXPECT_EQ(fake.calls("SQLFreeConnect"), 1);
    fake.reset();  // the statement the driver manager kept is not ours to count
}

TEST_F(OdbcFake, ReleaseGoesOnPastFailingCalls) {
    fake.add_column("a", "t", 12, 5);
    fake.add_dsn("lite", "sqlite3");
    listing();
    const std::uint16_t h = connect({.dsn = "lite"});
    ASSERT_EQ(odbc::local_execute(world.session(), h, SqlRec{.tables = "t"}.rec()).code(), 0);
    fake.fail("SQLDisconnect");
    world.clear();
    // Cleaning up does not stop at an error: the failed SQLDisconnect is reported, the connection
    // is still freed, and the caller gets 0.
    EXPECT_EQ(odbc::local_disconnect(world.session(), h).code(), 0);
    EXPECT_TRUE(world.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE, CVNAPI_ODBC_DISCONNECTED}));
    EXPECT_EQ(fake.calls("SQLFreeConnect"), 1);
    EXPECT_EQ(fake.live(), 0);
}

TEST_F(OdbcFake, TableListingTypeCodesAndFailures) {
    const std::string long_name(140, 'n');
    // Type names are compared exactly, so "table" in lower case gets the same code 10 as a NULL
    // type.
    const struct {
        const char* type;
        std::uint16_t code;
    } kTypes[] = {{"TABLE", 1},           {"VIEW", 2},  {"SYSTEM TABLE", 4}, {"GLOBAL TEMPORARY", 7},
                  {"LOCAL TEMPORARY", 8}, {"ALIAS", 9}, {"SYNONYM", 5},      {"table", 10},
                  {nullptr, 10}};
    for (const auto& t : kTypes) fake.add_row(1, {"q", nullptr, long_name.c_str(), t.type});
    fake.add_dsn("lite", "sqlite3");
    listing();
    CvnSqlTable* out = nullptr;
    std::uint16_t n = 0;
    ASSERT_EQ(odbc::list_tables(world.session(), SqlRec{.dsn = "lite"}.rec(), &out, &n).code(), 0);
    ASSERT_EQ(n, std::size(kTypes));
    for (std::uint16_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(val(out[i].type), kTypes[i].code);
        EXPECT_STREQ(out[i].qualifier, "q");
        EXPECT_STREQ(out[i].owner, "");
        // The scripted name has 140 characters and the record keeps the first 128.
        EXPECT_EQ(std::string(out[i].name), long_name.substr(0, 128));
    }
    world.free(out);
    EXPECT_EQ(fake.live(), 0);

    // The listing opens its own connection, so a failure can strike at connecting, binding, the
    // call itself or the fetch. Each must end with the same answer and nothing left allocated.
    const char* kFailing[] = {"SQLTables", "SQLFetch", "SQLDriverConnect", "SQLBindCol"};
    for (const char* fn : kFailing) {
        SCOPED_TRACE(fn);
        world.clear();
        fake.fail(fn);
        out = reinterpret_cast<CvnSqlTable*>(&n);
        EXPECT_EQ(odbc::list_tables(world.session(), SqlRec{.dsn = "lite"}.rec(), &out, &n).code(),
                  CVNAPI_ODBC_TABLES_FAILED);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(
            world.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE, CVNAPI_ODBC_TABLES_FAILED}));
        // Even when the connection is what failed, the listing reports its own number and does not
        // add that of the connect call.
        EXPECT_FALSE(world.reported_in_order({CVNAPI_ODBC_CONNECT_FAILED}));
        EXPECT_EQ(fake.live(), 0);
        // A reset would also drop the rows and the data source that the next rounds need, so the
        // failure is only put far out of reach.
        fake.fail(fn, 1000);  // no more failures
    }
}

TEST_F(OdbcFake, ColumnListingNumbersAndFailures) {
    // TABLE_QUALIFIER, OWNER, NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME,
    // PRECISION, LENGTH, SCALE, RADIX, NULLABLE, REMARKS
    fake.add_row(2, {"q", "o", "t", "c1", "-9", "WVARCHAR", "70000", "140000", nullptr, "10", "1", "r"});
    fake.add_row(2, {nullptr, nullptr, "t", "c2", "4", "INTEGER", "10", "4", "0", "10", "0", nullptr});
    fake.add_dsn("lite", "sqlite3");
    listing();
    CvnSqlColumn* out = nullptr;
    std::uint16_t n = 0;
    ASSERT_EQ(
        odbc::list_columns(world.session(), SqlRec{.dsn = "lite", .tables = "o.t"}.rec(), &out, &n).code(),
        0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(out[0].qualifier, "q");
    EXPECT_STREQ(out[0].owner, "o");
    EXPECT_STREQ(out[0].column, "c1");
    EXPECT_STREQ(out[0].type_name, "WVARCHAR");
    EXPECT_EQ(val(out[0].data_type), 0xFFF7);  // -9 in 16 bits
    // Kept in 16 bits without a limit, 70000 would turn into 4464 (70000 - 65536); the largest
    // value is stored instead.
    EXPECT_EQ(val(out[0].precision), 0xFFFF);  // sizes beyond 16 bits do not wrap
    EXPECT_EQ(val(out[0].length), 0xFFFF);
    EXPECT_EQ(val(out[0].scale), 0);  // NULL
    EXPECT_EQ(val(out[0].radix), 10);
    EXPECT_EQ(val(out[1].data_type), 4);
    EXPECT_EQ(val(out[1].length), 4);
    EXPECT_EQ(val(out[1].precision), 10);
    world.free(out);

    world.clear();
    // A column listing needs a table name; without one it is refused with a number of its own, not
    // with the general failure of the listing.
    EXPECT_EQ(odbc::list_columns(world.session(), SqlRec{.dsn = "lite"}.rec(), &out, &n).code(),
              CVNAPI_ODBC_NO_TABLE);
    EXPECT_EQ(world.last_level(), CVN_MSG_ERROR);

    const char* kFailing[] = {"SQLColumns", "SQLFetch", "SQLAllocStmt"};
    for (const char* fn : kFailing) {
        SCOPED_TRACE(fn);
        world.clear();
        fake.fail(fn);
        EXPECT_EQ(odbc::list_columns(world.session(), SqlRec{.dsn = "lite", .tables = "o.t"}.rec(), &out, &n)
                      .code(),
                  CVNAPI_ODBC_COLUMNS_FAILED);
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(
            world.reported_in_order({CVNAPI_ODBC_STATE, CVNAPI_ODBC_NATIVE, CVNAPI_ODBC_COLUMNS_FAILED}));
        // The closing message names the table that was asked for.
        EXPECT_TRUE(world.any_text_holds("o.t"));
        EXPECT_EQ(fake.live(), 0);
        fake.fail(fn, 1000);
    }
}

}  // namespace
}  // namespace cvn::test
