// Item lists: adding with marks, finding, choosing, joining at the block's
// bound, and the list and combo box bindings.
#include "item_list.hpp"

#include <gtest/gtest.h>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using namespace cvn::winui;

std::vector<std::string> texts(const CItemList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l.at(i)->text);
    return out;
}

// A leading plus is cut off and the item's index goes into the marks; a leading minus is cut off
// too but only turns the flag on. So "-Time", "+Item" gives the marks {1}, not {0, 1}. The last
// text added is the current one, whatever its mark.
TEST(ItemList, AddsWithMarks) {
    struct Case {
        const char* name;
        std::vector<const char*> adds;
        std::vector<std::string> texts;
        bool marks_flag;
        std::vector<std::int32_t> marks;
    };
    const Case cases[] = {
        {"plain texts", {"Time", "Region"}, {"Time", "Region"}, false, {}},
        {"a plus on a one-item list", {"Time", "+Region"}, {"Time", "Region"}, true, {1}},
        {"a minus sets the flag only", {"-Time", "+Item"}, {"Time", "Item"}, true, {1}},
        {"a lone plus", {"+"}, {""}, true, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CItemList l;
        for (const char* t : c.adds) l.add(t);
        EXPECT_EQ(texts(l), c.texts);
        EXPECT_EQ(l.has_marks(), c.marks_flag);
        EXPECT_EQ(l.marks(), c.marks);
        EXPECT_EQ(l.current(), static_cast<int>(c.adds.size()) - 1);
        EXPECT_EQ(l.at(0)->first, -1);
        EXPECT_EQ(l.at(0)->third, -1);
    }
}

TEST(ItemList, MarksGrowInSteps) {
    CItemList l;
    for (int i = 0; i < 51; ++i) l.add("+m" + std::to_string(i));
    EXPECT_EQ(l.marks().size(), 51u);
    // The 51st mark no longer fits 50 places, and the capacity must then be exactly 100. A vector
    // left to double from one place would hold 64 here, so the list has to reserve the room
    // itself.
    EXPECT_EQ(l.marks().capacity(), 100u);
}

// The steps build on each other: find and choose move the current item, and later checks read
// where the last one left it. An empty text is found as the first item by find but is unknown to
// index_of, and a choice out of range returns null and leaves the current item at 2.
TEST(ItemList, FindsIndexesAndChooses) {
    CItemList l;
    l.add("A");
    CListItem* first_b = l.add("B");
    l.add("C");
    l.add("B");
    EXPECT_EQ(l.find("B"), first_b);  // a duplicate text finds the first
    EXPECT_EQ(l.current(), 1);
    EXPECT_EQ(l.last_node(), first_b);
    EXPECT_EQ(l.find(""), l.at(0));
    EXPECT_EQ(l.current(), 0);
    EXPECT_EQ(l.find("b"), nullptr);  // byte for byte
    // A search that fails also clears the last node, so the node of an earlier hit cannot be read
    // after a miss.
    EXPECT_EQ(l.last_node(), nullptr);
    EXPECT_EQ(l.index_of("B"), 1);
    EXPECT_EQ(l.index_of(""), -1);
    EXPECT_EQ(l.index_of("Z"), -1);
    EXPECT_EQ(l.choose(2), l.at(2));
    EXPECT_EQ(l.current(), 2);
    EXPECT_EQ(l.choose(4), nullptr);
    EXPECT_EQ(l.choose(-1), nullptr);
    EXPECT_EQ(l.current(), 2);
    EXPECT_EQ(l.text_at(3), "B");
    EXPECT_EQ(l.text_at(4), "");
    EXPECT_EQ(l.text_at(-1), "");
    EXPECT_EQ(l.add_unique("C"), l.at(2));
    EXPECT_EQ(l.size(), 4u);
    // "D" is new and becomes the fifth item, while "C" above gave back the item already there.
    // Removing the last one then brings back the four texts, with the duplicate "B" still in
    // place.
    l.add_unique("D");
    EXPECT_EQ(l.size(), 5u);
    l.remove_last();
    EXPECT_EQ(texts(l), (std::vector<std::string>{"A", "B", "C", "B"}));
    l.empty();
    EXPECT_TRUE(l.is_empty());
    EXPECT_EQ(l.choose(0), nullptr);
}

TEST(ItemList, AddsPackedAndSplitTexts) {
    CItemList l;
    // An entry is its length, the text and a NUL; a length of 0 ends the block, so the 5 and 'x'
    // behind it are never read and the count is 2.
    const std::uint8_t packed[] = {2, 'a', 'b', 0, 1, 'c', 0, 0, 5, 'x'};
    EXPECT_EQ(l.add_packed(packed), 2u);
    // An entry running past the block's end is not taken.
    const std::uint8_t cut[] = {1, 'd', 0, 4, 'e', 'f'};
    EXPECT_EQ(l.add_packed(cut), 1u);
    // Each piece gets two blanks in front. The tab at the end opens one more piece, which is empty
    // and comes out as the blanks alone.
    l.add_split("one\ttwo\t", 2);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"ab", "c", "d", "  one", "  two", "  "}));
}

TEST(ItemList, JoinsTextsWithinItsBlock) {
    WizardWorld w;
    const ApiMemory mem(w.h);
    CItemList l;
    char* out = nullptr;
    ASSERT_EQ(l.join(mem, &out).code(), 0);
    EXPECT_EQ(out, nullptr);  // an empty list gives no block
    // The indent serves the display only: join leaves out the leading blanks and puts a tab
    // between the texts, with none after the last.
    l.add("  Time");
    l.add("Region");
    ASSERT_EQ(l.join(mem, &out).code(), 0);
    EXPECT_STREQ(out, "Time\tRegion");
    mem.release(out);

    struct Case {
        const char* name;
        std::size_t second;  // length of a second text after "a"
        bool fits;
    };
    // "a", a tab, the second text and the NUL in 65000 bytes.
    const Case cases[] = {{"exactly the block", 64997, true}, {"one byte more", 64998, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CItemList big;
        big.add("a");
        big.add(std::string(c.second, 'x'));
        // Counted anew for each case, because both ways out must come back to it: the block that
        // fits is released by the test, and the one that does not fit must leave nothing behind in
        // join.
        const std::size_t before = w.heap.live_blocks();
        const Status s = big.join(mem, &out);
        if (c.fits) {
            ASSERT_EQ(s.code(), 0);
            EXPECT_EQ(std::strlen(out), 64999u);
            mem.release(out);
        } else {
            EXPECT_EQ(s.code(), kNoMemory);
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(w.heap.live_blocks(), before);
    }
}

// One box of each kind under a common parent, made afresh for every test. The window state is
// reset before and after, so no window, selection or text passes from one test to the next.
class Boxes : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        parent_ = create_window("static", "", 0, 0, 0, 300, 300, nullptr, 0);
        single_ = create_window(kListBoxClass, "", WS_CHILD, 0, 0, 100, 100, parent_, 1);
        multi_ = create_window(kListBoxClass, "", WS_CHILD | LBS_MULTIPLESEL, 0, 0, 100, 100, parent_, 2);
        combo_ = create_window(kComboBoxClass, "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, parent_, 3);
    }
    void TearDown() override { reset(); }
    static std::vector<int> selected(Hwnd box) {
        std::vector<int> out;
        const int n = static_cast<int>(send_message(box, LB_GETCOUNT));
        // LB_GETSEL gives a positive value for a selected line, 0 for an unselected one and
        // LB_ERR, which is negative, on failure; only the first counts.
        for (int i = 0; i < n; ++i)
            if (send_message(box, LB_GETSEL, static_cast<WParam>(i)) > 0) out.push_back(i);
        return out;
    }
    static void add(Hwnd box, const char* text, bool combo = false) {
        // List and combo boxes use different message numbers for the same step, so the caller has
        // to say which kind of box it hands over.
        send_message(box, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LParam>(text));
    }
    Hwnd parent_ = nullptr, single_ = nullptr, multi_ = nullptr, combo_ = nullptr;
};

TEST_F(Boxes, FillWithMarksSelectsExactlyTheMarkedLines) {
    CItemList l;
    l.add("Time");
    l.add("+Region");
    l.add("Item");
    l.add("+Version");
    send_message(multi_, LB_SETSEL, 1, -1);  // selections the box held before go
    l.fill_list_box(multi_);
    EXPECT_EQ(selected(multi_), (std::vector<int>{1, 3}));
    // The extent is the widest text in the box's font (the system font: 8
    // pixels a character).
    EXPECT_EQ(send_message(multi_, LB_GETHORIZONTALEXTENT), 7 * 8);

    // A single-selection box cannot show several marks, so it takes the list's current item
    // instead: index 2, although 1 and 3 are marked.
    l.choose(2);
    l.fill_list_box(single_);
    EXPECT_EQ(send_message(single_, LB_GETCURSEL), 2);
    EXPECT_EQ(send_message(single_, LB_GETCOUNT), 4);

    // The box still holds the four lines of the first fill. Selections 0 to 3 and no more show
    // that a fill replaces the lines instead of adding to them.
    l.fill_list_box_all_selected(multi_);
    EXPECT_EQ(selected(multi_), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(send_message(multi_, LB_GETCARETINDEX), 0);
}

TEST_F(Boxes, ReadsBoxesBack) {
    for (const char* t : {"Time", "Region", "Item"}) add(multi_, t);
    send_message(multi_, LB_SETSEL, 1, 2);
    CItemList l;
    l.read_list_box(multi_);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"Time", "Region", "Item"}));
    EXPECT_TRUE(l.has_marks());
    EXPECT_EQ(l.marks(), std::vector<std::int32_t>{2});

    for (const char* t : {"Acme", "Demo", "Sample"}) add(combo_, t, true);
    send_message(combo_, CB_SETCURSEL, 1);
    // The same list is read into again: the three texts from the list box must be gone, and the
    // box's selection becomes the current item.
    l.read_combo_box(combo_);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"Acme", "Demo", "Sample"}));
    EXPECT_EQ(l.current(), 1);

    // A combo line longer than 511 bytes is cut there.
    send_message(combo_, CB_RESETCONTENT);
    const std::string long_line(600, 'q');
    add(combo_, long_line.c_str(), true);
    l.read_combo_box(combo_);
    EXPECT_EQ(l.at(0)->text.size(), 511u);

    // Listed texts are selected in the box.
    CItemList want;
    want.add("Item");
    want.add("Nothing like it");
    send_message(multi_, LB_SETSEL, 0, -1);
    want.select_listed(multi_);
    EXPECT_EQ(selected(multi_), std::vector<int>{2});
    want.select_listed(single_);  // empty box: nothing to select
    EXPECT_EQ(send_message(single_, LB_GETCURSEL), LB_ERR);
}

TEST_F(Boxes, TheAllLineRules) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        std::vector<int> selected;
        bool all;
        std::vector<std::string> texts;
        std::vector<std::int32_t> marks;
    };
    const Case cases[] = {
        {"the all line selected", {"(all)", "A", "B"}, {0, 2}, true, {"A", "B"}, {0, 1}},
        {"other lines selected", {"(all)", "A", "B", "C"}, {1, 3}, false, {"A", "B", "C"}, {0, 2}},
        {"one line only", {"A"}, {}, true, {"A"}, {0}},
        {"nothing selected", {"(all)", "A"}, {}, true, {"A"}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send_message(multi_, LB_RESETCONTENT);
        for (const char* t : c.lines) add(multi_, t);
        for (int i : c.selected) send_message(multi_, LB_SETSEL, 1, i);
        CItemList l;
        l.add("stale");
        EXPECT_EQ(l.read_selection_with_all(multi_), c.all);
        EXPECT_EQ(texts(l), c.texts);
        EXPECT_EQ(l.marks(), c.marks);
        // Two of the cases start with nothing selected, so the call itself must have put a
        // selection into the box.
        EXPECT_FALSE(selected(multi_).empty());
    }
}

}  // namespace
}  // namespace cvn::wizard::test
