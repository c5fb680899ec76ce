// The hook services on the real layer over the test adapter and the test
// server: what reached the adapter or the server, and the results passed
// back unchanged; the freeing services with the layer's block count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/addin/addin_fixture.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/testserver/grid_codec.hpp"

namespace cvn::addin::test {
namespace {

// SetUp connects this sheet. kLoose is left unconnected throughout, so a service called on it with
// a valid instance has to answer CSL_NOT_CONNECTED.
constexpr const char* kSheet = "[Book1]Sheet1";
constexpr const char* kLoose = "[Book1]Loose";
constexpr std::uint8_t kServerRoad = 1;
// The request code whose first item table_requests decodes; data point and member requests both
// arrive under it and differ in their command field.
constexpr std::uint16_t kTable = 10105;
constexpr std::int32_t kUnknown = 999;

// The first byte is the length and the text follows without needing a terminator: the bytes 4, Q,
// t, r, 1 give "Qtr1". The pointer must not be null.
std::string text_of(const unsigned char* counted) {
    return std::string(reinterpret_cast<const char*>(counted) + 1, counted[0]);
}
// Copies each text, so the result stays usable after SLXDataFree has released the array.
std::vector<std::string> texts_of(unsigned char** texts, std::uint32_t count) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(text_of(texts[i]));
    return out;
}

// The two names in select_list decide what the query test expects: two columns, the second called
// "name". Fields not set here stay zero.
CvnSqlConnectRec query() {
    CvnSqlConnectRec rec{};
    rec.dsn = "AcmeSales";
    rec.user_id = "reader";
    rec.password = "Pw-addin-sql-3";
    rec.select_list = "id, name";
    rec.table_list = "regions";
    return rec;
}

// Every test starts with a running server, an installed hook, kSheet connected and a grid
// retrieved into it. Both logs are emptied last, so a test sees its own traffic and nothing from
// the preparation.
class ServicesTest : public AddinTest {
protected:
    void SetUp() override {
        AddinTest::SetUp();
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", "Pw-addin-services-5"}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        // The server has to be up before cslConnect below, which needs it to answer.
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
        start(adapter_);
        // The hook's start-up gets the instance number the services take.
        Fields hook;
        hook.persist = 0;
        ASSERT_EQ(hook.install(), 0);
        std::int32_t number = 0;
        // hook_named returns the record and writes the instance number through its second
        // argument. It comes as 32 bits and is narrowed for the services, which take 16.
        hook_ = hook_named("Recorder", &number);
        ASSERT_NE(hook_, nullptr);
        n_ = static_cast<std::uint16_t>(number);
        ASSERT_EQ(
            cslConnect(n_, kSheet, "admin", "Pw-addin-services-5", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
            0);
        // Laid out as a user does and retrieved.
        Sheet& s = adapter_.sheets[kSheet];
        // Cells are row, column from zero. Columns 1 and 2 hold the quarters, rows 2 and 3 the
        // cities; the range below starts at 0,0 and spans 4 rows by 3 columns, so it ends at row
        // 3, column 2.
        s.set(0, 1, SheetCell::of_text("Actual"));
        s.set(1, 1, SheetCell::of_text("Qtr1"));
        s.set(1, 2, SheetCell::of_text("Qtr2"));
        s.set(2, 0, SheetCell::of_text("Boston"));
        s.set(3, 0, SheetCell::of_text("Chicago"));
        CslRange grid{0, 0, 4, 3};
        ASSERT_EQ(cslRetrieve(n_, kSheet, &grid, CSL_OP_RETRIEVE | CSL_OP_QUIET), 0);
        // Drops the traffic of the connection and the retrieval; without this the tests that
        // expect one request, or none, would count it.
        server_->clear_request_log();
        adapter_.calls.clear();
    }
    // The server goes after the base teardown, so it is still there for anything the layer sends
    // while closing down.
    void TearDown() override {
        AddinTest::TearDown();
        server_.reset();
    }
    // Decodes the table requests logged since the last clear, so a test clears the log between two
    // calls it wants to count apart.
    std::vector<cvn::testserver::grid::TableRequest> table_requests() const {
        std::vector<cvn::testserver::grid::TableRequest> out;
        for (const auto& r : server_->requests(kTable)) {
            cvn::testserver::grid::TableRequest req;
            std::string error;
            // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that
            // returns a value. A request that fails to decode is still added, which keeps the
            // count right.
            EXPECT_TRUE(cvn::testserver::grid::read_table_request(r.items.at(0).data, req, error)) << error;
            out.push_back(std::move(req));
        }
        return out;
    }

    std::unique_ptr<cvn::testserver::Server> server_;
    std::uint16_t n_ = 0;
    // Hides the base fixture's hook_, which is the library text used in hook lines; in these tests
    // the name means the installed hook's record.
    CslHookRecord* hook_ = nullptr;
};

// The data point of the current selection and a member list, as the
// layer gives them, freed again through cvnaddin.
TEST_F(ServicesTest, DataPointAndMemberInfoReachTheServer) {
    adapter_.selection = CslRange{2, 1, 1, 1};  // Boston, Qtr1
    // The baseline for the leak checks: after each SLXDataFree the block count must be back at
    // this number.
    const long blocks = testing::live_blocks();
    std::uint16_t count = 0;
    unsigned char** members = nullptr;
    ASSERT_EQ(SLXDataPoint(n_, kSheet, 0, &count, &members), 0);
    // Actual, Boston and Qtr1 come from the sheet; Profit and Products stand nowhere in the grid,
    // yet the data point names them as well.
    EXPECT_EQ(texts_of(members, count),
              (std::vector<std::string>{"Actual", "Boston", "Qtr1", "Profit", "Products"}));
    const auto selections = adapter_.calls_of("getSelection");
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[0].args, std::string(kSheet) + " 0");
    EXPECT_EQ(selections[1].args, std::string(kSheet) + " 1");
    auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_DATA_POINT);
    EXPECT_EQ(SLXDataFree(n_, count, members), 0);
    EXPECT_EQ(testing::live_blocks(), blocks);

    server_->clear_request_log();
    std::int32_t listed = 0;
    ASSERT_EQ(SLXMemberInfo(n_, kSheet, "Qtr1", 0, 1, &listed, &members), 0);
    EXPECT_EQ(texts_of(members, static_cast<std::uint32_t>(listed)),
              (std::vector<std::string>{"Jan", "Feb", "Mar"}));
    reqs = table_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_MEMBER_INFO);
    // The member count arrives as 32 bits but the freeing service takes 16; the three months fit.
    EXPECT_EQ(SLXDataFree(n_, static_cast<std::uint16_t>(listed), members), 0);
    EXPECT_EQ(testing::live_blocks(), blocks);

    // Nothing to free: -17 and nothing freed.
    unsigned char** none = nullptr;
    EXPECT_EQ(SLXDataFree(n_, 3, none), SLX_NOTHING_TO_FREE);
    ASSERT_EQ(SLXMemberInfo(n_, kSheet, "Qtr1", 0, 1, &listed, &members), 0);
    const long held = testing::live_blocks();
    // A real array with a count of 0 is refused too, and the caller still owns it. It is freed
    // with its proper count below, or it would leak.
    EXPECT_EQ(SLXDataFree(n_, 0, members), SLX_NOTHING_TO_FREE);
    EXPECT_EQ(testing::live_blocks(), held);
    EXPECT_EQ(SLXDataFree(n_, static_cast<std::uint16_t>(listed), members), 0);

    EXPECT_EQ(SLXMemberInfo(n_, kLoose, "Qtr1", 0, 1, &listed, &members), CSL_NOT_CONNECTED);
}

// The sheet services reach the adapter with their arguments unchanged.
TEST_F(ServicesTest, SheetServicesReachTheAdapter) {
    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(3, 2, &t), 0);
    // The last cell of the 3 by 2 table. Written from row 1, column 1, it lands at row 1+2=3,
    // column 1+1=2, where the sheet is checked.
    t[2][1].type = CSL_CELL_NUMBER;
    t[2][1].value.number = 2.5;
    EXPECT_EQ(SLXPutData(n_, "[Book1]Out", 1, 1, 3, 2, t), 0);
    ASSERT_NE(adapter_.sheets["[Book1]Out"].at(3, 2), nullptr);
    EXPECT_EQ(adapter_.sheets["[Book1]Out"].at(3, 2)->number, 2.5);
    // Must be set before the next call: the table holds only 3 by 2 cells, and an adapter that
    // really wrote 65535 by 65535 would read past it. The value also shows sign trouble, as a
    // signed 16-bit step would turn it into -1.
    adapter_.answers["writeRange"] = 0;  // the range as it arrives, nothing written
    EXPECT_EQ(SLXPutData(n_, "[Book1]Out", 65535, 65535, 65535, 65535, t), 0);
    const auto writes = adapter_.calls_of("writeRange");
    ASSERT_EQ(writes.size(), 2u);
    // Compares only the sheet and range; the text from " mode" on is cut off.
    EXPECT_EQ(writes[0].args.substr(0, writes[0].args.find(" mode")), "[Book1]Out 1,1,3,2");
    EXPECT_EQ(writes[1].args.substr(0, writes[1].args.find(" mode")), "[Book1]Out 65535,65535,65535,65535");
    CslRange range{1, 1, 3, 2};
    (void)CSLFreeSSInfo(t, &range, 0);

    const std::string existing = dir_.file("Existing.xls");
    // The file must exist before the call, because its existence is what gets the name refused,
    // before newSheet is reached.
    dir_.write("Existing.xls", "x");
    EXPECT_EQ(SLXCreateSheet(n_, existing.c_str(), 0), CSL_BAD_FILE_NAME);
    EXPECT_TRUE(adapter_.calls_of("newSheet").empty());

    CslSheetInfo info{};
    EXPECT_EQ(SLXGetSSInfo(n_, &info), 0);
    EXPECT_EQ(val(info.maxRows), adapter_.max_rows);
    EXPECT_EQ(val(info.maxColumns), adapter_.max_columns);
    EXPECT_STREQ(info.fileExtension, "xls");

    adapter_.active_sheet = "[Book1]Sheet3";
    char name[64] = {};
    EXPECT_EQ(SLXGetSheetName(n_, name, sizeof name), 0);
    EXPECT_STREQ(name, "[Book1]Sheet3");
    EXPECT_EQ(adapter_.calls_of("getActiveSheetName").back().args, "64");

    adapter_.sheets["[Book1]Sheet3"].set(0, 0, SheetCell::of_text("gone"));
    EXPECT_EQ(SLXClearSheet(n_, "[Book1]Sheet3"), 0);
    EXPECT_TRUE(adapter_.sheets["[Book1]Sheet3"].cells.empty());

    EXPECT_EQ(SLXCallAddin(n_, hook_), 41);  // HookCommand, after its start-up
    EXPECT_EQ(hook_log().back(), "command 1");
}

// An SQL query on the server road, from connection to disconnection; the
// connection number travels as 16 bits.
TEST_F(ServicesTest, SqlQueryOnTheServerRoad) {
    server_->model()->sql.query_polls = 1;
    CvnSqlConnectRec q = query();
    // Starts at a value the call should not leave, so the 1 below must have been written by it;
    // ready and multi are preset for the same reason.
    std::int16_t handle = -1;
    ASSERT_EQ(SLXSQLConnect(n_, kServerRoad, kSheet, &q, &handle), 0);
    EXPECT_EQ(handle, 1);
    ASSERT_EQ(SLXSQLExec(n_, kServerRoad, handle, kSheet, &q, 1), 0);
    std::int32_t ready = -1;
    EXPECT_EQ(SLXSQLDataReady(n_, kServerRoad, 0, kSheet, &ready), 0);
    EXPECT_EQ(ready, 1);
    // 65536 + 1 = 65537, whose low 16 bits are 1 again, so the services given this number must
    // reach the same connection.
    const std::int32_t wide = 65536 + handle;
    std::int16_t columns = 0;
    std::uint8_t multi = 9;
    EXPECT_EQ(SLXGetNumSQLColumns(n_, kServerRoad, wide, kSheet, &columns, &multi), 0);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(multi, 0);
    CvnSqlColumn desc{};
    // Columns count from 1: number 2 of "id, name" is "name".
    EXPECT_EQ(SLXGetSQLColumnDesc(n_, kServerRoad, wide, kSheet, 2, &desc), 0);
    EXPECT_STREQ(desc.column, "name");

    // The rows into the caller's own array, whose texts alone are freed
    // (ASan reports any free of the array itself).
    const long blocks = testing::live_blocks();
    char* rows[100] = {};
    std::int16_t received = 0;
    ASSERT_EQ(SLXSQLGetRows(n_, kServerRoad, wide, kSheet, 100, rows, &received), 0);
    ASSERT_EQ(received, 3);
    EXPECT_STREQ(rows[0], "1\tEast\t\r\n");
    // One block for each of the three row texts; the pointer array is on the stack and adds none.
    EXPECT_EQ(testing::live_blocks(), blocks + 3);
    EXPECT_EQ(SLXSQLDataFree(n_, rows, static_cast<std::uint16_t>(received)), 0);
    EXPECT_EQ(testing::live_blocks(), blocks);
    // A null array is accepted when the count is 0 and refused when the count claims texts.
    EXPECT_EQ(SLXSQLDataFree(n_, nullptr, 0), 0);
    EXPECT_EQ(SLXSQLDataFree(n_, nullptr, 3), SLX_NOTHING_TO_FREE);

    EXPECT_EQ(SLXSQLDisconnect(n_, kServerRoad, handle, kSheet), 0);
    // Exactly one request per code, so a service that sent its request twice would fail here.
    for (std::uint16_t code : {15200, 15201, 15209, 15210, 15202, 15203})
        EXPECT_EQ(server_->requests(code).size(), 1u) << code;

    // The catalogue services.
    CvnDsnInfo* sources = nullptr;
    std::uint16_t count = 0;
    EXPECT_EQ(SLXSQLListDsn(n_, kServerRoad, kSheet, &sources, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_NE(sources, nullptr);
    CvnDsnInfo* matching = nullptr;
    // Reads the first entry of sources, so that list may be freed only after this call.
    EXPECT_EQ(SLXSQLGetDsn(n_, kServerRoad, kSheet, &sources[0], &matching, &count), 0);
    EXPECT_EQ(count, 1);
    CSLFree(matching);
    CSLFree(sources);
    char* names = nullptr;
    // Takes no road argument, unlike the other catalogue services. The query connection is already
    // closed; the record q supplies what is needed.
    EXPECT_EQ(SLXSQLDatabases(n_, kSheet, &q, &names, &count), 0);
    EXPECT_EQ(count, 3);
    CSLFree(names);
    CvnSqlTable* tables = nullptr;
    EXPECT_EQ(SLXSQLTables(n_, kServerRoad, kSheet, &q, &tables, &count), 0);
    EXPECT_EQ(count, 2);
    CSLFree(tables);
    CvnSqlColumn* cols = nullptr;
    EXPECT_EQ(SLXSQLColumns(n_, kServerRoad, kSheet, &q, &cols, &count), 0);
    EXPECT_EQ(count, 3);
    CSLFree(cols);
    for (std::uint16_t code : {15204, 15205, 15206, 15207, 15208})
        EXPECT_EQ(server_->requests(code).size(), 1u) << code;
}

// Refusals come from the layer unchanged and send nothing: an exec mode
// outside 1 to 3, an unknown instance, an unconnected sheet.
TEST_F(ServicesTest, RefusalsSendNothing) {
    CvnSqlConnectRec q = query();
    // The nearest values on either side of the valid range. No query connection is open in this
    // test, so -25 also shows that the mode is checked before the connection number.
    for (std::uint16_t mode : {0, 4})
        EXPECT_EQ(SLXSQLExec(n_, kServerRoad, 1, kSheet, &q, mode), -25) << mode;

    const auto unknown = static_cast<std::uint16_t>(kUnknown);
    // In the list below handle also receives the row count of SLXSQLGetRows; its value is not
    // looked at, as only the return codes matter.
    std::int16_t handle = 0, columns = 0;
    std::int32_t ready = 0, listed = 0;
    std::uint16_t count = 0;
    std::uint8_t multi = 0;
    unsigned char** members = nullptr;
    char* rows[4] = {};
    char name[16] = {};
    CslSheetInfo info{};
    CvnSqlColumn desc{};
    CvnDsnInfo* sources = nullptr;
    char* names = nullptr;
    CvnSqlTable* tables = nullptr;
    CvnSqlColumn* cols = nullptr;
    // Every service with a sheet, on a given instance and sheet.
    auto sheet_services = [&](std::uint16_t n, const char* sheet) {
        // Braced initialisers run left to right, so all twelve calls are made before the first
        // result is checked.
        return std::vector<std::int32_t>{
            SLXMemberInfo(n, sheet, "Qtr1", 0, 1, &listed, &members),
            SLXSQLConnect(n, kServerRoad, sheet, &q, &handle),
            SLXSQLDisconnect(n, kServerRoad, 1, sheet),
            SLXSQLExec(n, kServerRoad, 1, sheet, &q, 1),
            SLXSQLGetRows(n, kServerRoad, 1, sheet, 4, rows, &handle),
            SLXSQLDataReady(n, kServerRoad, 0, sheet, &ready),
            SLXSQLListDsn(n, kServerRoad, sheet, &sources, &count),
            SLXSQLDatabases(n, sheet, &q, &names, &count),
            SLXSQLTables(n, kServerRoad, sheet, &q, &tables, &count),
            SLXSQLColumns(n, kServerRoad, sheet, &q, &cols, &count),
            SLXGetSQLColumnDesc(n, kServerRoad, 1, sheet, 1, &desc),
            SLXGetNumSQLColumns(n, kServerRoad, 1, sheet, &columns, &multi),
        };
    };
    // Only one thing is wrong in each pass: first the instance, with a connected sheet, then the
    // sheet, with a valid instance.
    for (std::int32_t rc : sheet_services(unknown, kSheet)) EXPECT_EQ(rc, CSL_UNKNOWN_INSTANCE);
    for (std::int32_t rc : sheet_services(n_, kLoose)) EXPECT_EQ(rc, CSL_NOT_CONNECTED);
    CvnDsnInfo source{};
    EXPECT_EQ(SLXSQLGetDsn(unknown, kServerRoad, kSheet, &source, &sources, &count), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(SLXSQLGetDsn(n_, kServerRoad, kLoose, &source, &sources, &count), CSL_NOT_CONNECTED);
    EXPECT_EQ(SLXDataPoint(unknown, kSheet, 0, &count, &members), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(SLXGetSheetName(unknown, name, sizeof name), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(SLXCreateSheet(unknown, "x", 1), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(SLXClearSheet(unknown, kSheet), CSL_UNKNOWN_INSTANCE);
    // The null table shows that the instance is checked before the cells are touched.
    EXPECT_EQ(SLXPutData(unknown, kSheet, 0, 0, 1, 1, nullptr), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(SLXGetSSInfo(unknown, &info), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(SLXCallAddin(unknown, hook_), CSL_UNKNOWN_INSTANCE);
    // The whole log, not single codes, must be empty, which works because SetUp cleared it after
    // connecting.
    EXPECT_TRUE(server_->request_log().empty());
    for (const char* callback : {"getSelection", "readRange", "getActiveSheetName", "newSheet", "clearSheet",
                                 "writeRange", "runAddinCommand"})
        EXPECT_TRUE(adapter_.calls_of(callback).empty()) << callback;
}

}  // namespace
}  // namespace cvn::addin::test
