// The menu's command procedures on the spy layer: the layer call each
// command makes for a selection (range record, area list, flags), the
// command frame (pre-check, empty sheet name, result messages, repaint),
// Zoom In's retrieve and zoom-across rules, Pivot's drag and drop, the
// Options focus step, Navigate Without Data and Help.
#include <dlfcn.h>

#include <optional>
#include <string>
#include <vector>

#include "addin_fixture.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::excel::test {
namespace {

namespace w = cvn::winui;

// The quotes are part of the text, because the spy records the sheet name argument in quotes and
// the expected strings are compared literally.
constexpr const char* kSheet = "\"[Book1]Sheet1\"";

// Each test opens the add-in in a host of the version given by the parameter, sets a selection or
// scripts a host or layer answer, runs a command by name, and then compares what the spy layer
// recorded.
class MenuCommandsTest : public AddinTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The order matters: the add-in is opened first, then the grid is typed, and only then are the
    // error, spy and repaint logs cleared, so a test sees nothing that opening or typing produced.
    void SetUp() override {
        AddinTest::SetUp();
        ASSERT_EQ(open(GetParam()), 1);
        // A grid of content in A1:D6: the used range from A1 is 0,0,6,4.
        host.type("B1", "Qtr1");
        host.type("C1", "Qtr2");
        host.type("D1", "Qtr3");
        // With B1:D1 these cells give the used range its six rows and four columns. F9, used
        // further down, therefore lies outside it and is empty.
        for (const char* a : {"A2", "A3", "A4", "A5", "A6"}) host.type(a, std::string("M") + a);
        host.type("D6", "7");
        host.clear_errors();  // the macro functions not built into the add-in yet
        // Drops the layer calls recorded during opening, so that operations() and names() start
        // from an empty list.
        spy::reset();
        w::clear_invalidations();
    }

    // Runs a command by its host name; answers its result.
    double run(std::string_view name) {
        // The check below is EXPECT and not ASSERT, because ASSERT macros return without a value
        // and so cannot stand in a function returning double. A failed call is reported and the
        // number is still answered.
        const CallResult r = host.call(name, {}, true);
        EXPECT_TRUE(r.ok) << name << ": " << r.error;
        return r.value.num;
    }
    // The one layer operation the command made, as "name(args)".
    std::vector<std::string> operations() const {
        // The list holds every recorded call in order, message calls (CSLErrorFunc) included.
        // Comparing it with a one-element vector therefore also proves that the command made no
        // second call.
        std::vector<std::string> out;
        for (const spy::Call& c : spy::layer().calls) {
            std::string s = c.name + "(";
            for (std::size_t i = 0; i < c.args.size(); ++i) s += (i > 0 ? ", " : "") + c.args[i];
            out.push_back(s + ")");
        }
        return out;
    }
    // Looks up a function the add-in exports for tests, by its plain name. F must be the exact
    // pointer type of that function, since neither dlsym nor the cast checks it.
    template <class F>
    F seam(const char* name) {
        auto f = reinterpret_cast<F>(dlsym(seams_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Gives only the texts, in the order shown; level and number have to be read from
    // spy::layer().messages itself.
    std::vector<std::string> message_texts() const {
        std::vector<std::string> out;
        for (const spy::Message& m : spy::layer().messages) out.push_back(m.text);
        return out;
    }
};

// Builds an expected entry in the format operations() produces: call("cslUnlock", "0x0") gives
// cslUnlock(1, "[Book1]Sheet1", 0x0). Empty args drop the separator too, as cslOptions needs.
std::string call(const std::string& name, const std::string& args) {
    return name + "(1, " + kSheet + (args.empty() ? "" : ", " + args) + ")";
}

// In the retrieve and send rows the flags have two parts. A block such as A1:C5 is passed as the
// range itself with 0x8 set, while B2, A1:A10 or A1:B2,D4 pass the used range with 0x10. The low
// bits follow the command: 1 for Retrieve, 2 for RetrieveLock, 4 for Lock, 0 for Send. So
// RetrieveLock on B2:C4 gives 0xa and on B2 gives 0x12.
TEST_P(MenuCommandsTest, EachCommandCallsItsOperationWithTheRangeAndFlagsOfTheSelection) {
    struct Row {
        const char* command;
        const char* selection;
        // The active cell within the selection, which decides the argument for some commands:
        // MemberSelect on B2:C4 with C3 active passes 2,2,1,1, and Pivot on A2:B3 with A3 active
        // passes [2,0,1,1].
        const char* active;
        std::string expected;
    };
    // Ranges are written as first row, first column, row count, column count, counted from 0, so
    // A1:D6 is 0,0,6,4 and B2:C4 is 1,1,3,2.
    const std::string used = "0,0,6,4";
    // Area lists use the same four numbers per area, joined by semicolons: A2:A3,A5 becomes
    // [1,0,2,1;4,0,1,1]. The areas come after the used range, which stays whole whatever is
    // selected.
    const std::vector<Row> rows = {
        {"CvnMenuRetrieve", "B2", "", call("cslRetrieve", used + ", 0x11")},
        {"CvnMenuRetrieve", "A1:C5", "", call("cslRetrieve", "0,0,5,3, 0x9")},
        {"CvnMenuRetrieve", "A1:A10", "", call("cslRetrieve", used + ", 0x11")},
        {"CvnMenuRetrieve", "A1:B2,D4", "", call("cslRetrieve", used + ", 0x11")},
        {"CvnMenuRetrieveLock", "B2", "", call("cslRetrieve", used + ", 0x12")},
        {"CvnMenuRetrieveLock", "B2:C4", "", call("cslRetrieve", "1,1,3,2, 0xa")},
        {"CvnMenuLock", "B2", "", call("cslRetrieve", used + ", 0x14")},
        {"CvnMenuLock", "A1:C5", "", call("cslRetrieve", "0,0,5,3, 0xc")},
        {"CvnMenuSend", "D6", "", call("cslUpdate", used + ", 0x10")},
        {"CvnMenuSend", "B2:D6", "", call("cslUpdate", "1,1,5,3, 0x8")},
        {"CvnMenuKeepOnly", "A2:A3,A5", "", call("cslKeepOnly", used + ", [1,0,2,1;4,0,1,1], 0x0")},
        {"CvnMenuRemoveOnly", "A4", "", call("cslRemoveOnly", used + ", [3,0,1,1], 0x0")},
        {"CvnMenuZoomOut", "B1:C1", "", call("cslZoomOut", used + ", [0,1,1,2], 0x0")},
        {"CvnMenuZoomIn", "A3", "", call("cslDrill", used + ", [2,0,1,1], 0x100, 0x0, 0")},
        {"CvnMenuZoomIn", "A3:A4", "", call("cslDrill", used + ", [2,0,2,1], 0x100, 0x0, 0")},
        {"CvnMenuZoomIn", "F9", "", call("cslRetrieve", used + ", 0x11")},
        {"CvnMenuLinkedObjects", "D6", "", call("cslDrill", used + ", [5,3,1,1], 0x100, 0x0, 3")},
        {"CvnMenuRedizAroz", "B2:C3", "", call("cslRedizAroz", used + ", 0x0")},
        {"CvnMenuUnlock", "B2", "", call("cslUnlock", "0x0")},
        {"CvnMenuCalculate", "B2", "", call("cslCalculate", "null, 1, 0x0")},
        {"CvnMenuConnect", "B2", "", call("cslConnect", "null, null, null, null, null, 0x0")},
        {"CvnMenuDisconnect", "B2", "", call("cslDisconnect", "0x0")},
        {"CvnMenuWizard", "B2", "", call("cslWizard", used + ", 0x0")},
        {"CvnMenuOptions", "B2", "", call("cslOptions", "")},
        {"CvnMenuMemberSelect", "B2:C4", "C3", call("cslMemberSelect", "2,2,1,1")},
        {"CvnMenuCurrencyReport", "B2", "", call("cslCurrency", "null, 0, 0, 0, 0x0")},
        {"CvnMenuCascade", "A2,A4", "",
         call("cslCascadeEx", used + ", [1,0,1,1;3,0,1,1], null, null, null, 0x0, 0, 0")},
        {"CvnMenuPivot", "A2:B3", "A3", call("cslPivot", used + ", [2,0,1,1], 0x0")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " on " + r.selection);
        ASSERT_TRUE(host.select(r.selection, r.active));
        // The reset comes after the selection, so only calls made by the command itself are
        // compared.
        spy::reset();
        EXPECT_EQ(run(r.command), 0);
        EXPECT_EQ(operations(), std::vector<std::string>{r.expected});
        EXPECT_TRUE(spy::layer().messages.empty());
    }
    EXPECT_TRUE(host.errors().empty()) << ::testing::PrintToString(host.errors());
}

TEST_P(MenuCommandsTest, ZoomInRetrievesOnACellHoldingNothing) {
    struct Row {
        const char* what;
        // Without a value no answer is scripted, and the host reports the cell F9 as it is, empty.
        std::optional<Value> get_cell;  // GET.CELL(5) answered so
        const char* expected;
    };
    // Only a missing or zero-length content turns the zoom into a retrieve. A single blank and the
    // number 0 both count as content and drill.
    const std::vector<Row> rows = {
        {"an empty cell", std::nullopt, "cslRetrieve"},
        {"an empty text", Value::str(""), "cslRetrieve"},
        {"a text of one blank", Value::str(" "), "cslDrill"},
        {"a number", Value::number(0), "cslDrill"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(host.select("F9"));
        if (r.get_cell) host.answer_call(XLF_GET_CELL, 1, *r.get_cell);
        spy::reset();
        EXPECT_EQ(run("CvnMenuZoomIn"), 0);
        ASSERT_EQ(spy::layer().names(), std::vector<std::string>{r.expected});
        if (std::string(r.expected) == "cslRetrieve") {
            // Argument 3 holds the flags of cslRetrieve, after the leading 1, the sheet and the
            // range. The value is the one plain Retrieve uses for the whole used range.
            EXPECT_EQ(spy::layer().calls[0].args[3], "0x11");
        }
    }
}

// The flag lives in the add-in and is used up by the drill that reads it, so of two runs only the
// first passes 0x80. Both commands share the one flag.
TEST_P(MenuCommandsTest, ZoomAcrossServesOneZoomInOrLinkedObjects) {
    auto set_across = seam<void (*)(int)>("cvnexcelTestSetZoomAcross");
    auto across = seam<int (*)()>("cvnexcelTestZoomAcross");
    ASSERT_TRUE(host.select("A3"));
    for (const char* command : {"CvnMenuZoomIn", "CvnMenuLinkedObjects"}) {
        SCOPED_TRACE(command);
        set_across(1);
        spy::reset();
        EXPECT_EQ(run(command), 0);
        EXPECT_EQ(run(command), 0);
        ASSERT_EQ(spy::layer().calls.size(), 2u);
        // For cslDrill the flags are argument 4, because the area list stands between the range
        // and them.
        EXPECT_EQ(spy::layer().calls[0].args[4], "0x80") << "the flag set: zoom across";
        EXPECT_EQ(spy::layer().calls[1].args[4], "0x100") << "then a plain zoom";
        EXPECT_EQ(across(), 0);
    }
    // A retrieve on an empty cell leaves the flag for the next zoom.
    set_across(1);
    ASSERT_TRUE(host.select("F9"));
    spy::reset();
    EXPECT_EQ(run("CvnMenuZoomIn"), 0);
    EXPECT_EQ(spy::layer().names(), std::vector<std::string>{"cslRetrieve"});
    EXPECT_EQ(across(), 1);
    // The retrieve did not use the flag up, so it is cleared here and not left set in the add-in.
    set_across(0);
}

// Only an explicit False from the host stops the command. A failed ACTIVATE call counts as
// permission, as True does.
TEST_P(MenuCommandsTest, PreCheckRefusalEndsTheCommandSilently) {
    struct Row {
        ActivateAnswer answer;
        bool goes_on;
    };
    for (const Row& r : {Row{ActivateAnswer::False, false}, Row{ActivateAnswer::Fail, true},
                         Row{ActivateAnswer::True, true}}) {
        SCOPED_TRACE(static_cast<int>(r.answer));
        host.set_activate_answer(r.answer);
        spy::reset();
        // A failing layer status makes the two outcomes distinct: a command that goes on returns
        // -19 and shows a message, while a refused one returns 0 without reaching the layer.
        spy::layer().results["cslUnlock"] = -19;
        const double result = run("CvnMenuUnlock");
        if (r.goes_on) {
            EXPECT_EQ(result, -19);
            EXPECT_EQ(spy::layer().names(), (std::vector<std::string>{"cslUnlock", "CSLErrorFunc"}));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(spy::layer().calls.empty()) << "no layer call, no message";
        }
    }
    // Puts the permissive answer back after the loop has tried the refusing ones.
    host.set_activate_answer(ActivateAnswer::True);
}

TEST_P(MenuCommandsTest, EmptySheetNameEndsSilently) {
    // An empty name is a successful answer and ends the command with 0. A host that cannot name an
    // active sheet at all leads to -21 and a message instead, as
    // AHostFailureBeforeTheLayerShowsItsMessage checks.
    host.answer_call(XLS_SHEET_NAME, 1, Value::str(""));
    EXPECT_EQ(run("CvnMenuRetrieve"), 0);
    EXPECT_TRUE(spy::layer().calls.empty());
}

// The command returns the layer's status unchanged in every row; the table decides only whether a
// text is shown with it. Codes such as -4 or 1051 pass through without a message from the add-in.
TEST_P(MenuCommandsTest, AdapterCodesShowTheirTexts) {
    struct Row {
        std::int32_t result;
        const char* text;  // null: nothing shown
    };
    // The text for -20 carries the name of the sheet the command ran on, so it depends on the
    // workbook the fixture opened.
    const Row rows[] = {
        {-23, "Aktuální výběr není pro operaci systému Corvane platný."},
        {-21, "Nelze určit aktivní list."},
        {-20, "Chyba při získávání informací pro list: [Book1]Sheet1"},
        {-19,
         "Systém Corvane zaznamenal interní chybu programu Excel. Váš list nebude přepsán a nebudou ztracena "
         "žádná data. Nicméně se doporučuje ukončit program Excel a restartovat systém."},
        {-14, "Nelze zobrazit dialogové okno."},
        {-13, "Nedostatek paměti k provedení požadavku."},
        {0, nullptr},
        {-4, nullptr},
        {-9, nullptr},
        {1051, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.result);
        spy::reset();
        spy::layer().results["cslCalculate"] = r.result;
        EXPECT_EQ(run("CvnMenuCalculate"), r.result);
        if (r.text == nullptr) {
            EXPECT_TRUE(spy::layer().messages.empty());
            continue;
        }
        ASSERT_EQ(spy::layer().messages.size(), 1u);
        EXPECT_EQ(spy::layer().messages[0].text, r.text);
        EXPECT_EQ(spy::layer().messages[0].level, 4);
        // The cast brings the recorded number back to a signed 32-bit value, so that it compares
        // equal to a negative code.
        EXPECT_EQ(static_cast<std::int32_t>(spy::layer().messages[0].number), r.result);
    }
}

TEST_P(MenuCommandsTest, AHostFailureBeforeTheLayerShowsItsMessage) {
    // An active cell that is not a reference: -23 from the adapter itself.
    host.answer_call(XLF_ACTIVE_CELL, 1, Value::number(1));
    // The command fails before its layer operation, yet the message still travels through the
    // layer's CSLErrorFunc, which is where message_texts() finds it.
    EXPECT_EQ(run("CvnMenuMemberSelect"), -23);
    EXPECT_EQ(message_texts(),
              std::vector<std::string>{"Aktuální výběr není pro operaci systému Corvane platný."});
    // No active sheet.
    spy::reset();
    // The failure is scripted after the reset and concerns the sheet lookup, so Retrieve never
    // gets as far as cslRetrieve; the names checked below hold the message call alone.
    host.fail_call(XLS_SHEET_ID, 1, XLR_FAILED);
    EXPECT_EQ(run("CvnMenuRetrieve"), -21);
    EXPECT_EQ(message_texts(), std::vector<std::string>{"Nelze určit aktivní list."});
    EXPECT_EQ(spy::layer().names(), std::vector<std::string>{"CSLErrorFunc"});
}

TEST_P(MenuCommandsTest, ASheetMessageCutTo255BytesKeepsWholeCharacters) {
    // A sheet name of two-byte characters that carries the message past
    // 255 bytes: the text ends before the character the cut would split.
    const std::string prefix = "Chyba při získávání informací pro list: [Book1]x";
    std::string name;
    // 120 characters of two bytes are 240 bytes, well past the limit once the prefix stands before
    // them.
    for (int i = 0; i < 120; ++i) name += "ž";
    // The characters start after the prefix; as many whole ones as fit.
    const std::size_t fit = (255 - prefix.size()) / 2;
    // In UTF-8 the prefix takes 54 bytes, so 201 remain, 100 whole characters fit, and the text
    // ends at 254 bytes. The x in the sheet name makes this work: without it the prefix would be
    // 53 bytes, 101 characters would end exactly at 255, and no character would be split.
    std::string want = prefix;
    for (std::size_t i = 0; i < fit; ++i) want += "ž";
    ASSERT_LT(want.size(), 255u) << "the cut must fall inside a character";

    // The scripted name begins with the same [Book1]x that ends the prefix, so the expected text
    // lines up with the message byte for byte.
    host.answer_call(XLS_SHEET_NAME, 1, Value::str("[Book1]x" + name));
    spy::layer().results["cslCalculate"] = -20;
    EXPECT_EQ(run("CvnMenuCalculate"), -20);
    EXPECT_EQ(message_texts(), std::vector<std::string>{want});
}

// Leaves all messages to the default handling. The windows made here matter only for their class
// names and their place in the tree.
w::LResult plain_proc(w::Hwnd h, std::uint32_t m, w::WParam wp, w::LParam lp) {
    return w::def_window_proc(h, m, wp, lp);
}

TEST_P(MenuCommandsTest, RepaintsTheExcelWindowsOfTheWindowInFront) {
    for (const char* cls : {"EXCEL5", "EXCEL4", "excel7", "FrameX", "EXCELA"})
        (void)w::register_class({cls, &plain_proc});
    // With the host's main window in front nothing is repainted.
    ASSERT_TRUE(w::set_foreground_window(host.main_window()));
    w::clear_invalidations();
    EXPECT_EQ(run("CvnMenuUnlock"), 0);
    EXPECT_TRUE(w::invalidations().empty());

    // Another window in front: its tree, depth first.
    const w::Hwnd front = w::create_window("FrameX", "", w::WS_VISIBLE, 0, 0, 100, 100, nullptr, 0);
    // The tree under front is EXCEL5, then a FrameX holding EXCEL9, EXCEL4 and EXCELA, then
    // excel7. EXCEL4 and EXCELA are the near misses that must not be repainted.
    const w::Hwnd e5 = w::create_window("EXCEL5", "", w::WS_CHILD, 0, 0, 10, 10, front, 1);
    const w::Hwnd inner = w::create_window("FrameX", "", w::WS_CHILD, 0, 0, 10, 10, front, 2);
    const w::Hwnd e9 = w::create_window("EXCEL9", "", w::WS_CHILD, 0, 0, 10, 10, inner, 3);
    (void)w::create_window("EXCEL4", "", w::WS_CHILD, 0, 0, 10, 10, inner, 4);
    (void)w::create_window("EXCELA", "", w::WS_CHILD, 0, 0, 10, 10, inner, 5);
    // The lower-case class name shows that the match ignores case.
    const w::Hwnd e7 = w::create_window("excel7", "", w::WS_CHILD, 0, 0, 10, 10, front, 6);
    ASSERT_TRUE(w::set_foreground_window(front));
    // Cleared once the tree stands and is in front, so that only repaints requested by the command
    // are counted.
    w::clear_invalidations();
    EXPECT_EQ(run("CvnMenuUnlock"), 0);
    std::vector<w::Hwnd> repainted;
    for (const w::Invalidation& i : w::invalidations()) {
        EXPECT_TRUE(i.erase);
        repainted.push_back(i.window);
    }
    // The order is part of the check: EXCEL9 sits inside the second child and so comes before the
    // later sibling excel7.
    EXPECT_EQ(repainted, (std::vector<w::Hwnd>{e5, e9, e7}));

    // Linked Objects repaints nothing.
    w::clear_invalidations();
    EXPECT_EQ(run("CvnMenuLinkedObjects"), 0);
    EXPECT_TRUE(w::invalidations().empty());
    (void)w::destroy_window(front);
    (void)w::set_foreground_window(host.main_window());
}

// The add-in has to remember that it was the one to switch the setting off. Only then may the
// first pivot after the drag switch it on again, which is why the second half starts with it
// already off.
TEST_P(MenuCommandsTest, PivotSwitchesDragAndDropAroundADrag) {
    auto set_drag = seam<void (*)(int, int*)>("cvnexcelTestSetPivotDrag");
    ASSERT_TRUE(host.select("A3"));
    host.set_drag_drop(true);
    set_drag(1, nullptr);
    EXPECT_EQ(run("CvnMenuPivot"), 0);
    EXPECT_FALSE(host.drag_drop()) << "switched off while the drag runs";
    EXPECT_EQ(run("CvnMenuPivot"), 0);
    EXPECT_FALSE(host.drag_drop()) << "still dragging: stays off";
    set_drag(0, nullptr);
    EXPECT_EQ(run("CvnMenuPivot"), 0);
    EXPECT_TRUE(host.drag_drop()) << "the pivot after the drag switches it on";
    // Drag and drop off from the start is left alone.
    host.set_drag_drop(false);
    set_drag(1, nullptr);
    EXPECT_EQ(run("CvnMenuPivot"), 0);
    set_drag(0, nullptr);
    EXPECT_EQ(run("CvnMenuPivot"), 0);
    EXPECT_FALSE(host.drag_drop());
    // The spy is not reset in between, so the list covers the three pivots of the first half and
    // the two of the second.
    EXPECT_EQ(spy::layer().names(), std::vector<std::string>(4 + 1, "cslPivot"));
}

TEST_P(MenuCommandsTest, AFailedPivotSwitchesDragAndDropOnAndHidesTheTip) {
    auto set_drag = seam<void (*)(int, int*)>("cvnexcelTestSetPivotDrag");
    auto set_tip = seam<void (*)(void*, void*)>("cvnexcelTestSetTip");
    auto cursor = seam<void* (*)()>("cvnexcelTestDragCursor");
    const w::Hwnd tip =
        w::create_window("static", "tip", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 220, 18, host.main_window(), 0);
    // Counted before the copy is made, so an equal count at the end proves that the add-in
    // destroyed the copy.
    const std::size_t cursors = w::live_cursors();
    // A copy is handed over because the add-in destroys the cursor it is given; the loaded
    // standard cursor stays untouched.
    const w::Hcursor drag = w::copy_cursor(w::load_cursor("", "ARROW"));
    set_tip(tip, drag);
    ASSERT_TRUE(host.select("A3"));
    host.set_drag_drop(true);
    set_drag(1, nullptr);
    // The drag is still marked as running when the pivot fails, so it is the failure, not the end
    // of the drag, that restores the setting and hides the tip.
    spy::layer().results["cslPivot"] = -4;
    EXPECT_EQ(run("CvnMenuPivot"), -4);
    EXPECT_TRUE(host.drag_drop());
    EXPECT_FALSE(w::is_window_visible(tip));
    EXPECT_EQ(cursor(), nullptr);
    EXPECT_EQ(w::live_cursors(), cursors);
    set_drag(0, nullptr);
    // The add-in lets go of the tip before the window is destroyed, so it keeps no handle to a
    // dead window.
    set_tip(nullptr, nullptr);
    (void)w::destroy_window(tip);
}

TEST_P(MenuCommandsTest, OptionsSelectsAgainInTheSheetWindowAndGivesTheFocusBack) {
    ASSERT_TRUE(host.select("B2:C3,E5", "C3"));
    const w::Hwnd sheet = host.sheet_window();
    const w::Hwnd child = w::create_window("edit", "", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 10, 10, sheet, 9);
    (void)w::set_focus(child);
    w::Hwnd focus_during = nullptr;
    std::vector<Area> selection_during;
    // The state has to be captured inside the layer call, because the command gives the focus back
    // before it returns.
    spy::layer().on_call = [&](const std::string& name) {
        if (name != "cslOptions") return;
        focus_during = w::get_focus();
        selection_during = host.selection();
    };
    // The selection made by the test is dropped from the log, so the one XLC_SELECT counted later
    // is the command's own.
    host.clear_call_log();
    EXPECT_EQ(run("CvnMenuOptions"), 0);
    EXPECT_EQ(focus_during, sheet) << "the sheet window has the focus while the dialog runs";
    // An Area lists first row, last row, first column, last column, unlike the layer's range text
    // with its counts. B2:C3 is 1,2,1,2, and the second area E5 is gone.
    EXPECT_EQ(selection_during, (std::vector<Area>{Area{1, 2, 1, 2}})) << "the first area selected again";
    EXPECT_EQ(w::get_focus(), child) << "the focus comes back";
    EXPECT_EQ(calls_of(XLC_SELECT).size(), 1u);

    // Focus in a window of another EXCEL class: nothing changes.
    (void)w::register_class({"EXCELA", &plain_proc});
    const w::Hwnd other = w::create_window("EXCELA", "", w::WS_VISIBLE, 0, 0, 10, 10, nullptr, 0);
    (void)w::set_focus(other);
    host.clear_call_log();
    // Cleared so that the next check can pass only if the hook ran again and saw the focus afresh.
    focus_during = nullptr;
    EXPECT_EQ(run("CvnMenuOptions"), 0);
    EXPECT_EQ(focus_during, other);
    EXPECT_TRUE(calls_of(XLC_SELECT).empty());
    (void)w::destroy_window(other);
    (void)w::destroy_window(child);
}

TEST_P(MenuCommandsTest, NavigateWithoutDataSwitchesTheOptionTwiceBack) {
    spy::layer().global_options[CSL_GOPT_DATALESS_NAV] = 0;
    // The refusing answer is set on purpose: the command must still reach the layer, unlike Unlock
    // in the test of the pre-check.
    host.set_activate_answer(ActivateAnswer::False);  // no pre-check here
    EXPECT_EQ(run("CvnMenuSetDataNav"), 0);
    EXPECT_EQ(spy::layer().global_options[CSL_GOPT_DATALESS_NAV], 1);
    EXPECT_EQ(run("CvnMenuSetDataNav"), 0);
    EXPECT_EQ(spy::layer().global_options[CSL_GOPT_DATALESS_NAV], 0);
    // Counted from 0, argument 11 carries the new value, the same index that cslGetGlobalOption
    // asks for. The dashes are the slots the command leaves unset.
    const std::string slots_on = "1, -, -, -, -, -, -, -, -, -, -, 1, -, -, -, -";
    const std::string slots_off = "1, -, -, -, -, -, -, -, -, -, -, 0, -, -, -, -";
    EXPECT_EQ(operations(), (std::vector<std::string>{
                                "cslGetGlobalOption(1, 11)", "cslSetGlobalOptions(" + slots_on + ")",
                                "cslGetGlobalOption(1, 11)", "cslSetGlobalOptions(" + slots_off + ")"}));
    // The macro function behind the command does the same.
    const CallResult macro = host.call("CvnSetDatalessNav", {});
    ASSERT_TRUE(macro.ok) << macro.error;
    EXPECT_EQ(macro.value, Value::number(0));
    EXPECT_EQ(spy::layer().global_options[CSL_GOPT_DATALESS_NAV], 1);
    host.set_activate_answer(ActivateAnswer::True);

    // A failing read is the result; nothing is set.
    spy::reset();
    // The new value is the opposite of the one read, so without a successful read there is nothing
    // to write and the set call must not follow.
    spy::layer().results["cslGetGlobalOption"] = -3;
    EXPECT_EQ(run("CvnMenuSetDataNav"), -3);
    EXPECT_EQ(spy::layer().names(), std::vector<std::string>{"cslGetGlobalOption"});
    // The layer's status of the change is the result.
    spy::reset();
    spy::layer().results["cslSetGlobalOptions"] = 7;
    EXPECT_EQ(run("CvnMenuSetDataNav"), 7);
    EXPECT_TRUE(spy::layer().messages.empty());

    // Without an active sheet: -21, no layer call, no message.
    spy::reset();
    host.fail_call(XLS_SHEET_ID, 1, XLR_FAILED);
    // The code is the one Retrieve returns in this case, but here no text is shown, so not even
    // CSLErrorFunc is recorded.
    EXPECT_EQ(run("CvnMenuSetDataNav"), -21);
    EXPECT_TRUE(spy::layer().calls.empty());
}

TEST_P(MenuCommandsTest, HelpOpensTheHelpFileAtItsFirstTopic) {
    // The request log is emptied before and after, so that exactly one request is seen here and
    // none is left behind.
    cvn::w32::clear_requests();
    // Help answers 1 on success, where the commands that call the layer answer 0.
    EXPECT_EQ(run("CvnMenuHelp"), 1);
    const auto requests = cvn::w32::help_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].file, "c:\\pevra\\bin\\cvnexcel.hlp");
    EXPECT_EQ(requests[0].command, cvn::w32::HelpCommand::Context);
    EXPECT_EQ(requests[0].data, 32700u);
    // The log keeps the owner window as an integer, so the handle is converted before comparing.
    EXPECT_EQ(requests[0].window, reinterpret_cast<std::uintptr_t>(w::get_active_window()));
    EXPECT_TRUE(spy::layer().calls.empty());
    cvn::w32::clear_requests();
}

// The suffix takes only the first character of the version, giving Excel5 and Excel8, because a
// test name may not contain the dot.
INSTANTIATE_TEST_SUITE_P(Versions, MenuCommandsTest, ::testing::Values("5.0", "8.0"),
                         [](const auto& info) { return std::string("Excel") + info.param[0]; });

// Version 4 makes no pre-check: ACTIVATE is never called without arguments.
class Version4Test : public AddinTest {};

// The host would refuse if asked, as the False answer set below would stop a later version. The
// command reaching cslUnlock, and the empty ACTIVATE log, show that it was not asked.
TEST_F(Version4Test, NoPreCheck) {
    ASSERT_EQ(open("4.0"), 1);
    host.set_activate_answer(ActivateAnswer::False);
    host.clear_call_log();
    spy::reset();
    EXPECT_EQ(host.call("CvnMenuUnlock", {}, true).value.num, 0);
    EXPECT_EQ(spy::layer().names(), std::vector<std::string>{"cslUnlock"});
    EXPECT_TRUE(calls_of(XLC_ACTIVATE).empty());
    host.set_activate_answer(ActivateAnswer::True);
}

}  // namespace
}  // namespace cvn::excel::test
