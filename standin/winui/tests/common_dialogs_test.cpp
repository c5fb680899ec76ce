// Message boxes, file, font and print dialogs, popup menus, and the tab
// and tree controls, answered by a Driver or by their defaults.
#include <gtest/gtest.h>

#include "cvn/winui/common_controls.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/driver.hpp"
#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

using CommonDialogs = WinuiTest;

// With no Driver alive, message_box returns at once with the default button that the type flags
// choose. The outcome is the middle one of the three lines it logs.
TEST_F(CommonDialogs, MessageBoxWithoutDriverAnswersItsDefaultAndIsLogged) {
    struct Case {
        std::uint32_t type;
        int want;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},  // past the last button: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The checks below use fixed positions in the log, so each case has to start with an empty
        // one.
        clear_ui_log();
        EXPECT_EQ(message_box(parent, "Text", "Caption", c.type), c.want);
        ASSERT_EQ(ui_log().size(), 3u);
        // rfind with position 0 tests for a prefix: it can match only at the very start of the
        // line.
        EXPECT_EQ(ui_log()[1].rfind("message box \"Caption\": \"Text\" -> ", 0), 0u);
        EXPECT_NE(ui_log()[1].find("(no driver, default)"), std::string::npos);
        // A modal box disables its owner while it is up, so the owner has to be enabled again once
        // the call returns.
        EXPECT_TRUE(is_window_enabled(parent));
    }
}

// An answer given with a text waits for a box that contains it, while one without a text goes to
// the next box that gets that far in the queue. So "Other" passes over the "replace" answer and
// takes IDRETRY, the second box takes IDNO, and the third takes IDIGNORE.
TEST_F(CommonDialogs, DriverAnswersMessageBoxesByText) {
    Driver d;
    d.answer_message_box(IDNO, "replace").answer_message_box(IDRETRY).answer_message_box(IDIGNORE);
    EXPECT_EQ(message_box(parent, "Other", "C", MB_YESNO),
              IDYES);  // the "replace" answer waits; IDRETRY is not a button
    EXPECT_EQ(
        message_box(parent, "File exists.\nDo you want to replace it?", "C", MB_YESNO | MB_ICONQUESTION),
        IDNO);
    EXPECT_EQ(message_box(parent, "x", "C", MB_ABORTRETRYIGNORE), IDIGNORE);
    // IDRETRY is 4. A Yes/No box has no such button, so the box falls back to its default, IDYES,
    // and the mismatch is recorded here. The answer still counts as spent, which is why unused()
    // is empty.
    EXPECT_EQ(d.errors(), std::vector<std::string>{"message box \"C\": answer 4 is not one of its buttons"});
    EXPECT_TRUE(d.unused().empty());
    ASSERT_EQ(d.message_boxes().size(), 3u);  // every box shown, answered or not
    EXPECT_EQ(d.message_boxes()[0].text, "Other");
    EXPECT_EQ(d.message_boxes()[1].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(d.message_boxes()[2].caption, "C");
}

// message_box does not return until the box is closed, so its window can be dumped only from
// inside its loop. A WH_MSGFILTER hook does that before the queued IDOK ends the box.
TEST_F(CommonDialogs, MessageBoxIsADialogWithTextIconAndButtons) {
    Driver d;
    std::string shown;
    // The hook must convert to a plain function pointer and so cannot capture. It reaches the
    // local string through this static, which is set again on each run.
    static std::string* out = nullptr;
    out = &shown;
    const Hhook h = set_windows_hook(WH_MSGFILTER, [](int, WParam, LParam lp) -> LResult {
        auto* m = reinterpret_cast<Msg*>(lp);
        // Only the first dump is kept, and messages of windows that do not belong to the
        // MessageBox template are passed over.
        if (out->empty() && dialog_name(m->hwnd) == "MessageBox") *out = dump(m->hwnd);
        return 0;
    });
    d.answer_message_box(IDOK);
    EXPECT_EQ(message_box(parent, "Hesla si neodpovídají", "Chyba Corvane", MB_OKCANCEL | MB_ICONINFORMATION),
              IDOK);
    // The hook writes through a pointer to a local string, so it must be gone before the test
    // returns.
    unhook_windows_hook(h);
    // The hook saw the box on screen, as its loop ran.
    EXPECT_EQ(shown,
              "dialog #0 \"Chyba Corvane\" template=MessageBox\n"
              "  static #20 \"[information]\"\n"
              "  static #65535 \"Hesla si neodpovídají\"\n"
              "  button #1 \"OK\" [focus] [default]\n"
              "  button #2 \"Storno\"\n");
}

// Each dialog call takes the next queued answer of its own kind, and an empty file name stands for
// Cancel. The dialog structures are reused from call to call on purpose, to show what a cancelled
// call leaves in them.
TEST_F(CommonDialogs, FileFontAndPrintDialogs) {
    FileDialog f;
    f.file = "old.xls";
    f.default_ext = "xls";
    EXPECT_FALSE(get_open_file_name(f));  // no driver
    EXPECT_EQ(f.file, "old.xls");
    {
        Driver d;
        // The first name has no extension and gets the default one, giving budget.xls. The second
        // cancels. The third already ends in .wk4 and is left as it is.
        d.choose_file("C:\\data\\budget").choose_file("").choose_file("C:\\a.b\\report.wk4");
        EXPECT_TRUE(get_save_file_name(f));
        EXPECT_EQ(f.file, "C:\\data\\budget.xls");
        EXPECT_FALSE(get_open_file_name(f));
        // Still the name from the save call: cancelling does not touch the field.
        EXPECT_EQ(f.file, "C:\\data\\budget.xls");
        EXPECT_TRUE(get_open_file_name(f));
        EXPECT_EQ(f.file, "C:\\a.b\\report.wk4");
        // The file type the user picked stays with the dialog, chosen or cancelled.
        d.choose_file("C:\\t.txt", 3).choose_file("", 2).choose_file("C:\\u.txt");
        EXPECT_TRUE(get_open_file_name(f));
        // The picked type is carried along: 3 is chosen with the file, 2 stays although that call
        // is cancelled, and the last call names no type and so keeps 2.
        EXPECT_EQ(f.filter_index, 3);
        EXPECT_FALSE(get_open_file_name(f));
        EXPECT_EQ(f.filter_index, 2);
        EXPECT_TRUE(get_open_file_name(f));
        EXPECT_EQ(f.filter_index, 2);
        ASSERT_EQ(d.file_dialogs().size(), 6u);  // as each was opened
        // The record holds the state on opening, not on closing. The fourth dialog opened with
        // type 1 and was left with 3, and the fifth opened with that 3.
        EXPECT_EQ(d.file_dialogs()[3].filter_index, 1);
        EXPECT_EQ(d.file_dialogs()[4].filter_index, 3);
        EXPECT_EQ(d.file_dialogs()[0].default_ext, "xls");

        FontDialog font;
        font.font.face = "Arial";
        d.choose_font({"Courier New", -16, 700, true, false, false, 0, rgb(255, 0, 0)}).cancel_font();
        EXPECT_TRUE(choose_font(font));
        EXPECT_EQ(font.font.face, "Courier New");
        // The size is kept in tenths of a point: 16 * 72 / 96 = 12 points, stored as 120.
        EXPECT_EQ(font.font.point_size, 120);  // 16 pixels at 96 per inch are 12 points
        EXPECT_FALSE(choose_font(font));
        EXPECT_EQ(font.font.face, "Courier New");  // cancel changes nothing

        PrintDialog p;
        d.choose_printer("Laser", 2).cancel_print();
        EXPECT_TRUE(print_dialog(p));
        EXPECT_EQ(p.printer, "Laser");
        EXPECT_EQ(p.copies, 2);
        EXPECT_FALSE(print_dialog(p));
        // The block ends here and takes the Driver with it, so the print dialogs after it run with
        // no one to answer them.
        EXPECT_TRUE(d.unused().empty());
    }
    // The temporary lives until the end of the full expression, long enough for the call to use
    // it.
    EXPECT_FALSE(print_dialog(*std::make_unique<PrintDialog>()));
    EXPECT_EQ(ui_log().back(), "print dialog: no driver, cancelled");
    PrintDialog setup;
    setup.flags = PD_PRINTSETUP | PD_NOPAGENUMS;
    EXPECT_FALSE(print_dialog(setup));
    const std::vector<std::string> log = ui_log();
    // Without this check a log of fewer than two lines would make the unsigned size() - 2 wrap to
    // a huge index.
    ASSERT_GE(log.size(), 2u);
    // The flags are logged first and the outcome last, hence the last but one line. PD_PRINTSETUP
    // is 0x40 and PD_NOPAGENUMS is 0x08, together 0x48.
    EXPECT_EQ(log[log.size() - 2], "print dialog flags 0x00000048");
}

TEST_F(CommonDialogs, PopupMenus) {
    // The fields after the text are checked, disabled and submenu, as the dump at the end shows.
    // An item with no id, text or submenu is a separator.
    const std::vector<MenuItem> menu = {
        {10, "&Children", true, false, {}},
        {11, "&Descendants", false, true, {}},
        {0, "", false, false, {}},
        {0, "&More", false, false, {{12, "&Pattern...", false, false, {}}}},
    };
    EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, {5, 5}, parent), 0);  // no driver: dismissed
    Driver d;
    // The picks cover an item inside a submenu, a disabled item, a dismissal and a normal item.
    // Both the second and the third give 0, but only the disabled one is recorded as an error.
    d.pick_menu(12).pick_menu(11).pick_menu(0).pick_menu(10);
    EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, {5, 5}, parent), 12);
    EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, {5, 5}, parent), 0);  // disabled
    EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, {5, 5}, parent), 0);
    // Without TPM_RETURNCMD the result says only that the call worked. The picked id travels as a
    // posted command, which the owner hears when messages are pumped.
    EXPECT_EQ(track_popup_menu(menu, 0, {5, 5}, parent), 1);  // posted to the owner
    // Clears the log before pumping, so that the command seen afterwards is known to have come
    // from the queue.
    take_log();
    pump_messages();
    EXPECT_EQ(take_log(), std::vector<std::string>{"command 0 #10"});
    EXPECT_EQ(d.errors(), std::vector<std::string>{"popup menu: item 11 is disabled"});
    // This Driver was created after the first, dismissed call, so its first menu is the one from
    // which item 12 was picked.
    EXPECT_EQ(d.menus_shown().front(),
              "&Children #10 [x]\n&Descendants #11 [disabled]\n----\n&More\n  &Pattern... #12\n");
}

// ---- tab and tree controls -----------------------------------------------------

std::vector<std::string>& notes() {
    static std::vector<std::string> n;
    return n;
}
// While this is set, the parent answers 1 to the notifications that ask leave for a change, which
// vetoes the change.
bool g_refuse = false;

// Turns each WM_NOTIFY into one line that starts with the control's id and the code, so a tree
// selection reads "7 -402 param=12". Other messages go to the default procedure.
LResult notify_parent_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_NOTIFY) {
        const auto* h = reinterpret_cast<const NotifyHeader*>(lp);
        std::string line = std::to_string(wp) + " " + std::to_string(h->code);
        // The longer structure may be read only for these codes. A plain click on a tree is logged
        // from the header alone.
        if (h->code == TVN_SELCHANGED || h->code == TVN_ITEMEXPANDED) {
            const auto* t = reinterpret_cast<const TreeNotify*>(lp);
            line += " param=" + std::to_string(t->new_param);
        }
        // For a list view the item fields are read whatever the code is, so each of its
        // notifications must come in a ListViewNotify.
        if (class_name(h->from) == kListViewClass) {
            const auto* n = reinterpret_cast<const ListViewNotify*>(lp);
            line += " item=" + std::to_string(n->item);
            if (h->code == LVN_ITEMCHANGED)
                line += " " + std::to_string(n->old_state) + ">" + std::to_string(n->new_state);
            line += " param=" + std::to_string(n->param);
        }
        notes().push_back(line);
        // Only the two codes sent before a change are refused. Those sent afterwards get 0 even
        // while g_refuse is set.
        return (g_refuse && (h->code == TCN_SELCHANGING || h->code == TVN_ITEMEXPANDING)) ? 1 : 0;
    }
    return def_window_proc(w, msg, wp, lp);
}

class TabTree : public WinuiTest {
protected:
    void SetUp() override {
        WinuiTest::SetUp();
        // Both the record and the refusal flag are globals that outlive a test, so they are reset
        // for each one.
        notes().clear();
        g_refuse = false;
        register_class({"NotifyParent", notify_parent_proc, 0, 0});
        owner = create_window("NotifyParent", "", WS_VISIBLE, 0, 0, 300, 300, nullptr, 0);
    }
    Hwnd owner = nullptr;
};

TEST_F(TabTree, TabClicksNotifyAndCanBeRefused) {
    const Hwnd tab = create_window(kTabControlClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, owner, 5);
    for (const char* t : {"One", "Two", "Three"}) {
        TabItem item{t, 0};
        // Index 99 is past the end and appends, so the tabs keep the order One, Two, Three.
        send_message(tab, TCM_INSERTITEM, 99, reinterpret_cast<LParam>(&item));
    }
    EXPECT_EQ(send_message(tab, TCM_GETCURSEL), 0);
    EXPECT_TRUE(click_tab(tab, 2));
    // The pair is TCN_SELCHANGING, which may be refused, and then TCN_SELCHANGE, which reports the
    // finished change.
    EXPECT_EQ(notes(), (std::vector<std::string>{"5 -552", "5 -551"}));
    g_refuse = true;
    // The refusal keeps tab 2 selected. The next click fails for another reason: there is no tab
    // 3.
    EXPECT_FALSE(click_tab(tab, 1));
    EXPECT_EQ(send_message(tab, TCM_GETCURSEL), 2);
    EXPECT_FALSE(click_tab(tab, 3));
    g_refuse = false;
    // The x position is 24 + 12 + 4 = 40, four pixels into the tab that starts at 36. The click is
    // posted, so the selection moves only when messages are pumped.
    click(tab, {8 * 3 + 12 + 4, 5});  // the second tab ("One" is 36 pixels wide)
    pump_messages();
    EXPECT_EQ(send_message(tab, TCM_GETCURSEL), 1);
    EXPECT_EQ(dump(tab), "tabcontrol #5 \"\" tabs=3 sel=1\n    \"One\"\n    \"Two\"\n    \"Three\"\n");
}

TEST_F(TabTree, TreeInsertSelectExpandAndDelete) {
    const Hwnd tree =
        create_window(kTreeViewClass, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, 0, 0, 200, 200, owner, 7);
    // The new item's handle comes back as the message result, which lets later calls name it as a
    // parent or a target.
    auto insert = [&](TreeItem parent, std::string text, LParam param) {
        TreeInsert ins{parent, TVI_LAST, std::move(text), param};
        return reinterpret_cast<TreeItem>(
            send_message(tree, TVM_INSERTITEM, 0, reinterpret_cast<LParam>(&ins)));
    };
    const TreeItem sales = insert(TVI_ROOT, "SALES", 1);
    const TreeItem cust = insert(TVI_ROOT, "CUSTOMER", 2);
    insert(sales, "AMOUNT", 11);
    const TreeItem qty = insert(sales, "QTY", 12);
    insert(cust, "NAME", 21);
    EXPECT_EQ(send_message(tree, TVM_GETCOUNT), 5);
    // The path is matched level by level without regard to case, so "sales", "qty" finds QTY under
    // SALES. A missing step gives null.
    EXPECT_EQ(find_tree_item(tree, {"sales", "qty"}), qty);
    EXPECT_EQ(find_tree_item(tree, {"sales", "none"}), nullptr);
    EXPECT_TRUE(click_tree_item(tree, qty));  // selecting shows the path to the item
    EXPECT_EQ(dump(tree),
              "treeview #7 \"\" [focus] items=5\n"
              "    - \"SALES\"\n"
              "        \"AMOUNT\"\n"
              "        \"QTY\" [selected]\n"
              "    + \"CUSTOMER\"\n");
    // These are the click, TVN_SELCHANGING and TVN_SELCHANGED. SALES was opened to show QTY, yet
    // no expansion notice appears.
    EXPECT_EQ(notes(), (std::vector<std::string>{"7 -2", "7 -401", "7 -402 param=12"}));
    g_refuse = true;
    // CUSTOMER has a child and could open, so the 0 comes from the parent's refusal.
    EXPECT_EQ(send_message(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LParam>(cust)), 0);
    g_refuse = false;
    notes().clear();
    EXPECT_TRUE(double_click_tree_item(tree, cust));
    // Only the last note is checked, since a double click also brings click and selection notes
    // before the expansion. The param is the one CUSTOMER was inserted with.
    EXPECT_EQ(notes().back(), "7 -406 param=2");
    EXPECT_EQ(
        static_cast<TreeItem>(reinterpret_cast<TreeItem>(send_message(tree, TVM_GETNEXTITEM, TVGN_CARET, 0))),
        cust);
    EXPECT_EQ(send_message(tree, TVM_DELETEITEM, 0, reinterpret_cast<LParam>(sales)), 1);
    // SALES takes AMOUNT and QTY with it: 5 - 3 leaves CUSTOMER and NAME.
    EXPECT_EQ(send_message(tree, TVM_GETCOUNT), 2);
    EXPECT_EQ(reinterpret_cast<TreeItem>(send_message(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), cust);
    TreeItemInfo info;
    // The handle is stale by now. The control has to find that out and answer 0, leaving the
    // structure unfilled.
    info.item = qty;  // deleted with its parent
    EXPECT_EQ(send_message(tree, TVM_GETITEM, 0, reinterpret_cast<LParam>(&info)), 0);
}

// ---- list view -------------------------------------------------------------------

class ListViews : public TabTree {
protected:
    // Builds a list under the notifying owner and gives line i the param 100 + i. The param
    // follows the order of insertion, so it still identifies a line after sorting. Notes from the
    // setup are dropped before the list is handed over.
    Hwnd make(std::uint32_t style, const std::vector<std::string>& texts) {
        const Hwnd lv =
            create_window(kListViewClass, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 200, owner, 9);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ListViewItem item;
            item.index = static_cast<int>(i);
            item.text = texts[i];
            item.param = static_cast<LParam>(100 + i);
            send_message(lv, LVM_INSERTITEM, 0, reinterpret_cast<LParam>(&item));
        }
        notes().clear();
        return lv;
    }
    static std::vector<int> selected(Hwnd lv) {
        std::vector<int> out;
        for (LResult i = send_message(lv, LVM_GETNEXTITEM, static_cast<WParam>(-1), LVNI_SELECTED); i >= 0;
             i = send_message(lv, LVM_GETNEXTITEM, static_cast<WParam>(i), LVNI_SELECTED))
            out.push_back(static_cast<int>(i));
        return out;
    }
};

TEST_F(ListViews, ReportColumnsSubItemsAndDump) {
    const Hwnd lv = make(LVS_REPORT, {"SALES.region", "SALES.amount"});
    ListViewColumn col{"Column", 60};
    send_message(lv, LVM_INSERTCOLUMN, 0, reinterpret_cast<LParam>(&col));
    col = {"Order By", 50};
    send_message(lv, LVM_INSERTCOLUMN, 1, reinterpret_cast<LParam>(&col));
    ListViewItem sub;
    sub.index = 1;
    sub.sub_item = 1;
    sub.text = "Descending";
    EXPECT_EQ(send_message(lv, LVM_SETITEM, 0, reinterpret_cast<LParam>(&sub)), 1);
    // The list has two lines, so index 5 changes nothing and the message answers 0.
    sub.index = 5;
    EXPECT_EQ(send_message(lv, LVM_SETITEM, 0, reinterpret_cast<LParam>(&sub)), 0);
    // Sized to the widest text: 12 characters of 8 pixels and a margin.
    send_message(lv, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    EXPECT_EQ(send_message(lv, LVM_GETCOLUMNWIDTH, 0), 12 * 8 + 12);
    EXPECT_TRUE(click_list_view_item(lv, 1));
    EXPECT_EQ(dump(lv),
              "listview #9 \"\" [focus] items=2 columns=\"Column\":108,\"Order By\":50\n"
              "    [0] \"SALES.region\"\n"
              "    [1] \"SALES.amount\" | \"Descending\" [selected]\n");
    ListViewItem get;
    get.index = 1;
    get.sub_item = 1;
    ASSERT_EQ(send_message(lv, LVM_GETITEM, 0, reinterpret_cast<LParam>(&get)), 1);
    EXPECT_EQ(get.text, "Descending");
    EXPECT_EQ(get.param, 101);
    EXPECT_EQ(get.state, LVIS_SELECTED);
}

TEST_F(ListViews, ClicksAndSelection) {
    struct Case {
        const char* name;
        std::uint32_t style;
        std::vector<std::pair<int, bool>> clicks;  // item, Ctrl held
        std::vector<int> selected;
    };
    const std::vector<Case> cases = {
        {"click", 0, {{1, false}}, {1}},
        {"click moves the selection", 0, {{1, false}, {2, false}}, {2}},
        {"ctrl-click adds", 0, {{0, false}, {2, true}}, {0, 2}},
        {"ctrl-click toggles off", 0, {{0, false}, {2, true}, {0, true}}, {2}},
        {"single selection: ctrl-click is a click", LVS_SINGLESEL, {{0, false}, {2, true}}, {2}},
        {"click outside the items", 0, {{0, false}, {3, false}}, {0}},
    };
    // Each case gets a list of its own, so no selection carries over from one to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Hwnd lv = make(c.style, {"a", "b", "c"});
        for (const auto& [item, ctrl] : c.clicks) click_list_view_item(lv, item, ctrl);
        EXPECT_EQ(selected(lv), c.selected);
        EXPECT_EQ(send_message(lv, LVM_GETSELECTEDCOUNT), static_cast<LResult>(c.selected.size()));
        destroy_window(lv);
    }
}

TEST_F(ListViews, NotificationsOfClicksAndStateChanges) {
    const Hwnd lv = make(0, {"a", "b"});
    EXPECT_TRUE(click_list_view_item(lv, 0));
    EXPECT_TRUE(double_click_list_view_item(lv, 1));
    // Code -101 is LVN_ITEMCHANGED, -2 a click and -3 a double click. The state pair shows
    // LVIS_SELECTED, which is 2, being set or cleared. The state changes come before the click
    // that caused them, and the old line loses its selection before the new one gains it.
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "9 -101 item=0 0>2 param=100",  // a selected
                           "9 -2 item=0 param=100",
                           "9 -101 item=0 2>0 param=100",  // the double click's click moves it
                           "9 -101 item=1 0>2 param=101",
                           "9 -2 item=1 param=101",
                           "9 -3 item=1 param=101",
                       }));
    notes().clear();
    // Setting the state of every item tells of those that changed only.
    ListViewItem state;
    state.state = 0;
    // The mask names the bits to write and state gives their values, so a state of 0 with this
    // mask clears the selection and leaves other bits alone.
    state.state_mask = LVIS_SELECTED;
    send_message(lv, LVM_SETITEMSTATE, static_cast<WParam>(-1), reinterpret_cast<LParam>(&state));
    EXPECT_EQ(notes(), (std::vector<std::string>{"9 -101 item=1 2>0 param=101"}));
    enable_window(lv, false);
    // The helper refuses a disabled window, as a user's click would have no effect there.
    EXPECT_FALSE(click_list_view_item(lv, 0));
}

TEST_F(ListViews, SortedInsertFindAndDelete) {
    // The inserted indexes 0 to 3 are overruled by the sort style: "cola" goes in first and ends
    // up last.
    const Hwnd lv = make(LVS_SORTASCENDING, {"cola", "Apple", "banana", "apple pie"});
    ListViewItem get;
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        get.index = i;
        send_message(lv, LVM_GETITEM, 0, reinterpret_cast<LParam>(&get));
        order.push_back(get.text);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Apple", "apple pie", "banana", "cola"}));
    EXPECT_EQ(find_list_view_item(lv, "BANANA"), 2);
    // The helper compares whole texts, ignoring case. A prefix needs LVM_FINDITEM with partial
    // set, as below.
    EXPECT_EQ(find_list_view_item(lv, "ban"), -1);
    ListViewFind f;
    f.text = "app";
    f.partial = true;
    // From -1 the search covers the list from its top and finds "Apple". Starting from 0 it skips
    // that line and finds "apple pie".
    EXPECT_EQ(send_message(lv, LVM_FINDITEM, static_cast<WParam>(-1), reinterpret_cast<LParam>(&f)), 0);
    EXPECT_EQ(send_message(lv, LVM_FINDITEM, 0, reinterpret_cast<LParam>(&f)), 1);  // after item 0
    f = {};
    f.by_param = true;
    f.param = 100;  // "cola"
    EXPECT_EQ(send_message(lv, LVM_FINDITEM, static_cast<WParam>(-1), reinterpret_cast<LParam>(&f)), 3);
    EXPECT_EQ(send_message(lv, LVM_DELETEITEM, 3), 1);
    // The first delete removed the last line, so index 3 no longer exists and the second call
    // answers 0.
    EXPECT_EQ(send_message(lv, LVM_DELETEITEM, 3), 0);
    EXPECT_EQ(send_message(lv, LVM_GETITEMCOUNT), 3);
    send_message(lv, LVM_DELETEALLITEMS);
    EXPECT_EQ(dump(lv), "listview #9 \"\" items=0\n");
}

}  // namespace
}  // namespace cvn::winui::test
