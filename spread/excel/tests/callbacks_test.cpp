// The init record's callbacks as the layer calls them, through the open
// add-in in the host stand-in: the pivot drag's feedback, new sheets and
// workbooks by flags and version, sheet moves, names, printing, the page
// header, the screen and status bar, the active sheet's name, clearing a
// sheet, the selection, and the hook commands in the add-in's menu.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "addin_fixture.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::excel::test {
namespace {

// Fixture for calling the add-in's callbacks directly, as the layer does, and checking what they
// did to the host. A test calls start() first: it opens the add-in through the base fixture and
// takes the callback table out of the init record that reached the spy layer. Until then cb is
// zeroed and its pointers are null. The tests then compare return codes, host state and recorded
// commands, while the pivot state and tip text are reached through functions looked up in the seam
// library. HookCommandsTest builds on the same table for the menu commands.
class CallbacksTest : public AddinTest {
protected:
    // Opens the add-in on a version and takes the callbacks it handed over.
    void start(std::string_view version = "5.0") {
        // Lets one test call start() again with another version. The add-in must be closed first,
        // so that the new version is in force when it loads again; the host itself, with its books
        // and sheets, is kept.
        if (open_) (void)close();
        ASSERT_EQ(open(version), 1);
        open_ = true;
        ASSERT_TRUE(spy::layer().init.has_value());
        // The table is copied into the fixture, so a test can call spy::reset() afterwards and go
        // on using cb.
        cb = spy::layer().init->callbacks;
    }
    std::string pivot_tip() {
        // If the seam is not found, the returned text matches no expected tip, so the comparison
        // fails instead of a null pointer being called.
        auto* f = reinterpret_cast<const char* (*)()>(dlsym(seams_, "cvnexcelTestPivotTip"));
        return f != nullptr ? f() : "(no seam)";
    }
    // Sets the pivot state and returns what it was before, so one call both reads the state a
    // callback left and puts it back. Without the seam, was stays -1 and the answer is false.
    bool pivot_drag(bool set_to) {
        auto* f = reinterpret_cast<void (*)(int, int*)>(dlsym(seams_, "cvnexcelTestSetPivotDrag"));
        int was = -1;
        if (f != nullptr) f(set_to ? 1 : 0, &was);
        return was == 1;
    }
    // Recorded commands from the n-th on.
    std::vector<std::string> recorded_since(std::size_t n) const {
        const auto all = host.recorded_commands();
        // The clamp keeps the start iterator within the list: if n exceeds the number of commands,
        // the result is empty.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
    }

    CslCallbacks cb{};
    // Tells start() whether there is an add-in to close; the last one is closed by the base
    // TearDown.
    bool open_ = false;
};

// The sheet has labels in row 0 and column 0 and its first number in B2, so row 1 (counted from
// zero) is the data row. Where the start cell lies relative to that row decides whether row
// labels, column labels or nothing is shown.
TEST_F(CallbacksTest, PivotFeedbackNamesTheGroupUnderTheStart) {
    start();
    // Seven labels, one more than the tip takes, so "Jul" must be left out.
    const char* header[] = {"B1", "C1", "D1", "E1", "F1", "G1", "H1"};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul"};
    for (int i = 0; i < 7; ++i) host.type(header[i], months[i]);
    host.type("A2", "Sales");
    host.type("B2", "1");
    host.type("A3", "n/a");  // the sheet's missing label
    host.type("A4", "Cost");
    // Must be skipped as a missing label too, despite the leading blanks and lower case, although
    // the label passed to the callback is "n/a".
    host.type("A5", "  #missing");
    host.type("A6", "Profit");
    struct Row {
        const char* what;
        CslRange start;
        std::int32_t result;
        const char* tip;
    };
    // The start is first row, first column, rows, columns, from zero. {0, 2, 1, 1} is C1, which
    // holds "Feb", yet the tip begins at "Jan": the whole row of labels is taken, not the part
    // from the start cell on. {3, 0, 1, 1} is A4, and its column is read from A2 down.
    const Row rows[] = {
        {"above the data row: its row, six names of seven", {0, 2, 1, 1}, 0, "Jan#Feb#Mar#Apr#May#Jun"},
        {"below it: its column from the data row, labels skipped", {3, 0, 1, 1}, 0, "Sales#Cost#Profit"},
        {"on the data row in a column of numbers: nothing", {1, 1, 1, 1}, -1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        spy::reset();
        (void)pivot_drag(true);
        // Built anew for each row because the callback writes to it, cutting 5000 rows to 1000.
        CslRange range{0, 0, 5000, 8};
        CslRange start_cell = r.start;
        EXPECT_EQ(cb.showPivotFeedback("[Book1]Sheet1", &range, &start_cell, "n/a", "x"), r.result);
        EXPECT_EQ(range.rows, 1000) << "the caller's record is cut";
        EXPECT_EQ(pivot_tip(), r.tip);
        const auto names = spy::layer().names();
        const bool ended = std::count(names.begin(), names.end(), "cslPivotEnd") == 1;
        // Only the refused case may end the pivot in the layer; spy::reset() at the top of the
        // loop makes the count belong to this row alone.
        EXPECT_EQ(ended, r.result == -1);
        // The state was turned on before the call, so it must still be on after a result of 0 and
        // off after -1.
        EXPECT_EQ(pivot_drag(false), r.result == 0) << "the pivot state is cleared when it ends";
    }
    // No data row in the first 1000 rows: the active cell's text goes on.
    ASSERT_TRUE(host.activate("[Book1]Sheet2"));
    // The only number is in row 1501, beyond the 1000 rows the range is cut to, so the search
    // finds no data row and "Region" is shown with three dots.
    host.type("A1", "Region");
    host.type("A1501", "5");
    ASSERT_TRUE(host.select("A1"));
    CslRange range{0, 0, 5000, 2};
    CslRange start_cell{0, 0, 1, 1};
    EXPECT_EQ(cb.showPivotFeedback("[Book1]Sheet2", &range, &start_cell, "", ""), 0);
    EXPECT_EQ(range.rows, 1000);
    EXPECT_EQ(pivot_tip(), "Region...");
}

// Each row makes one sheet from the same source and checks where it went, what was copied, whether
// it was saved and how alerts were switched.
TEST_F(CallbacksTest, NewSheetFollowsItsFlagsAndTheVersion) {
    struct Row {
        const char* version;
        std::int32_t flags;
        const char* file;
        std::size_t books_added;
        const char* command;  // the command that made it
        const char* a1;       // the new sheet's A1 and B2 formula
        bool a1_bold;
        const char* b2_formula;
    };
    // By these rows 0x400 alone brings the formats but not the contents, and together with 0x2000
    // the contents and formulas as well. 0x4000 makes a new workbook instead of a sheet in Book1.
    // Version 4.0 makes a workbook even without 0x4000.
    const Row rows[] = {
        {"5.0", 0, nullptr, 0, "WORKBOOK.INSERT 1", "", false, ""},
        {"5.0", 0x200, nullptr, 0, "WORKBOOK.INSERT 1", "", false, ""},
        {"5.0", 0x400, nullptr, 0, "WORKBOOK.INSERT 1", "", true, ""},
        {"8.0", 0x400 | 0x2000, nullptr, 0, "WORKBOOK.INSERT 1", "x", true, "=1+1"},
        {"5.0", 0x4000, nullptr, 1, "NEW 1", "", false, ""},
        {"5.0", 0x4000 | 0x400 | 0x2000, nullptr, 1, "NEW 1", "x", true, "=1+1"},
        {"5.0", 0, "report.xls", 0, "WORKBOOK.INSERT 1", "", false, ""},
        {"4.0", 0x200, "old.xls", 1, "NEW 1", "", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.version) + " flags " + std::to_string(r.flags));
        start(r.version);
        // The source: a bold text and a formula on Sheet1 of Book1.
        ASSERT_TRUE(host.activate("[Book1]Sheet1"));
        host.type("A1", "x");
        Format bold;
        bold.bold = true;
        host.set_format("A1", bold);
        host.type("B2", "=1+1");
        host.set_error_checking(1);
        // Earlier rows leave their sheets and books in the same host, so the counts are taken
        // afresh and only differences are checked.
        const std::size_t books = host.workbooks().size();
        const std::size_t sheets = host.sheets("Book1").size();
        const std::size_t recorded = host.recorded_commands().size();
        host.clear_call_log();

        // The file name after its placeholder byte, here 0 as the hook host
        // leaves it.
        const std::string file = r.file != nullptr ? std::string(1, '\0') + r.file : std::string();
        EXPECT_EQ(cb.newSheet(r.file != nullptr ? file.c_str() : nullptr, "[Book1]Sheet1", r.flags), 0);

        EXPECT_EQ(host.workbooks().size(), books + r.books_added);
        // A sheet goes either into Book1 or into a new book: when a book was added, the count in
        // Book1 must not change.
        EXPECT_EQ(host.sheets("Book1").size(), sheets + (r.books_added == 0 ? 1 : 0));
        // The new sheet is found by being the active one after the call, whatever name the host
        // gave it.
        const std::string made = host.active_sheet();
        EXPECT_NE(made, "[Book1]Sheet1");
        const auto done = recorded_since(recorded);
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done.front(), r.command);
        // The null test has to come first, since a std::string cannot be built from a null
        // pointer.
        const bool saved = std::any_of(done.begin(), done.end(), [&](const std::string& c) {
            return r.file != nullptr && c == "SAVE.AS \"" + std::string(r.file) + "\", 1, -, FALSE, -, FALSE";
        });
        EXPECT_EQ(saved, r.file != nullptr) << ::testing::PrintToString(done);
        const auto a1 = host.cell(made + "!A1");
        EXPECT_EQ(a1 ? a1->value.show() : "", r.a1);
        EXPECT_EQ(a1 && a1->format.bold, r.a1_bold);
        EXPECT_EQ(host.formula(made + "!B2"), r.b2_formula);
        // Alerts: off around the command only when asked; on afterwards.
        EXPECT_EQ(host.error_checking(), 1);
        // The call log was cleared just before the callback, so the first ERROR entry is the one
        // made ahead of the command: FALSE with 0x200, TRUE without it.
        const auto errors = calls_of(XLC_ERROR);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front(), (r.flags & 0x200) != 0 ? "FALSE" : "TRUE");
        // The source is as it was.
        EXPECT_EQ(host.value("[Book1]Sheet1!A1").show(), "x");
    }
}

// The steps build on each other: every expected order starts from the one the step before left.
TEST_F(CallbacksTest, SheetsOfTheWorkbookMoveRenameAndPrint) {
    start();
    using Names = std::vector<std::string>;
    EXPECT_EQ(cb.moveSheet("[Book1]Sheet1", "[Book1]Sheet3", 1, 0), 0);
    EXPECT_EQ(host.sheets("Book1"), (Names{"[Book1]Sheet2", "[Book1]Sheet1", "[Book1]Sheet3"}));
    // Without a target sheet the last two arguments choose the end: 1, 0 moves the sheet behind
    // the others, and 0, 1 further down moves it to the front.
    EXPECT_EQ(cb.moveSheet("[Book1]Sheet1", nullptr, 1, 0), 0);
    EXPECT_EQ(host.sheets("Book1"), (Names{"[Book1]Sheet2", "[Book1]Sheet3", "[Book1]Sheet1"}));
    EXPECT_EQ(cb.moveSheet("[Book1]Sheet1", nullptr, 0, 1), 0);
    EXPECT_EQ(host.sheets("Book1"), (Names{"[Book1]Sheet1", "[Book1]Sheet2", "[Book1]Sheet3"}));
    EXPECT_NE(cb.moveSheet("[Book1]Nowhere", nullptr, 1, 0), 0);

    EXPECT_EQ(cb.renameSheet("[Book1]Sheet2", "Data"), 0);
    EXPECT_EQ(host.sheets("Book1"), (Names{"[Book1]Sheet1", "[Book1]Data", "[Book1]Sheet3"}));
    // Sheet3 already exists in the book, so the rename must fail.
    EXPECT_NE(cb.renameSheet("[Book1]Data", "Sheet3"), 0);

    const std::size_t recorded = host.recorded_commands().size();
    EXPECT_EQ(cb.printSheet("[Book1]Sheet1"), 0);
    EXPECT_EQ(recorded_since(recorded), (Names{"PRINT 1, 1, 1, 1, FALSE, FALSE, 1, FALSE, FALSE, 3"}));
    host.set_error_checking(1);
    EXPECT_EQ(cb.setPageHeaderFooter("Top", "Bottom"), 0);
    // Both texts are centred by the host's "&C" code put in front of them.
    EXPECT_EQ(host.recorded_commands().back(), "PAGE.SETUP \"&CTop\", \"&CBottom\"");
    EXPECT_EQ(host.error_checking(), 1);
    host.set_printer(false);
    EXPECT_NE(cb.printSheet("[Book1]Sheet1"), 0);
    EXPECT_NE(cb.setPageHeaderFooter("Top", "Bottom"), 0);
    EXPECT_EQ(host.error_checking(), 1) << "error checking back on without a printer too";
    // ERROR refused: nothing is set up.
    host.set_printer(true);
    // With the ERROR call made to fail, the callback must return that same code and stop before
    // PAGE.SETUP, so the number of recorded commands stays equal.
    const std::size_t before = host.recorded_commands().size();
    host.fail_call(XLC_ERROR, 1, XLR_FAILED);
    EXPECT_EQ(cb.setPageHeaderFooter("Top", "Bottom"), XLR_FAILED);
    EXPECT_EQ(host.recorded_commands().size(), before);

    // Save, then close the active workbook.
    const std::size_t books = host.workbooks().size();
    // The second argument chooses the action: 0 saves and leaves the book open, 1 closes it with
    // saving. The count taken above comes from before Book2 was made, so closing Book2 must bring
    // it back.
    EXPECT_EQ(cb.saveOrCloseWorkbook("Book1", 0), 0);
    EXPECT_EQ(host.recorded_commands().back(), "SAVE");
    host.new_workbook();
    EXPECT_EQ(cb.saveOrCloseWorkbook("Book2", 1), 0);
    EXPECT_EQ(host.recorded_commands().back(), "CLOSE TRUE");
    EXPECT_EQ(host.workbooks().size(), books);
}

TEST_F(CallbacksTest, CellsSelectionScreenStatusAndBreak) {
    start();
    host.type("B2", "b");
    ASSERT_TRUE(host.select("B2"));
    // The first argument gives the direction: 1 moves "b" from B2 to C2, and 2 then moves it from
    // C2 to C3.
    EXPECT_EQ(cb.insertCells(1, nullptr), 0);
    EXPECT_EQ(host.value("C2").show(), "b") << "shifted right";
    ASSERT_TRUE(host.select("C2"));
    EXPECT_EQ(cb.insertCells(2, nullptr), 0);
    EXPECT_EQ(host.value("C3").show(), "b") << "shifted down";

    // Only the range's first cell is selected: row 3, column 2 gives C4, although the range spans
    // five rows and five columns.
    CslRange target{3, 2, 5, 5};
    EXPECT_EQ(cb.selectRange(&target), 0);
    EXPECT_EQ(host.selection(), (std::vector<Area>{Area{3, 3, 2, 2}}));

    // The selection: the active cell, or the selection-or-used-range rule.
    ASSERT_TRUE(host.select("B2:D5", "C4"));
    CslRange got{};
    // A last argument of 1 asks for the active cell, C4, even though B2:D5 is selected; 0 gives
    // the whole selection, four rows by three columns from row 1, column 1.
    EXPECT_EQ(cb.getSelection("[Book1]Sheet1", &got, 1), 0);
    EXPECT_EQ((std::vector<int>{got.first_row, got.first_column, got.rows, got.columns}),
              (std::vector<int>{3, 2, 1, 1}));
    EXPECT_EQ(cb.getSelection("[Book1]Sheet1", &got, 0), 0);
    EXPECT_EQ((std::vector<int>{got.first_row, got.first_column, got.rows, got.columns}),
              (std::vector<int>{1, 1, 4, 3}));
    ASSERT_TRUE(host.select("A1"));
    // With one cell selected the answer is the used range instead; "b" now stands in C3, hence
    // three rows and three columns.
    EXPECT_EQ(cb.getSelection("[Book1]Sheet1", &got, 0), 0);
    EXPECT_EQ((std::vector<int>{got.first_row, got.first_column, got.rows, got.columns}),
              (std::vector<int>{0, 0, 3, 3}))
        << "one cell: the used range from A1";

    host.set_screen_updating(true);
    // Starts at a value that is neither on nor off, so a previous state that was not written would
    // show.
    std::int32_t previous = -1;
    EXPECT_EQ(cb.setScreenUpdating(0, &previous), 0);
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(host.screen_updating());
    EXPECT_EQ(cb.setScreenUpdating(1, &previous), 0);
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(host.screen_updating());

    std::int32_t pressed = -1;
    EXPECT_EQ(cb.checkUserBreak("[Book1]Sheet1", &pressed), 0);
    EXPECT_EQ(pressed, 0);
    host.press_esc();
    EXPECT_EQ(cb.checkUserBreak("[Book1]Sheet1", &pressed), 0);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(cb.checkUserBreak("[Book1]Sheet1", &pressed), 0);
    EXPECT_EQ(pressed, 0) << "a break is reported once";

    EXPECT_EQ(cb.setStatusText("Načítání..."), 0);
    EXPECT_EQ(host.status_bar(), "Načítání...");
    // A null text empties the status bar; run() in the hook tests relies on this.
    EXPECT_EQ(cb.setStatusText(nullptr), 0);
    EXPECT_EQ(host.status_bar(), "");
}

TEST_F(CallbacksTest, ActiveSheetNameFitsTheBuffer) {
    start();
    char buffer[256];
    // The filler makes visible which bytes the callback wrote, including the terminator.
    std::memset(buffer, 'Q', sizeof buffer);
    EXPECT_EQ(cb.getActiveSheetName(buffer, 256), 0);
    EXPECT_STREQ(buffer, "[Book1]Sheet1");
    // A name of the host's longest: 254 characters and the ends.
    const std::string sheet = host.add_sheet("Book1", std::string(250, 'n'));
    ASSERT_TRUE(host.activate(sheet));
    std::memset(buffer, 'Q', sizeof buffer);
    EXPECT_EQ(cb.getActiveSheetName(buffer, 256), 0);
    EXPECT_EQ(std::strlen(buffer), 254u);
    EXPECT_EQ(std::string(buffer, 7), "[Book1]");
    // The 254 characters end at index 253, so this last byte lies beyond the terminator and is
    // zero only because the callback wrote it too.
    EXPECT_EQ(buffer[255], '\0');
    // An empty name empties the buffer: its old text is never taken.
    std::strcpy(buffer, "[Book1]Stale");
    host.answer_call(XLS_SHEET_NAME, 1, Value::str(""));
    EXPECT_EQ(cb.getActiveSheetName(buffer, 256), 0);
    EXPECT_STREQ(buffer, "");
    host.fail_call(XLS_SHEET_ID, 1, XLR_FAILED);
    // A failure to get the sheet's id is reported as the callback's own code, not as the host's
    // XLR_FAILED.
    EXPECT_EQ(cb.getActiveSheetName(buffer, 256), -21);
}

TEST_F(CallbacksTest, ClearSheetEmptiesTheUsedRange) {
    start();
    // The cells are scattered, so the used range has to reach from A2 to C4 for all of them to be
    // emptied.
    host.type("[Book1]Sheet2!B2", "text");
    host.type("[Book1]Sheet2!C4", "=1+2");
    host.type("[Book1]Sheet2!A3", "4");
    host.type("[Book1]Sheet1!A1", "stays");
    EXPECT_EQ(cb.clearSheet("[Book1]Sheet2"), 0);
    EXPECT_EQ(host.dump("[Book1]Sheet2"), "");
    EXPECT_EQ(host.value("[Book1]Sheet1!A1").show(), "stays");
    // Sheet2 is cleared while Sheet1 is active, and the callback must not leave another sheet
    // active.
    EXPECT_EQ(host.active_sheet(), "[Book1]Sheet1");
    // The cell table went back to the layer (checked with the live blocks).
    const auto names = spy::layer().names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "cslPivotEnd"), 0);
}

// ---- hook commands -----------------------------------------------------

CslHookRecord hook_record(const char* menu_text, const char* function, const char* library) {
    // Zeroed first, so fields not set here have a known value. The texts are copied without a
    // length check and must fit the record's arrays. An installed value of 1 asks for installing;
    // the test sets it to 0 to remove the hook.
    CslHookRecord r{};
    std::strcpy(r.menu_text, menu_text);
    std::strcpy(r.custom_function, function);
    std::strcpy(r.library_path, library);
    std::strcpy(r.status_help, "Hook status");
    std::strcpy(r.context_help, "hooks.hlp!7");
    r.installed = 1;
    return r;
}

// Adds readers for the two copies of the add-in's menu, the host's bar and the main window's, and
// a way to run a hook by its slot. Hooks are told apart by the status text each procedure leaves.
class HookCommandsTest : public CallbacksTest {
protected:
    // The add-in menu's item texts on bar 1 and in the main window's menu.
    std::vector<std::string> bar_items() const {
        const MenuInfo* m = menu(1, "Cor&vane");
        std::vector<std::string> out;
        // A missing menu gives an empty list, which hook_items() turns into a readable failure.
        if (m != nullptr)
            for (const MenuItemInfo& i : m->items) out.push_back(i.text);
        return out;
    }
    std::vector<std::string> window_items() const {
        namespace w = cvn::winui;
        const w::Hmenu bar = w::get_menu(host.main_window());
        std::vector<std::string> out;
        for (int i = 0; i < w::menu_item_count(bar); ++i) {
            if (w::menu_item_text(bar, i) != "Cor&vane") continue;
            const w::Hmenu sub = w::sub_menu(bar, i);
            // A separator of the window's menu has no text.
            for (int k = 0; k < w::menu_item_count(sub); ++k) {
                const std::string text = w::menu_item_text(sub, k);
                out.push_back(text.empty() ? "-" : text);
            }
        }
        return out;
    }
    // The hook items after the add-in's own 24 entries, checked against
    // the main window's mirror.
    std::vector<std::string> hook_items() const {
        const auto items = bar_items();
        // Every look at the hook items also compares both menus, so each install or removal in the
        // test is checked for keeping them in step.
        EXPECT_EQ(window_items(), items);
        // Guards the iterator below, which would run past the end with fewer than 24 items.
        if (items.size() < 24) return {"(menu missing)"};
        return {items.begin() + 24, items.end()};
    }
    // Runs a slot's command through the main window; the status bar tells
    // which procedure ran.
    std::string run(std::int32_t slot) {
        (void)cb.setStatusText(nullptr);
        // The status bar was emptied just before, so a slot that runs nothing leaves "". The
        // callback returns 0 for such a slot too, and messages are pumped before the result is
        // read.
        EXPECT_EQ(cb.runAddinCommand(slot), 0);
        (void)cvn::winui::pump_messages();
        return host.status_bar();
    }
};

TEST_F(HookCommandsTest, InstallRunAndRemoveKeepTheMenuInStep) {
    start();
    ASSERT_EQ(hook_items(), std::vector<std::string>{});
    CslHookRecord hooks[] = {hook_record("Hook &One", "hookFirst", CVNEXCEL_TEST_HOOK),
                             hook_record("Hook &Two", "hookSecond", CVNEXCEL_TEST_HOOK),
                             hook_record("Hook T&hree", "hookThird", CVNEXCEL_TEST_HOOK)};
    for (std::uint16_t slot = 0; slot < 3; ++slot) {
        // A value no slot here gets, so the check below proves that the callback wrote the number.
        hooks[slot].menu_position = 77;
        EXPECT_EQ(cb.installAddinFunction(&hooks[slot], 0), 0);
        EXPECT_EQ(hooks[slot].menu_position, slot) << "the slot number is written into the record";
    }
    EXPECT_EQ(hook_items(), (std::vector<std::string>{"Hook &One", "Hook &Two", "Hook T&hree"}));
    const MenuInfo* m = menu(1, "Cor&vane");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->items[24].macro, "hookFirst");
    EXPECT_EQ(m->items[24].status, "Hook status");
    EXPECT_EQ(m->items[24].help, "hooks.hlp!7");
    EXPECT_EQ(run(0), "first");
    EXPECT_EQ(run(1), "second");
    EXPECT_EQ(run(2), "third");

    // A known procedure is refused when the caller asks to check.
    CslHookRecord shouting = hook_record("Again", "HOOKFIRST", CVNEXCEL_TEST_HOOK);
    // "HOOKFIRST" counts as the known "hookFirst", so the check ignores case.
    EXPECT_EQ(cb.installAddinFunction(&shouting, 1), -10);
    // A library the host cannot load: nothing is added.
    CslHookRecord lost = hook_record("Lost", "hookFirst", "/nonexistent/libhook.so");
    EXPECT_NE(cb.installAddinFunction(&lost, 0), 0);
    EXPECT_EQ(hook_items().size(), 3u);
    host.clear_errors();

    // The first removed: the others move up and still run their own.
    hooks[0].installed = 0;
    EXPECT_EQ(cb.installAddinFunction(&hooks[0], 1), 0);
    EXPECT_EQ(hook_items(), (std::vector<std::string>{"Hook &Two", "Hook T&hree"}));
    EXPECT_FALSE(host.is_registered("hookFirst"));
    EXPECT_FALSE(host.call("hookFirst", {}, true).ok);
    // Slots are not renumbered: "Hook &Two" is now the first hook in the menu but still answers to
    // slot 1.
    EXPECT_EQ(run(1), "second");
    EXPECT_EQ(run(2), "third");
    EXPECT_EQ(run(0), "") << "a removed slot runs nothing";
    // Removed twice: nothing more happens.
    EXPECT_EQ(cb.installAddinFunction(&hooks[0], 1), 0);
    EXPECT_EQ(hook_items().size(), 2u);

    // Its name is free again; a new slot goes after the others.
    CslHookRecord again = hook_record("Again", "hookFirst", CVNEXCEL_TEST_HOOK);
    EXPECT_EQ(cb.installAddinFunction(&again, 1), 0);
    // Slot 0 is free again but is not reused: slots 1 and 2 are taken, so the new hook gets 3 and
    // its item goes last.
    EXPECT_EQ(again.menu_position, 3);
    EXPECT_EQ(hook_items(), (std::vector<std::string>{"Hook &Two", "Hook T&hree", "Again"}));
    EXPECT_EQ(run(3), "first");
    EXPECT_EQ(run(2), "third");
    host.clear_errors();
}

}  // namespace
}  // namespace cvn::excel::test
