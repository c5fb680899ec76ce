// SQL pass-through for add-ins against the test server: every SSSQL export
// reaches its request on the sheet's login, never connects a sheet, and
// the exec modes wait, hand the query to the poll timer or return.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvnapi_sqlsrv.h"
#include "process_fixture.hpp"

namespace cvn::sheet::test {
namespace {

// Drives the SQL pass-through calls against the test server and checks, through its request log,
// what each one really sends. query() and start_query() prepare a connection and a running query
// on the connected sheet. The server's query_polls sets how many polls find the query still
// running, so the number of polls, pauses and ticks can be predicted exactly. Blocks handed out by
// the calls go back through free_api().
constexpr std::uint8_t kServer = 1;
// The request that asks whether a query has ended; its count in the log tells how often the layer
// polled.
constexpr std::uint16_t kPoll = 10500;
constexpr const char* kQueryEnded = "Dotaz SQL je dokončen.";

CvnSqlConnectRec query(const char* select, const char* from) {
    // Zeroed, so the fields not set here reach the calls empty instead of undefined.
    CvnSqlConnectRec rec{};
    rec.dsn = "AcmeSales";
    rec.user_id = "reader";
    rec.password = "Pw-sql-layer-2";
    rec.select_list = select;
    rec.table_list = from;
    return rec;
}

class SqlForwardsTest : public ProcessTest {
protected:
    // Connects an SQL connection on the sheet and starts q's query in the mode.
    std::int16_t start_query(CvnSqlConnectRec& q, std::uint16_t mode) {
        // Stays -1 if the connect fails, which the caller can tell from a real handle. EXPECT is
        // used because ASSERT cannot leave a function that returns a value.
        std::int16_t handle = -1;
        EXPECT_EQ(SSSQLConnect(n_, kServer, kOpSheet, &q, &handle), 0);
        EXPECT_EQ(SSSQLExec(n_, kServer, handle, kOpSheet, &q, mode), 0);
        return handle;
    }
    // Results are allocated by the client API for its own instance, so they must be released
    // through that instance and not with free or delete.
    void free_api(void* block) { (void)CvnFree(testing::instance(n_)->api_instance, block); }
};

// Each forward sends its request on the sheet's login.
TEST_F(SqlForwardsTest, EachForwardSendsItsRequest) {
    TestAdapter a;
    connect(a);
    // One poll finds the query running and the next finds it ended, which gives the 0 and then the
    // 1 below.
    server_->model()->sql.query_polls = 1;
    CvnSqlConnectRec q = query("id, name", "regions");
    // Mode 3 returns without polling, so both polls counted at the end come from the two
    // SSSQLDataReady calls.
    const std::int16_t handle = start_query(q, 3);
    EXPECT_EQ(handle, 1);
    std::int32_t ready = -1;
    EXPECT_EQ(SSSQLDataReady(n_, kServer, 0, kOpSheet, &ready), 0);
    EXPECT_EQ(ready, 0);  // the query still runs
    EXPECT_EQ(SSSQLDataReady(n_, kServer, 0, kOpSheet, &ready), 0);
    EXPECT_EQ(ready, 1);
    std::int16_t columns = 0;
    std::uint8_t multi = 9;
    EXPECT_EQ(SSGetNumSQLColumns(n_, kServer, handle, kOpSheet, &columns, &multi), 0);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(multi, 0);
    CvnSqlColumn desc{};
    EXPECT_EQ(SSGetSQLColumnDesc(n_, kServer, handle, kOpSheet, 2, &desc), 0);
    EXPECT_STREQ(desc.column, "name");
    char* rows[8] = {};
    std::int16_t received = 0;
    EXPECT_EQ(SSSQLGetRows(n_, kServer, static_cast<std::uint16_t>(handle), kOpSheet, 8, rows, &received), 0);
    ASSERT_EQ(received, 3);
    // Every column is followed by a tab, the last one included, and the row ends with CR LF.
    EXPECT_STREQ(rows[0], "1\tEast\t\r\n");
    // Each row is a block of its own. Only the first 3 of the 8 pointers were filled in.
    for (std::int16_t i = 0; i < received; ++i) free_api(rows[i]);
    EXPECT_EQ(SSSQLDisconnect(n_, kServer, handle, kOpSheet), 0);

    CvnDsnInfo* sources = nullptr;
    std::uint16_t count = 0;
    EXPECT_EQ(SSSQLListDsn(n_, kServer, kOpSheet, &sources, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_NE(sources, nullptr);
    CvnDsnInfo* matching = nullptr;
    // The first entry of the list serves as the pattern, so sources has to stay allocated until
    // this call is over.
    EXPECT_EQ(SSSQLGetDsn(n_, kServer, kOpSheet, &sources[0], &matching, &count), 0);
    EXPECT_EQ(count, 1);
    free_api(matching);
    free_api(sources);
    char* names = nullptr;
    // This and the next two calls describe their source through q rather than a handle, so they
    // work although the SQL connection is already closed.
    EXPECT_EQ(SSSQLDatabases(n_, kOpSheet, &q, &names, &count), 0);
    EXPECT_EQ(count, 3);
    free_api(names);
    CvnSqlTable* tables = nullptr;
    EXPECT_EQ(SSSQLTables(n_, kServer, kOpSheet, &q, &tables, &count), 0);
    EXPECT_EQ(count, 2);
    free_api(tables);
    CvnSqlColumn* cols = nullptr;
    EXPECT_EQ(SSSQLColumns(n_, kServer, kOpSheet, &q, &cols, &count), 0);
    EXPECT_EQ(count, 3);
    free_api(cols);

    // One request for each call, except the poll, which was sent twice. An additional request
    // would show up here as a higher count.
    const std::pair<std::uint16_t, std::size_t> expected[] = {
        {15200, 1}, {15201, 1}, {kPoll, 2}, {15209, 1}, {15210, 1}, {15202, 1},
        {15203, 1}, {15204, 1}, {15205, 1}, {15206, 1}, {15207, 1}, {15208, 1},
    };
    for (const auto& [code, n] : expected) EXPECT_EQ(logged(code), n) << code;
}

// Mode 1 polls until the query ends, pausing between polls; mode 3 returns
// at once; any other mode is refused before anything is sent.
TEST_F(SqlForwardsTest, ExecModesWaitOrReturn) {
    TestAdapter a;
    connect(a);
    server_->model()->sql.query_polls = 2;
    CvnSqlConnectRec q = query("*", "regions");
    (void)start_query(q, 1);
    // Two polls find the query running and the third sees it end; the pauses fall between polls,
    // so there are 2 and none after the last.
    EXPECT_EQ(logged(kPoll), 3u);
    EXPECT_EQ(sleeps_, 2);
    // Once the waiting call returns, nothing is left for the poll timer to follow.
    EXPECT_EQ(val(rec()->async_state), 0);

    // Cleared so that the empty log below speaks only for the refused modes.
    server_->clear_request_log();
    for (std::uint16_t mode : {0, 4}) EXPECT_EQ(SSSQLExec(n_, kServer, 1, kOpSheet, &q, mode), -25) << mode;
    EXPECT_TRUE(server_->request_log().empty());
}

// Mode 2 hands the query to the poll timer, which reports its end once and
// leaves the SQL connection open for the rows.
TEST_F(SqlForwardsTest, BackgroundQueryIsReportedByThePollTimer) {
    TestAdapter a;
    connect(a);
    server_->model()->sql.query_polls = 3;
    CvnSqlConnectRec q = query("*", "regions");
    const std::int16_t handle = start_query(q, 2);
    // The record is marked while the query runs in the background; this mark is what goes back to
    // 0 when the timer sees the end.
    EXPECT_EQ(val(rec()->async_state), 2);
    EXPECT_EQ(cslCancelCalc(n_, kOpSheet, 0), CSL_NO_CALC);  // not a calculation
    tick(1500);
    // With 3 polls answered as running, two of them have passed at this point and no message may
    // appear yet.
    EXPECT_EQ(logged(kPoll), 2u);
    EXPECT_TRUE(boxes_.empty());
    tick(4000);
    // The fourth poll finds the query ended. The count stops at 4 although the tick may cover more
    // time, since polling ends with the query.
    EXPECT_EQ(logged(kPoll), 4u);
    EXPECT_EQ(boxes_, std::vector<std::string>{kQueryEnded});
    EXPECT_EQ(val(rec()->async_state), 0);
    // A long further wait must not repeat the message.
    tick(20000);
    EXPECT_EQ(boxes_.size(), 1u);
    char* rows[4] = {};
    std::int16_t received = 0;
    // The handle from before the background run still works; had the timer closed the connection,
    // the rows would be lost.
    ASSERT_EQ(SSSQLGetRows(n_, kServer, static_cast<std::uint16_t>(handle), kOpSheet, 4, rows, &received), 0);
    EXPECT_EQ(received, 3);
    for (std::int16_t i = 0; i < received; ++i) free_api(rows[i]);
}

// Every forward on an unconnected sheet answers -4 and nothing is sent (no
// login either).
TEST_F(SqlForwardsTest, UnconnectedSheetIsNeverConnected) {
    TestAdapter a;
    connect(a);
    constexpr const char* kLoose = "[Book1]Loose";
    CvnSqlConnectRec q = query("*", "regions");
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::uint16_t u16 = 0;
    std::uint8_t u8 = 0;
    char* text = nullptr;
    CvnDsnInfo* dsn = nullptr;
    CvnDsnInfo one{};
    CvnSqlTable* tables = nullptr;
    CvnSqlColumn* columns = nullptr;
    CvnSqlColumn desc{};
    // Wrapping every call in one signature lets a single loop check them all. The lambdas capture
    // by reference, so the result variables above must outlive the vector.
    const std::vector<std::function<std::int32_t()>> forwards = {
        [&] { return SSSQLConnect(n_, kServer, kLoose, &q, &i16); },
        [&] { return SSSQLDisconnect(n_, kServer, 1, kLoose); },
        [&] { return SSSQLExec(n_, kServer, 1, kLoose, &q, 1); },
        [&] { return SSSQLGetRows(n_, kServer, 1, kLoose, 1, &text, &i16); },
        [&] { return SSSQLDataReady(n_, kServer, 0, kLoose, &i32); },
        [&] { return SSSQLListDsn(n_, kServer, kLoose, &dsn, &u16); },
        [&] { return SSSQLGetDsn(n_, kServer, kLoose, &one, &dsn, &u16); },
        [&] { return SSSQLDatabases(n_, kLoose, &q, &text, &u16); },
        [&] { return SSSQLTables(n_, kServer, kLoose, &q, &tables, &u16); },
        [&] { return SSSQLColumns(n_, kServer, kLoose, &q, &columns, &u16); },
        [&] { return SSGetNumSQLColumns(n_, kServer, 1, kLoose, &i16, &u8); },
        [&] { return SSGetSQLColumnDesc(n_, kServer, 1, kLoose, 1, &desc); },
    };
    for (std::size_t i = 0; i < forwards.size(); ++i) EXPECT_EQ(forwards[i](), CSL_NOT_CONNECTED) << i;
    EXPECT_TRUE(server_->request_log().empty());
    // The prologue still creates a record for the sheet, but its context stays null: the calls
    // looked the sheet up without logging it in.
    ASSERT_NE(rec(kLoose), nullptr);
    EXPECT_EQ(val(rec(kLoose)->context), nullptr);
}

}  // namespace
}  // namespace cvn::sheet::test
