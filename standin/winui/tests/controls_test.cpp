// The standard controls: list box selection modes and notifications,
// owner drawing, edit typing, buttons and combo boxes.
#include <gtest/gtest.h>

#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

using Controls = WinuiTest;

std::string sel_text(Hwnd list) {
    std::string s;
    const auto n = send_message(list, LB_GETCOUNT);
    for (LParam i = 0; i < n; ++i) s += send_message(list, LB_GETSEL, static_cast<WParam>(i)) ? '1' : '0';
    return s;
}

TEST_F(Controls, ListBoxSelectionModes) {
    struct Step {
        int line;
        bool ctrl, shift;
    };
    struct Case {
        const char* name;
        std::uint32_t style;
        std::vector<Step> clicks;
        const char* want_sel;
        // The current line and the selection are checked apart, because with several selections
        // allowed the current line can be one that is not selected.
        LResult want_cursel;
    };
    const Case cases[] = {
        {"single: last click wins", 0, {{1, false, false}, {3, false, false}}, "00010", 3},
        {"single ignores ctrl", 0, {{1, false, false}, {3, true, false}}, "00010", 3},
        {"multiple toggles",
         LBS_MULTIPLESEL,
         {{1, false, false}, {3, false, false}, {1, false, false}},
         "00010",
         1},
        {"extended plain click", LBS_EXTENDEDSEL, {{1, false, false}, {3, false, false}}, "00010", 3},
        {"extended ctrl adds", LBS_EXTENDEDSEL, {{1, false, false}, {3, true, false}}, "01010", 3},
        {"extended shift range", LBS_EXTENDEDSEL, {{1, false, false}, {3, false, true}}, "01110", 3},
        {"extended ctrl toggles off", LBS_EXTENDEDSEL, {{1, false, false}, {1, true, false}}, "00000", 1},
        {"extended shift from ctrl anchor",
         LBS_EXTENDEDSEL,
         {{0, false, false}, {4, true, false}, {2, false, true}},
         "00111",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // LBS_NOTIFY makes the list report its changes to the parent. Without it the log check at
        // the end of the case would find no selection messages.
        const Hwnd list = child("listbox", "", LBS_NOTIFY | c.style, 50);
        for (const char* t : {"a", "b", "c", "d", "e"})
            send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(t));
        take_log();
        for (const Step& s : c.clicks) {
            // The modifiers are set before the click and stay until messages are pumped, so each
            // click is handled with its own keys and not those of the next step.
            set_key_state(VK_CONTROL, s.ctrl);
            set_key_state(VK_SHIFT, s.shift);
            ASSERT_TRUE(click_list_item(list, s.line));
            pump_messages();
        }
        // Key state is shared by the windows of the test, so it is put back before the next case.
        set_key_state(VK_CONTROL, false);
        set_key_state(VK_SHIFT, false);
        EXPECT_EQ(sel_text(list), c.want_sel);
        EXPECT_EQ(send_message(list, LB_GETCURSEL), c.want_cursel);
        // One LBN_SELCHANGE per click, after the focus notification.
        std::vector<std::string> want{"command " + std::to_string(LBN_SETFOCUS) + " #50"};
        for (std::size_t i = 0; i < c.clicks.size(); ++i) want.push_back("command 1 #50");
        EXPECT_EQ(take_log(), want);
        destroy_window(list);
    }
}

TEST_F(Controls, ListBoxMessagesAndErrors) {
    const Hwnd list = child("listbox", "", LBS_SORT, 60);
    const Hwnd multi = child("listbox", "", LBS_MULTIPLESEL, 61);
    for (const char* t : {"Delta", "alpha", "Charlie", "bravo"})
        send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(t));
    char buf[16];
    // The answer is the length of the copied text. The sorted order is alpha, bravo, Charlie,
    // Delta, on which the indexes below rest.
    EXPECT_EQ(send_message(list, LB_GETTEXT, 0, reinterpret_cast<LParam>(buf)), 5);
    EXPECT_STREQ(buf, "alpha");  // sorted without regard to case
    // LB_FINDSTRING matches a prefix without regard to case, so "CH" finds Charlie at 2. The exact
    // search below wants the whole text and fails.
    EXPECT_EQ(send_message(list, LB_FINDSTRING, static_cast<WParam>(-1), reinterpret_cast<LParam>("CH")), 2);
    EXPECT_EQ(send_message(list, LB_FINDSTRINGEXACT, static_cast<WParam>(-1), reinterpret_cast<LParam>("ch")),
              LB_ERR);
    // Searches by prefix as well, but also selects the line it finds, here Delta at 3.
    EXPECT_EQ(send_message(list, LB_SELECTSTRING, static_cast<WParam>(-1), reinterpret_cast<LParam>("d")), 3);
    EXPECT_EQ(send_message(list, LB_GETCURSEL), 3);
    EXPECT_EQ(send_message(list, LB_SETITEMDATA, 1, 1234), 0);
    EXPECT_EQ(send_message(list, LB_GETITEMDATA, 1), 1234);
    EXPECT_EQ(send_message(list, LB_GETITEMDATA, 9), LB_ERR);
    EXPECT_EQ(send_message(list, LB_GETTEXTLEN, 9), LB_ERR);
    EXPECT_EQ(send_message(list, LB_SETSEL, 1, 0), LB_ERR);  // single selection
    // The answer is the number of lines left, not the index that was deleted.
    EXPECT_EQ(send_message(list, LB_DELETESTRING, 3), 3);
    EXPECT_EQ(send_message(list, LB_GETCURSEL), LB_ERR);  // the selected line went
    EXPECT_EQ(send_message(list, LB_SETCURSEL, static_cast<WParam>(-1)), 0);
    for (const char* t : {"1", "2", "3", "4"})
        send_message(multi, LB_ADDSTRING, 0, reinterpret_cast<LParam>(t));
    // LB_SETCURSEL belongs to single selection lists and is refused here, just as LB_SETSEL was
    // refused by the other list.
    EXPECT_EQ(send_message(multi, LB_SETCURSEL, 1), LB_ERR);
    send_message(multi, LB_SELITEMRANGE, 1, make_lparam(1, 2));
    send_message(multi, LB_SETSEL, 1, 3);
    EXPECT_EQ(sel_text(multi), "0111");
    std::int32_t items[2] = {};
    // Three lines are selected but the buffer holds two, so wParam must keep the list from writing
    // past it. The two indexes stored are 1 and 2.
    EXPECT_EQ(send_message(multi, LB_GETSELITEMS, 2, reinterpret_cast<LParam>(items)),
              2);  // capped by wParam
    EXPECT_EQ(items[1], 2);
    EXPECT_EQ(send_message(multi, LB_GETSELCOUNT), 3);
    // An lParam of -1 applies the change to the whole list, so this clears the selection.
    send_message(multi, LB_SETSEL, 0, -1);
    EXPECT_EQ(send_message(multi, LB_GETSELCOUNT), 0);
    // An index past the end is an error and does not append.
    EXPECT_EQ(send_message(multi, LB_INSERTSTRING, 9, reinterpret_cast<LParam>("x")), LB_ERR);
    Rect r;
    EXPECT_EQ(send_message(multi, LB_GETITEMRECT, 2, reinterpret_cast<LParam>(&r)), 1);
    EXPECT_EQ(r, (Rect{0, 32, 200, 48}));
    EXPECT_EQ(send_message(multi, LB_SETTOPINDEX, 2), 0);
    EXPECT_EQ(send_message(multi, LB_GETTOPINDEX), 2);
    send_message(multi, LB_SETHORIZONTALEXTENT, 350);
    EXPECT_EQ(send_message(multi, LB_GETHORIZONTALEXTENT), 350);
}

TEST_F(Controls, ListBoxDoubleClickNotifies) {
    const Hwnd list = child("listbox", "", LBS_NOTIFY, 70);
    send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>("x"));
    pump_messages();
    take_log();
    // The first click of the pair already takes the focus and selects the line. That is why
    // LBN_SELCHANGE, code 1, comes before LBN_DBLCLK, code 2.
    ASSERT_TRUE(double_click_list_item(list, 0));
    pump_messages();
    EXPECT_EQ(take_log(), (std::vector<std::string>{"command " + std::to_string(LBN_SETFOCUS) + " #70",
                                                    "command 1 #70", "command 2 #70"}));
    EXPECT_FALSE(click_list_item(list, 5));
}

TEST_F(Controls, OwnerDrawnListRecordsItsDrawing) {
    const Hwnd list = child("listbox", "", LBS_OWNERDRAWFIXED | LBS_NOTIFY, 105, 50);
    // A list with a fixed item height asks its owner once, on creation and before any line exists.
    // The parent's answer is the 20 that LB_GETITEMHEIGHT returns.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"measureitem #105"}));
    EXPECT_EQ(send_message(list, LB_GETITEMHEIGHT), 20);
    for (LParam d : {11, 22, 33, 44})
        send_message(list, LB_ADDSTRING, 0, d);  // no strings: lParam is the data
    EXPECT_EQ(send_message(list, LB_GETITEMDATA, 2), 33);
    send_message(list, LB_SETCURSEL, 1);
    pump_messages();
    // 50 pixels show lines 0 to 2 (the third partly).
    EXPECT_EQ(take_log(),
              (std::vector<std::string>{"drawitem #105 item 0 state 0", "drawitem #105 item 1 state 1",
                                        "drawitem #105 item 2 state 0"}));
    EXPECT_EQ(to_text(painted(list)),
              "fill (0,0)-(200,20) ffffff\n"
              "text (2,1)-(58,17) \"data 11\" 000000 on ffffff\n"
              "fill (0,20)-(200,40) 800000\n"
              "text (2,21)-(58,37) \"data 22\" 000000 on ffffff\n"
              "fill (0,40)-(200,60) ffffff\n"
              "text (2,41)-(58,57) \"data 33\" 000000 on ffffff\n");
    // The owner is told of each line that goes, with its data, so that it can release what the
    // data stands for.
    send_message(list, LB_DELETESTRING, 0);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"deleteitem #105 data 11"}));
    // Destroying the list reports the remaining lines from last to first.
    destroy_window(list);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"deleteitem #105 data 44", "deleteitem #105 data 33",
                                                    "deleteitem #105 data 22"}));
}

TEST_F(Controls, OwnerDrawnListScrollsRightAndDumpsWhatItsOwnerDrew) {
    const Hwnd list = child("listbox", "", LBS_OWNERDRAWFIXED | WS_HSCROLL, 106, 30);
    for (LParam d : {5, 6, 7}) send_message(list, LB_ADDSTRING, 0, d);
    send_message(list, LB_SETHORIZONTALEXTENT, 300);
    int lo = -1, hi = -1;
    ASSERT_TRUE(get_scroll_range(list, SB_HORZ, &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 300);
    struct Case {
        const char* name;
        WParam request;
        int want_pos;
    };
    // The cases build on each other, so their order matters: a line right goes from 40 to 48, and
    // a page left from there would pass the start and stops at 0. The last one leaves 40 for the
    // painting check below.
    const Case cases[] = {
        {"thumb", make_wparam(SB_THUMBPOSITION, 40), 40},
        {"line right", SB_LINERIGHT, 48},
        {"page left stops at 0", SB_PAGELEFT, 0},
        {"right end", SB_RIGHT, 300},
        {"thumb past the end is clamped", make_wparam(SB_THUMBPOSITION, 999), 300},
        {"back to 40", make_wparam(SB_THUMBPOSITION, 40), 40},
    };
    for (const Case& c : cases) {
        send_message(list, WM_HSCROLL, c.request);
        EXPECT_EQ(get_scroll_pos(list, SB_HORZ), c.want_pos) << c.name;
    }
    pump_messages();
    // Every line's rectangle starts 40 pixels left and reaches the extent.
    const auto ops = painted(list);
    ASSERT_FALSE(ops.empty());
    // The line is as wide as the extent, not the window: 300 pixels shifted left by 40 run from
    // -40 to 260.
    EXPECT_EQ(ops[0].rect, (Rect{-40, 0, 260, 20}));
    EXPECT_EQ(dump(list),
              "listbox #106 \"\" items=3 sel=[] caret=-1 top=0\n"
              "    \"\" drawn: \"data 5\"\n"
              "    \"\" drawn: \"data 6\"\n"
              "    \"\"\n");  // below the window: not drawn
    // Without a horizontal bar the extent is kept but nothing scrolls.
    const Hwnd plain = child("listbox", "", LBS_OWNERDRAWFIXED, 107, 40);
    send_message(plain, LB_SETHORIZONTALEXTENT, 300);
    // This list has no WS_HSCROLL, so the request is ignored and the position stays 0, while the
    // extent can still be read back.
    send_message(plain, WM_HSCROLL, make_wparam(SB_THUMBPOSITION, 40));
    EXPECT_EQ(get_scroll_pos(plain, SB_HORZ), 0);
    EXPECT_EQ(send_message(plain, LB_GETHORIZONTALEXTENT), 300);
}

TEST_F(Controls, EditTypingLimitsAndNotifications) {
    const Hwnd edit = child("edit", "", 0, 102, 20);
    send_message(edit, EM_LIMITTEXT, 5);
    take_log();
    set_focus(edit);
    // Seven keys meet a limit of five: "f" and "g" do not go in, and each of them brings an
    // EN_MAXTEXT.
    type_text("abcdefg");
    pump_messages();
    EXPECT_EQ(get_window_text(edit), "abcde");
    const auto log = take_log();
    EXPECT_EQ(log.front(), "command " + std::to_string(EN_SETFOCUS) + " #102");
    // The count follows the seven keys typed and not the five characters that went in.
    EXPECT_EQ(std::count(log.begin(), log.end(), "command " + std::to_string(EN_CHANGE) + " #102"), 7);
    EXPECT_EQ(std::count(log.begin(), log.end(), "command " + std::to_string(EN_MAXTEXT) + " #102"), 2);
    press_key(VK_BACK);
    press_key(VK_HOME);
    press_key(VK_DELETE);
    pump_messages();
    // Backspace turns "abcde" into "abcd", then Home and Delete remove the first letter.
    EXPECT_EQ(get_window_text(edit), "bcd");
    EXPECT_EQ(send_message(edit, EM_GETMODIFY), 1);
    // The range 1 to 2 covers the "c" alone, and the replacement puts "XY" in its place.
    send_message(edit, EM_SETSEL, 1, 2);
    send_message(edit, EM_REPLACESEL, 0, reinterpret_cast<LParam>("XY"));
    EXPECT_EQ(get_window_text(edit), "bXYd");
    // Read-only stops typing but not the program: the set_window_text below still changes the text
    // and sends both notices.
    send_message(edit, EM_SETREADONLY, 1);
    type_text("z");
    pump_messages();
    EXPECT_EQ(get_window_text(edit), "bXYd");
    take_log();
    set_window_text(edit, "new");
    EXPECT_EQ(take_log(), (std::vector<std::string>{"command " + std::to_string(EN_UPDATE) + " #102",
                                                    "command " + std::to_string(EN_CHANGE) + " #102"}));
    // The limit is on typing: a program's text goes in whole.
    set_window_text(edit, "longer than five");
    EXPECT_EQ(get_window_text(edit), "longer than five");
}

// Text limits count bytes, as the fields the text goes into hold it, and
// no cut or caret step falls inside a multi-byte character.
TEST_F(Controls, EditAndComboLimitsCountBytesAndNeverSplitACharacter) {
    const Hwnd edit = child("edit", "", 0, 104, 20);
    send_message(edit, EM_LIMITTEXT, 5);
    set_focus(edit);
    take_log();
    type_text("\xc5\xbelu\xc5\xa5");  // four characters, six bytes: the last one does not fit
    pump_messages();
    // The first three characters use four bytes. The last needs two and only one is free, so it is
    // refused whole and reported once as EN_MAXTEXT.
    EXPECT_EQ(get_window_text(edit), "\xc5\xbelu");
    const auto log = take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "command " + std::to_string(EN_MAXTEXT) + " #104"), 1);
    type_text("x");  // one byte still fits
    pump_messages();
    EXPECT_EQ(get_window_text(edit), "\xc5\xbelux");
    press_key(VK_BACK);
    press_key(VK_BACK);
    press_key(VK_BACK);
    pump_messages();
    // Three backspaces remove x, u and l. The two-byte character before them stays complete.
    EXPECT_EQ(get_window_text(edit), "\xc5\xbe");
    // One step left must cross both bytes, or the "a" would land inside the character.
    press_key(VK_LEFT);
    type_text("a");
    pump_messages();
    EXPECT_EQ(get_window_text(edit), "a\xc5\xbe");
    // The caret stands after the "a", and Delete removes both bytes of the character that follows
    // it.
    press_key(VK_DELETE);
    pump_messages();
    EXPECT_EQ(get_window_text(edit), "a");
    // A pasted text is cut at the last whole character within the bytes left.
    send_message(edit, EM_REPLACESEL, 0, reinterpret_cast<LParam>("\xc3\xa1\xe2\x82\xac\xc3\xa9"));
    EXPECT_EQ(get_window_text(edit), "a\xc3\xa1");
    // Selecting everything frees the full limit for the replacement, whose 2 + 2 + 1 bytes fit
    // exactly.
    send_message(edit, EM_SETSEL, 0, -1);
    send_message(edit, EM_REPLACESEL, 0, reinterpret_cast<LParam>("\xc3\xa1\xc3\xa9x"));
    EXPECT_EQ(get_window_text(edit), "\xc3\xa1\xc3\xa9x");

    const Hwnd combo = child("combobox", "", CBS_DROPDOWN, 105, 80);
    send_message(combo, CB_LIMITTEXT, 3);
    set_focus(combo);
    type_text("\xc4\x8d\xc5\x99x");
    pump_messages();
    // With a limit of three bytes the first character takes two, the second does not fit, and the
    // "x" fills the byte left. Typing goes on after a refused character, unlike the cut of pasted
    // text.
    EXPECT_EQ(get_window_text(combo), "\xc4\x8dx");
    press_key(VK_BACK);
    press_key(VK_BACK);
    pump_messages();
    EXPECT_EQ(get_window_text(combo), "");
    // A program's text goes in whole, as in an edit.
    set_window_text(combo, "\xc3\xa1\xc3\xa9\xc3\xad");
    EXPECT_EQ(get_window_text(combo), "\xc3\xa1\xc3\xa9\xc3\xad");
}

TEST_F(Controls, PasswordEditPaintsMaskCharacters) {
    const Hwnd edit = child("edit", "", ES_PASSWORD, 103, 20);
    set_window_text(edit, "secret");
    pump_messages();
    const auto ops = painted(edit);
    ASSERT_EQ(ops.size(), 2u);
    // The second operation carries the text. The mask exists only in the painting, one star per
    // character, and the window text still reads back in full.
    EXPECT_EQ(ops[1].text, "******");
    EXPECT_EQ(get_window_text(edit), "secret");
}

TEST_F(Controls, ButtonsCheckAndRadioGroups) {
    // WS_GROUP starts a group that runs up to the next button with that style. The first three
    // buttons form one group, and "o" and "c" each start another, so the order of creation
    // matters.
    const Hwnd r1 = child("button", "1", BS_AUTORADIOBUTTON | WS_GROUP, 1002, 20);
    const Hwnd r2 = child("button", "2", BS_AUTORADIOBUTTON, 1003, 20);
    const Hwnd r3 = child("button", "3", BS_AUTORADIOBUTTON, 1004, 20);
    const Hwnd other = child("button", "o", BS_AUTORADIOBUTTON | WS_GROUP, 1005, 20);
    const Hwnd check = child("button", "c", BS_AUTOCHECKBOX | WS_GROUP, 1008, 20);
    const Hwnd push = child("button", "OK", BS_DEFPUSHBUTTON, 1, 20);
    // Both groups start with a checked button, which shows that a click clears its own group's
    // button and leaves the other's alone.
    send_message(other, BM_SETCHECK, BST_CHECKED);
    send_message(r1, BM_SETCHECK, BST_CHECKED);
    take_log();
    click(r3, {5, 5});
    click(check, {5, 5});
    click(push, {5, 5});
    click(push, {500, 5});  // released outside: no click
    pump_messages();
    EXPECT_EQ(send_message(r1, BM_GETCHECK), static_cast<LResult>(BST_UNCHECKED));
    EXPECT_EQ(send_message(r2, BM_GETCHECK), static_cast<LResult>(BST_UNCHECKED));
    EXPECT_EQ(send_message(r3, BM_GETCHECK), static_cast<LResult>(BST_CHECKED));
    EXPECT_EQ(send_message(other, BM_GETCHECK), static_cast<LResult>(BST_CHECKED));  // another group
    EXPECT_EQ(send_message(check, BM_GETCHECK), static_cast<LResult>(BST_CHECKED));
    // Four clicks give three BN_CLICKED notices, code 0, since the push button released outside
    // adds none. The two BM_SETCHECK messages came before the log was cleared.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"command 0 #1004", "command 0 #1008", "command 0 #1"}));
    enable_window(push, false);
    // BM_CLICK acts like a user's click, so a disabled button ignores it and the parent hears
    // nothing.
    send_message(push, BM_CLICK);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(Controls, ComboBoxPickAndType) {
    const Hwnd combo = child("combobox", "", CBS_DROPDOWN, 101, 20);
    const Hwnd list = child("combobox", "", CBS_DROPDOWNLIST | CBS_SORT, 1001, 20);
    for (const char* t : {"Year", "Measures", "Product"}) {
        send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>(t));
        send_message(list, CB_ADDSTRING, 0, reinterpret_cast<LParam>(t));
    }
    char buf[16];
    // CBS_SORT puts Measures first, then Product and Year. The other combo box keeps the order of
    // insertion.
    send_message(list, CB_GETLBTEXT, 0, reinterpret_cast<LParam>(buf));
    EXPECT_STREQ(buf, "Measures");
    take_log();
    ASSERT_TRUE(pick_combo_item(list, 2));
    EXPECT_EQ(get_window_text(list), "Year");
    // Picking a line sends CBN_SELCHANGE, code 1, and then CBN_SELENDOK, code 9.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"command 1 #1001", "command 9 #1001"}));
    EXPECT_FALSE(pick_combo_item(list, 3));
    // A drop-down list has no edit field, so it can show only one of its own lines, and a text
    // that matches none is an error.
    EXPECT_EQ(send_message(list, WM_SETTEXT, 0, reinterpret_cast<LParam>("Nothing")), CB_ERR);
    set_focus(combo);
    type_text("Lo");
    pump_messages();
    EXPECT_EQ(get_window_text(combo), "Lo");
    // The typed text is not a choice from the list, so no line counts as current.
    EXPECT_EQ(send_message(combo, CB_GETCURSEL), CB_ERR);
    EXPECT_EQ(
        send_message(combo, CB_FINDSTRINGEXACT, static_cast<WParam>(-1), reinterpret_cast<LParam>("product")),
        2);
}

TEST_F(Controls, ScrollBarsAndProgress) {
    const Hwnd bar = child("scrollbar", "", SBS_VERT, 5, 100);
    EXPECT_EQ(send_message(bar, SBM_SETRANGE, 0, 10), 1);
    send_message(bar, SBM_SETPOS, 15, 1);
    EXPECT_EQ(send_message(bar, SBM_GETPOS), 10);  // clamped
    // An empty range leaves 0 as the one position possible, so the 3 below is clamped to 0.
    EXPECT_TRUE(set_scroll_range(parent, SB_VERT, 0, 0));
    EXPECT_EQ(set_scroll_pos(parent, SB_VERT, 3), 0);
    EXPECT_EQ(get_scroll_pos(parent, SB_VERT), 0);
    const Hwnd prog = child("progress", "", 0, 6, 10);
    send_message(prog, PBM_SETRANGE, 0, make_lparam(0, 50));
    // Two steps of 20 reach 40. The third would be 60, which is 10 past the end of 50, and so
    // wraps to 10.
    send_message(prog, PBM_SETSTEP, 20);
    send_message(prog, PBM_STEPIT);
    send_message(prog, PBM_STEPIT);
    EXPECT_EQ(send_message(prog, PBM_GETPOS), 40);
    EXPECT_EQ(send_message(prog, PBM_STEPIT), 40);  // answers the old position, wraps past the end
    EXPECT_EQ(send_message(prog, PBM_GETPOS), 10);
    // Setting a position also answers the old one. Unlike a step, it is clamped to the range, so
    // 99 becomes 50 and does not wrap.
    EXPECT_EQ(send_message(prog, PBM_SETPOS, 99), 10);
    EXPECT_EQ(send_message(prog, PBM_GETPOS), 50);
}

}  // namespace
}  // namespace cvn::winui::test
