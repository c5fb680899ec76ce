// The outline list's tree (mode 0) against the test server: setup with and
// without a root, root names on a folded and a case-sensitive outline,
// marks under the mouse, lazy expansion and collapse, the count suffix,
// and golden dumps of what the user sees.
#include <gtest/gtest.h>

#include "olb_world.hpp"

namespace cvn::olb::test {
namespace {

using OutlineTree = OlbWorld;

TEST_F(OutlineTree, SetupWithoutARootShowsOneCollapsedLinePerDimension) {
    ASSERT_NE(dialog(LBS_EXTENDEDSEL), nullptr);
    ASSERT_NE(list, nullptr);
    setup(nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Year", "Product", "Market"}));
    EXPECT_EQ(send_message(control, OLB_GETROOTCOUNT), 3);
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 0);
    pump_messages();
    EXPECT_EQ(dump(control),
              "CvnOutlineListbox #1000 \"\"\n"
              "  listbox #1 \"\" items=3 sel=[] caret=-1 top=0\n"
              "      \"\" drawn: <OLB_BMP_PLUS> \"Year    (2)\"\n"
              "      \"\" drawn: <OLB_BMP_PLUS> \"Product    (2)\"\n"
              "      \"\" drawn: <OLB_BMP_PLUS> \"Market    (2)\"\n");
}

TEST_F(OutlineTree, SetupWithARootShowsTheDimensionThenItsChildren) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Dozen"}));
    // The member with twelve children carries the count; a leaf none.
    pump_messages();
    EXPECT_EQ(dump(control),
              "CvnOutlineListbox #1000 \"\"\n"
              "  listbox #1 \"\" items=3 sel=[] caret=-1 top=0\n"
              "      \"\" drawn: <OLB_BMP_MINUS> \"Product    (2)\"\n"
              "      \"\" drawn: <OLB_BMP_PLUS> \"Colas    (1)\"\n"
              "      \"\" drawn: <OLB_BMP_PLUS> \"Dozen    (12)\"\n");
    // Expanding Dozen: golden dump after the expansion.
    double_click(list, mark_point(2, 2));
    auto got = take_notes();
    EXPECT_TRUE(got.empty()) << ::testing::PrintToString(got);  // no OLBN_DBLCLK on a mark
    EXPECT_EQ(send_message(control, OLB_GETCOUNT), 15);
    pump_messages();
    const std::string d = dump(control);
    EXPECT_NE(d.find("<OLB_BMP_MINUS> \"Dozen    (12)\"\n      \"\" drawn: \"D01\"\n"), std::string::npos)
        << d;
    EXPECT_EQ(d.find("D01    ("), std::string::npos);
}

TEST_F(OutlineTree, RootNameMatchesWithTheOutlinesCaseRule) {
    dialog(0);
    setup("product");  // folded outline: found
    EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Dozen"}));
    // OLB_SETROOT ignores a name that matches no dimension and an over-long one.
    const std::string long_name(81, 'a');
    send_message(control, OLB_SETROOT, 0, reinterpret_cast<LParam>(long_name.c_str()));
    send_message(control, OLB_SETROOT, 0, reinterpret_cast<LParam>("Nowhere"));
    EXPECT_EQ(lines().front(), "Product");
    send_message(control, OLB_SETROOT, 0, reinterpret_cast<LParam>("MARKET"));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Market", "East", "West"}));
    // All dimensions again: the branches shown before come back open.
    send_message(control, OLB_SETROOT, 0, 0);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"Year", "Product", "Colas", "Dozen", "Market", "East", "West"}));
}

class CasedTree : public OlbWorld {
protected:
    CasedTree() : OlbWorld("Cased") {}
};

TEST_F(CasedTree, RootNameInAnotherCaseFindsNoDimension) {
    dialog(0);
    setup("market");
    EXPECT_EQ(lines(), (std::vector<std::string>{"Year", "Market"}));
    send_message(control, OLB_SETROOT, 0, reinterpret_cast<LParam>("Market"));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Market", "East"}));
}

TEST_F(OutlineTree, MarksUnderTheMouse) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    take_notes();
    // A press on Colas's mark changes no selection and posts nothing.
    click(list, mark_point(1, 2));
    EXPECT_TRUE(take_notes().empty());
    EXPECT_EQ(send_message(list, LB_GETSELCOUNT), 0);
    // A double-click on it expands the branch, with no OLBN_DBLCLK.
    double_click(list, mark_point(1, 2));
    EXPECT_TRUE(take_notes().empty());
    EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Cola", "Dozen"}));
    // Again: collapses it.
    double_click(list, mark_point(1, 2));
    EXPECT_TRUE(take_notes().empty());
    EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Dozen"}));
    // A double-click on the text selects the line and posts OLBN_DBLCLK with it.
    double_click(list, text_point(2));
    // The list box's own focus code passes through with the control window.
    EXPECT_EQ(take_notes(), (std::vector<Note>{{LBN_SETFOCUS, 1000, reinterpret_cast<LParam>(control)},
                                               {OLBN_SELCHANGE, 1000, 2},
                                               {OLBN_DBLCLK, 1000, 2}}));
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Dozen"}));
}

TEST_F(OutlineTree, MarkTestFollowsTheHorizontalScroll) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    pump_messages();  // draws: the widest line sets the extent
    ASSERT_GT(send_message(list, LB_GETHORIZONTALEXTENT), 40);
    send_message(list, WM_HSCROLL, make_wparam(SB_THUMBPOSITION, 10));
    // Colas's mark (16..32 unscrolled) now lies at 6..22: a press at 26
    // falls on the text and selects; a press at 8 falls on the mark.
    click(list, {26, 16 + 8});
    EXPECT_EQ(take_olb_notes(), (std::vector<Note>{{OLBN_SELCHANGE, 1000, 1}}));
    click(list, {8, 32 + 8});
    EXPECT_TRUE(take_notes().empty());
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Colas"}));
}

TEST_F(OutlineTree, DrawsLinesByGenerationWithHighlightColours) {
    struct Case {
        const char* name;
        std::uint32_t indent;
        std::vector<int> text_x;  // per line: Product, Colas, Cola, Diet
    };
    const Case cases[] = {
        {"indented", 1, {16, 32, 48, 48}},
        {"flat", 0, {16, 16, 16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog(LBS_MULTIPLESEL);
        setup("Product", 0, 0, nullptr, 1, c.indent);
        double_click(list, text_point(1));        // Colas: double-click on the text, no expansion
        send_message(control, OLB_EXPAND, 0, 1);  // Colas's whole subtree
        take_notes();
        EXPECT_EQ(lines(),
                  (std::vector<std::string>{"Product", "Colas", "Cola", "Diet", "Classic", "Dozen"}));
        pump_messages();
        std::vector<int> xs;
        std::vector<Color> colours;
        std::vector<int> marks;
        for (const DrawOp& op : painted(list)) {
            if (op.kind == DrawOp::Text) {
                xs.push_back(op.rect.left);
                colours.push_back(op.color);
            }
            if (op.kind == DrawOp::Bitmap) marks.push_back(op.rect.left);
        }
        ASSERT_GE(xs.size(), 4u);
        EXPECT_EQ(std::vector<int>(xs.begin(), xs.begin() + 4), c.text_x);
        // Colas is selected: white on the highlight colour; the others window text.
        EXPECT_EQ(colours[1], rgb(255, 255, 255));
        EXPECT_EQ(colours[0], sys_color(SysColor::WindowText));
        // Marks sit one mark width left of the text (Product, Colas, Cola, Dozen).
        EXPECT_EQ(marks[0], c.text_x[0] - 16);
        EXPECT_EQ(marks[1], c.text_x[1] - 16);
        destroy_window(dlg);
    }
}

TEST_F(OutlineTree, HiddenSelectionsFollowTheCtrlRule) {
    struct Case {
        const char* name;
        bool ctrl;
        std::int32_t want_count;
        std::vector<std::string> want_names;
    };
    const Case cases[] = {
        {"plain click drops the hidden selection", false, 1, {"Dozen"}},
        {"ctrl click keeps it", true, 2, {"Cola", "Dozen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog(LBS_EXTENDEDSEL);
        setup("Product");
        press_twice(mark_point(1, 2));  // expand Colas
        press(text_point(2));           // select Cola
        EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 1);
        press_twice(mark_point(1, 2));  // collapse Colas: Cola is hidden
        EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Dozen"}));
        EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 1);
        set_key_state(VK_CONTROL, c.ctrl);
        press(text_point(2));  // Dozen
        set_key_state(VK_CONTROL, false);
        take_notes();
        EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), c.want_count);
        EXPECT_EQ(selected_names(), c.want_names);
        destroy_window(dlg);
    }
}

TEST_F(OutlineTree, SingleSelectionReplacesHiddenSelections) {
    dialog(0);
    setup(nullptr, 0, 0, nullptr, 0);
    press(text_point(1));  // Product
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Product"}));
    press(text_point(2));  // Market
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 1);
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Market"}));
    send_message(control, OLB_DESELECT, 0, 2);
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 0);
    EXPECT_TRUE(selected_names().empty());
}

TEST_F(OutlineTree, DeselectAndClearReachHiddenSelections) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    press_twice(mark_point(1, 2));  // expand Colas
    press(text_point(2));           // Cola
    press_twice(mark_point(1, 2));  // collapse: Cola hidden
    set_key_state(VK_CONTROL, true);
    press(text_point(1));  // Colas
    press(text_point(2));  // Dozen
    set_key_state(VK_CONTROL, false);
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 3);
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Colas", "Cola", "Dozen"}));
    EXPECT_EQ(selected_names(2), (std::vector<std::string>{"Colas", "Cola"}));  // the maximum
    CVN_HMEMBER handles[2] = {};
    EXPECT_EQ(send_message(control, OLB_GETSELHANDLES, 2, reinterpret_cast<LParam>(handles)), 2);
    EXPECT_NE(handles[1], nullptr);
    send_message(control, OLB_DESELECT, 0, 1);  // Colas
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 2);
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Cola", "Dozen"}));
    EXPECT_EQ(send_message(list, LB_GETSEL, 1), 0);
    send_message(control, OLB_CLEARSEL);
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 0);
    EXPECT_TRUE(selected_names().empty());
    EXPECT_EQ(send_message(list, LB_GETSELCOUNT), 0);
}

TEST_F(OutlineTree, SelectMatchExpandsCollapsedAncestorsFromTheTop) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    take_notes();
    // Diet lies three generations below Product, under collapsed Colas and Cola.
    EXPECT_EQ(send_message(control, OLB_SELECTMATCH, 0, reinterpret_cast<LParam>("Diet")), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Cola", "Diet", "Classic", "Dozen"}));
    EXPECT_EQ(take_notes(), (std::vector<Note>{{OLBN_SELCHANGE, 1000, 3}}));
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Diet"}));
    EXPECT_EQ(send_message(list, LB_GETSEL, 3), 1);
    // A name the server does not know: 1, nothing posted.
    EXPECT_EQ(send_message(control, OLB_SELECTMATCH, 0, reinterpret_cast<LParam>("Fanta")), 1);
    EXPECT_TRUE(take_notes().empty());
}

TEST_F(OutlineTree, SelectMatchAnswersWithoutSearching) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    const w32::Hglobal freed = w32::GlobalAlloc(w32::GPTR, 8);
    w32::GlobalFree(freed);
    CvnOlbDimSelection stale{};
    std::strcpy(stale.dimension, "Product");
    stale.block = freed;
    CvnOlbDimSelection foreign = stale;
    foreign.block = 0x7777;
    server().clear_request_log();
    struct Case {
        const char* name;
        WParam form;
        LParam arg;
        LResult want;
    };
    const Case cases[] = {
        {"null name", 0, 0, -1},
        {"empty name", 0, reinterpret_cast<LParam>(""), -1},
        {"freed block", 1, reinterpret_cast<LParam>(&stale), -1},
        {"foreign block", 1, reinterpret_cast<LParam>(&foreign), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(send_message(control, OLB_SELECTMATCH, c.form, c.arg), c.want) << c.name;
    // Without a root, and in another mode: 1.
    send_message(control, OLB_SETROOT, 0, 0);
    EXPECT_EQ(send_message(control, OLB_SELECTMATCH, 0, reinterpret_cast<LParam>("Diet")), 1);
    send_message(control, OLB_SETROOT, 0, reinterpret_cast<LParam>("Product"));
    send_message(control, OLB_SETMODE, 0, 1);
    EXPECT_EQ(send_message(control, OLB_SELECTMATCH, 0, reinterpret_cast<LParam>("Diet")), 1);
    EXPECT_TRUE(take_notes().empty());
    EXPECT_EQ(count(11603), 0u);  // no member query was sent
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 0);
}

TEST_F(OutlineTree, SelectMatchByRecordSearchesTheBlocksText) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    CvnOlbDimSelection rec{};
    std::strcpy(rec.dimension, "Product");
    rec.block = w32::GlobalAlloc(w32::GPTR, 8);
    std::strcpy(static_cast<char*>(w32::GlobalLock(rec.block)), "D07");
    w32::GlobalUnlock(rec.block);
    EXPECT_EQ(send_message(control, OLB_SELECTMATCH, 1, reinterpret_cast<LParam>(&rec)), 0);
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"D07"}));
    EXPECT_EQ(take_notes(), (std::vector<Note>{{OLBN_SELCHANGE, 1000, 9}}));
    EXPECT_EQ(w32::GlobalFree(rec.block), 0u);  // still the caller's
}

TEST_F(OutlineTree, ExpandOpensWholeSubtreesOfSelectedLines) {
    dialog(LBS_EXTENDEDSEL);
    setup(nullptr);
    press(text_point(0));  // Year
    set_key_state(VK_CONTROL, true);
    press(text_point(1));  // and Product
    set_key_state(VK_CONTROL, false);
    send_message(control, OLB_EXPAND, 0, -1);
    EXPECT_EQ(send_message(control, OLB_GETCOUNT), 3 + 6 + 17);
    EXPECT_EQ(lines()[0], "Year");
    EXPECT_EQ(lines()[1], "Qtr1");
    EXPECT_EQ(lines()[2], "Jan");
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Year", "Product"}));
    EXPECT_FALSE(wait_cursor_shown());
}

TEST_F(OutlineTree, MemberCountAsksEachDimensionOnce) {
    dialog(0);
    setup(nullptr);
    server().clear_request_log();
    EXPECT_EQ(send_message(control, OLB_GETMEMBERCOUNT), 7 + 18 + 3);
    EXPECT_EQ(count(11603), 3u);
    EXPECT_EQ(send_message(control, OLB_GETMEMBERCOUNT), 28);
    EXPECT_EQ(count(11603), 3u);  // kept in the nodes
    send_message(control, OLB_SETROOT, 0, reinterpret_cast<LParam>("Market"));
    EXPECT_EQ(count(11603), 4u);  // Market's children for the first fill
    EXPECT_EQ(send_message(control, OLB_GETMEMBERCOUNT), 3);
    EXPECT_EQ(count(11603), 4u);
}

TEST_F(OutlineTree, ListBoxMessagesAndTheReservedMessageChangeNothing) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    EXPECT_EQ(send_message(control, 1238, 1, 1), 0);
    EXPECT_EQ(send_message(control, LB_ADDSTRING, 0, reinterpret_cast<LParam>("x")), 0);
    EXPECT_EQ(send_message(control, LB_SETSEL, 1, 0), 0);
    EXPECT_EQ(send_message(control, LB_GETITEMDATA, 0), 0);
    EXPECT_EQ(send_message(control, LB_GETCOUNT), 3);  // forwarded
    EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Dozen"}));
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 0);
    EXPECT_TRUE(take_notes().empty());
    CVN_HOUTLINE o = nullptr;
    EXPECT_EQ(send_message(control, OLB_GETOUTLINE, 0, reinterpret_cast<LParam>(&o)),
              reinterpret_cast<LParam>(&o));
    EXPECT_NE(o, nullptr);
    auto* info = reinterpret_cast<CvnMemberInfo*>(send_message(control, OLB_GETMEMBERINFO, 0, 1));
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->head.name, "Colas");
    EXPECT_EQ(CvnFree(h, info), 0);
}

}  // namespace
}  // namespace cvn::olb::test
