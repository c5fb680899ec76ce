// The wizard's list rules on column infos, apart from the dialogs: the
// column page's insertion, adding, removing and moving with their display
// orders; the sort list's rebuild, moves and renumbering; the directions.
#include "column_lists.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace cvn::dt {
namespace {

// Column infos named c0, c1, ... of table T with the given display orders
// and sort positions, and the pointers the session hands out.
struct Infos {
    std::deque<CvnDTColumnInfo> infos;
    std::vector<CvnDTColumnInfo*> pointers;

    explicit Infos(const std::vector<std::int32_t>& orders, const std::vector<std::int32_t>& sorts = {}) {
        for (std::size_t i = 0; i < orders.size(); ++i) {
            CvnDTColumnInfo info{};
            info.index = static_cast<std::int32_t>(i);
            info.display_order = orders[i];
            info.sort_position = i < sorts.size() ? sorts[i] : 0;
            info.sort_direction = 1;
            std::strcpy(info.table, "T");
            std::strcpy(info.column, ("c" + std::to_string(i)).c_str());
            infos.push_back(info);
        }
        for (CvnDTColumnInfo& i : infos) pointers.push_back(&i);
    }
    CvnDTColumnInfo* operator[](std::size_t i) { return pointers[i]; }
    std::vector<std::int32_t> orders() const {
        std::vector<std::int32_t> out;
        for (const CvnDTColumnInfo& i : infos) out.push_back(i.display_order);
        return out;
    }
    std::vector<std::int32_t> sorts() const {
        std::vector<std::int32_t> out;
        for (const CvnDTColumnInfo& i : infos) out.push_back(i.sort_position);
        return out;
    }
};

// The list's entries as column names.
std::string names(const ColumnList& list) {
    std::string out;
    for (const CvnDTColumnInfo* i : list) out += (out.empty() ? "" : " ") + std::string(i->column);
    return out;
}

TEST(ColumnLists, TextsAreReadWithinTheirFields) {
    CvnDTColumnInfo info{};
    std::memset(info.table, 'T', sizeof info.table);  // no terminator in the field
    std::strcpy(info.column, "amount");
    EXPECT_EQ(column_text(info), std::string(81, 'T') + ".amount");
}

TEST(ColumnLists, InitialColumnPage) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> orders;
        std::string list;
        std::vector<std::int32_t> after;
    };
    const std::vector<Case> cases = {
        {"orders 1, 2, 0, 3", {1, 2, 0, 3}, "c0 c1 c3", {1, 2, 0, 3}},
        {"all undisplayed", {0, -1, 0}, "", {0, -1, 0}},
        {"gaps are closed", {2, 0, 5}, "c0 c2", {1, 0, 2}},
        // The rules place, they do not sort: 3 and 2 go to the end, then 1
        // before them.
        {"falling orders", {3, 2, 1}, "c2 c0 c1", {2, 3, 1}},
        {"an order within the list", {2, 3, 1}, "c2 c0 c1", {2, 3, 1}},
        {"no columns", {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Infos infos(c.orders);
        const ColumnList list = initial_columns(infos.pointers);
        EXPECT_EQ(names(list), c.list);
        EXPECT_EQ(infos.orders(), c.after);
    }
}

TEST(ColumnLists, AddRemoveAndMoveOnTheColumnPage) {
    Infos infos({1, 2, 0, 3});
    ColumnList list = initial_columns(infos.pointers);
    // "<" of two entries: the rest renumbered, the selection on the entry
    // after the last removed one.
    const std::vector<int> two = {0, 1};
    EXPECT_EQ(remove_columns(list, two), 0);
    EXPECT_EQ(names(list), "c3");
    EXPECT_EQ(infos.orders(), (std::vector<std::int32_t>{0, 0, 0, 1}));
    // Adding one column: to the end, its position as its order; a listed
    // one is not added again.
    EXPECT_EQ(add_column(list, infos[1]), 1);
    EXPECT_EQ(add_column(list, infos[1]), -1);
    EXPECT_EQ(names(list), "c3 c1");
    // ">>" after removals: the rest in column order at the end.
    add_all_columns(list, infos.pointers);
    EXPECT_EQ(names(list), "c3 c1 c0 c2");
    EXPECT_EQ(infos.orders(), (std::vector<std::int32_t>{3, 2, 4, 1}));
    // Removing the last entry selects the new last one.
    const std::vector<int> last = {3};
    EXPECT_EQ(remove_columns(list, last), 2);
    // Move Up and Move Down swap the display orders; not past the ends.
    EXPECT_EQ(move_column(list, 2, true), 1);
    EXPECT_EQ(names(list), "c3 c0 c1");
    EXPECT_EQ(infos.orders(), (std::vector<std::int32_t>{2, 3, 0, 1}));
    EXPECT_EQ(move_column(list, 0, true), 0);
    EXPECT_EQ(move_column(list, 2, false), 2);
    remove_all_columns(list, infos.pointers);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(infos.orders(), (std::vector<std::int32_t>{0, 0, 0, 0}));
    const std::vector<int> none = {0};
    EXPECT_EQ(remove_columns(list, none), -1);
}

TEST(ColumnLists, SortListRebuildAndMoves) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> sorts;
        std::string available;
        std::string sort;
    };
    const std::vector<Case> cases = {
        {"positions 2, 0, 1", {2, 0, 1}, "c1", "c2 c0"},
        {"none", {0, 0, 0}, "c0 c1 c2", ""},
        {"equal positions: the later entry first", {1, 1, 0}, "c2", "c1 c0"},
        {"gaps stay", {5, 0, 3}, "c1", "c2 c0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Infos infos({1, 2, 3}, c.sorts);
        ColumnList available = initial_columns(infos.pointers);
        ColumnList sort;
        rebuild_sort_list(available, sort);
        EXPECT_EQ(names(available), c.available);
        EXPECT_EQ(names(sort), c.sort);
        EXPECT_EQ(infos.sorts(), c.sorts);  // positions stay as they were
    }
}

TEST(ColumnLists, SortPageMoves) {
    Infos infos({1, 2, 3, 4}, {2, 0, 1, 0});
    const ColumnList columns = initial_columns(infos.pointers);
    ColumnList available = columns;
    ColumnList sort;
    rebuild_sort_list(available, sort);  // sort: c2 c0; available: c1 c3
    const std::vector<int> second = {1};
    add_sorts(available, sort, second);
    EXPECT_EQ(names(sort), "c2 c0 c3");
    EXPECT_EQ(infos.sorts(), (std::vector<std::int32_t>{2, 0, 1, 3}));
    // "<" back to the available list: c0 (order 1) before c1, as a column
    // with a larger order is there; the rest renumbered.
    const std::vector<int> c0 = {1};
    remove_sorts(available, sort, c0);
    EXPECT_EQ(names(available), "c0 c1");
    EXPECT_EQ(names(sort), "c2 c3");
    EXPECT_EQ(infos.sorts(), (std::vector<std::int32_t>{0, 0, 1, 2}));
    // c3 (order 4) goes to the end: no larger order is available.
    const std::vector<int> c3 = {1};
    remove_sorts(available, sort, c3);
    EXPECT_EQ(names(available), "c0 c1 c3");
    EXPECT_EQ(move_sort(sort, 0, false), 0);  // one entry: nowhere to go
    const std::vector<int> all = {0, 1, 2};
    add_sorts(available, sort, all);
    EXPECT_EQ(names(sort), "c2 c0 c1 c3");
    EXPECT_EQ(move_sort(sort, 3, true), 2);
    EXPECT_EQ(names(sort), "c2 c0 c3 c1");
    EXPECT_EQ(infos.sorts(), (std::vector<std::int32_t>{2, 4, 1, 3}));
    remove_all_sorts(available, sort, columns);
    EXPECT_EQ(names(available), "c0 c1 c2 c3");
    EXPECT_TRUE(sort.empty());
    EXPECT_EQ(infos.sorts(), (std::vector<std::int32_t>{0, 0, 0, 0}));
}

TEST(ColumnLists, Directions) {
    struct Case {
        std::int32_t direction;
        const char* shown;
        std::int32_t stored;
        std::int32_t toggled;
    };
    const Case cases[] = {{1, "Ascending", 1, 2},
                          {2, "Descending", 2, 1},
                          {5, "Ascending", 1, 2},
                          {0, "Ascending", 1, 2},
                          {-2, "Ascending", 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        CvnDTColumnInfo info{};
        info.sort_direction = c.direction;
        EXPECT_STREQ(direction_text(info), c.shown);
        EXPECT_EQ(info.sort_direction, c.stored);
        info.sort_direction = c.direction;
        toggle_direction(info);
        EXPECT_EQ(info.sort_direction, c.toggled);
    }
}

}  // namespace
}  // namespace cvn::dt
