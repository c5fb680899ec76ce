// The SQL calls on the server road against the test server on loopback:
// the connection's lifecycle with the query polled to its end, rows and
// column descriptions, the catalogue listings, the failures and how each
// leaves the connection, and the records against hand-built bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvnnet_status.h"
#include "odbc_local.hpp"
#include "stream_world.hpp"

using cvn::test::hex;
using cvn::test::recorded_sleeps;
using cvn::test::StreamWorld;
using cvn::test::val;
using cvn::testserver::Fault;
using cvn::testserver::Item;
using cvn::testserver::LoggedRequest;
using cvn::testserver::Reply;
using cvn::testserver::ScriptedMessage;

namespace ts = cvn::testserver;

namespace {

// The road byte, second argument of the calls that offer both roads. CvnSQLDatabases takes none,
// so a test can't steer it with these constants.
constexpr std::uint8_t kServer = 1;
constexpr std::uint8_t kLocal = 0;
constexpr std::uint16_t S = 4;   // short item
constexpr std::uint16_t T = 10;  // string item
constexpr std::uint16_t R = 50;  // record item

// A query's record: data source, select list, table list, condition.
CvnSqlConnectRec query(const char* select, const char* from, const char* where = nullptr) {
    // Zeroing the record first leaves every text not set below null. A null select list asks for
    // all columns, and a null condition leaves the rows unfiltered. The record holds only
    // pointers, so the texts passed in must outlive every call that uses it; the tests pass string
    // literals.
    CvnSqlConnectRec rec{};
    rec.dsn = "AcmeSales";
    rec.user_id = "reader";
    rec.password = "Pw-sql-1";
    rec.select_list = select;
    rec.table_list = from;
    rec.condition = where;
    return rec;
}

// Keeps only the item types, in the order sent, so that a request's shape can be compared in one
// step and its values checked separately.
std::vector<std::uint16_t> item_types(const LoggedRequest& r) {
    std::vector<std::uint16_t> types;
    for (const Item& i : r.items) types.push_back(i.type);
    return types;
}

// Expected types of a request that carries the whole connect record: the 12 strings come after
// whatever `before` holds. texts12({S}) therefore gives 13 types, a short and then 12 strings,
// which is the form of the exec request.
std::vector<std::uint16_t> texts12(std::vector<std::uint16_t> before = {}) {
    before.insert(before.end(), 12, T);
    return before;
}

// Reads rows until a call brings fewer than `batch`; the texts, freed.
std::vector<std::string> fetch_all(StreamWorld& w, std::uint16_t handle, std::uint16_t batch) {
    // The batch must be at least 1, because a count can't fall below 0 and the loop would then run
    // to its guard. Three rows read with a batch of 2 take two calls, bringing 2 and 1. If the
    // total is an exact multiple of the batch, one more call that brings 0 ends the loop.
    std::vector<std::string> got;
    // The guard bounds the loop, so a server that keeps sending full batches fails the comparison
    // of rows instead of hanging the test.
    for (int guard = 0; guard < 50; ++guard) {
        std::vector<char*> rows(batch, nullptr);
        std::uint16_t n = 0;
        EXPECT_EQ(cVNSQLGetRows(w.ctx, kServer, handle, batch, rows.data(), &n), 0);
        for (std::uint16_t i = 0; i < n; ++i) {
            // The string copies the text before the row is freed. Each row is an allocation of its
            // own that the caller must give back, unlike the listings, which are freed with a
            // single call.
            got.emplace_back(rows[i]);
            EXPECT_EQ(CvnFree(w.h, rows[i]), 0);
        }
        if (n < batch) break;
    }
    return got;
}

// Connects and runs rec's query to its end; the handle.
std::uint16_t run_to_end(StreamWorld& w, CvnSqlConnectRec rec) {
    // The record comes in by value because cVNSQLConnect writes into the one it is given,
    // replacing null texts with empty ones; the caller's own record stays as it was. The checks
    // here are EXPECT because ASSERT can't be used in a function that returns a value.
    std::uint16_t handle = 0;
    EXPECT_EQ(cVNSQLConnect(w.ctx, kServer, &handle, &rec), 0);
    EXPECT_EQ(cVNSQLExec(w.ctx, kServer, handle, &rec), 0);
    CvnProcessState st{};
    // Polls only while the process is pending and at most 10 times. A model set to more polls than
    // that would leave the context busy and fail the idle check below.
    for (int i = 0; i < 10 && w.pending() == CVN_PENDING_PROCESS; ++i)
        EXPECT_EQ(cVNSQLDataReady(w.ctx, kServer, &st), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    return handle;
}

TEST(SqlServer, QueryRunsAsAProcessAndItsRowsAndColumnsAreRead) {
    StreamWorld w;
    // Two polls answer that the query is still running and the third reports its end, so three
    // 10500 requests are expected in the log further down.
    w.server().model()->sql.query_polls = 2;
    CvnSqlConnectRec rec = query("id, name, manager", "regions");
    std::uint16_t handle = 0;
    ASSERT_EQ(cVNSQLConnect(w.ctx, kServer, &handle, &rec), 0);
    EXPECT_EQ(handle, 1);
    EXPECT_TRUE(w.connected()) << "the SQL connection stays open";
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);

    ASSERT_EQ(cVNSQLExec(w.ctx, kServer, handle, &rec), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    // The other SQL calls wait for the query's end.
    std::uint16_t n = 0;
    // 9 is neither of the flag's expected values, 0 and 1, so a call that forgot to write it would
    // show up in the later check.
    std::uint8_t multi = 9;
    EXPECT_EQ(CvnGetNumSQLColumns(w.ctx, kServer, handle, &n, &multi), CVNAPI_CONTEXT_BUSY);

    CvnProcessState st{};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(cVNSQLDataReady(w.ctx, kServer, &st), 0);
        EXPECT_NE(val(st.running), 0);
        EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    }
    ASSERT_EQ(cVNSQLDataReady(w.ctx, kServer, &st), 0);
    EXPECT_EQ(val(st.running), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_TRUE(w.connected());

    ASSERT_EQ(CvnGetNumSQLColumns(w.ctx, kServer, handle, &n, &multi), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(multi, 0);
    CvnSqlColumn desc{};
    // Column numbers start at 1: number 2 is "name", the second entry of the select list. The last
    // valid number equals the count that CvnGetNumSQLColumns gives.
    ASSERT_EQ(CvnGetSQLColumnDesc(w.ctx, kServer, handle, 2, &desc), 0);
    EXPECT_STREQ(desc.owner, "acme");
    EXPECT_STREQ(desc.table, "regions");
    EXPECT_STREQ(desc.column, "name");
    EXPECT_STREQ(desc.type_name, "VARCHAR");
    EXPECT_EQ(val(desc.data_type), 12);
    EXPECT_EQ(val(desc.length), 20);

    // Two rows, then the last one and an empty answer; the empty manager
    // stays an empty column.
    EXPECT_EQ(fetch_all(w, handle, 2),
              (std::vector<std::string>{"1\tEast\tAmes\t\r\n", "2\tWest\t\t\r\n", "3\tNorth\tBaker\t\r\n"}));

    // The recorded sleeps are kept outside the StreamWorld, so whatever earlier steps left there
    // has to go before the disconnect's own delay can be compared as the whole list.
    recorded_sleeps().clear();
    ASSERT_EQ(cVNSQLDisconnect(w.ctx, kServer, handle), 0);
    EXPECT_EQ(recorded_sleeps(), std::vector<std::uint32_t>{4000}) << "the delay also after a good answer";
    EXPECT_FALSE(w.connected());
    EXPECT_TRUE(w.server().model()->sql.connections.empty());

    // Every request on the one connection, with its items as sent.
    struct Expect {
        std::uint16_t code;
        std::vector<std::uint16_t> types;
    };
    // In order: connect, exec, poll, column count, column description, rows and disconnect. After
    // connect, each request but the poll starts with the handle as a short. The poll carries no
    // items, so it names no query and relies on the connection it is sent on.
    const Expect kRequests[] = {
        {15200, texts12()}, {15201, texts12({S})}, {10500, {}},  {15209, {S}},
        {15210, {S, S}},    {15202, {S, S}},       {15203, {S}},
    };
    // The connect request fixes the connection number that all later requests must share; a call
    // that opened a connection of its own would differ here.
    const std::uint64_t conn = w.server().requests(15200).at(0).connection;
    for (const Expect& e : kRequests) {
        SCOPED_TRACE(e.code);
        const auto got = w.server().requests(e.code);
        ASSERT_FALSE(got.empty());
        for (const LoggedRequest& r : got) {
            EXPECT_EQ(item_types(r), e.types);
            EXPECT_EQ(r.items_expected, e.types.size());
            EXPECT_EQ(r.connection, conn);
            EXPECT_EQ(r.service, "Acme");
            EXPECT_EQ(r.login_key, val(w.ctx->login_key));
        }
    }
    const auto exec = w.server().requests(15201).at(0);
    EXPECT_EQ(exec.items[0].u16(), handle);
    EXPECT_EQ(exec.items[1].str(), "AcmeSales");
    // The handle in front shifts the record's texts by one in the exec request: the data source is
    // item 1, the select list item 9 and the table list item 10. In a listing request, which has
    // no handle, the table list is item 9.
    EXPECT_EQ(exec.items[9].str(), "id, name, manager");
    EXPECT_EQ(exec.items[10].str(), "regions");
    EXPECT_EQ(w.server().requests(10500).size(), 3u);
    const auto rows = w.server().requests(15202);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].items[1].u16(), 2) << "the maximum";
    EXPECT_EQ(w.server().requests(15210).at(0).items[1].u16(), 2) << "the column number";
}

TEST(SqlServer, QueryFormsOfTheFixture) {
    struct Case {
        const char* name;
        const char* select;
        const char* from;
        const char* where;
        std::uint16_t columns;
        // 1 when the query names more than one table, as in the joined case, and 0 for a single
        // table.
        std::uint8_t multi;
        // A tab follows every column, the last one too, and a carriage return and line feed end
        // the row. An empty column therefore shows as two tabs in a row, as in "2\tWest\t\t\r\n".
        std::vector<std::string> rows;
    };
    // In the joined case nothing ties the two tables together. The condition picks the one sales
    // row of region 3, with amount 95.25, and each of the three regions is paired with it, giving
    // three rows. The last case also shows a table name qualified by its owner.
    const Case kCases[] = {
        {"all columns, condition quoted",
         nullptr,
         "sales",
         "month = 'Jan'",
         3,
         0,
         {"1\tJan\t100.5\t\r\n", "2\tJan\t80\t\r\n", "3\tJan\t95.25\t\r\n"}},
        {"two tables joined by the condition's absence",
         "regions.name, sales.amount",
         "regions, sales",
         "sales.region = 3",
         2,
         1,
         {"East\t95.25\t\r\n", "West\t95.25\t\r\n", "North\t95.25\t\r\n"}},
        {"no row matches", "name", "acme.regions", "id = 9", 1, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new world for each case gives it its own server and connection, so no handle or row
        // position carries over from the case before.
        StreamWorld w;
        const std::uint16_t handle = run_to_end(w, query(c.select, c.from, c.where));
        std::uint16_t n = 0;
        std::uint8_t multi = 9;
        ASSERT_EQ(CvnGetNumSQLColumns(w.ctx, kServer, handle, &n, &multi), 0);
        EXPECT_EQ(n, c.columns);
        EXPECT_EQ(multi, c.multi);
        // A batch of 10 is larger than any case's result, so one call reads everything. Where no
        // row matches, that call succeeds with a count of 0 and the list stays empty.
        EXPECT_EQ(fetch_all(w, handle, 10), c.rows);
    }
}

TEST(SqlServer, NullTextsTravelEmptyAndTheCallersRecordHoldsEmptyTexts) {
    StreamWorld w;
    // Only the data source is set; the other 11 texts are null when the call is made.
    CvnSqlConnectRec rec{};
    rec.dsn = "AcmeStaff";
    std::uint16_t handle = 0;
    ASSERT_EQ(cVNSQLConnect(w.ctx, kServer, &handle, &rec), 0);
    const auto sent = w.server().requests(15200).at(0);
    ASSERT_EQ(sent.items.size(), 12u);
    EXPECT_EQ(sent.items[0].str(), "AcmeStaff");
    for (std::size_t i = 1; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent.items[i].data, std::vector<std::uint8_t>{0}) << "strlen + 1 bytes";
    }
    // Walks the record as 12 neighbouring text pointers, starting at dsn. This holds only while
    // dsn is the first of them and no field of another type stands between; a change to the
    // record's layout has to be followed here.
    const char* const* fields = &rec.dsn;
    for (int i = 1; i < 12; ++i) {
        ASSERT_NE(fields[i], nullptr) << i;
        EXPECT_STREQ(fields[i], "") << i;
    }
    // A maximum of 0 asks and reads nothing; the array may be absent.
    CvnSqlConnectRec q = query(nullptr, "regions");
    ASSERT_EQ(cVNSQLExec(w.ctx, kServer, handle, &q), 0);
    CvnProcessState st{};
    ASSERT_EQ(cVNSQLDataReady(w.ctx, kServer, &st), 0);
    ASSERT_EQ(cVNSQLDataReady(w.ctx, kServer, &st), 0);
    std::uint16_t n = 7;
    ASSERT_EQ(cVNSQLGetRows(w.ctx, kServer, handle, 0, nullptr, &n), 0);
    EXPECT_EQ(n, 0);
    // The request still goes out with a maximum of 0, so the server sees the call although no row
    // is wanted. A null array is accepted only for this maximum; with a maximum of 1 it is a
    // missing argument.
    ASSERT_EQ(w.server().requests(15202).size(), 1u);
    EXPECT_EQ(w.server().requests(15202)[0].items[1].u16(), 0);
}

TEST(SqlServer, CatalogueListings) {
    StreamWorld w;
    // The closings are counted from here, so that the five listings below can be told from
    // anything closed earlier.
    const std::uint64_t before = w.server().closed_connections();
    CvnSqlConnectRec rec = query(nullptr, "regions");

    CvnDsnInfo* dsn = nullptr;
    std::uint16_t n = 0;
    ASSERT_EQ(CvnSQLListDsn(w.ctx, kServer, &dsn, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(dsn[0].dsn, "AcmeSales");
    EXPECT_STREQ(dsn[1].description, "Acme staff register");
    EXPECT_STREQ(dsn[1].name33_164, "CVTEXT");
    EXPECT_EQ(val(dsn[1].word33), 2);
    EXPECT_EQ(val(dsn[1].word197), 63);
    // The whole list is one block: a single free releases all entries, and the entries must not be
    // freed one by one.
    EXPECT_EQ(CvnFree(w.h, dsn), 0);

    // Only one text of the pattern is filled in. The empty dsn and description don't keep
    // AcmeSales from matching, so an empty text places no demand on an entry.
    CvnDsnInfo pattern{};
    std::strcpy(pattern.name33_164, "cvsqlite");
    ASSERT_EQ(CvnSQLGetDsn(w.ctx, kServer, &pattern, &dsn, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(dsn[0].dsn, "AcmeSales");
    EXPECT_EQ(CvnFree(w.h, dsn), 0);

    char* names = nullptr;
    ASSERT_EQ(CvnSQLDatabases(w.ctx, &rec, &names, &n), 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(names, "sales");
    // The names lie in one block in slots of 33 bytes, 32 characters and the terminating zero.
    // Entry i starts at 33 * i, here 0, 33 and 66. A longer name is cut so that it can't run into
    // the next slot.
    EXPECT_STREQ(names + 33, "staff");
    EXPECT_STREQ(names + 66, "regional_sales_figures_of_the_ye") << "cut to 32 characters";
    EXPECT_EQ(CvnFree(w.h, names), 0);

    CvnSqlTable* tables = nullptr;
    ASSERT_EQ(CvnSQLTables(w.ctx, kServer, &rec, &tables, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(tables[1].name, "sales");
    EXPECT_STREQ(tables[1].owner, "acme");
    EXPECT_EQ(val(tables[1].type), 1);
    EXPECT_EQ(CvnFree(w.h, tables), 0);

    CvnSqlColumn* cols = nullptr;
    ASSERT_EQ(CvnSQLColumns(w.ctx, kServer, &rec, &cols, &n), 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(cols[0].column, "id");
    EXPECT_EQ(val(cols[0].precision), 10);
    EXPECT_EQ(val(cols[0].radix), 10);
    EXPECT_STREQ(cols[2].column, "manager");
    EXPECT_EQ(CvnFree(w.h, cols), 0);

    // Each listing on a connection of its own, closed afterwards.
    struct Expect {
        std::uint16_t code;
        std::vector<std::uint16_t> types;
    };
    // In order: data sources, matching data sources, databases, tables and columns. The first
    // sends nothing, the second its pattern as one record, and the other three the 12 texts of the
    // connect record without a handle in front.
    const Expect kRequests[] = {
        {15204, {}}, {15205, {R}}, {15206, texts12()}, {15207, texts12()}, {15208, texts12()},
    };
    for (const Expect& e : kRequests) {
        SCOPED_TRACE(e.code);
        const auto got = w.server().requests(e.code);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(item_types(got[0]), e.types);
        EXPECT_EQ(got[0].service, "Acme");
    }
    EXPECT_EQ(w.server().requests(15208)[0].items[9].str(), "regions");
    // One closing for each of the five listings. The comparison allows more, as it only has to
    // show that none of them left its connection open.
    EXPECT_GE(w.closed_at_least(before + 5), before + 5);
    EXPECT_FALSE(w.connected());
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

TEST(SqlServer, EmptyListsAreNullWithCountZero) {
    StreamWorld w;
    {
        // The block ends m before the first listing, so the test doesn't hold on to the model
        // while the server answers from it.
        auto m = w.server().model();
        m->sql.data_sources.clear();
        m->sql.databases.clear();
    }
    // The pointer starts as a non-null address that is never read through. Only a call that really
    // writes null can pass the check below; a pointer that began as null would prove nothing.
    CvnDsnInfo* dsn = reinterpret_cast<CvnDsnInfo*>(&w);
    std::uint16_t n = 5;
    ASSERT_EQ(CvnSQLListDsn(w.ctx, kServer, &dsn, &n), 0);
    EXPECT_EQ(dsn, nullptr);
    EXPECT_EQ(n, 0);
    char* names = reinterpret_cast<char*>(&w);
    n = 5;
    // A null record is allowed for this listing, while CvnSQLTables refuses one as a missing
    // argument.
    ASSERT_EQ(CvnSQLDatabases(w.ctx, nullptr, &names, &n), 0) << "no record: 12 empty texts";
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(item_types(w.server().requests(15206).at(0)), texts12());
}

// A listing whose count announces more entries than arrive is refused
// with no list handed out, for record lists and name lists alike.
TEST(SqlServer, ListsShorterThanTheirCountAreRefused) {
    StreamWorld w;
    // The count is the largest a 16-bit item can hold and no record follows it. The call has to
    // notice the missing entries and must not hand out a list sized by the announced count.
    w.server().handlers().add(15204, "short records", ts::Service::Application,
                              [](ts::Exchange& ex) { ex.reply(Reply().u16s(ts::kShort4, {65535})); });
    // Here two good names do arrive before the answer ends. They must be dropped too, because a
    // partial list would look complete to the caller.
    w.server().handlers().add(15206, "short names", ts::Service::Application, [](ts::Exchange& ex) {
        ex.reply(Reply().u16s(ts::kShort4, {65535}).str("sales").str("stock"));
    });
    CvnDsnInfo* dsn = reinterpret_cast<CvnDsnInfo*>(&w);
    std::uint16_t n = 5;
    EXPECT_EQ(CvnSQLListDsn(w.ctx, kServer, &dsn, &n), CVNNET_UNEXPECTED_ITEM);
    EXPECT_EQ(dsn, nullptr);
    EXPECT_EQ(n, 0);
    char* names = reinterpret_cast<char*>(&w);
    n = 5;
    EXPECT_EQ(CvnSQLDatabases(w.ctx, nullptr, &names, &n), CVNNET_UNEXPECTED_ITEM);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

// Failures of the calls that keep the SQL connection: the delay, then the
// connection closed and the context idle; rows read before a cut are freed.
TEST(SqlServer, FailuresOnTheConnectionCloseItAfterTheDelay) {
    struct Case {
        const char* name;
        // Runs whatever set-up the case needs and returns the status of the one call that is meant
        // to fail. The set-up calls are checked with EXPECT, since these functions return a value.
        std::function<std::int32_t(StreamWorld&, std::uint16_t&)> call;
        std::int32_t want;
    };
    // Builds a fault for one request code, with either a message to answer or a number of bytes
    // after which the connection drops. The part not wanted is passed as nullopt.
    auto fault = [](std::uint16_t code, std::optional<ScriptedMessage> msg, std::optional<std::size_t> cut) {
        Fault f;
        f.request_code = code;
        f.message = msg;
        f.drop_after_bytes = cut;
        return f;
    };
    const Case kCases[] = {
        {"unknown data source",
         [](StreamWorld& w, std::uint16_t& h) {
             CvnSqlConnectRec rec = query(nullptr, "regions");
             rec.dsn = "Nowhere";
             return cVNSQLConnect(w.ctx, kServer, &h, &rec);
         },
         ts::kMsgSqlUnknownDataSource},
        {"unknown table",
         [](StreamWorld& w, std::uint16_t& h) {
             CvnSqlConnectRec rec = query(nullptr, "payroll");
             EXPECT_EQ(cVNSQLConnect(w.ctx, kServer, &h, &rec), 0);
             return cVNSQLExec(w.ctx, kServer, h, &rec);
         },
         ts::kMsgSqlUnknownTable},
        {"unknown column",
         [](StreamWorld& w, std::uint16_t& h) {
             CvnSqlConnectRec rec = query("salary", "regions");
             EXPECT_EQ(cVNSQLConnect(w.ctx, kServer, &h, &rec), 0);
             return cVNSQLExec(w.ctx, kServer, h, &rec);
         },
         ts::kMsgSqlUnknownColumn},
        {"not logged in",
         [](StreamWorld& w, std::uint16_t& h) {
             CvnSqlConnectRec rec = query(nullptr, "regions");
             EXPECT_EQ(cVNSQLConnect(w.ctx, kServer, &h, &rec), 0);
             // The login is removed at the server after the connect has succeeded, so the refusal
             // comes on a connection that is already open. The key is still in the client's
             // context and goes out with the next request.
             w.server().model()->remove_login(w.ctx->login_key);
             return cVNSQLExec(w.ctx, kServer, h, &rec);
         },
         ts::kMsgNotLoggedIn},
        {"poll refused",
         [fault](StreamWorld& w, std::uint16_t& h) {
             h = run_to_end(w, query(nullptr, "regions"));
             CvnSqlConnectRec rec = query(nullptr, "regions");
             EXPECT_EQ(cVNSQLExec(w.ctx, kServer, h, &rec), 0);
             // The fault is added only after the first query has been polled to its end and the
             // second one started, so the next 10500 request is the one it hits. Added earlier, it
             // would have failed the polls inside run_to_end instead.
             w.server().add_fault(fault(10500, ScriptedMessage{1051031, 4, "Acme", "Plan"}, std::nullopt));
             CvnProcessState st{};
             return cVNSQLDataReady(w.ctx, kServer, &st);
         },
         1051031},
        {"connection cut inside the rows",
         [fault](StreamWorld& w, std::uint16_t& h) {
             h = run_to_end(w, query(nullptr, "sales"));
             // The byte count must fall inside the answer, before its last row is complete. If the
             // sales rows grow shorter or the limit is raised, the answer may arrive whole and the
             // case no longer tests a cut.
             w.server().add_fault(fault(15202, std::nullopt, 60));
             char* rows[4] = {};
             std::uint16_t n = 9;
             const std::int32_t rc = cVNSQLGetRows(w.ctx, kServer, h, 4, rows, &n);
             EXPECT_EQ(n, 0) << "rows read before the cut are given back";
             EXPECT_EQ(rows[0], nullptr);
             return rc;
         },
         CVNNET_SOCK_RECEIVE_SHORT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StreamWorld w;
        std::uint16_t handle = 0;
        // The list of sleeps is shared by all cases, so each one starts by emptying it. Connects,
        // execs and polls that succeed add nothing, which is why exactly one delay is expected
        // even where the set-up runs a whole query.
        recorded_sleeps().clear();
        const std::int32_t rc = c.call(w, handle);
        EXPECT_EQ(rc, c.want);
        EXPECT_EQ(recorded_sleeps(), std::vector<std::uint32_t>{4000});
        EXPECT_FALSE(w.connected());
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    }
}

// Failures of the column calls neither wait nor close the connection
// themselves (a server message of level 4 still ends it in the transport);
// listing failures leave no list.
TEST(SqlServer, FailuresThatLeaveTheConnectionOrNoList) {
    StreamWorld w;
    CvnSqlConnectRec rec = query(nullptr, "regions");
    const std::uint16_t handle = run_to_end(w, rec);
    recorded_sleeps().clear();
    // An answer of the wrong form: the connection still serves.
    w.server().handlers().add(15209, "wrong item", ts::Service::Application,
                              [](ts::Exchange& ex) { ex.reply(Reply().str("three")); });
    std::uint16_t n = 7;
    std::uint8_t multi = 7;
    EXPECT_EQ(CvnGetNumSQLColumns(w.ctx, kServer, handle, &n, &multi), CVNNET_UNEXPECTED_ITEM);
    // The count keeps its old value when this call fails. The listings behave differently: they
    // set the list to null and the count to 0.
    EXPECT_EQ(n, 7);
    EXPECT_TRUE(w.connected());
    CvnSqlColumn desc{};
    ASSERT_EQ(CvnGetSQLColumnDesc(w.ctx, kServer, handle, 1, &desc), 0);
    EXPECT_STREQ(desc.column, "id");
    // The marker text shows that the refused call below leaves the caller's description alone. The
    // query has three columns, so number 4 is the first one out of range.
    std::strcpy(desc.column, "untouched");
    EXPECT_EQ(CvnGetSQLColumnDesc(w.ctx, kServer, handle, 4, &desc), ts::kMsgSqlBadColumnNumber);
    EXPECT_STREQ(desc.column, "untouched");
    EXPECT_TRUE(recorded_sleeps().empty());
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);

    // A listing of an unknown table, and one cut inside its records.
    CvnSqlColumn* cols = reinterpret_cast<CvnSqlColumn*>(&w);
    CvnSqlConnectRec bad = query(nullptr, "payroll");
    EXPECT_EQ(CvnSQLColumns(w.ctx, kServer, &bad, &cols, &n), ts::kMsgSqlUnknownTable);
    EXPECT_EQ(cols, nullptr);
    EXPECT_EQ(n, 0);
    Fault cut;
    cut.request_code = 15207;
    cut.drop_after_bytes = 80;  // inside the records
    w.server().add_fault(cut);
    CvnSqlTable* tables = nullptr;
    n = 7;
    EXPECT_EQ(CvnSQLTables(w.ctx, kServer, &rec, &tables, &n), CVNNET_SOCK_RECEIVE_SHORT);
    EXPECT_EQ(tables, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(w.connected());
}

TEST(SqlServer, ContextAndArgumentChecks) {
    StreamWorld w;
    CvnSqlConnectRec rec = query(nullptr, "regions");
    std::uint16_t h = 0, n = 0;
    std::uint8_t multi = 0;
    char* rows[1] = {};
    CvnDsnInfo* dsn = nullptr;
    CvnSqlTable* tables = nullptr;
    CvnSqlColumn* cols = nullptr;
    CvnProcessState st{};
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        std::int32_t want;
    };
    // No connection is open here, yet calls with a bad argument answer CVNAPI_MISSING_ARG and not
    // -1. The arguments are therefore checked before the connection is looked for, and -1 comes
    // only when all of them are present.
    const Case kCases[] = {
        {"connect without record", [&] { return cVNSQLConnect(w.ctx, kServer, &h, nullptr); },
         CVNAPI_MISSING_ARG},
        {"connect without handle out", [&] { return cVNSQLConnect(w.ctx, kServer, nullptr, &rec); },
         CVNAPI_MISSING_ARG},
        {"exec without record", [&] { return cVNSQLExec(w.ctx, kServer, 1, nullptr); }, CVNAPI_MISSING_ARG},
        {"poll without record", [&] { return cVNSQLDataReady(w.ctx, kServer, nullptr); }, CVNAPI_MISSING_ARG},
        {"rows without array", [&] { return cVNSQLGetRows(w.ctx, kServer, 1, 1, nullptr, &n); },
         CVNAPI_MISSING_ARG},
        {"rows without count", [&] { return cVNSQLGetRows(w.ctx, kServer, 1, 1, rows, nullptr); },
         CVNAPI_MISSING_ARG},
        {"data sources without count", [&] { return CvnSQLListDsn(w.ctx, kServer, &dsn, nullptr); },
         CVNAPI_MISSING_ARG},
        {"matching without pattern", [&] { return CvnSQLGetDsn(w.ctx, kServer, nullptr, &dsn, &n); },
         CVNAPI_MISSING_ARG},
        {"tables without record", [&] { return CvnSQLTables(w.ctx, kServer, nullptr, &tables, &n); },
         CVNAPI_MISSING_ARG},
        {"columns without out list", [&] { return CvnSQLColumns(w.ctx, kServer, &rec, nullptr, &n); },
         CVNAPI_MISSING_ARG},
        {"column count without flag", [&] { return CvnGetNumSQLColumns(w.ctx, kServer, 1, &n, nullptr); },
         CVNAPI_MISSING_ARG},
        {"column description without record",
         [&] { return CvnGetSQLColumnDesc(w.ctx, kServer, 1, 1, nullptr); }, CVNAPI_MISSING_ARG},
        {"no context", [&] { return cVNSQLConnect(nullptr, kServer, &h, &rec); }, CVNAPI_BAD_CONTEXT},
        {"disconnect with nothing open", [&] { return cVNSQLDisconnect(w.ctx, kServer, 1); }, -1},
        {"exec with nothing open", [&] { return cVNSQLExec(w.ctx, kServer, 1, &rec); }, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.want);
    }
    EXPECT_TRUE(w.server().request_log().empty()) << "refused calls send nothing";
    (void)cols;
    (void)multi;

    // The poll refuses local contexts on either road; the local road's poll
    // on a server context finds the query ended.
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    EXPECT_EQ(cVNSQLDataReady(local, kServer, &st), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(cVNSQLDataReady(local, kLocal, &st), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
    // Set to running beforehand, so that the 0 checked below must have been written by the call.
    st.running = 1;
    ASSERT_EQ(cVNSQLDataReady(w.ctx, kLocal, &st), 0);
    EXPECT_EQ(val(st.running), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

// Records against hand-built bytes: the kind-66 pattern as the client
// sends it, and kinds 66, 67, 68 and 59 as the server answers them.
TEST(SqlServer, RecordsMatchHandBuiltBytes) {
    StreamWorld w;
    CvnDsnInfo pattern{};
    std::strcpy(pattern.dsn, "AcmeSales");
    pattern.word197 = 127;
    CvnDsnInfo* dsn = nullptr;
    std::uint16_t n = 0;
    ASSERT_EQ(CvnSQLGetDsn(w.ctx, kServer, &pattern, &dsn, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(CvnFree(w.h, dsn), 0);
    // The head is the marker, the kind and the size plus 100, low byte first: 2b01 is 299, or 199
    // + 100. Each field then gives type, length and data. Strings count their zero, so the 9
    // letters of "AcmeSales" have length 10. The offsets on the right are those in the fixed
    // layout, where a text fills its full width: 35 + 129 = 164, 164 + 33 = 197, and 197 + 2 =
    // 199.
    const std::vector<std::uint8_t> sent_66 =
        hex("ff00 4200 2b01"                  // marker, kind 66, 199 + 100
            "0a00 0a00 41636d6553616c657300"  // 0: "AcmeSales"
            "0400 0200 0000"                  // 33: word
            "0a00 0100 00"                    // 35: description ""
            "0a00 0100 00"                    // 164: name ""
            "0400 0200 7f00");                // 197: word 127
    EXPECT_EQ(w.server().requests(15205).at(0).items.at(0).data, sent_66);

    auto record = [](const char* bytes) { return ts::make_item(R, hex(bytes)); };
    // Replaces the server's answer for one request code from here on. The handler copies the
    // reply, because it runs long after this helper has returned and its parameter is gone.
    auto answer = [&](std::uint16_t code, Reply reply) {
        w.server().handlers().add(code, "fixture", ts::Service::Application,
                                  [reply](ts::Exchange& ex) { ex.reply(reply); });
    };
    answer(15204, Reply().u16s(S, {1}).add(record("ff00 4200 2b01"
                                                  "0a00 0300 414200"    // 0: "AB"
                                                  "0400 0200 0500"      // 33: 5
                                                  "0a00 0200 6400"      // 35: "d"
                                                  "0a00 0300 435600"    // 164: "CV"
                                                  "0400 0200 3f00")));  // 197: 63
    ASSERT_EQ(CvnSQLListDsn(w.ctx, kServer, &dsn, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(dsn[0].dsn, "AB");
    EXPECT_EQ(val(dsn[0].word33), 5);
    EXPECT_STREQ(dsn[0].description, "d");
    EXPECT_STREQ(dsn[0].name33_164, "CV");
    EXPECT_EQ(val(dsn[0].word197), 63);
    EXPECT_EQ(CvnFree(w.h, dsn), 0);

    // Qualifier and owner empty: two one-byte strings before the name.
    answer(15207, Reply().u16s(S, {1}).add(record("ff00 4300 e901"              // kind 67, 389 + 100
                                                  "0a00 0100 00"                // 0: qualifier ""
                                                  "0a00 0100 00"                // 129: owner ""
                                                  "0a00 0800 726567696f6e7300"  // 258: "regions"
                                                  "0400 0200 0200")));          // 387: type 2
    CvnSqlConnectRec rec = query(nullptr, "regions");
    CvnSqlTable* tables = nullptr;
    ASSERT_EQ(CvnSQLTables(w.ctx, kServer, &rec, &tables, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(tables[0].qualifier, "");
    EXPECT_STREQ(tables[0].owner, "");
    EXPECT_STREQ(tables[0].name, "regions");
    EXPECT_EQ(val(tables[0].type), 2);
    EXPECT_EQ(CvnFree(w.h, tables), 0);

    // The offsets add up as in the smaller kinds: four texts of 129 bytes end at 516, three words
    // at 522, the type name at 651, and three more words at 657, which with 100 added is f502, or
    // 757.
    const char* kColumn68 =
        "ff00 4400 f502"              // kind 68, 657 + 100
        "0a00 0100 00"                // 0: qualifier ""
        "0a00 0500 61636d6500"        // 129: owner "acme"
        "0a00 0200 7400"              // 258: table "t"
        "0a00 0300 696400"            // 387: column "id"
        "0400 0200 0400"              // 516: data type 4
        "0400 0200 0400"              // 518: length 4
        "0400 0200 0100"              // 520: word 1
        "0a00 0800 494e544547455200"  // 522: "INTEGER"
        "0400 0200 0a00"              // 651: precision 10
        "0400 0200 0300"              // 653: scale 3
        "0400 0200 0200";             // 655: radix 2
    // The description needs an open connection and a finished query, so a real query runs first.
    // Only then is the 15210 answer replaced by the hand-built record.
    const std::uint16_t handle = run_to_end(w, query(nullptr, "regions"));
    answer(15210, Reply().add(record(kColumn68)));
    CvnSqlColumn desc{};
    ASSERT_EQ(CvnGetSQLColumnDesc(w.ctx, kServer, handle, 1, &desc), 0);
    EXPECT_STREQ(desc.qualifier, "");
    EXPECT_STREQ(desc.owner, "acme");
    EXPECT_STREQ(desc.table, "t");
    EXPECT_STREQ(desc.column, "id");
    EXPECT_EQ(val(desc.data_type), 4);
    EXPECT_EQ(val(desc.length), 4);
    EXPECT_EQ(val(desc.word520), 1);
    EXPECT_STREQ(desc.type_name, "INTEGER");
    EXPECT_EQ(val(desc.precision), 10);
    EXPECT_EQ(val(desc.scale), 3);
    EXPECT_EQ(val(desc.radix), 2);

    CvnSqlConnectRec again = query(nullptr, "regions");
    // A second exec on the same handle makes the process pending again, so there is something to
    // poll. The fixed poll answer is installed after it and says running 0, so a single poll must
    // bring the context back to idle.
    ASSERT_EQ(cVNSQLExec(w.ctx, kServer, handle, &again), 0);
    answer(10500, Reply().add(record("ff00 3b00 7200"          // kind 59, 14 + 100
                                     "0400 0200 0700"          // 0: word 7
                                     "0400 0200 0000"          // 2: running 0
                                     "0400 0200 0900"          // 4: word 9
                                     "0600 0400 01020304"      // 6: dword
                                     "0700 0400 05060708")));  // 10: value
    CvnProcessState st{};
    ASSERT_EQ(cVNSQLDataReady(w.ctx, kServer, &st), 0);
    EXPECT_EQ(val(st.word0), 7);
    EXPECT_EQ(val(st.running), 0);
    EXPECT_EQ(val(st.word4), 9);
    // The bytes 01 02 03 04 are read with the lowest first, giving 0x04030201. Four different
    // bytes make a wrong order or a shifted field visible, which a value such as 0 would hide.
    EXPECT_EQ(val(st.dword6), 0x04030201u);
    EXPECT_EQ(val(st.value10), 0x08070605u);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

// Road byte 0 goes to the client machine's driver manager, not the server:
// with none to load, the listing answers -1 and the row read finds no
// driver manager; nothing reaches the server.
TEST(SqlServer, RoadZeroStaysOnTheClientMachine) {
    StreamWorld w;
    cvn::test::ScopedEnv lib("CVN_ODBC_LIBRARY", "libcvn-no-such-driver-manager.so");
    // A driver manager kept from an earlier call would make the library name set above pointless,
    // so it is dropped first. The same call at the end of the test keeps this failed lookup from
    // reaching later tests.
    cvn::api::forget_odbc_driver_manager();
    CvnDsnInfo* dsn = reinterpret_cast<CvnDsnInfo*>(&w);
    std::uint16_t n = 5;
    EXPECT_EQ(CvnSQLListDsn(w.ctx, kLocal, &dsn, &n), -1);
    EXPECT_EQ(dsn, nullptr);
    EXPECT_EQ(n, 0);
    // The first slot starts as a non-null address, so the check shows that the failing call clears
    // the array as well as the count. A caller that frees its rows after an error then finds no
    // stray pointer there.
    char* rows[2] = {reinterpret_cast<char*>(&w), nullptr};
    n = 5;
    EXPECT_EQ(cVNSQLGetRows(w.ctx, kLocal, 1, 2, rows, &n), -1);
    EXPECT_EQ(rows[0], nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(w.server().request_log().empty());
    cvn::api::forget_odbc_driver_manager();
}

}  // namespace
