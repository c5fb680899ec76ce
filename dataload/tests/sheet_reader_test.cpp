// The spreadsheet file reader: the hand-built worksheets of each kind read
// row by row, password records, files of no spreadsheet kind, the file
// descriptors it closes, message texts, and damaged files of every sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "file_ops.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnnet_transport.h"
#include "cvnshare_sheet.h"
#include "cvnutil_wrap.h"
#include "sheet_test_util.hpp"

namespace {

using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;
using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) {
    return cvn::share::test::sheet_fixture(name);
}

// Messages reported through the session block: number and text.
struct Reported {
    std::uint32_t number;
    std::string text;
};
std::vector<Reported>& reported() {
    static std::vector<Reported> list;
    return list;
}
std::int32_t record_message(std::uint32_t, std::uint32_t number, std::uint16_t, const char*,
                            const char* text) {
    reported().push_back({number, text != nullptr ? text : ""});
    return 0;
}

// What a whole read of a file gave.
struct Read {
    std::int32_t open_status = -1;
    std::uint16_t kind = 0;
    std::vector<std::string> rows;  // each read's text, up to the end flag
    std::int32_t status = 0;        // the failing read's status, else 0
    std::string after_end = "?";    // the text of a read after the end
    std::int32_t after_end_status = -1;
    std::uint16_t end = 0;
    std::int32_t close_status = -1;
};

constexpr std::size_t kGuard = 70000;

Read read_file(CvnSessionBlock* session, const std::string& path) {
    Read r;
    CvnShrSheetState st{};
    st.file = -1;
    r.open_status = nxShrOpenSS(session, path.c_str(), &st);
    r.kind = st.kind;
    if (r.open_status == 0 && st.kind != CVNSHR_SHEET_NONE) {
        std::vector<char> buffer(CVNSHR_SHEET_RECORD_MAX, 'x');
        for (std::size_t i = 0; i < kGuard && st.end == 0; ++i) {
            const std::int32_t rc = nxShrReadSSRecord(session, buffer.data(), &st);
            if (rc != 0) {
                r.status = rc;
                EXPECT_EQ(buffer[0], '\0');
                break;
            }
            r.rows.emplace_back(buffer.data());
        }
        EXPECT_NE(+st.end, 0) << "no end after " << kGuard << " reads";
        std::fill(buffer.begin(), buffer.end(), 'x');
        r.after_end_status = nxShrReadSSRecord(session, buffer.data(), &st);
        r.after_end = buffer.data();
    }
    r.end = st.end;
    r.close_status = nxShrCloseSS(session, &st);
    EXPECT_EQ(+st.file, -1);
    EXPECT_EQ(+st.work, nullptr);
    EXPECT_EQ(+st.blocks, nullptr);
    return r;
}

class SheetReader : public ::testing::Test {
protected:
    SheetReader() {
        reported().clear();
        session->message_fn = &record_message;
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        dir.write(name, bytes);
        return dir.file(name);
    }
    TestHeap heap;
    TestSession session;
    TempDir dir;
};

const std::string kRow3 = "\t\t2.500000000000000\t\"abc\"\t#Missing\n";

struct Expected {
    const char* file;
    std::uint16_t kind;
    std::vector<std::string> rows;
};

const std::vector<Expected>& fixtures() {
    static const std::vector<Expected> all = {
        {"biff3.hex",
         CVNSHR_SHEET_EXCEL3,
         {"\n", "\n", "\n", kRow3,
          // three spaces; RK integer, integer / 100, double, double / 100
          "\t\t\t7.000000000000000\t1.230000000000000\t2.500000000000000\t3.140000000000000\n",
          // MULRK, MULBLANK, NUMBER
          "1.000000000000000\t-2.000000000000000\t0.500000000000000\t\t\t9.000000000000000\n",
          // cached formula, text formula and STRING, BOOLERR between numbers
          "42.000000000000000\t\"xyz\"\t1.000000000000000\t\t2.000000000000000\n",
          // code page 1250, "#mi" in lower case
          "\"\xC5\xA0k\"\t#mi x\n"}},
        {"biff4.hex",
         CVNSHR_SHEET_EXCEL4,
         {"\n", "\n", "\n", kRow3,
          "\t\t\t7.000000000000000\t1.230000000000000\t2.500000000000000\t3.140000000000000\n",
          "1.000000000000000\t-2.000000000000000\t0.500000000000000\t\t\t9.000000000000000\n",
          "42.000000000000000\t\"xyz\"\t1.000000000000000\t\t2.000000000000000\n", "\"\xC5\xA0k\"\t#mi x\n"}},
        {"wk1.hex",
         CVNSHR_SHEET_WK1,
         {"\n", "\n", "\n", kRow3, "\t\t\t7\t-5\n", "42.000000000000000\t\"xyz\"\t1.000000000000000\n",
          "\"\xC3\xA9\"\t#MI\n"}},
        {"wk3.hex",
         CVNSHR_SHEET_WK3,
         {"\n", "\n", "\n", kRow3,
          // SMALLNUMBER: 15-bit integer, then factors 0.05, 0.0625, 5000
          "\t\t\t7.000000000000000\t0.150000000000000\t-0.500000000000000\t10000.000000000000000\n",
          // 10-byte reals: a formula's cached value, a text formula, out of
          // range, negative
          "42.000000000000000\t\"xyz\"\t0.000000000000000\t-0.750000000000000\n", "\"\xC3\xA9\"\t#Mi\n"}},
        {"wk4.hex",
         CVNSHR_SHEET_WK4,
         {"\n", "\n", "\n", kRow3,
          "\t\t\t7.000000000000000\t0.150000000000000\t-0.500000000000000\t10000.000000000000000\n",
          "42.000000000000000\t\"xyz\"\t0.000000000000000\t-0.750000000000000\n", "\"\xC3\xA9\"\t#Mi\n"}},
    };
    return all;
}

TEST_F(SheetReader, FixturesReadRowByRow) {
    for (const Expected& e : fixtures()) {
        SCOPED_TRACE(e.file);
        const Read r = read_file(session.get(), write("sheet.xls", fixture(e.file)));
        EXPECT_EQ(r.open_status, 0);
        EXPECT_EQ(r.kind, e.kind);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.rows, e.rows);
        // After the last row: an empty string and 0.
        EXPECT_EQ(r.after_end_status, 0);
        EXPECT_EQ(r.after_end, "");
        EXPECT_EQ(r.close_status, 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
        EXPECT_TRUE(reported().empty());
    }
}

TEST_F(SheetReader, EveryAllocationFailingInTurn) {
    for (const Expected& e : fixtures()) {
        SCOPED_TRACE(e.file);
        const std::string path = write("sheet.xls", fixture(e.file));
        heap.fail_at(0);
        (void)read_file(session.get(), path);
        const std::size_t calls = heap.calls();
        ASSERT_GT(calls, 0u);
        for (std::size_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE(n);
            heap.fail_at(n);
            const Read r = read_file(session.get(), path);
            EXPECT_TRUE(r.open_status != 0 || r.status != 0);
            EXPECT_NE(r.end, 0);
            EXPECT_EQ(heap.live_blocks(), 0u);
        }
        heap.fail_at(0);
    }
}

TEST_F(SheetReader, PasswordRecordsAnswer1090009) {
    struct Case {
        const char* file;
        bool at_open;  // BIFF: at the open; Lotus: at the first read
    };
    for (const Case& c :
         {Case{"biff3_password.hex", true}, Case{"biff4_password.hex", true}, Case{"wk1_password.hex", false},
          Case{"wk3_password.hex", false}, Case{"wk4_password.hex", false}}) {
        SCOPED_TRACE(c.file);
        reported().clear();
        const Read r = read_file(session.get(), write("secret.wk", fixture(c.file)));
        if (c.at_open) {
            EXPECT_EQ(r.open_status, CVNSHR_SS_PASSWORD);
        } else {
            EXPECT_EQ(r.open_status, 0);
            EXPECT_TRUE(r.rows.empty());
            EXPECT_EQ(r.status, CVNSHR_SS_PASSWORD);
        }
        // Nothing more is read from a protected file.
        EXPECT_NE(r.end, 0);
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, static_cast<std::uint32_t>(CVNSHR_SS_PASSWORD));
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

// A spy on the file layer: the descriptors opened and closed.
struct FileSpy {
    static std::vector<std::int32_t>& opened() {
        static std::vector<std::int32_t> v;
        return v;
    }
    static std::vector<std::int32_t>& closed() {
        static std::vector<std::int32_t> v;
        return v;
    }
    static std::int32_t open(const char* path, std::int32_t flags, std::int32_t mode) {
        const std::int32_t fd = nxFileOpen(path, flags, mode);
        opened().push_back(fd);
        return fd;
    }
    static std::int32_t close(std::int32_t fd) {
        closed().push_back(fd);
        return nxFileClose(fd);
    }
};

class SpyOps {
public:
    SpyOps() {
        FileSpy::opened().clear();
        FileSpy::closed().clear();
        ops_ = cvn::share::file_ops();
        ops_.open = &FileSpy::open;
        ops_.close = &FileSpy::close;
        cvn::share::set_file_ops(&ops_);
    }
    ~SpyOps() { cvn::share::set_file_ops(nullptr); }

private:
    cvn::share::FileOps ops_{};
};

TEST_F(SheetReader, TextFileOpensAsKindZeroAndClosesOnlyItsOwnDescriptor) {
    SpyOps spy;
    const std::string path =
        write("prices.xls", Bytes{'P', 'r', 'o', 'd', 'u', 'c', 't', '\t', '1', '0', '\n'});
    CvnShrSheetState st{};
    st.file = -1;
    ASSERT_EQ(nxShrOpenSS(session.get(), path.c_str(), &st), 0);
    EXPECT_EQ(+st.kind, CVNSHR_SHEET_NONE);
    EXPECT_STREQ(st.file_name, path.c_str());
    ASSERT_EQ(FileSpy::opened().size(), 1u);
    const std::int32_t fd = FileSpy::opened()[0];
    ASSERT_GE(fd, 0);
    // The open closed the file it does not read; the caller's close and a
    // second close close nothing more.
    EXPECT_EQ(FileSpy::closed(), std::vector<std::int32_t>{fd});
    EXPECT_EQ(+st.file, -1);
    EXPECT_EQ(nxShrCloseSS(session.get(), &st), 0);
    EXPECT_EQ(nxShrCloseSS(session.get(), &st), 0);
    EXPECT_EQ(FileSpy::closed(), std::vector<std::int32_t>{fd});

    // A spreadsheet's descriptor is closed once, by the first close.
    FileSpy::closed().clear();
    CvnShrSheetState sheet{};
    sheet.file = -1;
    ASSERT_EQ(nxShrOpenSS(session.get(), write("s.wk1", fixture("wk1.hex")).c_str(), &sheet), 0);
    const std::int32_t sheet_fd = sheet.file;
    EXPECT_TRUE(FileSpy::closed().empty());
    EXPECT_EQ(nxShrCloseSS(session.get(), &sheet), 0);
    EXPECT_EQ(nxShrCloseSS(session.get(), &sheet), 0);
    EXPECT_EQ(FileSpy::closed(), std::vector<std::int32_t>{sheet_fd});
    EXPECT_EQ(+sheet.file, -1);

    // A zero-filled state holds descriptor 0, which is not the reader's.
    FileSpy::closed().clear();
    CvnShrSheetState zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(nxShrCloseSS(session.get(), &zero), 0);
    EXPECT_TRUE(FileSpy::closed().empty());
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// The kind tests read a record head and, for a Lotus head (type 0), the
// version after it: six bytes at most. A file that ends inside what they
// read is refused with 1090010 and "Unable To Determine", never taken as
// text; one that holds them all is a spreadsheet or text by its bytes.
TEST_F(SheetReader, FilesTooShortForTheKindTestsAreRefused) {
    ASSERT_EQ(nxNetInit(session.get(), CVN_MDB_FILE), 0);
    struct Case {
        Bytes bytes;
        std::int32_t status;
        std::uint16_t kind;
    };
    const Case cases[] = {
        {{}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},
        {{'7'}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},
        {{0xD0}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},
        {{'a', '\n'}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},
        {{0x00, 0x00}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},
        {{'1', '\r', '\n'}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},
        {{0x09, 0x02, 0x06}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},        // a BIFF3 BOF's first bytes
        {{0x00, 0x00, 0x02, 0x00}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},  // Lotus head, no version
        {{0x00, 0x00, 0x02, 0x00, 0x06}, CVNSHR_SS_UNREADABLE, CVNSHR_SHEET_NONE},
        {{'a', 'b', '\r', '\n'}, 0, CVNSHR_SHEET_NONE},  // a whole head that is no record: text
        {{'a', 'b', 'c', 'd', '\n'}, 0, CVNSHR_SHEET_NONE},
        {{0x00, 0x00, 0x02, 0x00, 0x06, 0x04}, 0, CVNSHR_SHEET_WK1},  // the longest test, whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        reported().clear();
        const std::string path = write("short.xls", c.bytes);
        CvnShrSheetState st{};
        st.file = -1;
        EXPECT_EQ(nxShrOpenSS(session.get(), path.c_str(), &st), c.status);
        EXPECT_EQ(+st.kind, c.kind);
        if (c.status != 0) {
            EXPECT_NE(+st.end, 0);
            ASSERT_EQ(reported().size(), 1u);
            EXPECT_EQ(reported()[0].text,
                      "Cannot read spreadsheet file [" + path + "] as [Unable To Determine]");
        } else {
            EXPECT_TRUE(reported().empty());
        }
        if (c.status == 0 && c.kind == CVNSHR_SHEET_NONE)
            EXPECT_EQ(+st.file, -1) << "closed for text reading";
        EXPECT_EQ(nxShrCloseSS(session.get(), &st), 0);
        EXPECT_EQ(+st.file, -1);
    }
    EXPECT_EQ(nxNetTerm(session.get()), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(SheetReader, OpenFailuresAndTheirMessages) {
    ASSERT_EQ(nxNetInit(session.get(), CVN_MDB_FILE), 0);
    struct Case {
        const char* what;
        Bytes bytes;
        std::int32_t status;
        const char* text;  // with the file name for %s... as reported
    };
    const Bytes compound = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0};
    Bytes biff3_no_index = {0x09, 0x02, 0x06, 0x00, 0, 0, 0x10, 0, 0, 0, 0x0A, 0x00, 0x00, 0x00};
    const std::vector<Case> cases = {
        {"an empty file", {}, CVNSHR_SS_UNREADABLE, "as [Unable To Determine]"},
        {"a compound document", compound, CVNSHR_SS_UNREADABLE, "as [Unable To Determine]"},
        {"a Lotus head cut before its version",
         {0, 0, 2, 0},
         CVNSHR_SS_UNREADABLE,
         "as [Unable To Determine]"},
        {"end of file before the index", biff3_no_index, CVNSHR_SS_UNREADABLE, "as [Excel 3.0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported().clear();
        const std::string path = write("book.xls", c.bytes);
        const Read r = read_file(session.get(), path);
        EXPECT_EQ(r.open_status, c.status);
        EXPECT_NE(r.end, 0);
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, static_cast<std::uint32_t>(c.status));
        EXPECT_EQ(reported()[0].text, "Cannot read spreadsheet file [" + path + "] " + c.text);
    }

    // A missing file, and a name longer than the state holds: 1090004.
    reported().clear();
    const std::string missing = dir.file("missing.wk1");
    EXPECT_EQ(read_file(session.get(), missing).open_status, CVNSHR_CANNOT_OPEN_FILE);
    const std::string long_name = dir.path() + "/" + std::string(CVNSHR_SHEET_NAME_MAX, 'n') + ".xls";
    EXPECT_EQ(read_file(session.get(), long_name).open_status, CVNSHR_CANNOT_OPEN_FILE);
    ASSERT_EQ(reported().size(), 2u);
    EXPECT_EQ(reported()[0].text, "Cannot open file [" + missing + "]");
    EXPECT_EQ(reported()[1].number, static_cast<std::uint32_t>(CVNSHR_CANNOT_OPEN_FILE));

    // A name of exactly the longest length opens.
    const std::string just = std::string(CVNSHR_SHEET_NAME_MAX - dir.path().size() - 1, 'j');
    const std::string just_path = write(just, fixture("wk1.hex"));
    ASSERT_EQ(just_path.size(), std::size_t{CVNSHR_SHEET_NAME_MAX});
    EXPECT_EQ(read_file(session.get(), just_path).open_status, 0);
    EXPECT_EQ(nxNetTerm(session.get()), 0);
}

// Little-endian edits of a fixture.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A Lotus record.
Bytes rec(std::uint16_t type, const Bytes& body) {
    Bytes b(4);
    put16(b, 0, type);
    put16(b, 2, static_cast<std::uint16_t>(body.size()));
    return b + body;
}

TEST_F(SheetReader, EveryCutOfEveryFixtureIsRefused) {
    for (const Expected& e : fixtures()) {
        SCOPED_TRACE(e.file);
        const Bytes whole = fixture(e.file);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(n);
            const Read r =
                read_file(session.get(), write("cut.xls", Bytes(whole.begin(), whole.begin() + n)));
            // Either the open or a read fails: the file ends inside its
            // structure, or before its end record.
            EXPECT_EQ(r.open_status != 0 ? r.open_status : r.status, CVNSHR_SS_UNREADABLE);
            EXPECT_NE(r.end, 0);
            EXPECT_EQ(r.close_status, 0);
            EXPECT_EQ(heap.live_blocks(), 0u);
        }
    }
}

TEST_F(SheetReader, DamagedFilesGiveAStatus) {
    const Bytes biff3 = fixture("biff3.hex");
    const Bytes wk1 = fixture("wk1.hex");
    const Bytes wk4 = fixture("wk4.hex");
    // Offsets in biff3.hex: the index's row blocks at 0x1a and 0x1e, the
    // first ROW record at 0x28, the LABEL "abc" at 0x76; in wk1.hex the
    // NUMBER of row 3 at 0x12.
    struct Case {
        const char* what;
        Bytes bytes;
        bool at_open;
        const char* kind_name;
    };
    std::vector<Case> cases;
    {
        Bytes b = biff3;
        put32(b, 0x1e, 0x00FFFFFF);
        cases.push_back({"an index entry beyond the file", b, true, "Excel 3.0"});
    }
    {
        Bytes b = biff3;
        put32(b, 0x1a, 0x0A);
        cases.push_back({"a row block pointing at the index record itself", b, true, "Excel 3.0"});
    }
    {
        Bytes b = biff3;
        put16(b, 0x28 + 4 + 10, 0xFFFF);
        cases.push_back({"a ROW distance past the file", b, true, "Excel 3.0"});
    }
    {
        Bytes b = biff3;
        put16(b, 0x76 + 2, 0xFFFF);
        cases.push_back({"a record length past the end", b, false, "Excel 3.0"});
    }
    {
        Bytes b = biff3;
        put16(b, 0x76 + 4 + 6, 0x00FF);
        cases.push_back({"a LABEL longer than its record", b, false, "Excel 3.0"});
    }
    {
        // The blocks in the wrong order: the second block's rows come first.
        Bytes b = biff3;
        put32(b, 0x1a, 0x11c);
        put32(b, 0x1e, 0x28);
        cases.push_back({"row blocks going backwards", b, false, "Excel 3.0"});
    }
    {
        Bytes b = wk1;
        put16(b, 0x12 + 2, 0x7FFF);
        cases.push_back({"a Lotus record length past the end", b, false, "Lotus WK1"});
    }
    {
        // A second sheet: its rows start again at 0.
        Bytes b(wk4.begin(), wk4.end() - 4);
        b = b + rec(0x0017, Bytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}) + rec(0x0001, {});
        cases.push_back({"a later sheet's rows going backwards", b, false, "Lotus WK4"});
    }
    {
        // A cell whose column lies beyond the longest row text.
        Bytes head(wk1.begin(), wk1.begin() + 0x12);
        Bytes cell = {0xFF, 0x40, 0x9C, 0, 0, 5, 0};  // column 40000, row 0, integer 5
        cases.push_back({"a row longer than the record buffer", head + rec(0x000D, cell) + rec(0x0001, {}),
                         false, "Lotus WK1"});
    }
    {
        // Two texts of 20,000 bytes in one row.
        Bytes head(wk1.begin(), wk1.begin() + 0x12);
        Bytes label = {0xFF, 0, 0, 0, 0, '\''};
        label.insert(label.end(), 20000, 'a');
        label.push_back(0);
        Bytes second = label;
        second[1] = 1;
        cases.push_back({"two long texts in a row",
                         head + rec(0x000F, label) + rec(0x000F, second) + rec(0x0001, {}), false,
                         "Lotus WK1"});
    }
    {
        // A text longer than the work buffer may grow.
        Bytes head(wk1.begin(), wk1.begin() + 0x12);
        Bytes label = {0xFF, 0, 0, 0, 0, '\''};
        label.insert(label.end(), 33000, 'a');
        label.push_back(0);
        cases.push_back(
            {"a text beyond the row limit", head + rec(0x000F, label) + rec(0x0001, {}), false, "Lotus WK1"});
    }
    {
        // 0x81 has no character in Windows-1252.
        Bytes head(wk1.begin(), wk1.begin() + 0x12);
        cases.push_back({"a text that cannot be converted",
                         head + rec(0x000F, Bytes{0xFF, 0, 0, 0, 0, '\'', 0x81, 0}) + rec(0x0001, {}), false,
                         "Lotus WK1"});
    }
    {
        Bytes head(wk1.begin(), wk1.begin() + 0x12);
        cases.push_back({"a Lotus file without its end record",
                         head + rec(0x000D, Bytes{0xFF, 0, 0, 0, 0, 5, 0}), false, "Lotus WK1"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported().clear();
        const Read r = read_file(session.get(), write("damaged.xls", c.bytes));
        if (c.at_open) {
            EXPECT_EQ(r.open_status, CVNSHR_SS_UNREADABLE);
        } else {
            EXPECT_EQ(r.open_status, 0);
            EXPECT_EQ(r.status, CVNSHR_SS_UNREADABLE);
        }
        EXPECT_NE(r.end, 0);
        EXPECT_EQ(r.after_end, c.at_open ? "?" : "");
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, static_cast<std::uint32_t>(CVNSHR_SS_UNREADABLE));
        EXPECT_EQ(r.close_status, 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

TEST_F(SheetReader, SheetsWithoutCells) {
    // BIFF: an index without row blocks gives no rows; Lotus: a sheet
    // whose data ends at once gives its one empty row.
    const Bytes biff = {0x09, 0x04, 0x06, 0x00, 0, 0, 0x10, 0, 0, 0,                    // BOF BIFF4
                        0x0B, 0x02, 0x0C, 0x00, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0,  // INDEX, no blocks
                        0x0A, 0x00, 0x00, 0x00};                                        // EOF
    Read r = read_file(session.get(), write("empty.xls", biff));
    EXPECT_EQ(r.open_status, 0);
    EXPECT_EQ(r.kind, CVNSHR_SHEET_EXCEL4);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.after_end, "");

    const Bytes wk1 = rec(0x0000, Bytes{0x04, 0x04}) + rec(0x0001, {});
    r = read_file(session.get(), write("empty.wk1", wk1));
    EXPECT_EQ(r.kind, CVNSHR_SHEET_WK1);
    EXPECT_EQ(r.rows, std::vector<std::string>{"\n"});
    EXPECT_EQ(r.after_end, "");
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
