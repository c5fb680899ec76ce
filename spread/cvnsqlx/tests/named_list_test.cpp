// The named list in memory: adding, finding, the current entry, the
// selection marks and their joins.
#include "list_names.hpp"
#include "named_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvn::sqlx {
namespace {

using testing::names;

// Three unmarked names, so selection mode stays off: indexes run from 0 to 2, and the positions
// that adding and finding return run from 1 to 3. AddTokens leaves the last name added current, so
// a test starts at "Margin".
CNamedList three() {
    CNamedList l;
    l.AddTokens("Sales,Costs,Margin");
    return l;
}

TEST(SqlxNamedList, AddTokensSplitsAtEverySeparatorKeepingBlanks) {
    CNamedList l;
    // Separators alone add no entry, so there is no last position to return.
    EXPECT_EQ(l.AddTokens(",,;\t"), CNamedList::kNone);
    const auto last = l.AddTokens("a;b,,c\t d ;;");
    EXPECT_EQ(names(l), (std::vector<std::string>{"a", "b", "c", " d "}));
    // The returned position is one above the index: the fourth entry, " d ", has position 4 and
    // index 3.
    EXPECT_EQ(last, 4u);
    EXPECT_EQ(l.GetCurrentIndex(), 3);
    EXPECT_FALSE(l.selection_mode());
}

TEST(SqlxNamedList, SelectionMarksJoinBack) {
    CNamedList l;
    // A trailing "+" selects a name and "-" leaves it unselected; either mark is cut from the
    // stored name and turns selection mode on. selected() holds indexes, here 0 and 2.
    l.AddTokens("ID+,NAME-,CITY+");
    EXPECT_EQ(names(l), (std::vector<std::string>{"ID", "NAME", "CITY"}));
    EXPECT_TRUE(l.selection_mode());
    EXPECT_EQ(l.selected(), (std::vector<int>{0, 2}));
    EXPECT_EQ(l.JoinEntries(), "ID+,NAME-,CITY+");
    // JoinSelected puts ", " between names and drops the marks, while JoinEntries uses a bare
    // comma and writes them back.
    EXPECT_EQ(l.JoinSelected(), "ID, CITY");

    // Outside selection mode every name is selected and no mark is written.
    CNamedList plain = three();
    EXPECT_EQ(plain.JoinEntries(), "Sales,Costs,Margin");
    EXPECT_EQ(plain.JoinSelected(), "Sales, Costs, Margin");
}

// The first mark makes room for 50, so 51 is the smallest count that forces a second step, to 100.
// The join and the last index then show that the marks outlived the growth.
TEST(SqlxNamedList, FiftyOneSelectedEntriesGrowTheMarksInSteps) {
    CNamedList l;
    std::string expected;
    for (int i = 0; i < 51; ++i) {
        l.AddEntry("C" + std::to_string(i) + "+");
        expected += (i ? ",C" : "C") + std::to_string(i) + "+";
        if (i == 0) {
            EXPECT_EQ(l.selected_capacity(), 50u);
        }
    }
    EXPECT_EQ(l.selected().size(), 51u);
    EXPECT_EQ(l.selected_capacity(), 100u);
    EXPECT_EQ(l.JoinEntries(), expected);
    EXPECT_EQ(l.selected().back(), 50);
}

TEST(SqlxNamedList, FindIndexAndCurrent) {
    CNamedList l = three();
    // An empty name: the first entry becomes current and is returned.
    EXPECT_EQ(l.FindEntry(""), 1u);
    EXPECT_EQ(l.GetCurrentName(), "Sales");
    // Unlike FindEntry, IndexOf does not take an empty name for the first entry.
    EXPECT_EQ(l.IndexOf(""), -1);
    EXPECT_EQ(l.IndexOf("costs"), -1);  // case counts
    EXPECT_EQ(l.IndexOf("Costs"), 1);
    EXPECT_EQ(l.GetCurrentIndex(), 0);  // IndexOf leaves the current entry

    EXPECT_EQ(l.FindEntry("Margin"), 3u);
    EXPECT_EQ(l.GetCurrentIndex(), 2);
    // A failed search also moves the current entry: it goes from index 2 back to 0.
    EXPECT_EQ(l.FindEntry("Sales "), CNamedList::kNone);  // no trimming
    EXPECT_EQ(l.GetCurrentIndex(), 0);
    EXPECT_EQ(l.GetCurrentName(), "Sales");

    l.SetCurrentIndex(1);
    // An index past the count leaves the current entry alone, whereas one equal to the count is
    // stored. Both return kNone, so only GetCurrentIndex tells them apart.
    EXPECT_EQ(l.SetCurrentIndex(5), CNamedList::kNone);
    EXPECT_EQ(l.GetCurrentIndex(), 1);
    EXPECT_EQ(l.GetCurrentName(), "Costs");
    EXPECT_EQ(l.SetCurrentIndex(3), CNamedList::kNone);  // index == count: no current entry
    EXPECT_EQ(l.GetCurrentIndex(), 3);
    EXPECT_EQ(l.GetCurrentName(), "");
    EXPECT_EQ(l.GetNameAt(-1), "");
    EXPECT_EQ(l.GetNameAt(3), "");

    CNamedList empty;
    EXPECT_EQ(empty.SetCurrentIndex(0), CNamedList::kNone);
    EXPECT_EQ(empty.FindEntry("x"), CNamedList::kNone);
    EXPECT_EQ(empty.GetCurrentName(), "");
}

TEST(SqlxNamedList, AddIfAbsentChildrenAndRemoveAll) {
    CNamedList l = three();
    // A name already present gives its existing position, 2, and adds nothing; "Tax" is new and
    // becomes the fourth.
    EXPECT_EQ(l.AddEntryIfAbsent("Costs"), 2u);
    EXPECT_EQ(l.AddEntryIfAbsent("Tax"), 4u);
    EXPECT_EQ(l.GetCount(), 4);

    // The spare slot of a list without current entry is never an entry's.
    l.SetCurrentIndex(4);
    EXPECT_EQ(l.CurrentChildSlot(), nullptr);
    // With four entries, index 4 means no current entry. The child stored here is dropped: the
    // next call hands out an empty slot again.
    l.CurrentChildSlot() = std::make_unique<CNamedList>();
    EXPECT_EQ(l.CurrentChildSlot(), nullptr);

    l.SetCurrentIndex(1);
    l.CurrentChildSlot() = std::make_unique<CNamedList>();
    l.CurrentChildSlot()->AddEntry("*:X = '\\1'");
    // GetNextChild moves pos on by one entry, so the first call passes "Sales" and the second
    // yields the child of "Costs", at index 1.
    auto pos = l.GetHeadPosition();
    (void)l.GetNextChild(pos);
    const CNamedList* child = l.GetNextChild(pos);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetNameAt(0), "*:X = '\\1'");

    auto made = std::make_unique<CNamedList>();
    made->AddEntry("a");
    // The list takes over the child; its new entry has an empty name and becomes current at index
    // 4.
    l.AddEntryWithChild(std::move(made));
    EXPECT_EQ(l.GetCurrentName(), "");
    EXPECT_EQ(l.GetCurrentIndex(), 4);
    EXPECT_EQ(l.CurrentChildSlot()->GetCount(), 1);

    // The mark turns selection mode on, so that the checks below can see RemoveAll turn it off.
    l.AddEntry("Z+");
    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_FALSE(l.selection_mode());
    EXPECT_TRUE(l.selected().empty());
    EXPECT_EQ(l.GetCurrentIndex(), 0);
    EXPECT_EQ(l.GetCurrentPosition(), CNamedList::kNone);
}

}  // namespace
}  // namespace cvn::sqlx
