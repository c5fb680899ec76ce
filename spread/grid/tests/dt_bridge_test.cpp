// The drill-through bridge: the client's records re-laid into the grid
// API's, the arguments, and a drill-through report of a grid cell read end
// to end through the test server and the drill-through test service.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cvn/drillsvc/service.hpp"
#include "cvndtapi.h"
#include "link_fixture.hpp"

namespace cvn::grid::test {
namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_text(Bytes& b, std::size_t at, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}
template <class Record>
Bytes bytes_of(const Record& r) {
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    return Bytes(p, p + sizeof r);
}

TEST(DrillThroughRecords, ReportColumnAndCellFieldByField) {
    // A report with an 80-character name.
    CvnDTReport report{};
    report.id = 0x01020304;
    std::memset(report.name, 'N', 80);
    report.customisable = 1;
    report.opaque1 = -2;
    report.opaque2 = 0x0A0B0C0D;
    CvnGDTReport r;
    std::memset(&r, 0x77, sizeof r);
    cvn::grid::testing::fill_report(report, r);
    Bytes expected(97, 0);
    put32(expected, 0, 0x01020304);
    put_text(expected, 4, std::string(80, 'N'));
    put32(expected, 85, 1);
    put32(expected, 89, 0xFFFFFFFEu);
    put32(expected, 93, 0x0A0B0C0D);
    EXPECT_EQ(bytes_of(r), expected);

    // Columns of the three data kinds, widened; what the caller of the
    // client may change is not copied.
    for (std::int16_t kind : {std::int16_t{8}, std::int16_t{10}, std::int16_t{11}}) {
        SCOPED_TRACE(kind);
        CvnDTColumnInfo info{};
        info.index = 3;
        info.display_order = 9;
        std::strcpy(info.table, "SALES");
        std::strcpy(info.column, "units");
        info.kind = kind;
        info.sort_position = 2;
        std::strcpy(info.condition, "> 5");
        CvnGDTColumn c;
        std::memset(&c, 0x77, sizeof c);
        cvn::grid::testing::fill_column(info, c);
        Bytes want(170, 0);
        put32(want, 0, 3);
        put_text(want, 4, "SALES");
        put_text(want, 85, "units");
        put32(want, 166, static_cast<std::uint32_t>(kind));
        EXPECT_EQ(bytes_of(c), want);
    }

    // A cell with a 255-character text; a NULL cell is an empty cell.
    CvnDTDataCell cell{};
    cell.row = 12;
    cell.column = 3;
    std::memset(cell.text, 'x', 255);
    CvnGDTCell out;
    std::memset(&out, 0x77, sizeof out);
    cvn::grid::testing::fill_cell(&cell, out);
    Bytes want(264, 0);
    put32(want, 0, 12);
    put32(want, 4, 3);
    put_text(want, 8, std::string(255, 'x'));
    EXPECT_EQ(bytes_of(out), want);
    std::memset(&out, 0x77, sizeof out);
    cvn::grid::testing::fill_cell(nullptr, out);
    EXPECT_EQ(bytes_of(out), Bytes(264, 0));
}

TEST(DrillThroughRecords, HandleZeroTouchesNothing) {
    CvnGDTReport* reports = reinterpret_cast<CvnGDTReport*>(0x1);
    CvnGDTColumn* columns = reinterpret_cast<CvnGDTColumn*>(0x1);
    CvnGDTCell* cells = reinterpret_cast<CvnGDTCell*>(0x1);
    std::int32_t count = 7;
    EXPECT_EQ(CvnGDTListReports(nullptr, &reports, &count), CVNG_NO_DRILL_THROUGH);
    EXPECT_EQ(CvnGDTGetHeader(nullptr, &columns, &count), CVNG_NO_DRILL_THROUGH);
    EXPECT_EQ(CvnGDTGetData(nullptr, &cells, &count), CVNG_NO_DRILL_THROUGH);
    EXPECT_EQ(reports, reinterpret_cast<CvnGDTReport*>(0x1));
    EXPECT_EQ(columns, reinterpret_cast<CvnGDTColumn*>(0x1));
    EXPECT_EQ(cells, reinterpret_cast<CvnGDTCell*>(0x1));
    EXPECT_EQ(count, 7);
    int not_a_grid = 0;
    CVNG_HDRILL h = reinterpret_cast<CVNG_HDRILL>(0x1);
    EXPECT_EQ(CvnGDTRequestDrillThrough(reinterpret_cast<CVNG_HGRID>(&not_a_grid), 0, 0, &h), CVNG_BAD_GRID);
}

constexpr const char* kServicePassword = "Drill-grid-7";

// The link's connection text: the service on the loopback address and the
// sample user.
std::string link_text() {
    return std::string("Sales->East\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=") + kServicePassword +
           "\n@@SYSDTPROMPT=0\n@@SYSSOURCE=DSN=Warehouse;UID=ann;PWD=src-pw";
}

// The sample catalogue with a second report of 4 columns and 3 rows,
// listed only for a cell whose members include Boston.
drillsvc::ServiceOptions service_options() {
    drillsvc::ServiceOptions o;
    drillsvc::Catalogue c = drillsvc::sample_catalogue(kServicePassword);
    drillsvc::DrillReport r;
    r.entry = {201, "Boston stores", 0, 0x60000001, 0x60000002};
    r.required_members = {"Boston"};
    const char* names[] = {"store", "city", "units", "opened"};
    const char* kinds[] = {"<C>", "<C>", "<N>", "<D>"};
    for (int i = 0; i < 4; ++i) {
        drillsvc::ColumnDescriptor d;
        d.opaque[0] = 2010 + i;
        d.opaque[1] = 7 * i + 1;
        d.opaque[2] = 0xD6000000u | i;
        d.table = "STORES";
        d.column = names[i];
        d.kind = kinds[i];
        d.display_order = i + 1;
        r.columns.push_back(d);
    }
    r.rows = {{"B1", "Boston", "12", "2001"}, {"B2", "Boston", "4", "2002"}, {"B3", "Boston", "9", "2003"}};
    c.reports = {c.reports[0], r};
    o.catalogue = c;
    return o;
}

class DrillThroughTest : public LinkTest {
public:
    void SetUp() override {
        LinkTest::SetUp();
        std::string error;
        service_ = std::make_unique<drillsvc::Service>(service_options());
        ASSERT_TRUE(service_->start(error)) << error;
        // The client's transport reads the message database beside the
        // installation's programs.
        const std::string mdb = GridEnvironment::sandbox().pevra() + "/bin/corvane.mdb";
        if (!std::filesystem::exists(mdb)) std::filesystem::copy_file(CVN_MDB_FILE, mdb);
        GridEnvironment::sandbox().dir().write(
            "windows/win.ini", "[DRILLSVC]\r\nPORT=" + std::to_string(service_->port()) + "\r\n");
    }
    void TearDown() override {
        std::remove(GridEnvironment::sandbox().dir().file("windows/win.ini").c_str());
        service_.reset();
        LinkTest::TearDown();
    }
    // A drill on the cell with every kind of link, ended.
    void drilled() {
        attach_all(link_text());
        drill();
        ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
    }
    std::unique_ptr<drillsvc::Service> service_;
};

TEST_F(DrillThroughTest, ReportOfACellReadEndToEnd) {
    drilled();
    messages_.messages.clear();
    CVNG_HDRILL h = nullptr;
    ASSERT_EQ(CvnGDTRequestDrillThrough(grid_, 0, 0, &h), 0);
    ASSERT_NE(h, nullptr);
    CvnDTInfo info{};
    ASSERT_EQ(CvnGDTGetInfo(h, &info), 0);
    EXPECT_STREQ(info.host, "127.0.0.1");
    ASSERT_EQ(CvnGDTSetInfo(h, &info), 0);
    ASSERT_EQ(CvnGDTConnect(h), 0);

    CvnGDTReport* reports = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(CvnGDTListReports(h, &reports, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(+reports[0].id, 101);
    EXPECT_STREQ(reports[0].name, "Sales detail");
    EXPECT_EQ(+reports[1].id, 201);
    EXPECT_STREQ(reports[1].name, "Boston stores");
    EXPECT_EQ(+reports[1].opaque1, 0x60000001);
    EXPECT_EQ(CSLFree(reports), 0);

    ASSERT_EQ(CvnGDTExecuteReport(h, 1), 0);
    CvnGDTColumn* columns = nullptr;
    ASSERT_EQ(CvnGDTGetHeader(h, &columns, &count), 0);
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(columns[0].table, "STORES");
    EXPECT_STREQ(columns[2].column, "units");
    EXPECT_EQ(+columns[0].kind, 10u);
    EXPECT_EQ(+columns[2].kind, 8u);
    EXPECT_EQ(CSLFree(columns), 0);

    // One block of 3 rows x 4 columns, row by row, then none.
    CvnGDTCell* cells = nullptr;
    ASSERT_EQ(CvnGDTGetData(h, &cells, &count), 0);
    ASSERT_EQ(count, 12);
    const char* first_row[] = {"B1", "Boston", "12", "2001"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(+cells[i].row, 1);
        EXPECT_STREQ(cells[i].text, first_row[i]);
    }
    EXPECT_STREQ(cells[11].text, "2003");
    EXPECT_EQ(CSLFree(cells), 0);
    cells = reinterpret_cast<CvnGDTCell*>(0x1);
    ASSERT_EQ(CvnGDTGetData(h, &cells, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cells, nullptr);
    EXPECT_EQ(CvnGDTEndDrillThrough(h), 0);

    // The service saw the cell's members and the link's login.
    const auto list = service_->requests(drillsvc::kReqListReports);
    ASSERT_EQ(list.size(), 1u);
    std::vector<std::string> members;
    for (std::size_t i = 1; i < list[0].items.size(); ++i) members.push_back(list[0].items[i].text());
    EXPECT_EQ(members, kCellMembers);
    const auto logins = service_->requests(drillsvc::kReqLogin);
    ASSERT_FALSE(logins.empty());
    std::string login;
    for (const auto& item : logins[0].items) login += item.text() + "|";
    EXPECT_NE(login.find("DSN=127.0.0.1;UID=drill;"), std::string::npos) << login;
    EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(DrillThroughTest, ArgumentsAndLinksWithoutAReport) {
    CVNG_HDRILL h = reinterpret_cast<CVNG_HDRILL>(0x1);
    EXPECT_EQ(CvnGDTRequestDrillThrough(grid_, 0, 0, nullptr), CVNG_NULL_ARGUMENT);
    // No link table.
    EXPECT_EQ(CvnGDTRequestDrillThrough(grid_, 0, 0, &h), CVNG_NO_MEMORY);
    EXPECT_EQ(h, nullptr);
    // Links, but none to a report: 0, no handle, state 6 (the results of
    // the drill may be asked again).
    attach(CVN_ANX_NOTE, "a note");
    drill();
    std::vector<Listed> first = results();
    h = reinterpret_cast<CVNG_HDRILL>(0x1);
    ASSERT_EQ(CvnGDTRequestDrillThrough(grid_, 0, 0, &h), 0);
    EXPECT_EQ(h, nullptr);
    std::vector<Listed> again = results();
    EXPECT_EQ(again.size(), first.size());
    EXPECT_TRUE(messages_.of(CVNG_BAD_STATE).empty());
}

TEST_F(DrillThroughTest, RefusedLoginComesBackUnchanged) {
    drilled();
    drillsvc::DrillFault refuse;
    refuse.request_code = drillsvc::kReqLogin;
    refuse.refuse_status = drillsvc::kDsLoginRefused;
    service_->add_fault(refuse);
    messages_.messages.clear();
    CVNG_HDRILL h = nullptr;
    ASSERT_EQ(CvnGDTRequestDrillThrough(grid_, 0, 0, &h), 0);
    const std::int32_t rc = CvnGDTConnect(h);
    EXPECT_EQ(rc, CVNDT_LOGIN_FAILED);
    EXPECT_TRUE(messages_.messages.empty());
    EXPECT_EQ(CvnGDTEndDrillThrough(h), 0);
}

TEST_F(DrillThroughTest, FailedAllocationInEachCopy) {
    drilled();
    CVNG_HDRILL h = nullptr;
    ASSERT_EQ(CvnGDTRequestDrillThrough(grid_, 0, 0, &h), 0);
    ASSERT_EQ(CvnGDTConnect(h), 0);
    const long before = cvn::sheet::testing::live_blocks();
    std::int32_t count = 5;
    CvnGDTReport* reports = reinterpret_cast<CvnGDTReport*>(0x1);
    cvn::sheet::testing::fail_allocation_after(1);
    EXPECT_EQ(CvnGDTListReports(h, &reports, &count), CVNG_NO_MEMORY);
    EXPECT_EQ(reports, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(CvnGDTExecuteReport(h, 1), 0);
    CvnGDTColumn* columns = reinterpret_cast<CvnGDTColumn*>(0x1);
    count = 5;
    cvn::sheet::testing::fail_allocation_after(1);
    EXPECT_EQ(CvnGDTGetHeader(h, &columns, &count), CVNG_NO_MEMORY);
    EXPECT_EQ(columns, nullptr);
    EXPECT_EQ(count, 0);
    CvnGDTCell* cells = reinterpret_cast<CvnGDTCell*>(0x1);
    count = 5;
    cvn::sheet::testing::fail_allocation_after(1);
    EXPECT_EQ(CvnGDTGetData(h, &cells, &count), CVNG_NO_MEMORY);
    EXPECT_EQ(cells, nullptr);
    EXPECT_EQ(count, 0);
    cvn::sheet::testing::fail_allocation_after(0);
    EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
    EXPECT_EQ(CvnGDTEndDrillThrough(h), 0);
}

}  // namespace
}  // namespace cvn::grid::test
