// The spreadsheet file reader on workbooks in compound documents: BIFF8
// ("Workbook") and BIFF5 ("Book") streams written by a test-side BIFF
// writer into compound documents of the test-side compound document writer;
// shared strings across continuation records, worksheets in turn, the
// edge cases of workbooks, damaged streams and containers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cvn/stg/cfb_writer.hpp"
#include "cvn/stg/storage.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnnet_transport.h"
#include "cvnshare_sheet.h"
#include "sheet_test_util.hpp"

namespace {

using cvn::stg::testing::CfbElement;
using cvn::stg::testing::write_cfb;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;
using Bytes = std::vector<std::uint8_t>;

Bytes& operator<<(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return b;
}
Bytes u16(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes u32(std::uint32_t v) {
    Bytes b = u16(v & 0xFFFF);
    return b << u16(v >> 16);
}
Bytes f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Bytes b = u32(static_cast<std::uint32_t>(bits));
    return b << u32(static_cast<std::uint32_t>(bits >> 32));
}
Bytes ascii(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes rec(std::uint16_t type, const Bytes& body) {
    Bytes b = u16(type);
    b << u16(static_cast<std::uint32_t>(body.size()));
    return b << body;
}
Bytes cell(std::uint16_t row, std::uint16_t col) {
    Bytes b = u16(row);
    b << u16(col);
    return b << u16(15);  // format
}

std::vector<std::size_t> dbcells_of(const std::vector<std::uint8_t>& stream);

// A worksheet's row block: its ROW records and its cell records.
struct Block {
    std::vector<std::uint16_t> rows;
    Bytes cells;
};
struct Sheet {
    explicit Sheet(std::string n, std::uint8_t t = 0) : name(std::move(n)), type(t) {}
    std::string name;
    std::uint8_t type = 0;  // 0 worksheet, 2 chart
    std::vector<Block> blocks;
    Bytes extra;  // records before the index (a file password)
    bool no_index = false;
    bool no_dbcell = false;
};

struct Workbook {
    bool biff8 = true;
    Bytes globals;  // records after the globals' BOF (SST, CODEPAGE)
    std::vector<Sheet> sheets;
};

Bytes bof(bool biff8, std::uint16_t kind) {
    Bytes body = u16(biff8 ? 0x0600 : 0x0500);
    body << u16(kind);
    body.resize(biff8 ? 16 : 8, 0);
    return rec(0x0809, body);
}

// A sheet's substream at stream position base.
Bytes sheet_stream(const Workbook& wb, const Sheet& s, std::size_t base) {
    Bytes out = bof(wb.biff8, s.type == 0 ? 0x0010 : 0x0020);
    out << s.extra;
    if (s.type != 0 || s.no_index) return out << rec(0x000A, {});
    const std::size_t index_head = wb.biff8 ? 16 : 12;
    const std::size_t index_at = out.size();
    out << rec(0x020B, Bytes(index_head + 4 * s.blocks.size(), 0));
    std::vector<std::uint32_t> dbcells;
    for (const Block& b : s.blocks) {
        const std::size_t first_row = out.size();
        for (std::uint16_t r : b.rows) {
            Bytes row = u16(r);
            row.resize(16, 0);
            out << rec(0x0208, row);
        }
        out << b.cells;
        dbcells.push_back(static_cast<std::uint32_t>(base + out.size()));
        if (!s.no_dbcell) out << rec(0x00D7, u32(static_cast<std::uint32_t>(out.size() - first_row)));
    }
    for (std::size_t i = 0; i < dbcells.size(); ++i) {
        const Bytes p = u32(dbcells[i]);
        std::copy(p.begin(), p.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(index_at + 4 + index_head + 4 * i));
    }
    return out << rec(0x000A, {});
}

Bytes boundsheet(const Workbook& wb, const Sheet& s, std::uint32_t pos) {
    Bytes b = u32(pos);
    b << Bytes{0, s.type, static_cast<std::uint8_t>(s.name.size())};
    if (wb.biff8) b << Bytes{0};
    return rec(0x0085, b << ascii(s.name));
}

Bytes stream_of(const Workbook& wb) {
    auto globals = [&](const std::vector<std::uint32_t>& pos) {
        Bytes g = bof(wb.biff8, 0x0005);
        g << wb.globals;
        for (std::size_t i = 0; i < wb.sheets.size(); ++i) g << boundsheet(wb, wb.sheets[i], pos[i]);
        return g << rec(0x000A, {});
    };
    std::vector<std::uint32_t> pos(wb.sheets.size(), 0);
    std::size_t at = globals(pos).size();
    Bytes sheets;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        pos[i] = static_cast<std::uint32_t>(at);
        const Bytes s = sheet_stream(wb, wb.sheets[i], at);
        sheets << s;
        at += s.size();
    }
    Bytes out = globals(pos);
    return out << sheets;
}

// The shared strings of the BIFF8 workbooks: an SST with three CONTINUE
// records. 0 "abc", 1 "#Missing", 2 "\u00dcn\u00ef" (two-byte characters),
// 3 "crossing" (compressed, broken after "cros": the continuation starts
// with its option byte), 4 "wide\u20ac" (compressed "wi", then two-byte
// after the boundary), 5 "zz" (starting just at a boundary), 6 "hi" with
// one formatting run.
Bytes shared_strings() {
    Bytes sst = u32(7);
    sst << u32(7) << Bytes{3, 0, 0} << ascii("abc") << Bytes{8, 0, 0} << ascii("#Missing")
        << Bytes{3, 0, 1, 0xDC, 0, 'n', 0, 0xEF, 0} << Bytes{8, 0, 0} << ascii("cros");
    Bytes c1 = {0};
    c1 << ascii("sing") << Bytes{5, 0, 0} << ascii("wi");
    Bytes c2 = {1, 'd', 0, 'e', 0, 0xAC, 0x20};
    Bytes c3 = {2, 0, 0, 'z', 'z', 2, 0, 0x08, 1, 0, 'h', 'i', 0, 0, 1, 0};
    Bytes out = rec(0x00FC, sst);
    return out << rec(0x003C, c1) << rec(0x003C, c2) << rec(0x003C, c3);
}

Bytes labelsst(std::uint16_t row, std::uint16_t col, std::uint32_t index) {
    Bytes b = cell(row, col);
    return rec(0x00FD, b << u32(index));
}
Bytes number(std::uint16_t row, std::uint16_t col, double v) {
    Bytes b = cell(row, col);
    return rec(0x0203, b << f64(v));
}

// The main BIFF8 workbook: data from row 3, column C.
Workbook biff8_book() {
    Workbook wb;
    wb.globals = rec(0x0042, u16(1200));
    wb.globals << shared_strings();
    Sheet s{"Data"};
    Block b1{{3, 4}, {}};
    b1.cells << number(3, 2, 2.5) << labelsst(3, 3, 0) << labelsst(3, 4, 1);
    Bytes rk = cell(4, 0);
    b1.cells << rec(0x027E, rk << u32((7 << 2) | 2));
    b1.cells << labelsst(4, 1, 2) << labelsst(4, 2, 3) << labelsst(4, 3, 4) << labelsst(4, 4, 5)
             << labelsst(4, 5, 6);
    Block b2{{5}, {}};
    Bytes f = cell(5, 0);
    f << Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF} << u16(0) << u32(0) << u16(1) << Bytes{0x17};
    b2.cells << rec(0x0006, f);
    // STRING with BIFF8's option byte: "x\u00ff" two-byte.
    b2.cells << rec(0x0207, Bytes{2, 0, 1, 'x', 0, 0xFF, 0});
    // A CONTINUE in the cell area: reading goes on after its head.
    b2.cells << rec(0x003C, {}) << number(5, 1, 1);
    Bytes label = cell(5, 2);
    b2.cells << rec(0x0204, label << Bytes{3, 0, 0} << ascii("   "));
    Bytes label2 = cell(5, 3);
    b2.cells << rec(0x0204, label2 << Bytes{2, 0, 1, 0x41, 0x04, 0x42, 0x04});
    s.blocks = {b1, b2};
    wb.sheets = {s};
    return wb;
}

struct Read {
    std::int32_t open_status = -1;
    std::uint16_t kind = 0;
    std::vector<std::string> rows;
    std::int32_t status = 0;
    std::uint16_t end = 0;
};

std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
}
// Each message as its number and, with a message database, its text.
std::int32_t record_message(std::uint32_t, std::uint32_t number, std::uint16_t, const char*,
                            const char* text) {
    messages().push_back(std::to_string(number) + " " + (text != nullptr ? text : ""));
    return 0;
}

class Workbooks : public ::testing::Test {
protected:
    Workbooks() {
        messages().clear();
        session->message_fn = &record_message;
    }
    std::string write(const Bytes& bytes) {
        dir.write("book.xls", bytes);
        return dir.file("book.xls");
    }
    std::string write_book(const Workbook& wb, int version = 3) {
        return write(write_cfb({{wb.biff8 ? "Workbook" : "Book", stream_of(wb)}}, {version, 0}).bytes);
    }
    Read read(const std::string& path) {
        const std::size_t live = heap.live_blocks();
        Read r;
        CvnShrSheetState st{};
        st.file = -1;
        r.open_status = nxShrOpenSS(session.get(), path.c_str(), &st);
        r.kind = st.kind;
        if (r.open_status == 0) {
            std::vector<char> buffer(CVNSHR_SHEET_RECORD_MAX);
            for (int i = 0; i < 1000 && st.end == 0; ++i) {
                const std::int32_t rc = nxShrReadSSRecord(session.get(), buffer.data(), &st);
                if (rc != 0) {
                    r.status = rc;
                    break;
                }
                r.rows.emplace_back(buffer.data());
            }
            EXPECT_NE(+st.end, 0);
            buffer[0] = 'x';
            EXPECT_EQ(nxShrReadSSRecord(session.get(), buffer.data(), &st), 0);
            EXPECT_EQ(buffer[0], '\0');
        }
        r.end = st.end;
        EXPECT_EQ(nxShrCloseSS(session.get(), &st), 0);
        EXPECT_EQ(+st.storage, nullptr);
        EXPECT_EQ(+st.stream, nullptr);
        EXPECT_EQ(+st.enumerator, nullptr);
        EXPECT_EQ(cvn::stg::initialize_count(), 0);
        EXPECT_EQ(heap.live_blocks(), live);
        return r;
    }
    TestHeap heap;
    TestSession session;
    TempDir dir;
};

const std::vector<std::string> kBiff8Rows = {
    "\n",
    "\n",
    "\n",
    "\t\t2.500000000000000\t\"abc\"\t#Missing\n",
    "7.000000000000000\t\"\xC3\x9Cn\xC3\xAF\"\t\"crossing\"\t\"wide\xE2\x82\xAC\"\t\"zz\"\t\"hi\"\n",
    "\"x\xC3\xBF\"\t1.000000000000000\t\t\"\xD1\x81\xD1\x82\"\n"};

TEST_F(Workbooks, Biff8WorkbookReadsRowByRow) {
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const Read r = read(write_book(biff8_book(), version));
        EXPECT_EQ(r.open_status, 0);
        EXPECT_EQ(r.kind, CVNSHR_SHEET_EXCEL5);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.rows, kBiff8Rows);
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(Workbooks, HandWrittenDocumentReadsByteForByteThenAsRecords) {
    const Bytes file = cvn::share::test::sheet_fixture("workbook.hex");
    ASSERT_EQ(file.size(), 2560u);
    // Through the stand-in: one element, "Workbook", whose bytes are those
    // of the mini stream's sector (sector 3, offset 0x800, 201 bytes).
    std::unique_ptr<cvn::stg::Storage> storage;
    ASSERT_EQ(cvn::stg::Storage::open_bytes(file, storage), cvn::stg::StgStatus::Ok);
    std::unique_ptr<cvn::stg::ElementEnum> elements;
    ASSERT_EQ(storage->enum_elements(elements), cvn::stg::StgStatus::Ok);
    cvn::stg::Element e;
    ASSERT_EQ(elements->next(e), cvn::stg::StgStatus::Ok);
    EXPECT_EQ(e.utf8_name, "Workbook");
    EXPECT_EQ(e.size, 201u);
    EXPECT_EQ(elements->next(e), cvn::stg::StgStatus::End);
    std::unique_ptr<cvn::stg::Stream> stream;
    ASSERT_EQ(storage->open_stream("Workbook", stream), cvn::stg::StgStatus::Ok);
    Bytes got(201);
    std::uint32_t n = 0;
    ASSERT_EQ(stream->read(got, n), cvn::stg::StgStatus::Ok);
    EXPECT_EQ(n, 201u);
    EXPECT_EQ(got, Bytes(file.begin() + 0x800, file.begin() + 0x800 + 201));

    // As records: row 0 empty, row 1 from column 1.
    const Read r = read(write(file));
    EXPECT_EQ(r.open_status, 0);
    EXPECT_EQ(r.kind, CVNSHR_SHEET_EXCEL5);
    EXPECT_EQ(r.rows,
              (std::vector<std::string>{
                  "\n", "\t2.500000000000000\t12.340000000000000\t\"\xD0\x96\xE2\x82\xAC\"\t\"abc\"\n"}));
}

TEST_F(Workbooks, Biff5BookWithItsCodePage) {
    Workbook wb;
    wb.biff8 = false;
    wb.globals = rec(0x0042, u16(1250));
    Sheet s{"S"};
    Block b{{0}, {}};
    Bytes label = cell(0, 1);
    b.cells << rec(0x0204, label << u16(2) << Bytes{0x8A, 'k'}) << number(0, 2, 3);
    s.blocks = {b};
    wb.sheets = {s};
    const Read r = read(write_book(wb));
    EXPECT_EQ(r.kind, CVNSHR_SHEET_EXCEL5);
    EXPECT_EQ(r.rows, (std::vector<std::string>{"\t\"\xC5\xA0k\"\t3.000000000000000\n"}));
}

Sheet one_cell_sheet(const std::string& name, std::uint16_t row, double v) {
    Sheet s{name};
    Block b{{row}, number(row, 0, v)};
    s.blocks = {b};
    return s;
}

TEST_F(Workbooks, WorksheetsInTurn) {
    Sheet chart{"Chart", 2};
    Sheet empty{"Empty"};
    struct Case {
        const char* what;
        std::vector<Sheet> sheets;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        // No empty text between the sheets: the read of the last row of
        // one sheet already moves to the next.
        {"a chart between two worksheets",
         {one_cell_sheet("A", 1, 1), chart, one_cell_sheet("B", 0, 2)},
         {"\n", "1.000000000000000\n", "2.000000000000000\n"}},
        {"an empty worksheet between two",
         {one_cell_sheet("A", 0, 1), empty, one_cell_sheet("C", 0, 3)},
         {"1.000000000000000\n", "3.000000000000000\n"}},
        {"an empty first worksheet", {empty, one_cell_sheet("B", 0, 2)}, {}},
        {"only a chart", {chart}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workbook wb;
        wb.sheets = c.sheets;
        messages().clear();
        const Read r = read(write_book(wb));
        if (c.sheets.size() == 1) {
            // No worksheet: the globals end before any index.
            EXPECT_EQ(r.open_status, CVNSHR_SS_UNREADABLE);
            continue;
        }
        EXPECT_EQ(r.open_status, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.rows, c.rows);
    }
}

// Row blocks written without ROW records: the DBCELL's distance leads to the
// block's first cell. Such blocks read whole, beside blocks with ROW
// records, in BIFF5 and BIFF8 streams. A distance that leads to a later
// cell of the block (which would drop the cells before it) is damage.
TEST_F(Workbooks, RowBlocksWithoutRowRecords) {
    // Rows 0 and 1 without ROW records, rows 2 and 3 with, rows 4 and 5
    // without.
    Sheet s{"Data"};
    Block first{{}, {}};
    first.cells << number(0, 0, 1) << number(0, 1, 2) << number(1, 0, 3);
    Block second{{2, 3}, {}};
    second.cells << number(2, 0, 4) << number(3, 1, 5);
    Block third{{}, {}};
    third.cells << number(4, 0, 6) << number(5, 0, 7);
    s.blocks = {first, second, third};
    const std::vector<std::string> rows = {"1.000000000000000\t2.000000000000000\n",
                                           "3.000000000000000\n",
                                           "4.000000000000000\n",
                                           "\t5.000000000000000\n",
                                           "6.000000000000000\n",
                                           "7.000000000000000\n"};
    const std::size_t number_record = number(0, 0, 0).size();
    ASSERT_EQ(nxNetInit(session.get(), CVN_MDB_FILE), 0);
    for (const bool biff8 : {false, true}) {
        SCOPED_TRACE(biff8 ? "BIFF8" : "BIFF5");
        Workbook wb;
        wb.biff8 = biff8;
        wb.sheets = {s};
        const Bytes stream = stream_of(wb);
        const char* element = biff8 ? "Workbook" : "Book";
        messages().clear();
        const Read r = read(write(write_cfb({{element, stream}}).bytes));
        EXPECT_EQ(r.open_status, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.rows, rows);
        EXPECT_TRUE(messages().empty());

        // The first and the third block's distance one cell short: it leads
        // to the block's second cell.
        const std::vector<std::size_t> dbcells = dbcells_of(stream);
        ASSERT_EQ(dbcells.size(), 3u);
        for (const std::size_t block : {0u, 2u}) {
            SCOPED_TRACE("block " + std::to_string(block));
            Bytes damaged = stream;
            const std::size_t at = dbcells[block] + 4;
            const std::uint32_t back = static_cast<std::uint32_t>(damaged[at] | (damaged[at + 1] << 8)) -
                                       static_cast<std::uint32_t>(number_record);
            const Bytes shorter = u32(back);
            std::copy(shorter.begin(), shorter.end(), damaged.begin() + static_cast<std::ptrdiff_t>(at));
            messages().clear();
            const std::string path = write(write_cfb({{element, damaged}}).bytes);
            const Read bad = read(path);
            EXPECT_EQ(bad.open_status != 0 ? bad.open_status : bad.status, CVNSHR_SS_UNREADABLE);
            EXPECT_EQ(messages(), std::vector<std::string>{std::to_string(CVNSHR_SS_UNREADABLE) +
                                                           " Cannot read spreadsheet file [" + path +
                                                           "] as [Excel 5.0]"});
        }
    }
    EXPECT_EQ(nxNetTerm(session.get()), 0);
}

TEST_F(Workbooks, RefusedWorkbooks) {
    Workbook locked = biff8_book();
    locked.sheets[0].extra = rec(0x002F, Bytes{1, 0, 2, 0});
    Workbook no_dbcell = biff8_book();
    no_dbcell.sheets[0].no_dbcell = true;
    Workbook no_index = biff8_book();
    no_index.sheets[0].no_index = true;
    // The globals: BOF (20 bytes), CODEPAGE (6), the shared strings, then
    // the worksheet's directory record, here pointing at itself.
    Bytes loop = stream_of(biff8_book());
    const std::size_t directory = 20 + 6 + shared_strings().size();
    ASSERT_EQ(loop[directory], 0x85);
    const Bytes self = u32(static_cast<std::uint32_t>(directory));
    std::copy(self.begin(), self.end(), loop.begin() + static_cast<std::ptrdiff_t>(directory + 4));
    Bytes not_bof = stream_of(biff8_book());
    not_bof[0] = 0x09;
    not_bof[1] = 0x02;
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t status;
        const char* kind;  // the kind's name in 1090010
    };
    const std::vector<Case> cases = {
        {"a file password", write_cfb({{"Workbook", stream_of(locked)}}).bytes, CVNSHR_SS_PASSWORD, ""},
        {"a row block without its DBCELL", write_cfb({{"Workbook", stream_of(no_dbcell)}}).bytes,
         CVNSHR_SS_UNREADABLE, "Excel 5.0"},
        {"end of the sheet before its index", write_cfb({{"Workbook", stream_of(no_index)}}).bytes,
         CVNSHR_SS_UNREADABLE, "Excel 5.0"},
        {"a directory record pointing at itself", write_cfb({{"Workbook", loop}}).bytes, CVNSHR_SS_UNREADABLE,
         "Excel 5.0"},
        {"a stream without BOF 0x0809", write_cfb({{"Workbook", not_bof}}).bytes, CVNSHR_SS_UNREADABLE,
         "Unable To Determine"},
        {"neither stream", write_cfb({{"Sheet", stream_of(biff8_book())}}).bytes, CVNSHR_SS_UNREADABLE,
         "Unable To Determine"},
        {"a damaged container", Bytes{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 1, 2, 3},
         CVNSHR_SS_UNREADABLE, "Unable To Determine"},
    };
    ASSERT_EQ(nxNetInit(session.get(), CVN_MDB_FILE), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages().clear();
        const std::string path = write(c.file);
        const Read r = read(path);
        EXPECT_EQ(r.open_status, c.status);
        EXPECT_NE(r.end, 0);
        const std::string text = c.status == CVNSHR_SS_PASSWORD
                                     ? "Spreadsheet file [" + path + "] is password protected"
                                     : "Cannot read spreadsheet file [" + path + "] as [" + c.kind + "]";
        EXPECT_EQ(messages(), std::vector<std::string>{std::to_string(c.status) + " " + text});
    }
    EXPECT_EQ(nxNetTerm(session.get()), 0);
}

// The sample workbook with a second worksheet of 320 rows, so that its
// stream (about 13 KB) lies in regular sectors rather than the mini stream.
Workbook big_book() {
    Workbook wb = biff8_book();
    Sheet big{"Big"};
    for (std::uint16_t first = 0; first < 320; first += 32) {
        Block b;
        for (std::uint16_t r = first; r < first + 32; ++r) {
            b.rows.push_back(r);
            b.cells << number(r, 0, r);
        }
        big.blocks.push_back(b);
    }
    wb.sheets.push_back(big);
    return wb;
}

std::vector<std::string> big_book_rows() {
    std::vector<std::string> rows = kBiff8Rows;
    for (int r = 0; r < 320; ++r) rows.push_back(std::to_string(r) + ".000000000000000\n");
    return rows;
}

TEST_F(Workbooks, StreamsInRegularSectorsAndPastTheDifat) {
    const Bytes stream = stream_of(big_book());
    ASSERT_GT(stream.size(), 4096u);
    struct Layout {
        const char* what;
        cvn::stg::testing::CfbOptions options;
    };
    const Layout kLayouts[] = {
        {"512-byte sectors", {3, 0}},
        {"4096-byte sectors", {4, 0}},
        {"a DIFAT past the header's 109 FAT sectors", {3, 240}},
    };
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.what);
        const auto file = write_cfb({{"Workbook", stream}}, l.options);
        if (l.options.min_fat_sectors > 109) {
            ASSERT_NE(file.difat_first, 0xFFFFFFFEu);
        }
        const Read r = read(write(file.bytes));
        EXPECT_EQ(r.open_status, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.rows, big_book_rows());
    }
}

// Damage in the container itself: the reader answers 1090010 at the open,
// does not hang, leaks nothing and gives the initialise count back (the
// read helper checks the last two).
TEST_F(Workbooks, DamagedContainersAreRefusedWithoutAHang) {
    using cvn::stg::testing::CfbFile;
    struct Case {
        const char* what;
        void (*damage)(CfbFile&);
    };
    const Case kCases[] = {
        {"header cut short", [](CfbFile& f) { f.bytes.resize(300); }},
        {"FAT sector out of range", [](CfbFile& f) { f.put32(76, 4000); }},
        {"directory chain loops", [](CfbFile& f) { f.put32(f.fat_entry_offset(f.dir_first), f.dir_first); }},
        {"sibling tree loops", [](CfbFile& f) { f.put32(f.entry_offset(1) + 68, 1); }},
        {"stream chain loops", [](CfbFile& f) { f.put32(f.fat_entry_offset(f.starts[0] + 5), f.starts[0]); }},
        {"stream start out of range", [](CfbFile& f) { f.put32(f.entry_offset(1) + 116, 0x00FFFFFF); }},
        {"stream chain ends early",
         [](CfbFile& f) { f.put32(f.fat_entry_offset(f.starts[0] + 2), 0xFFFFFFFE); }},
        {"stream length beyond the file", [](CfbFile& f) { f.put32(f.entry_offset(1) + 120, 900000); }},
    };
    const Bytes stream = stream_of(big_book());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CfbFile f = write_cfb({{"Workbook", stream}});
        ASSERT_FALSE(f.in_mini[0]);
        c.damage(f);
        const Read r = read(write(f.bytes));
        EXPECT_EQ(r.open_status, CVNSHR_SS_UNREADABLE);
        EXPECT_NE(r.end, 0);
    }
}

// The stream positions of the DBCELL records of a workbook stream, found by
// walking its records from the start.
std::vector<std::size_t> dbcells_of(const Bytes& stream) {
    std::vector<std::size_t> out;
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const std::size_t type = stream[at] | (stream[at + 1] << 8);
        const std::size_t length = stream[at + 2] | (stream[at + 3] << 8);
        if (type == 0x00D7) out.push_back(at);
        at += 4 + length;
    }
    return out;
}

// A stream cut inside a DBCELL (its head or its body, at any byte) is a
// damaged workbook: 1090010 with "Excel 5.0" at the open or at a read,
// never a sheet that ends early without a word. The stream either ends at
// the cut, or keeps its length with zeros from the cut on, as the storage
// gives a file cut inside the stream's last sector (it pads that sector).
TEST_F(Workbooks, AStreamCutInsideADbcellIsReportedDamaged) {
    Workbook biff5;
    biff5.biff8 = false;
    Sheet eight{"Eight"};
    for (std::uint16_t first : {0, 4}) {
        Block b;
        for (std::uint16_t r = first; r < first + 4; ++r) {
            b.rows.push_back(r);
            b.cells << number(r, 0, r);
        }
        eight.blocks.push_back(b);
    }
    biff5.sheets = {eight};
    Workbook middle_empty;
    middle_empty.sheets = {one_cell_sheet("A", 0, 1), Sheet{"Empty"}, one_cell_sheet("C", 0, 3)};
    struct Case {
        const char* what;
        Workbook book;
    };
    const Case cases[] = {
        {"BIFF5, eight rows in two blocks", biff5},
        {"BIFF8 with shared strings", biff8_book()},
        {"BIFF8, an empty worksheet between two", middle_empty},
    };
    ASSERT_EQ(nxNetInit(session.get(), CVN_MDB_FILE), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes stream = stream_of(c.book);
        const std::vector<std::size_t> dbcells = dbcells_of(stream);
        ASSERT_FALSE(dbcells.empty());
        const Read whole = read(write(write_cfb({{c.book.biff8 ? "Workbook" : "Book", stream}}).bytes));
        ASSERT_EQ(whole.status, 0);
        ASSERT_FALSE(whole.rows.empty());
        for (std::size_t at : dbcells) {
            // From none of the DBCELL's bytes to all but its last.
            const std::size_t length = stream[at + 2] | (stream[at + 3] << 8);
            for (std::size_t n = at; n < at + 4 + length; ++n) {
                Bytes zeroed = stream;
                std::fill(zeroed.begin() + static_cast<long>(n), zeroed.end(), 0);
                for (const Bytes& cut :
                     {Bytes(stream.begin(), stream.begin() + static_cast<long>(n)), zeroed}) {
                    SCOPED_TRACE(std::to_string(n - at) + " bytes of the DBCELL, then " +
                                 (cut.size() == n ? "the end" : "zeros"));
                    messages().clear();
                    const std::string path =
                        write(write_cfb({{c.book.biff8 ? "Workbook" : "Book", cut}}).bytes);
                    const Read r = read(path);
                    const std::int32_t status = r.open_status != 0 ? r.open_status : r.status;
                    if (status == 0) {
                        // The bytes the reader uses all came (the distance's
                        // low bytes are the whole distance): every row.
                        EXPECT_EQ(r.rows, whole.rows);
                        EXPECT_TRUE(messages().empty());
                        continue;
                    }
                    EXPECT_EQ(status, CVNSHR_SS_UNREADABLE);
                    EXPECT_EQ(messages(), std::vector<std::string>{std::to_string(CVNSHR_SS_UNREADABLE) +
                                                                   " Cannot read spreadsheet file [" + path +
                                                                   "] as [Excel 5.0]"});
                }
            }
        }
    }
    EXPECT_EQ(nxNetTerm(session.get()), 0);
}

TEST_F(Workbooks, EveryCutOfTheStreamAndEveryAllocationFailing) {
    // Every cut before the last sheet's end record (the data ends with
    // its last DBCELL, so the end record itself is not read).
    const Bytes stream = stream_of(biff8_book());
    for (std::size_t n = 0; n + 4 < stream.size(); n += 3) {
        SCOPED_TRACE(n);
        const Read r = read(write(
            write_cfb({{"Workbook", Bytes(stream.begin(), stream.begin() + static_cast<long>(n))}}).bytes));
        EXPECT_TRUE(r.open_status != 0 || r.status != 0);
        EXPECT_NE(r.end, 0);
    }
    const std::string path = write_book(biff8_book());
    heap.fail_at(0);
    (void)read(path);
    const std::size_t calls = heap.calls();
    for (std::size_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        heap.fail_at(n);
        const Read r = read(path);
        EXPECT_TRUE(r.open_status != 0 || r.status != 0);
    }
    heap.fail_at(0);
}

}  // namespace
