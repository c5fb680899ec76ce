// The sheet callbacks beside readRange and writeRange over fixture
// documents of the stand-in 1-2-3, on the spy layer: new sheets and
// workbooks with their generated names, the active sheet's name at its
// size boundary, clearing, the selection, inserting, renaming, saving,
// printing through the automation macro runner, and no 1-2-3 call at all
// while the application reference is invalid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addin.hpp"
#include "addin_object.hpp"
#include "cvn/ole/ole.hpp"
#include "cvnlotusole.h"
#include "documents.hpp"
#include "lotus_fixture.hpp"
#include "seams.hpp"
#include "sheet_commands.hpp"

namespace cvn::lotus32 {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr const char* kSheet = "<<SALES.123>>A";
// A saved workbook whose one cell holds "stored". Finding or missing that word later tells whether
// a file on disk was kept or saved over.
constexpr const char* kStoredFile = "CVN123 1\nsheet A\ncell A1 'stored\n";

// Runs the callbacks against SALES.123 and a temporary folder. Besides the fixture's own state,
// the tests share the global seams::new_sheet_last_counter, which limits the generated names.
class LotusSheetCommandsTest : public LotusFixture {
protected:
    void SetUp() override {
        LotusFixture::SetUp();
        o->recalc_probe_pending = 0;
        ASSERT_EQ(run_dispatch(*o, 100, kSheet), 0);
    }
    void TearDown() override {
        // The counter is a global that outlives the test, so a lowered limit would carry over into
        // whichever test runs next.
        seams::new_sheet_last_counter = 9998;
        LotusFixture::TearDown();
    }
    // Back to SALES.123 alone, with no file in the folder.
    void only_sales() {
        for (const std::string& d : app.documents()) {
            if (d != "SALES.123") app.close_document(d);
        }
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        // Activated last, because the cases expect SALES.123 to be the active document whatever
        // was open before.
        app.activate("SALES.123");
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir.path())) out.push_back(entry.path().filename());
        return out;
    }
    // A file name as the layer passes it: a leading byte, then the name.
    static std::string led(char lead, const std::string& name) { return std::string(1, lead) + name; }
};

TEST_F(LotusSheetCommandsTest, NewSheetAndNewWorkbooks) {
    const std::string folder = dir.path() + "/";
    struct Case {
        const char* name;
        std::vector<std::string> open_before;  // documents opened first
        std::vector<std::string> on_disk;      // files written first
        std::string file_name;
        // 0x4000 asks for a new workbook, and 0 adds a sheet to the named document. 0x200 added to
        // it turns the alerts off, which lets a given name replace a file on disk but does not let
        // a generated name do so.
        std::int32_t flags;
        // The highest number tried for a generated name. With 1, only File0000 and File0001 are
        // candidates, so two files are enough to use them all up and get the answer 1.
        std::int32_t last_counter;
        std::int32_t result;
        std::vector<std::string> documents;  // open after the call
        std::vector<std::string> files;      // in the folder after the call
    };
    const Case cases[] = {
        {"no flags: one more sheet in the named document", {}, {}, kSheet, 0, 9998, 0, {"SALES.123"}, {}},
        {"a name after a leading byte below \"!\"",
         {},
         {},
         led('\x0b', folder + "REPORT.123"),
         0x4000,
         9998,
         0,
         {"SALES.123", "REPORT.123"},
         {"REPORT.123"}},
        {"a name already open: File0000 in its folder",
         {"REPORT.123"},
         {},
         led('\x0b', folder + "REPORT.123"),
         0x4000,
         9998,
         0,
         {"SALES.123", "REPORT.123", "File0000.123"},
         {"File0000.123"}},
        {"a zero leading byte: a generated name",
         {},
         {},
         led('\0', "IGNORED"),
         0x4200,
         9998,
         0,
         {"SALES.123", "File0000.123"},
         {"File0000.123"}},
        {"File0000 open",
         {"File0000.123"},
         {},
         "",
         0x4000,
         9998,
         0,
         {"SALES.123", "File0000.123", "File0001.123"},
         {"File0001.123"}},
        {"File0000 on disk, alerts off: still checked",
         {},
         {"File0000.123"},
         "",
         0x4200,
         9998,
         0,
         {"SALES.123", "File0001.123"},
         {"File0000.123", "File0001.123"}},
        {"a given name on disk with alerts off: saved over",
         {},
         {"OLD.123"},
         led('\x07', "OLD.123"),
         0x4200,
         9998,
         0,
         {"SALES.123", "OLD.123"},
         {"OLD.123"}},
        {"a given name on disk: a generated one instead",
         {},
         {"OLD.123"},
         led('\x07', "OLD.123"),
         0x4000,
         9998,
         0,
         {"SALES.123", "File0000.123"},
         {"OLD.123", "File0000.123"}},
        {"the last counter's name free: used",
         {},
         {"File0000.123"},
         "",
         0x4000,
         1,
         0,
         {"SALES.123", "File0001.123"},
         {"File0000.123", "File0001.123"}},
        {"the last counter's name taken: 1",
         {},
         {"File0000.123", "File0001.123"},
         "",
         0x4000,
         1,
         1,
         {"SALES.123"},
         {"File0000.123", "File0001.123"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        only_sales();
        for (const std::string& d : c.open_before) app.new_document(d);
        for (const std::string& f : c.on_disk) dir.write(f, kStoredFile);
        // Opening documents may change which one is active, so SALES.123 is brought back before
        // the call.
        app.activate("SALES.123");
        seams::new_sheet_last_counter = c.last_counter;
        EXPECT_EQ(new_sheet(c.file_name.c_str(), kSheet, c.flags), c.result);
        std::vector<std::string> expected_documents = c.documents;
        for (const std::string& d : c.open_before) {
            // Added only if absent, because the unordered matcher counts duplicates and a name
            // listed twice would fail.
            if (std::find(expected_documents.begin(), expected_documents.end(), d) ==
                expected_documents.end())
                expected_documents.push_back(d);
        }
        EXPECT_THAT(app.documents(), ::testing::UnorderedElementsAreArray(expected_documents));
        EXPECT_THAT(files(), ::testing::UnorderedElementsAreArray(c.files));
        // The folder lists OLD.123 whether it was replaced or left alone, so only its contents
        // tell the two cases apart.
        if (std::string(c.name) == "a given name on disk with alerts off: saved over")
            EXPECT_THAT(dir.read("OLD.123"), Not(HasSubstr("stored")));
        if (std::string(c.name) == "a given name on disk: a generated one instead")
            EXPECT_THAT(dir.read("OLD.123"), HasSubstr("stored"));
    }
    // Without flags the sheet went into SALES.123 and became active.
    app.activate("SALES.123");
    seams::new_sheet_last_counter = 9998;
    only_sales();
    ASSERT_EQ(new_sheet(kSheet, kSheet, 0), 0);
    // C and not B: the first case above already added a sheet, and only_sales keeps SALES.123 open
    // with it.
    EXPECT_EQ(app.active_sheet_text(), "<<SALES.123>>C");
}

TEST_F(LotusSheetCommandsTest, NewWorkbookWithACopyOfTheSourcesUsedRange) {
    // The used range is A1..C5, although no cell is filled in its far corner.
    for (const char* cell : {"A1", "C2", "B5"}) app.type(cell, "7");
    // A selection smaller than the used range, so a copy limited to the selection would lose the
    // three cells. Afterwards the source's selection is expected at A1, not back at B2..B3.
    app.select("B2..B3");
    // 0x400 on top of 0x4000 asks for the copy, and the zero lead makes the name a generated one.
    ASSERT_EQ(new_sheet(led('\0', "").c_str(), kSheet, 0x4400), 0);
    EXPECT_EQ(app.active_document(), "File0000.123");
    EXPECT_EQ(app.dump_sheet(), "A:A1 7\nA:C2 7\nA:B5 7\n");
    app.activate("SALES.123");
    EXPECT_EQ(app.selection(), "A:A1..A:A1");
}

TEST_F(LotusSheetCommandsTest, ActiveSheetNameAtItsSizeBoundary) {
    char buffer[32];
    // "<<SALES.123>>A": 9 + 1 + 4 characters need 15 bytes.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(active_sheet_name(buffer, 15), 0);
    EXPECT_STREQ(buffer, "<<SALES.123>>A");
    // Filled again so that the empty string must have been written by the call. A buffer one byte
    // short is no error: the answer is still 0, but the name is left out whole and not cut, so a
    // caller has to look for an empty text.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(active_sheet_name(buffer, 14), 0);
    EXPECT_STREQ(buffer, "");
    // One trailing "." of a name is dropped.
    app.new_document("DRAFT.");
    EXPECT_EQ(active_sheet_name(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "<<DRAFT>>A");
    EXPECT_EQ(active_sheet_name(nullptr, 32), 1);
}

TEST_F(LotusSheetCommandsTest, ClearSelectionInsertRenameMoveAndSave) {
    // clearSheet clears A1..IV8192 whatever the used range.
    app.type("A1", "1");
    // IV8192 is the last cell, column 256 of row 8192.
    app.type("A:IV8192", "2");
    app.type("B2", "3");
    EXPECT_EQ(clear_sheet(kSheet), 0);
    EXPECT_EQ(app.dump_sheet(), "");
    EXPECT_THAT(app.calls(), ::testing::Contains(HasSubstr("A:A1..A:IV8192")));
    // getSelection: the current one, or the range chosen from it (a single
    // cell gives the used range).
    app.type("A1", "1");
    app.type("D6", "1");
    app.select("B2..B2");
    CslRange r{};
    // With 1 the single selected cell is returned as it is. With 0x10000 the same selection widens
    // to the used range, A1..D6. A selection of several cells is returned unchanged with 0.
    EXPECT_EQ(get_selection(kSheet, &r, 1), 0);
    EXPECT_EQ(range_address("", r), "B2..B2");
    EXPECT_EQ(get_selection(kSheet, &r, 0x10000), 0);
    EXPECT_EQ(range_address("", r), "A1..D6");
    app.select("B2..C4");
    EXPECT_EQ(get_selection(kSheet, &r, 0), 0);
    EXPECT_EQ(range_address("", r), "B2..C4");
    // insertCells: a column (direction 1) or a row at the range's start.
    CslRange at{0, 0, 1, 1};
    EXPECT_EQ(insert_cells(1, &at), 0);
    EXPECT_EQ(app.dump_sheet(), "A:B1 1\nA:E6 1\n");
    EXPECT_EQ(insert_cells(0, &at), 0);
    EXPECT_EQ(app.dump_sheet(), "A:B2 1\nA:E7 1\n");
    // selectRange: the range's first cell.
    CslRange block{2, 1, 3, 3};
    EXPECT_EQ(select_range(&block), 0);
    EXPECT_EQ(app.selection(), "A:B3..A:B3");
    // renameSheet: an empty text keeps the name.
    EXPECT_EQ(rename_sheet_callback(kSheet, ""), 0);
    EXPECT_EQ(app.active_sheet_text(), kSheet);
    EXPECT_EQ(rename_sheet_callback(kSheet, "Data"), 0);
    EXPECT_EQ(app.active_sheet_text(), "<<SALES.123>>Data");
    // moveSheet selects the sheet named (the new sheet takes the free name A).
    ASSERT_TRUE(app.new_sheet());
    EXPECT_EQ(app.active_sheet_text(), "<<SALES.123>>A");
    EXPECT_EQ(move_sheet("<<SALES.123>>Data", nullptr, 0, 0), 0);
    EXPECT_EQ(app.active_sheet_text(), "<<SALES.123>>Data");
    EXPECT_EQ(move_sheet("<<SALES.123>>Nothing", nullptr, 0, 0), 1);
    // saveOrCloseWorkbook: saved under its workbook part, then closed.
    EXPECT_EQ(save_or_close("<<SALES.123>>Data", 0), 0);
    EXPECT_TRUE(fs::exists(dir.file("SALES.123")));
    EXPECT_THAT(app.documents(), ElementsAre("SALES.123"));
    EXPECT_EQ(save_or_close("<<SALES.123>>Data", 1), 0);
    EXPECT_THAT(app.documents(), IsEmpty());
    EXPECT_EQ(save_or_close("<<SALES.123>>Data", 1), 1);
}

TEST_F(LotusSheetCommandsTest, PrintSheetRunsThePrintMacroOfTheActiveDocument) {
    OleInitialize(nullptr);
    app.new_document("OTHER.123");
    // The document that is active differs from the one named in the call. The log below shows that
    // the active one is printed and the name does not choose it.
    app.activate("SALES.123");
    EXPECT_EQ(print_sheet("<<OTHER.123>>A"), 0);
    // The calls and the script log are read only after the pending messages have been handled.
    app.pump();
    EXPECT_THAT(app.calls(), ElementsAre("print SALES.123"));
    EXPECT_THAT(app.script_log(), ::testing::Contains(HasSubstr("SubCvnPrintActiveDoc")));
    // The runner forgets the frame it bound.
    EXPECT_EQ(OleRunCvn123Macro(
                  static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(app.frame("SALES.123")))),
              0);
    // Balances the OleInitialize at the start of the test, as OLE requires on each thread.
    OleUninitialize();
}

TEST_F(LotusSheetCommandsTest, AnInvalidApplicationAnswers1WithNoCall) {
    o->application = {};
    CslRange r{0, 0, 1, 1};
    // A known text, so the check at the end can show that the failed call left the caller's buffer
    // alone.
    char buffer[32] = "x";
    struct Case {
        const char* name;
        std::int32_t result;
    };
    // Counted before the array below, because its initialisers are the calls themselves. They run
    // in order while the array is built, and the loop afterwards only compares the stored answers.
    const int calls = app.member_calls();
    const Case cases[] = {
        {"insertCells", insert_cells(1, &r)},
        {"selectRange", select_range(&r)},
        {"newSheet", new_sheet("", kSheet, 0x4000)},
        {"saveOrCloseWorkbook", save_or_close(kSheet, 1)},
        {"getActiveSheetName", active_sheet_name(buffer, sizeof buffer)},
        {"clearSheet", clear_sheet(kSheet)},
        {"getSelection", get_selection(kSheet, &r, 1)},
        {"moveSheet", move_sheet(kSheet, nullptr, 0, 0)},
        {"renameSheet", rename_sheet_callback(kSheet, "B")},
        {"printSheet", print_sheet(kSheet)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, 1);
    }
    EXPECT_EQ(app.member_calls(), calls);
    EXPECT_STREQ(buffer, "x");
    EXPECT_THAT(app.calls(), IsEmpty());
    EXPECT_THAT(app.script_log(), IsEmpty());
}

}  // namespace
}  // namespace cvn::lotus32
