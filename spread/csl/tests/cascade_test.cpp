// The cascade from the test adapter's sheet through the layer to the test
// server's grid engine and back: the request the server read, the
// workbooks, sheets and printouts the adapter was asked for, the list file,
// the questions asked, and the context usable again after every ending.
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "clock_fixture.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/winui/driver.hpp"
#include "local_clock.hpp"
#include "cvn/sheet/retrieve_fixture.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::testserver::grid::TableRequest;

// Page Actual, columns Qtr1 Qtr2, the row member Market; the cascade names
// Market (its next level: North, South, East, West).
const CslRange kGrid{0, 0, 3, 3};
const CslRange kMarket[2] = {{2, 0, 1, 1}, {}};
const char* const kRegions[] = {"North", "South", "East", "West"};

void lay_out_market(Sheet& s) {
    s.set(0, 1, SheetCell::of_text("Actual"));
    s.set(1, 1, SheetCell::of_text("Qtr1"));
    s.set(1, 2, SheetCell::of_text("Qtr2"));
    s.set(2, 0, SheetCell::of_text("Market"));
}

// The cascade dialog of cvnsheetui, faked: it sees the record and the
// member chain and answers what the test says.
struct FakeDialog {
    static inline std::function<std::int32_t(CslCascadeRecord&, CslCascadeMember*)> act;
    static inline int calls = 0;
    static std::int32_t call(CslCascadeRecord* rec, CslCascadeMember* first, void*) {
        ++calls;
        return act ? act(*rec, first) : 0;
    }
    static void install(std::function<std::int32_t(CslCascadeRecord&, CslCascadeMember*)> f) {
        act = std::move(f);
        calls = 0;
        neighbours().suiCascadeDialog = &call;
    }
};

void set_text(char* field, std::size_t size, const std::string& text) {
    std::snprintf(field, size, "%s", text.c_str());
}

class Cascade : public OperationTest {
protected:
    void TearDown() override {
        testing::pin_local_time(std::nullopt);
        FakeDialog::act = nullptr;
        OperationTest::TearDown();
    }
    void start_sheet(TestAdapter& a) {
        connect(a);
        lay_out_market(a.sheets[kOpSheet]);
        a.calls.clear();
        server_->clear_request_log();
    }
    void sheet_item(const int32_t* CslSheetOptionsChange::*item, int32_t value) {
        CslSheetOptionsChange change{};
        change.*item = &value;
        ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    }
    TableRequest only_request() {
        const auto reqs = table_requests();
        EXPECT_EQ(reqs.size(), 1u);
        return reqs.empty() ? TableRequest{} : reqs.front();
    }
    // The context is idle again: a retrieval of the sheet goes through.
    void expect_usable() {
        server_->clear_request_log();
        EXPECT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), 0);
        EXPECT_EQ(table_requests().size(), 1u);
    }
    // The file argument of each newSheet call.
    static std::vector<std::string> new_files(const TestAdapter& a) {
        std::vector<std::string> out;
        for (const Call& c : a.calls_of("newSheet")) out.push_back(c.args.substr(0, c.args.find(' ')));
        return out;
    }
    static std::int32_t new_flags(const Call& c) { return std::stoi(c.args.substr(c.args.rfind(' ') + 1)); }
    // The members written into the sheets the cascade made, one per sheet.
    static std::set<std::string> written_members(const TestAdapter& a) {
        std::set<std::string> out;
        for (const auto& [name, sheet] : a.sheets) {
            if (name == kOpSheet || name == "Sheet1") continue;
            for (const auto& [at, cell] : sheet.cells)
                for (const char* region : kRegions)
                    if (cell.text == region) out.insert(region);
        }
        return out;
    }
    static bool shown(const TestAdapter& a, const std::string& text, std::int32_t level) {
        for (const auto& m : a.messages)
            if (m.text == text && m.level == level) return true;
        return false;
    }
};

TEST_F(Cascade, SeparateFilesFromAMacroNameEveryResult) {
    TestAdapter a;
    start_sheet(a);
    sheet_item(&CslSheetOptionsChange::preserve_retrieve, 0);
    EXPECT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "Q", "x", CSL_OP_MACRO, 1, 1), 0);

    const TableRequest req = only_request();
    EXPECT_EQ(req.command, CSL_CMD_CASCADE);
    EXPECT_EQ(req.command_options, 0);
    ASSERT_EQ(req.ranges.size(), 1u);
    EXPECT_EQ(req.ranges[0].first_row, 2);
    EXPECT_EQ(req.ranges[0].first_column, 0);
    ASSERT_EQ(req.cascade.size(), 1u);
    EXPECT_EQ(req.cascade[0].first, 2);
    EXPECT_EQ(req.cascade[0].second, 0);
    EXPECT_EQ(req.cascade[0].kind, 0);

    // One workbook per result: C:\out\Q1x.xls to Q4x.xls, each a new
    // workbook (0x4000) copied from the sheet, alerts on (overwrite off).
    const auto files = new_files(a);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[2], "C:\\out\\Q3x.xls");
    for (const Call& c : a.calls_of("newSheet")) {
        EXPECT_NE(c.args.find(std::string(" ") + kOpSheet + " "), std::string::npos) << c.args;
        EXPECT_EQ(new_flags(c), 0x4000);
    }
    EXPECT_EQ(written_members(a), (std::set<std::string>{"North", "South", "East", "West"}));
    // Each saved (not closed: no 0x800) with the sheet's options stored in it.
    const auto saves = a.calls_of("saveOrCloseWorkbook");
    ASSERT_EQ(saves.size(), 4u);
    EXPECT_EQ(saves[0].args.substr(saves[0].args.rfind(' ')), " 0");
    int stored = 0;
    for (const Call& c : a.calls_of("writeNamedValue"))
        if (c.args.find(" 0 CvnOptions A") != std::string::npos && c.args.find(kOpSheet) != 0) ++stored;
    EXPECT_EQ(stored, 4);
    // The folder does not exist: the list file cannot be made, and the
    // cascade goes on without it.
    EXPECT_TRUE(shown(a, "Nelze vytvořit soubor seznamu: C:\\out\\Q0x.lst", 4));
    // The grid read for the request is the sheet's undo copy (RedizAroz on).
    ASSERT_NE(val(record()->undo), nullptr);
    EXPECT_EQ(val(record()->undo_range.rows), 3);
    EXPECT_EQ(val(record()->undo_range.columns), 3);
    expect_usable();
}

TEST_F(Cascade, AUserBreakBeforeTheSendSendsNothing) {
    TestAdapter a;
    start_sheet(a);
    FakeDialog::install({});
    // Check 1 opens the cascade, 2 follows the grid's reading, 3 comes
    // just before the request would be sent.
    for (int check = 1; check <= 3; ++check) {
        SCOPED_TRACE(check);
        TestAdapter b;
        b.sheets = a.sheets;
        b.break_at_check = check;
        server_->clear_request_log();
        EXPECT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "Q", "x", 0, 0, 0), CSL_USER_BREAK);
        EXPECT_EQ(b.calls_of("checkUserBreak").size(), static_cast<std::size_t>(check));
        EXPECT_TRUE(table_requests().empty());
        EXPECT_EQ(FakeDialog::calls, check == 1 ? 0 : 1);
        ASSERT_FALSE(b.status_texts.empty());
        EXPECT_EQ(b.status_texts.back(), " Operace Kaskáda byla zrušena");
        FakeDialog::calls = 0;
        expect_usable();
    }
}

TEST_F(Cascade, TheListFileNamesEveryResultLastMemberFirst) {
    TestAdapter a;
    start_sheet(a);
    cvn::test::TempDir out;
    testing::pin_local_time(pinned_time());
    // Two members: Qtr1 (Jan, Feb, Mar) outermost, then Market.
    const CslRange both[3] = {{1, 1, 1, 1}, {2, 0, 1, 1}, {}};
    ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, both, out.path().c_str(), "Q", "x", CSL_OP_MACRO, 1, 1), 0);
    EXPECT_EQ(a.calls_of("newSheet").size(), 12u);
    EXPECT_TRUE(a.messages.empty()) << a.messages.front().text;

    std::ifstream golden(std::string(CVNSHEET_EXPORTS) + "/../tests/data/cascade_list.txt", std::ios::binary);
    ASSERT_TRUE(golden);
    std::stringstream want;
    want << golden.rdbuf();
    std::string expected = want.str();
    const std::string dir = out.path() + "\\";
    for (std::size_t at = expected.find("@DIR@"); at != std::string::npos; at = expected.find("@DIR@", at))
        expected.replace(at, 5, dir);
    EXPECT_EQ(out.read("Q0x.lst"), expected);
}

// The list file is written under the rule every save keeps: in a folder
// others can write, another user's link at its name (to a private file of
// the user's) is not followed; the cascade goes on without the list and
// says what stops it. A list file of the user's own there is written anew.
TEST_F(Cascade, TheListFileIsNeverWrittenThroughAnotherUsersLink) {
    TestAdapter a;
    start_sheet(a);
    cvn::test::TempDir out;
    ASSERT_EQ(::chmod(out.path().c_str(), 0777), 0);
    out.write("private.txt", "the user's own");
    const std::string list = out.file("Q0x.lst");
    ASSERT_EQ(::symlink(out.file("private.txt").c_str(), list.c_str()), 0);
    ASSERT_EQ(::lchown(list.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, out.path().c_str(), "Q", "x", CSL_OP_MACRO, 1, 1),
              0);
    EXPECT_EQ(out.read("private.txt"), "the user's own");
    const std::string said = "Nelze vytvořit soubor seznamu: ";
    bool told = false;
    for (const auto& m : a.messages)
        told = told || (m.level == 4 && m.text.rfind(said, 0) == 0 &&
                        cvn::test::says_why(std::string_view(m.text).substr(said.size()), list));
    EXPECT_TRUE(told) << (a.messages.empty() ? std::string() : a.messages.front().text);
    EXPECT_EQ(a.calls_of("newSheet").size(), 4u) << "the cascade goes on without the list";

    ASSERT_EQ(::unlink(list.c_str()), 0);
    out.write("Q0x.lst", "an earlier list");
    a.messages.clear();
    ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, out.path().c_str(), "Q", "x", CSL_OP_MACRO, 1, 1),
              0);
    EXPECT_TRUE(a.messages.empty()) << a.messages.front().text;
    EXPECT_EQ(out.read("Q0x.lst").rfind("/****", 0), 0u) << out.read("Q0x.lst");
}

TEST_F(Cascade, LongPrefixesAreCutToTheirFieldAndNeverCostTheNumber) {
    TestAdapter a;
    start_sheet(a);
    // The prefix fills its field; the generated names cut the prefix, not
    // the result number, so each result has a file of its own.
    ASSERT_EQ(
        cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "Reports1", "x", CSL_OP_MACRO | 0x200, 1, 0),
        0);
    EXPECT_EQ(new_files(a), (std::vector<std::string>{"C:\\out\\Report1x.xls", "C:\\out\\Report2x.xls",
                                                      "C:\\out\\Report3x.xls", "C:\\out\\Report4x.xls"}));
    // A macro's 20-character prefix keeps its first 8 characters (the list
    // file's name shows the whole field).
    a.calls.clear();
    a.messages.clear();
    ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "ABCDEFGHIJKLMNOPQRST", "x",
                           CSL_OP_MACRO | 0x200, 1, 1),
              0);
    EXPECT_TRUE(shown(a, "Nelze vytvořit soubor seznamu: C:\\out\\ABCDEFGH0x.lst", 4));
    EXPECT_EQ(new_files(a).front(), "C:\\out\\ABCDEF1x.xls");
}

TEST_F(Cascade, OneWorkbookWithASheetPerResult) {
    TestAdapter a;
    start_sheet(a);
    sheet_item(&CslSheetOptionsChange::preserve_retrieve, 0);
    cvn::test::TempDir out;
    struct Case {
        const char* workbook;
        const char* file;
    };
    const Case cases[] = {{"Book", "Book.xls"}, {"", "P0q.xls"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        a.calls.clear();
        FakeDialog::install([&](CslCascadeRecord& rec, CslCascadeMember*) {
            rec.destination = 2;
            set_text(rec.folder, sizeof rec.folder, out.path());
            set_text(rec.workbook, sizeof rec.workbook, c.workbook);
            set_text(rec.prefix, sizeof rec.prefix, "P");
            set_text(rec.suffix, sizeof rec.suffix, "q");
            rec.contents_file = 1;
            return 0;
        });
        ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, nullptr, nullptr, nullptr, 0, 0, 0), 0);
        // The list names each result by its sheet.
        EXPECT_NE(out.read("P0q.lst").find("\nP1q\t\t/*  North  */\nP2q\t\t/*  South  */\n"),
                  std::string::npos)
            << out.read("P0q.lst");
        const std::string book = out.path() + "\\" + c.file;
        const auto sheets = a.calls_of("newSheet");
        ASSERT_EQ(sheets.size(), 4u);
        // The workbook (0x4000, alerts off: overwrite is the dialog's
        // default), then three inserted sheets (0x1200) moved last.
        EXPECT_EQ(sheets[0].args, book + " " + kOpSheet + " " + std::to_string(0x4000 | 0x200));
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_EQ(sheets[i].args, book + " " + kOpSheet + " " + std::to_string(0x1200 | 0x200));
        const auto moves = a.calls_of("moveSheet");
        ASSERT_EQ(moves.size(), 3u);
        EXPECT_NE(moves[0].args.find(" (null) 1 0"), std::string::npos) << moves[0].args;
        std::vector<std::string> renamed;
        for (const Call& r : a.calls_of("renameSheet"))
            renamed.push_back(r.args.substr(r.args.find(' ') + 1));
        EXPECT_EQ(renamed, (std::vector<std::string>{"P1q", "P2q", "P3q", "P4q"}));
        for (int i = 1; i <= 4; ++i) EXPECT_EQ(a.sheets.count("P" + std::to_string(i) + "q"), 1u);
        // Saved once at the end and closed (the dialog's default).
        const auto saves = a.calls_of("saveOrCloseWorkbook");
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0].args, "P4q 1");
        EXPECT_TRUE(a.calls_of("printSheet").empty());
        for (int i = 1; i <= 4; ++i) a.sheets.erase("P" + std::to_string(i) + "q");
    }
}

TEST_F(Cascade, PrintedResultsLeaveNoWorkbookFile) {
    TestAdapter a;
    start_sheet(a);
    cvn::test::TempDir out;
    struct Case {
        std::int16_t host;
        std::vector<std::string> printed;
    };
    const std::string book = out.path() + "\\Book.xls";
    const Case cases[] = {
        {8, {"R1s", "R2s", "R3s", "R4s"}},  // each sheet as it is written
        {11, {book}},                       // the whole workbook once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        a.calls.clear();
        testing::instance(n_)->hostVersion = c.host;
        out.write("Book.xls", "an old printout");
        FakeDialog::install([&](CslCascadeRecord& rec, CslCascadeMember*) {
            rec.destination = 3;
            set_text(rec.folder, sizeof rec.folder, out.path());
            set_text(rec.workbook, sizeof rec.workbook, "Book");
            set_text(rec.prefix, sizeof rec.prefix, "R");
            set_text(rec.suffix, sizeof rec.suffix, "s");
            return 0;
        });
        ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, nullptr, nullptr, nullptr, 0, 0, 0), 0);
        std::vector<std::string> printed;
        for (const Call& p : a.calls_of("printSheet")) printed.push_back(p.args);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(a.calls_of("saveOrCloseWorkbook").size(), 1u);
        EXPECT_FALSE(std::ifstream(out.file("Book.xls")).good()) << "the workbook file is deleted";
        for (const std::string& sheet : c.printed) a.sheets.erase(sheet);
    }
}

TEST_F(Cascade, AnExistingFileIsOnlyReplacedWhenTheUserSaysSo) {
    TestAdapter a;
    start_sheet(a);
    sheet_item(&CslSheetOptionsChange::preserve_retrieve, 0);
    cvn::test::TempDir out;
    out.write("Q1x.xls", "kept");
    const std::string first = out.path() + "\\Q1x.xls";
    const std::string mine = out.path() + "\\Mine.xls";
    struct Case {
        const char* name;
        bool overwrite;
        int button;          // 0: no question expected
        const char* chosen;  // save dialog ("" cancels; null: none)
        std::int32_t want;
        std::string file;  // the first workbook made ("" none)
        std::int32_t flags;
    };
    const Case cases[] = {
        {"overwrite on: no question", true, 0, nullptr, 0, first, 0x4000 | 0x200},
        {"yes: written under its name", false, winui::IDYES, nullptr, 0, first, 0x4000},
        {"no: written to the file chosen", false, winui::IDNO, mine.c_str(), 0, mine, 0x4000},
        {"no, then cancel: stopped, the file kept", false, winui::IDNO, "", CSL_USER_BREAK, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.calls.clear();
        winui::Driver d;
        if (c.button != 0) d.answer_message_box(c.button, "již existuje");
        if (c.chosen != nullptr) d.choose_file(c.chosen);
        FakeDialog::install([&](CslCascadeRecord& rec, CslCascadeMember*) {
            rec.overwrite = c.overwrite ? 1 : 0;
            set_text(rec.folder, sizeof rec.folder, out.path());
            set_text(rec.prefix, sizeof rec.prefix, "Q");
            set_text(rec.suffix, sizeof rec.suffix, "x");
            return 0;
        });
        EXPECT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, nullptr, nullptr, nullptr, 0, 0, 0), c.want);
        EXPECT_TRUE(d.unused().empty());
        const auto sheets = a.calls_of("newSheet");
        if (c.file.empty()) {
            EXPECT_TRUE(sheets.empty());
        } else {
            ASSERT_EQ(sheets.size(), 4u);
            EXPECT_EQ(sheets[0].args, c.file + " " + kOpSheet + " " + std::to_string(c.flags));
        }
        int boxes = 0;
        for (const std::string& line : d.log()) boxes += line.find("message box") != std::string::npos;
        EXPECT_EQ(boxes, c.button != 0 ? 1 : 0);
        EXPECT_EQ(out.read("Q1x.xls"), "kept");
        expect_usable();
    }
}

TEST_F(Cascade, EscapeDuringTheResultsDrainsThemAndFreesTheContext) {
    TestAdapter a;
    start_sheet(a);
    FakeDialog::install({});
    // A whole run first, to find the check that follows the first result.
    ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", nullptr, nullptr, 0, 0, 0), 0);
    int check = 0, break_at = 0;
    bool written = false;
    for (const Call& c : a.calls) {
        if (c.name == "writeRange" && c.args.find(kOpSheet) != 0) written = true;
        if (c.name == "checkUserBreak") {
            ++check;
            if (written) {
                break_at = check;
                break;
            }
        }
    }
    ASSERT_GT(break_at, 0);

    TestAdapter b;
    b.sheets = a.sheets;
    b.break_at_check = break_at;
    server_->clear_request_log();
    EXPECT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", nullptr, nullptr, 0, 0, 0),
              CSL_USER_BREAK);
    EXPECT_EQ(b.calls_of("newSheet").size(), 1u);
    EXPECT_EQ(b.calls_of("saveOrCloseWorkbook").size(), 1u);
    ASSERT_FALSE(b.status_texts.empty());
    EXPECT_EQ(b.status_texts.back(), " Operace Kaskáda byla zrušena");
    expect_usable();
}

TEST_F(Cascade, NoStringCellsSendNoMembersAndWriteNothing) {
    TestAdapter a;
    start_sheet(a);
    a.sheets[kOpSheet].set(0, 0, SheetCell::of_number(5));
    const CslRange corner[2] = {{0, 0, 1, 1}, {}};
    // The server sends no result: the cascade ends with the client API's
    // end code.
    EXPECT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, corner, "C:\\out", "Q", "x", CSL_OP_MACRO, 1, 0), 1);
    const TableRequest req = only_request();
    EXPECT_EQ(req.command, CSL_CMD_CASCADE);
    EXPECT_TRUE(req.cascade.empty());
    EXPECT_TRUE(a.calls_of("newSheet").empty());
    EXPECT_TRUE(a.calls_of("saveOrCloseWorkbook").empty());
    expect_usable();
}

TEST_F(Cascade, EveryAllocationCanFail) {
    TestAdapter a;
    start_sheet(a);
    // No undo copy, so that a run leaves no block behind; one run first
    // makes what an instance keeps from its first request on.
    testing::global_options()->redizaroz = 0;
    ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "Q", "x", CSL_OP_MACRO | 0x200, 1, 0),
              0);
    long refused = 0;
    for (long fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        const long before = testing::live_blocks();
        testing::fail_allocation_after(fail_at);
        const std::int32_t rc =
            cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "Q", "x", CSL_OP_MACRO | 0x200, 1, 0);
        testing::fail_allocation_after(0);
        EXPECT_EQ(testing::live_blocks(), before);
        if (rc == 0) break;
        ++refused;
        // The layer's -13, or the client API's message for its own block.
        EXPECT_TRUE(rc == CSL_NO_MEMORY || rc > 1) << rc;
        expect_usable();
    }
    EXPECT_GT(refused, 0) << "the failing allocator reached the cascade";
}

TEST_F(Cascade, HeaderAndFooterFailures) {
    TestAdapter a;
    start_sheet(a);
    struct Case {
        const char* name;
        std::int16_t destination;
        bool from_second_call;  // the workbook's own call succeeds
        int button;             // answer to message 111 (0: not asked)
        std::int32_t want;
        std::size_t sheets;   // newSheet calls
        std::size_t headers;  // setPageHeaderFooter calls
    };
    const Case cases[] = {
        {"new workbook, no: ended", 1, false, winui::IDNO, 5, 1, 1},
        {"new workbook, yes: on without headers", 1, false, winui::IDYES, 0, 4, 1},
        {"single workbook, yes", 2, false, winui::IDYES, 0, 4, 1},
        {"inserted sheet: ended unasked", 2, true, 0, 5, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.calls.clear();
        a.answers.clear();
        a.answers_from.clear();
        if (c.from_second_call)
            a.answers_from["setPageHeaderFooter"] = {2, 5};
        else
            a.answers["setPageHeaderFooter"] = 5;
        winui::Driver d;
        if (c.button != 0) d.answer_message_box(c.button, "záhlaví/zápatí");
        FakeDialog::install([&](CslCascadeRecord& rec, CslCascadeMember*) {
            rec.destination = c.destination;
            set_text(rec.folder, sizeof rec.folder, "C:\\out");
            set_text(rec.header, sizeof rec.header, "Kopf");
            set_text(rec.prefix, sizeof rec.prefix, "H");
            return 0;
        });
        EXPECT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, nullptr, nullptr, nullptr, 0, 0, 0), c.want);
        EXPECT_EQ(a.calls_of("newSheet").size(), c.sheets);
        EXPECT_EQ(a.calls_of("setPageHeaderFooter").size(), c.headers);
        EXPECT_TRUE(d.unused().empty());
        int boxes = 0;
        for (const std::string& line : d.log()) {
            if (line.find("message box") == std::string::npos) continue;
            ++boxes;
            EXPECT_NE(line.find("Kaskáda Corvane"), std::string::npos) << line;
        }
        EXPECT_EQ(boxes, c.button != 0 ? 1 : 0);
        for (const char* sheet : {"H1", "H2", "H3", "H4"}) a.sheets.erase(sheet);
        expect_usable();
    }
}

TEST_F(Cascade, RefusedBeforeAnythingIsSent) {
    TestAdapter a;
    start_sheet(a);
    struct Case {
        const char* name;
        const char* sheet;
        std::int32_t dialog_answer;
        std::int32_t want;
    };
    const char* other = "[List ve formátu 123]A";
    const Case cases[] = {
        {"sheet of another application", other, 0, CSL_OTHER_APPLICATION},
        {"dialog cancelled", kOpSheet, 1, CSL_USER_BREAK},
        {"dialog failed", kOpSheet, -14, CSL_DIALOG_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.messages.clear();
        FakeDialog::install([&](CslCascadeRecord&, CslCascadeMember*) { return c.dialog_answer; });
        a.sheets[c.sheet].names["CvnOptions"] = std::string(kDefaultSheetOptions);
        lay_out_market(a.sheets[c.sheet]);
        server_->clear_request_log();
        EXPECT_EQ(cslCascadeEx(n_, c.sheet, &kGrid, kMarket, nullptr, nullptr, nullptr, 0, 0, 0), c.want);
        EXPECT_TRUE(table_requests().empty());
        EXPECT_EQ(shown(a, "Kaskáda není během aktivace v jiné aplikaci podporována.", 4),
                  c.want == CSL_OTHER_APPLICATION);
        if (c.want == CSL_OTHER_APPLICATION) {
            EXPECT_EQ(FakeDialog::calls, 0);
        }
    }
}

TEST_F(Cascade, TheDialogSeesItsDefaultsAndSetsTheLevels) {
    TestAdapter a;
    start_sheet(a);
    std::vector<std::string> names;
    std::vector<CslRange> cells;
    FakeDialog::install([&](CslCascadeRecord& rec, CslCascadeMember* first) {
        EXPECT_EQ(val(rec.level), 1);
        EXPECT_EQ(val(rec.overwrite), 1);
        EXPECT_EQ(val(rec.copy_formatting), 0);
        EXPECT_EQ(val(rec.close), 1);
        EXPECT_EQ(val(rec.contents_file), 0);
        EXPECT_EQ(val(rec.suppress_missing), 0);
        EXPECT_EQ(val(rec.destination), 1);
        EXPECT_EQ(val(rec.instance), testing::instance(n_));
        for (CslCascadeMember* m = first; m != nullptr; m = m->next) {
            names.push_back(m->name);
            cells.push_back(*m->cell);
        }
        return 1;
    });
    // String cells (plain and with a formula) become members, their leading
    // blanks dropped; numbers and blank texts do not.
    Sheet& s = a.sheets[kOpSheet];
    s.set(3, 0, SheetCell::of_text("  Market"));
    s.set(3, 1, SheetCell::of_text("   "));
    s.set(3, 2, SheetCell::of_number(4));
    SheetCell with_formula = SheetCell::of_text("Qtr2");
    with_formula.formula = "=C2";
    s.set(4, 1, with_formula);
    const CslRange block[3] = {{3, 0, 2, 3}, {2, 0, 1, 1}, {}};
    EXPECT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, block, nullptr, nullptr, nullptr, 0, 0, 0), CSL_USER_BREAK);
    EXPECT_EQ(names, (std::vector<std::string>{"Market", "Qtr2", "Market"}));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(val(cells[0].first_row), 3);
    EXPECT_EQ(val(cells[1].first_row), 4);
    EXPECT_EQ(val(cells[1].first_column), 1);
    EXPECT_EQ(val(cells[2].first_row), 2);
    EXPECT_EQ(val(cells[2].rows), 1);
    EXPECT_TRUE(table_requests().empty());

    // The levels the dialog sets travel as wire codes, and its suppress
    // choice replaces the sheet's for this request only.
    FakeDialog::install([&](CslCascadeRecord& rec, CslCascadeMember* first) {
        for (CslCascadeMember* m = first; m != nullptr; m = m->next) m->level_code = 4;  // same level: wire 5
        rec.suppress_missing = 1;
        set_text(rec.folder, sizeof rec.folder, "C:\\out");
        return 0;
    });
    sheet_item(&CslSheetOptionsChange::suppress_missing, 0);
    ASSERT_EQ(cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, nullptr, nullptr, nullptr, 0, 0, 0), 0);
    TableRequest req = only_request();
    ASSERT_EQ(req.cascade.size(), 1u);
    EXPECT_EQ(req.cascade[0].kind, 5);
    EXPECT_NE(req.retrieval_options & CSL_RET_SUPPRESS_MISSING, 0) << "the cascade's choice wins";
    EXPECT_EQ(val(record()->options.suppress_missing), 0) << "for this request only";

    // The older form keeps the sheet's own setting.
    server_->clear_request_log();
    ASSERT_EQ(cslCascade(n_, kOpSheet, &kGrid, kMarket, nullptr, nullptr, nullptr, 0, 0, 0), 0);
    req = only_request();
    EXPECT_EQ(req.retrieval_options & CSL_RET_SUPPRESS_MISSING, 0);
    EXPECT_EQ(req.cascade.size(), 1u);
}

TEST_F(Cascade, MacroFlagsAndLevelsLandInTheRequestAndTheCalls) {
    TestAdapter a;
    start_sheet(a);
    // Levels 1 to 7 travel as the zoom levels' wire codes.
    const std::uint16_t wire[] = {0, 1, 2, 4, 5, 6, 3};
    for (std::uint16_t level = 1; level <= 7; ++level) {
        SCOPED_TRACE(level);
        server_->clear_request_log();
        ASSERT_EQ(
            cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "L", "", CSL_OP_MACRO | 0x200, level, 0),
            0);
        const TableRequest req = only_request();
        ASSERT_EQ(req.cascade.size(), 1u);
        EXPECT_EQ(req.cascade[0].kind, wire[level - 1]);
    }

    // 0x200, 0x400 and 0x800 with the paired option on: newSheet copies the
    // whole sheet, writeRange keeps formulas (mode 1), each workbook closed;
    // 0x100 drops the column adjustment.
    sheet_item(&CslSheetOptionsChange::preserve_retrieve, 1);
    sheet_item(&CslSheetOptionsChange::adjust_columns, 1);
    struct Case {
        std::uint32_t flags;
        std::int32_t sheet_flags;
        const char* mode;
        const char* adjust;
        const char* close;
    };
    const Case cases[] = {
        {0x200 | 0x400 | 0x800 | 0x100, 0x4000 | 0x2000 | 0x400 | 0x200, "mode=1", "adjust=0", " 1"},
        {0x200, 0x4000 | 0x2000 | 0x200, "mode=0", "adjust=1", " 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        a.calls.clear();
        ASSERT_EQ(
            cslCascadeEx(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "F", "", CSL_OP_MACRO | c.flags, 1, 0), 0);
        for (const Call& s : a.calls_of("newSheet")) EXPECT_EQ(new_flags(s), c.sheet_flags);
        const auto writes = a.calls_of("writeRange");
        ASSERT_EQ(writes.size(), 4u);
        for (const Call& w : writes) {
            EXPECT_NE(w.args.find(c.mode), std::string::npos) << w.args;
            EXPECT_NE(w.args.find(c.adjust), std::string::npos) << w.args;
            EXPECT_NE(w.args.find("count=0"), std::string::npos) << w.args;
        }
        for (const Call& s : a.calls_of("saveOrCloseWorkbook"))
            EXPECT_EQ(s.args.substr(s.args.rfind(' ')), c.close);
    }

    // The older form sends no member list from a macro: nothing comes back.
    server_->clear_request_log();
    a.calls.clear();
    EXPECT_EQ(cslCascade(n_, kOpSheet, &kGrid, kMarket, "C:\\out", "F", "", CSL_OP_MACRO, 1, 0), 1);
    EXPECT_TRUE(only_request().cascade.empty());
    EXPECT_TRUE(a.calls_of("newSheet").empty());
    expect_usable();
}

}  // namespace
}  // namespace cvn::sheet::test
