// The member list control in a parent that owns its items: widths and the
// horizontal extent, mark double-clicks turned into expand and collapse
// requests, swallowed and forwarded list box messages, the parent's
// queries while a line is inserted, drawing, and a control without its
// instance record.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cvn/w32/clock.hpp"
#include "cvn/w32/global_memory.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/window.hpp"
#include "cvnmbrlist.h"

namespace cvn::mbrlist::test {
namespace {

using namespace cvn::winui;

// The parent's members, by item value: indentation, mark kind, text.
struct Member {
    int indent = 0;
    // 1 is neither of the two mark kinds, so a member has no mark by default.
    int mark = 1;
    const char* text = nullptr;
};

struct Parent {
    // Keyed by item value, not by line, so entries stay right when insertions and deletions move
    // the lines.
    std::map<LParam, Member> members;
    std::vector<std::string> log;   // posted commands and deletions
    std::vector<LParam> data_seen;  // MLB_GETITEMDATA answers during queries
    std::uint32_t select = 0;
    Hwnd control = nullptr;
};

// A window procedure takes no context argument, so the fixture and parent_proc share this one
// object; SetUp renews it for each test.
Parent& parent_state() {
    static Parent p;
    return p;
}

LResult parent_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    Parent& p = parent_state();
    // The test for 0 keeps message 0 from being read as a query before the message number is set.
    if (msg == p.select && p.select != 0) {
        auto* q = reinterpret_cast<CvnMlbQuery*>(lp);
        // Asks the control back from inside its own query: line to item value, then item value to
        // member. This works only if the control can take messages while it waits for the answer.
        const LParam data = send_message(static_cast<Hwnd>(q->control), MLB_GETITEMDATA, wp);
        p.data_seen.push_back(data);
        auto it = p.members.find(data);
        // An unknown value leaves the record as the control filled it, with null text.
        if (it == p.members.end()) return 0;
        q->indent = it->second.indent;
        q->mark = it->second.mark;
        q->text = it->second.text;
        return 0;
    }
    switch (msg) {
        case WM_COMMAND:
            // Logs notification code, control id and lParam. A plain notification ends in
            // "control", while an expand or collapse request ends in its line, as in "command 100
            // #300 0".
            p.log.push_back("command " + std::to_string(high_word(wp)) + " #" + std::to_string(low_word(wp)) +
                            " " + (reinterpret_cast<Hwnd>(lp) == p.control ? "control" : std::to_string(lp)));
            return 0;
        case WM_DELETEITEM: {
            auto* d = reinterpret_cast<DeleteItemStruct*>(lp);
            p.log.push_back("delete #" + std::to_string(wp) + " data " + std::to_string(d->item_data));
            return 1;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

class MemberList : public ::testing::Test {
protected:
    void SetUp() override {
        reset();  // the library registers its class again
        // Must come before the next line, which stores the message number in the fresh object.
        parent_state() = Parent{};
        parent_state().select = register_window_message(CVN_MEMBER_SELECT_MESSAGE);
        ASSERT_TRUE(register_class({"MlbParent", parent_proc, 0, 0}));
        parent = create_window("MlbParent", "", WS_VISIBLE, 0, 0, 400, 300, nullptr, 0);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { reset(); }

    Hwnd make(std::uint32_t style = 0, int height = 160) {
        const Hwnd c = create_window(CVN_MBRLIST_CLASS, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | style, 10,
                                     10, 200, height, parent, 300);
        parent_state().control = c;
        return c;
    }
    Hwnd list_of(Hwnd c) { return get_dlg_item(c, 1); }
    // The member is stored before the message goes out, because the control asks for its text and
    // indentation while it handles the insertion. The default position -1 appends.
    LResult insert(Hwnd c, LParam data, Member m, WParam at = static_cast<WParam>(-1)) {
        parent_state().members[data] = m;
        return send_message(c, MLB_INSERTITEM, at, data);
    }
    std::vector<std::string> take_log() {
        // Commands are posted, so they reach the log only once the queue is pumped. Clearing the
        // log afterwards makes each call return just what is new.
        pump_messages();
        auto out = parent_state().log;
        parent_state().log.clear();
        return out;
    }
    // The middle of a line's mark, or of its text.
    Point mark_point(int line, int indent) const { return {indent * kVScrollWidth + 4, line * 16 + 8}; }

    w32::ManualClock clock{5000};
    Hwnd parent = nullptr;
};

TEST_F(MemberList, RegistersItsClassAndDoesNothingElseThroughItsExports) {
    EXPECT_TRUE(class_registered(CVN_MBRLIST_CLASS));
    mlbInitialize();
    EXPECT_EQ(mlbInfo(), 0);
    EXPECT_EQ(mlbFlags(), 0);
    EXPECT_EQ(mlbDlgProc(nullptr, 0, 0, 0), 0);
    const Hwnd c = make();
    ASSERT_NE(c, nullptr);
    const Hwnd list = list_of(c);
    ASSERT_NE(list, nullptr);
    // The list box has the control's 200 by 160 size but sits one pixel up and to the left.
    EXPECT_EQ(window_rect(list), (Rect{-1, -1, 199, 159}));
    EXPECT_EQ(window_rect(c), (Rect{10, 10, 210, 170}));
    EXPECT_EQ(send_message(list, LB_GETITEMHEIGHT), 16);  // the system font before WM_SETFONT
    EXPECT_EQ(send_message(c, parent_state().select, 0, 0), 0);
}

TEST_F(MemberList, WidestLineSetsTheExtentAndDeletingItShrinksIt) {
    const Hwnd c = make(WS_HSCROLL);
    EXPECT_EQ(insert(c, 11, {0, 1, "abc"}), 0);         // 24 pixels
    EXPECT_EQ(insert(c, 12, {2, 3, "abcdefghij"}), 1);  // 32 + 80: indentation counts, the mark does not
    EXPECT_EQ(insert(c, 13, {1, 1, "abcdefgh"}), 2);    // 16 + 64
    EXPECT_EQ(insert(c, 14, {0, 1, nullptr}), 3);       // not drawn: width 0
    // The maximum of 24, 112, 80 and 0, at 8 pixels a character.
    EXPECT_EQ(send_message(c, LB_GETHORIZONTALEXTENT), 112);
    EXPECT_EQ(insert(c, 15, {0, 1, "ab"}, 0), 0);  // inserted at the top
    // Item values now run 15, 11, 12, 13, 14 from the top.
    EXPECT_EQ(send_message(c, MLB_GETITEMDATA, 0), 15);
    EXPECT_EQ(send_message(c, MLB_GETITEMDATA, 2), 12);

    // A narrower line goes: the extent stays.
    EXPECT_EQ(send_message(c, MLB_DELETEITEM, 1), 4);
    EXPECT_EQ(send_message(c, LB_GETHORIZONTALEXTENT), 112);
    // The widest goes: the next widest (80) takes its place.
    EXPECT_EQ(send_message(c, MLB_DELETEITEM, 1), 3);
    EXPECT_EQ(send_message(c, LB_GETHORIZONTALEXTENT), 80);
    // The parent sees the control's id 300 here, not the inner list box's 1.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"delete #300 data 11", "delete #300 data 12"}));
    // A line that is not there.
    EXPECT_EQ(send_message(c, MLB_DELETEITEM, 9), -1);
    EXPECT_EQ(send_message(c, MLB_GETITEMDATA, 9), -1);
    // -1 means the end only for an insertion; for reading it is no line at all.
    EXPECT_EQ(send_message(c, MLB_GETITEMDATA, static_cast<WParam>(-1)), -1);
}

TEST_F(MemberList, ParentQueriedForANewLineReadsItsItemValue) {
    const Hwnd c = make();
    insert(c, 21, {0, 1, "one"});
    // Drops the query made for the first line, so front() below is the first one for the new line.
    parent_state().data_seen.clear();
    insert(c, 22, {0, 1, "two"}, 0);
    // The width query of the new line 0 already found its value.
    ASSERT_FALSE(parent_state().data_seen.empty());
    EXPECT_EQ(parent_state().data_seen.front(), 22);
}

TEST_F(MemberList, MarkDoubleClicksBecomeExpandAndCollapseRequests) {
    struct Case {
        const char* name;
        int mark;
        std::string want;
    };
    const Case cases[] = {
        {"expand mark", 3, "command 100 #300 0"},
        {"collapse mark", 2, "command 101 #300 0"},
        {"no mark: a plain double-click", 1, "command 2 #300 control"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Hwnd c = make();
        insert(c, 31, {1, k.mark, "Qtr1"});
        insert(c, 32, {1, 1, "Qtr2"});
        // Discards whatever the insertions, and the previous case's control, left in the log.
        take_log();
        // Indent 1 puts the mark at 16..32, and the click lands at x 20, y 8.
        double_click(list_of(c), mark_point(0, 1));
        const auto log = take_log();
        // Press, release and the double-click: the press selected nothing on a mark.
        ASSERT_FALSE(log.empty());
        // Only the last entry is compared, since the presses before the double-click may post
        // commands of their own.
        EXPECT_EQ(log.back(), k.want);
        // A marked line yields one request for the whole double-click, an unmarked one none.
        EXPECT_EQ(std::count(log.begin(), log.end(), "command 100 #300 0") +
                      std::count(log.begin(), log.end(), "command 101 #300 0"),
                  k.mark == 1 ? 0 : 1);
        destroy_window(c);
    }
}

TEST_F(MemberList, ButtonDownOnAMarkKeepsTheSelection) {
    // LB_GETSELCOUNT gives a count only for a multiple-selection list box, so the test needs this
    // style.
    const Hwnd c = make(LBS_EXTENDEDSEL);
    insert(c, 41, {0, 3, "Year"});
    insert(c, 42, {1, 1, "Qtr1"});
    take_log();
    click(list_of(c), mark_point(0, 0));
    pump_messages();
    EXPECT_EQ(send_message(c, LB_GETSELCOUNT), 0);
    EXPECT_EQ(take_log(), (std::vector<std::string>{}));
    // On the text the list box selects and notifies.
    click(list_of(c), {kVScrollWidth + 20, 8});
    pump_messages();
    EXPECT_EQ(send_message(c, LB_GETSEL, 0), 1);
    // Code 4 is the list box gaining focus and 1 a changed selection.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"command 4 #300 control", "command 1 #300 control"}));
}

TEST_F(MemberList, MarkTestFollowsTheHorizontalScroll) {
    const Hwnd c = make(WS_HSCROLL);
    // The extent of 288 is wider than the 200-pixel control, which leaves room to scroll by 40.
    insert(c, 51, {3, 3, "a very long member name indeed"});  // extent 48 + 240
    const Hwnd list = list_of(c);
    send_message(list, WM_HSCROLL, make_wparam(SB_THUMBPOSITION, 40));
    take_log();
    // Unscrolled the mark is at 48..64; scrolled by 40 it is at 8..24.
    double_click(list, {52, 8});
    // x 52 plus the scroll of 40 is 92 in the unscrolled line, past the mark, so this is a plain
    // double-click.
    EXPECT_EQ(take_log().back(), "command 2 #300 control");
    double_click(list, {12, 8});
    // x 12 plus 40 is 52, inside the mark.
    EXPECT_EQ(take_log().back(), "command 100 #300 0");
}

TEST_F(MemberList, SwallowsTextMessagesAndPassesSelectionMessages) {
    const Hwnd c = make(LBS_MULTIPLESEL);
    insert(c, 61, {0, 1, "a"});
    EXPECT_EQ(send_message(c, LB_ADDSTRING, 0, 99), 0);
    EXPECT_EQ(send_message(c, LB_INSERTSTRING, 0, 99), 0);
    // The line's value is 61, so 0 shows that the message did not reach the list box.
    EXPECT_EQ(send_message(c, LB_GETITEMDATA, 0), 0);
    EXPECT_EQ(send_message(c, LB_DELETESTRING, 0), 0);
    // Needed beside the answers above: deleting the only line would also have returned 0, as the
    // count left.
    EXPECT_EQ(send_message(c, LB_GETCOUNT), 1);
    EXPECT_EQ(send_message(c, LB_SETSEL, 1, 0), 0);
    EXPECT_EQ(send_message(c, LB_GETSEL, 0), 1);
    EXPECT_EQ(send_message(c, LB_GETSELCOUNT), 1);
}

TEST_F(MemberList, DrawsTheParentsTextsIndentsAndMarks) {
    const Hwnd c = make();
    insert(c, 71, {0, 2, "Year"});
    insert(c, 72, {1, 3, "Qtr1"});
    insert(c, 73, {2, 1, "Jan"});
    insert(c, 74, {0, 1, nullptr});
    send_message(c, LB_SETSEL, 1, 1);  // single selection: refused
    send_message(c, LB_SETCURSEL, 1);
    pump_messages();
    // The item strings are empty because a line holds only its value; the drawn texts come from
    // the parent's answers. The fourth line has null text and draws nothing.
    EXPECT_EQ(dump(c),
              "cVNMbrList #300 \"\"\n"
              "  listbox #1 \"\" items=4 sel=[1] caret=1 top=0\n"
              "      \"\" drawn: <MLB_BMP_MINUS> \"Year\"\n"
              "      \"\" drawn: <MLB_BMP_PLUS> \"Qtr1\"\n"
              "      \"\" drawn: \"Jan\"\n"
              "      \"\"\n");
    std::vector<std::string> seen;
    for (const DrawOp& op : painted(list_of(c))) {
        if (op.kind == DrawOp::Bitmap) seen.push_back("bitmap " + std::to_string(op.rect.left));
        if (op.kind == DrawOp::Text)
            seen.push_back(op.text + " " + std::to_string(op.rect.left) + " " + std::to_string(op.color));
        if (op.kind == DrawOp::FillRect) seen.push_back("fill " + std::to_string(op.rect.left));
    }
    const std::string white = std::to_string(rgb(255, 255, 255));
    const std::string text = std::to_string(sys_color(SysColor::WindowText));
    // The fill starts where the text does. Year has its mark at 0 and text at 16, Qtr1 is one
    // indent further, and Jan has two indents and no mark, so it also starts at 32. Qtr1 is the
    // selected line and is drawn in white.
    EXPECT_EQ(seen, (std::vector<std::string>{"fill 16", "bitmap 0", "Year 16 " + text, "fill 32",
                                              "bitmap 16", "Qtr1 32 " + white, "fill 32", "Jan 32 " + text}));
}

TEST_F(MemberList, WithoutItsRecordEveryPrivateMessageAnswersMinusOne) {
    // Makes every global allocation fail while the control is created; the hook is removed right
    // after, so later allocations work.
    w32::set_global_alloc_hook([](std::size_t) { return true; });
    const Hwnd c = make();
    w32::set_global_alloc_hook(nullptr);
    // The window itself is still made, as WM_CREATE answers 0 without a record.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(list_of(c), nullptr);
    EXPECT_EQ(send_message(c, MLB_INSERTITEM, static_cast<WParam>(-1), 5), -1);
    EXPECT_EQ(send_message(c, MLB_DELETEITEM, 0), -1);
    EXPECT_EQ(send_message(c, MLB_GETITEMDATA, 0), -1);
    // A message outside the private range falls to the default procedure, which gives 0 rather
    // than -1.
    EXPECT_EQ(send_message(c, LB_GETCOUNT), 0);
}

TEST_F(MemberList, DestructionFreesTheRecordBlock) {
    const std::size_t before = w32::global_blocks_in_use();
    const Hwnd c = make();
    // Compared with the count before, so blocks held elsewhere do not matter: a control adds
    // exactly one.
    EXPECT_EQ(w32::global_blocks_in_use(), before + 1);
    insert(c, 81, {0, 1, "a"});
    destroy_window(c);
    EXPECT_EQ(w32::global_blocks_in_use(), before);
}

}  // namespace
}  // namespace cvn::mbrlist::test
