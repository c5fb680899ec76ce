// Dialogs made from templates with plain dialog procedures: creation and
// WM_INITDIALOG, the modal loop with and without a driver, end codes,
// nested modals, the dialog keyboard and the control helpers.
#include <gtest/gtest.h>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/driver.hpp"
#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

// Runs template dialogs from creation to end code and checks what a plain dialog procedure sees on
// the way. Most modal tests queue a script on a Driver and then call dialog_box, which blocks
// while the script works the controls. form_proc keeps the address of the caller's FormResult from
// WM_INITDIALOG and fills it when OK is clicked, so the test reads the result after the call
// returns. Both sides share this static event list, which outlives a test and is therefore cleared
// in SetUp before the template is added.
std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
}

// A small form: a name edit, a list, two check boxes, OK and Cancel.
DialogTemplate form_template() {
    // Positions are dialog units, two pixels each here: 10, 10, 200, 120 becomes the rectangle 20,
    // 20 to 420, 260. The order of the items is the tab order. The trailing true hides button 104,
    // which sits between Italic and OK so that tabbing has something to skip.
    return {"FORM",
            "Form",
            WS_CAPTION | DS_MODALFRAME,
            10,
            10,
            200,
            120,
            {
                {IDC_STATIC, "static", "&Name:", 0, 4, 4, 40, 8},
                {100, "edit", "", WS_TABSTOP | WS_BORDER, 50, 4, 100, 12},
                {101, "listbox", "", WS_TABSTOP | LBS_NOTIFY, 50, 20, 100, 40},
                {102, "button", "&Bold", WS_TABSTOP | BS_AUTOCHECKBOX, 50, 64, 60, 10},
                {103, "button", "&Italic", WS_TABSTOP | BS_AUTOCHECKBOX, 50, 76, 60, 10},
                {104, "button", "Unused", WS_TABSTOP, 50, 76, 60, 10, true},
                {IDOK, "button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 40, 100, 50, 14},
                {IDCANCEL, "button", "Cancel", WS_TABSTOP, 100, 100, 50, 14},
            }};
}

// What the form read when it ended with OK.
struct FormResult {
    std::string name;
    // Minus one is also the Win32 answer of LB_GETCURSEL when no line is selected.
    int list = -1;
    bool bold = false, italic = false;
};

// Answers 1 for a message it has handled and 0 for the rest. The creation parameter must point to
// a FormResult that outlives the dialog if OK can be pressed; Cancel never touches it.
LResult form_proc(Hwnd dlg, std::uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case WM_INITDIALOG:
            // WM_INITDIALOG carries in wp the control that is about to get the focus. That is 100,
            // because the label before it is no tab stop.
            events().push_back("init focus=" + std::to_string(get_dlg_ctrl_id(reinterpret_cast<Hwnd>(wp))));
            // The pointer has to be kept now: a later WM_COMMAND brings a different lp.
            set_dialog_data(dlg, lp);
            // The lines get the indexes 0, 1 and 2, so pick(101, 1) means beta and pick(101, 9)
            // lies past the end.
            for (const char* s : {"alpha", "beta", "gamma"})
                send_dlg_item_message(dlg, 101, LB_ADDSTRING, 0, reinterpret_cast<LParam>(s));
            // Italic starts checked, so a false result later proves that the script cleared it.
            check_dlg_button(dlg, 103, BST_CHECKED);
            // Answering 1 lets the dialog put the focus on the control named in wp.
            return 1;
        case WM_COMMAND: {
            const int id = static_cast<int>(low_word(wp));
            const auto code = high_word(wp);
            if (id == 101 && code == LBN_SELCHANGE) events().push_back("list changed");
            if (id == IDOK && code == BN_CLICKED) {
                auto* out = reinterpret_cast<FormResult*>(dialog_data(dlg));
                // The controls are read before end_dialog, while they surely still exist.
                out->name = get_dlg_item_text(dlg, 100);
                out->list = static_cast<int>(send_dlg_item_message(dlg, 101, LB_GETCURSEL));
                out->bold = is_dlg_button_checked(dlg, 102) == BST_CHECKED;
                out->italic = is_dlg_button_checked(dlg, 103) == BST_CHECKED;
                end_dialog(dlg, IDOK);
                return 1;
            }
            if (id == IDCANCEL && code == BN_CLICKED) {
                // The FormResult keeps its defaults here, so a caller must look at the end code
                // first.
                end_dialog(dlg, IDCANCEL);
                return 1;
            }
            return 0;
        }
        default:
            return 0;
    }
}

class Dialogs : public WinuiTest {
protected:
    // The base class prepares the windows first; the module and its template come after it.
    void SetUp() override {
        WinuiTest::SetUp();
        events().clear();
        // outer_proc has no access to the fixture and finds this module again by the same name.
        mod = module("dialog_test.dll");
        mod->add_dialog(form_template());
    }
    Module* mod = nullptr;
};

TEST_F(Dialogs, DriverFillsTheFormAndPressesOk) {
    Driver d;
    // Steps run in this order, and the log at the end has one line for each. check(103, false) is
    // logged as clear, and press(IDOK) as press 1.
    d.when("FORM").set_text(100, "Karel").pick(101, 1).check(102).check(103, false).press(IDOK);
    FormResult out;
    // The name is given in lower case on purpose: templates are found without regard to case.
    EXPECT_EQ(dialog_box(mod, "form", parent, form_proc, reinterpret_cast<LParam>(&out)), IDOK);
    EXPECT_EQ(out.name, "Karel");
    EXPECT_EQ(out.list, 1);
    EXPECT_TRUE(out.bold);
    EXPECT_FALSE(out.italic);
    // A script that no dialog had used would be left over here.
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(events(), (std::vector<std::string>{"init focus=100", "list changed"}));
    // The owner was disabled while the dialog ran and is enabled again; the dialog is gone.
    EXPECT_TRUE(is_window_enabled(parent));
    EXPECT_EQ(top_level_windows(), std::vector<Hwnd>{parent});
    EXPECT_EQ(d.log(), (std::vector<std::string>{"FORM: set_text 100", "FORM: pick 101 1", "FORM: check 102",
                                                 "FORM: clear 103", "FORM: press 1"}));
}

TEST_F(Dialogs, WithoutDriverAModalDialogAnswersCancelAndIsLogged) {
    FormResult out;
    EXPECT_EQ(dialog_box(mod, "FORM", parent, form_proc, reinterpret_cast<LParam>(&out)), IDCANCEL);
    // The 2 in the last line is IDCANCEL, the end code.
    EXPECT_EQ(ui_log(),
              (std::vector<std::string>{"open FORM", "FORM: no driver, answered Cancel", "end FORM 2"}));
    EXPECT_TRUE(is_window_enabled(parent));
}

TEST_F(Dialogs, ScriptsEndingEarlyOrMissingCancelTheDialog) {
    Driver d;
    // One script serves one dialog. The first call uses it up and runs out of steps with the form
    // still open; the second call finds no script at all. Both end in Cancel, but the log tells
    // them apart.
    d.when("FORM").set_text(100, "x");
    FormResult out;
    EXPECT_EQ(dialog_box(mod, "FORM", parent, form_proc, reinterpret_cast<LParam>(&out)), IDCANCEL);
    EXPECT_EQ(dialog_box(mod, "FORM", parent, form_proc, reinterpret_cast<LParam>(&out)), IDCANCEL);
    EXPECT_EQ(d.log(), (std::vector<std::string>{"FORM: set_text 100", "FORM: script ended, answered Cancel",
                                                 "FORM: no script, answered Cancel"}));
}

TEST_F(Dialogs, StepsOnDisabledHiddenOrMissingControlsAreErrors) {
    struct Case {
        const char* name;
        // Adds the faulty step to a fresh script, in one case after a step that prepares the
        // fault.
        std::function<void(DialogScript&)> step;
        std::string error;
    };
    const Case cases[] = {
        {"hidden button", [](DialogScript& s) { s.press(104); }, "FORM: press 104: the control is hidden"},
        {"missing control", [](DialogScript& s) { s.set_text(555, "x"); },
         "FORM: set_text 555: no such control"},
        {"list line past the end", [](DialogScript& s) { s.pick(101, 9); }, "FORM: pick 101 9: no line 9"},
        {"disabled edit",
         [](DialogScript& s) {
             // The edit is disabled from within the script, since the template creates it enabled.
             s.run([](Hwnd dlg) { enable_window(get_dlg_item(dlg, 100), false); }).set_text(100, "x");
         },
         "FORM: set_text 100: the control is disabled"},
        {"a line not in the list", [](DialogScript& s) { s.pick_text(101, "delta"); },
         "FORM: pick 101 \"delta\": no such line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver for each case keeps the errors of one case out of the next.
        Driver d;
        DialogScript& s = d.when("FORM");
        c.step(s);
        // Gives every script an ending of its own, so it does not run out with the dialog still
        // open.
        s.press(IDCANCEL);
        FormResult out;
        EXPECT_EQ(dialog_box(mod, "FORM", parent, form_proc, reinterpret_cast<LParam>(&out)), IDCANCEL);
        EXPECT_EQ(d.errors(), std::vector<std::string>{c.error});
    }
}

TEST_F(Dialogs, KeyboardTabEnterAndEscape) {
    Driver d;
    // Tab from the edit goes to the list, then the check boxes (the hidden
    // button is skipped), Shift+Tab goes back; Enter presses the default button.
    std::vector<int> focus;
    auto note_focus = [&](Hwnd) { focus.push_back(get_dlg_ctrl_id(get_focus())); };
    // Shift is held for exactly one Tab through the key state and then released, so the Return
    // that follows arrives without it. The focus goes back to the edit first, which shows that
    // Enter reaches the default button from another control.
    d.when("FORM")
        .run(note_focus)
        .key(VK_TAB)
        .run(note_focus)
        .key(VK_TAB)
        .key(VK_TAB)
        .key(VK_TAB)
        .run(note_focus)
        .run([](Hwnd) { set_key_state(VK_SHIFT, true); })
        .key(VK_TAB)
        .run([](Hwnd) { set_key_state(VK_SHIFT, false); })
        .run(note_focus)
        .focus(100)
        .key(VK_RETURN);
    // A second script for the same name waits its turn and serves the second dialog_box below.
    d.when("FORM").key(VK_ESCAPE);
    FormResult out;
    EXPECT_EQ(dialog_box(mod, "FORM", parent, form_proc, reinterpret_cast<LParam>(&out)), IDOK);
    // The path is 100, Tab to 101, then three Tabs over 102 and 103 to OK, passing the hidden 104;
    // Shift+Tab returns to 103.
    EXPECT_EQ(focus, (std::vector<int>{100, 101, IDOK, 103}));
    EXPECT_EQ(dialog_box(mod, "FORM", parent, form_proc, reinterpret_cast<LParam>(&out)), IDCANCEL);
    EXPECT_TRUE(d.unused().empty());
}

TEST_F(Dialogs, EnterOnADisabledDefaultButtonDoesNothing) {
    Driver d;
    // If Enter got through to the disabled OK, the dialog would end with IDOK and the result below
    // would differ. The check in the middle proves that it is still running.
    d.when("FORM")
        .run([](Hwnd dlg) { enable_window(get_dlg_item(dlg, IDOK), false); })
        .focus(100)
        .key(VK_RETURN)
        .run([](Hwnd dlg) { EXPECT_TRUE(is_modal(dlg)); })
        .press(IDCANCEL);
    FormResult out;
    EXPECT_EQ(dialog_box(mod, "FORM", parent, form_proc, reinterpret_cast<LParam>(&out)), IDCANCEL);
    EXPECT_TRUE(d.errors().empty());
}

// The outer dialog opens the form modally from its button 50 and shows
// the inner result in its edit 51.
LResult outer_proc(Hwnd dlg, std::uint32_t msg, WParam wp, LParam) {
    if (msg == WM_INITDIALOG) return 1;
    // Edit 51 sends notifications too, for instance when its text is set below; they are filtered
    // out here by their code.
    if (msg != WM_COMMAND || high_word(wp) != BN_CLICKED) return 0;
    switch (low_word(wp)) {
        case 50: {
            FormResult inner;
            // This call returns only when the inner form has ended, so inner can live on the
            // stack. Passing dlg as the owner is what disables the outer dialog meanwhile.
            const std::intptr_t r = dialog_box(find_module("dialog_test.dll"), "FORM", dlg, form_proc,
                                               reinterpret_cast<LParam>(&inner));
            // The outer dialog is disabled while the inner one runs.
            set_dlg_item_text(dlg, 51, std::to_string(r) + ":" + inner.name);
            return 1;
        }
        case IDOK:
            // The code 77 belongs to no button, which shows that end codes pass through unchanged.
            end_dialog(dlg, 77);
            return 1;
        default:
            return 0;
    }
}

TEST_F(Dialogs, NestedModalDialogs) {
    mod->add_dialog({"OUTER",
                     "Outer",
                     WS_CAPTION,
                     0,
                     0,
                     100,
                     60,
                     {{50, "button", "Open", WS_TABSTOP, 4, 4, 40, 14},
                      {51, "edit", "", WS_TABSTOP, 4, 20, 80, 12},
                      {IDOK, "button", "OK", WS_TABSTOP, 4, 40, 40, 14}}});
    Driver d;
    bool outer_disabled = false;
    // The step press(50) does not finish until the inner dialog has closed. The other script runs
    // inside it, and the check of edit 51 comes afterwards.
    d.when("OUTER")
        .press(50)
        .run([&](Hwnd dlg) { EXPECT_EQ(get_dlg_item_text(dlg, 51), "1:Eva"); })
        .press(IDOK);
    d.when("Form")  // by caption
        .run([&](Hwnd dlg) { outer_disabled = !is_window_enabled(get_parent(dlg)); })
        .set_text(100, "Eva")
        .press(IDOK);
    EXPECT_EQ(dialog_box(mod, "OUTER", parent, outer_proc), 77);
    EXPECT_TRUE(outer_disabled);
    EXPECT_TRUE(d.unused().empty());
    // The lines of the inner dialog lie between these two, as its whole life falls within the
    // outer one.
    EXPECT_EQ(ui_log().front(), "open OUTER");
    EXPECT_EQ(ui_log().back(), "end OUTER 77");
}

TEST_F(Dialogs, MissingTemplateAnswersMinusOne) {
    // Minus one cannot be taken for a button id. The three ways to fail are an unknown name, a
    // null module with a numeric id, and a control class that does not exist.
    EXPECT_EQ(dialog_box(mod, "NOPE", parent, form_proc), -1);
    EXPECT_EQ(dialog_box(nullptr, 5, parent, form_proc), -1);
    DialogTemplate bad{"BAD", "Bad", 0, 0, 0, 50, 50, {{1, "no-such-class", "", 0, 0, 0, 10, 10}}};
    EXPECT_EQ(dialog_box_indirect(&bad, parent, form_proc), -1);
    // A dialog whose control could not be made must not leave its own window behind.
    EXPECT_EQ(top_level_windows(), std::vector<Hwnd>{parent});
}

// A template's font is on the dialog and on every control by the time
// WM_INITDIALOG comes, describes itself as the template says, and goes with
// the dialog; a template without one leaves the system font.
TEST_F(Dialogs, TheTemplatesFontIsOnTheDialogAndItsControls) {
    // Static, because the lambda below has to become a plain procedure pointer and so cannot
    // capture anything.
    static std::vector<FontHandle> seen;
    const auto record_fonts = [](Hwnd dlg, std::uint32_t msg, WParam, LParam) -> LResult {
        if (msg != WM_INITDIALOG) return 0;
        // The dialog's own font goes in first, so seen[0] is what the controls are compared with.
        seen.push_back(static_cast<FontHandle>(send_message(dlg, WM_GETFONT)));
        for (Hwnd c : children(dlg)) seen.push_back(static_cast<FontHandle>(send_message(c, WM_GETFONT)));
        return 1;
    };
    // The tests compare against this count, so fonts that already exist do not matter.
    const std::size_t fonts_before = live_fonts();
    DialogTemplate t = form_template();
    t.font_face = "MS Sans Serif";
    t.font_points = 8;
    seen.clear();
    const Hwnd dlg = create_dialog_indirect(&t, parent, record_fonts);
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(seen.size(), t.items.size() + 1);
    EXPECT_NE(seen[0], 0u);
    for (FontHandle f : seen) EXPECT_EQ(f, seen[0]);
    const FontSpec spec = font_spec(seen[0]);
    EXPECT_EQ(spec.face, "MS Sans Serif");
    // At 96 dots per inch, 8 * 96 / 72 is 10.67, rounded to 11. The minus sign means character
    // height rather than cell height.
    EXPECT_EQ(spec.height, -11) << "8 points on the display";
    EXPECT_EQ(spec.weight, 400);
    // One font is shared by the dialog and all its controls, not one created for each.
    EXPECT_EQ(live_fonts(), fonts_before + 1);
    destroy_window(dlg);
    EXPECT_EQ(live_fonts(), fonts_before) << "the font went with the dialog";

    DialogTemplate plain = form_template();
    seen.clear();
    const Hwnd plain_dlg = create_dialog_indirect(&plain, parent, record_fonts);
    ASSERT_NE(plain_dlg, nullptr);
    // Handle 0 stands for the system font, so no font is created.
    EXPECT_EQ(seen, std::vector<FontHandle>(plain.items.size() + 1, 0));
    EXPECT_EQ(live_fonts(), fonts_before);
    destroy_window(plain_dlg);
    const FontSpec system = font_spec(0);
    EXPECT_EQ(system.face, "System");
    EXPECT_EQ(system.height, kSystemFontHeight);
}

TEST_F(Dialogs, ModelessDialogLivesUntilEnded) {
    DialogTemplate t = form_template();
    // A modeless dialog appears by itself only when its style says so, and the form's template
    // does not.
    t.style |= WS_VISIBLE;
    FormResult out;
    const Hwnd dlg = create_dialog_indirect(&t, parent, form_proc, reinterpret_cast<LParam>(&out));
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(is_window_visible(dlg));
    EXPECT_FALSE(is_modal(dlg));
    EXPECT_EQ(get_focus(), get_dlg_item(dlg, 100));
    set_dlg_item_text(dlg, 100, "Jan");
    // No modal loop runs here, so the test has to pump the messages itself before it looks at the
    // outcome.
    click(get_dlg_item(dlg, IDOK), {5, 5});
    pump_messages();
    EXPECT_FALSE(is_window(dlg));
    EXPECT_EQ(out.name, "Jan");
}

TEST_F(Dialogs, MessageFilterHooksSeeTheModalLoop) {
    // The hook is a plain function pointer as well, hence a static counter that is reset at the
    // start.
    static int seen = 0;
    seen = 0;
    // A nonzero answer takes the message away from the dialog, and zero lets it through. F1
    // therefore stops here, while Escape goes on and cancels; both are counted, which gives 2.
    const Hhook h = set_windows_hook(WH_MSGFILTER, [](int code, WParam, LParam lp) -> LResult {
        auto* m = reinterpret_cast<Msg*>(lp);
        if (code == MSGF_DIALOGBOX && m->message == WM_KEYDOWN) {
            ++seen;
            return m->wparam == VK_F1 ? 1 : 0;  // F1 is taken by the hook
        }
        return 0;
    });
    Driver d;
    d.when("FORM").focus(100).key(VK_F1).key(VK_ESCAPE);
    FormResult out;
    EXPECT_EQ(dialog_box(mod, "FORM", parent, form_proc, reinterpret_cast<LParam>(&out)), IDCANCEL);
    EXPECT_EQ(seen, 2);
    // Hooks are not tied to the dialog, so this one must be removed by hand.
    unhook_windows_hook(h);
}

TEST_F(Dialogs, ControlHelpers) {
    // No FormResult is passed, so OK must not be clicked on this dialog.
    const Hwnd dlg = create_dialog(mod, "FORM", parent, form_proc);
    ASSERT_NE(dlg, nullptr);
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Blanks around a number are accepted. Text after the digits spoils the whole value instead of
    // giving 12, and a number too large for an int fails with 0.
    const Case cases[] = {
        {"42", true, 42}, {" -7 ", true, -7}, {"", false, 0}, {"12a", false, 0}, {"99999999999", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        set_dlg_item_text(dlg, 100, c.text);
        // Starts with the opposite of the expected value, so a call that leaves ok alone is
        // noticed.
        bool ok = !c.ok;
        EXPECT_EQ(get_dlg_item_int(dlg, 100, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // Checking 102 clears the rest of the range 102 to 103, including Italic, which form_proc had
    // checked. The call below fails because 104 lies outside that range.
    EXPECT_TRUE(check_radio_button(dlg, 102, 103, 102));
    EXPECT_EQ(is_dlg_button_checked(dlg, 102), BST_CHECKED);
    EXPECT_EQ(is_dlg_button_checked(dlg, 103), BST_UNCHECKED);
    EXPECT_FALSE(check_radio_button(dlg, 102, 103, 104));
    EXPECT_EQ(dialog_name(dlg), "FORM");
    EXPECT_EQ(send_message(dlg, DM_GETDEFID), static_cast<LResult>(make_wparam(IDOK, DC_HASDEFID)));
    // Moving the default also swaps the two button styles, so just one of them is drawn as the
    // default.
    send_message(dlg, DM_SETDEFID, IDCANCEL);
    EXPECT_EQ(get_window_long(get_dlg_item(dlg, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_EQ(get_window_long(get_dlg_item(dlg, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(window_rect(dlg), (Rect{20, 20, 420, 260}));  // dialog units are two pixels
    center_window(dlg);
    // The width of 400 equals the owner's and leaves x at 0. The height of 240 leaves 60 pixels,
    // half of them above.
    EXPECT_EQ(window_rect(dlg), (Rect{0, 30, 400, 270}));  // on the owner (400 x 300 at 0, 0)
    destroy_window(dlg);
}

}  // namespace
}  // namespace cvn::winui::test
