// The wizard's list rules: see column_lists.hpp.
#include "column_lists.hpp"

#include <algorithm>
#include <cstring>
#include <cstring>

namespace cvn::dt {

namespace {

// Keeps the wizard's column and sort lists in step with the numbers stored in the column infos.
// The lists hold pointers only, so a change of place is complete once display_order or
// sort_position in the info has been rewritten: from 1 for a listed column, 0 for one taken out.
// Removal by selection goes through take, a move by one row through swap_with_neighbour, and the
// public functions write the numbers afterwards. Pointers inside a list must not be null, since
// they are followed unchecked.
std::string field(const char* text, std::size_t width) {
    return std::string(text, strnlen(text, width));
}

// The entries at `selected` (in list order, each once, those inside the
// list only), taken out of `list`.
ColumnList take(ColumnList& list, std::span<const int> selected) {
    // Sorting and dropping repeats makes the result independent of the order of selection: from
    // [A,B,C,D], the selection {3,1,1,9} gives at = {1,3}, returns [B,D] and leaves [A,C].
    std::vector<int> at;
    for (int i : selected)
        if (i >= 0 && static_cast<std::size_t>(i) < list.size()) at.push_back(i);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    ColumnList out;
    for (int i : at) out.push_back(list[static_cast<std::size_t>(i)]);
    // Erasing from the highest index down keeps the lower indexes valid; going upwards, each erase
    // would shift the entries still to be removed.
    for (auto it = at.rbegin(); it != at.rend(); ++it) list.erase(list.begin() + *it);
    return out;
}

int swap_with_neighbour(ColumnList& list, int index, bool up) {
    const int other = up ? index - 1 : index + 1;
    // Covers the ends of the list as well as a bad index: moving entry 0 up gives other = -1, so
    // nothing is swapped and the unchanged index tells the caller to leave the numbers alone.
    if (index < 0 || other < 0 || static_cast<std::size_t>(index) >= list.size() ||
        static_cast<std::size_t>(other) >= list.size())
        return index;
    std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(other)]);
    return other;
}

}  // namespace

std::string column_text(const CvnDTColumnInfo& info) {
    return field(info.table, sizeof info.table) + "." + field(info.column, sizeof info.column);
}

// Compares the text and not the pointer, so two infos with the same table and column names count
// as one column.
bool listed(const ColumnList& list, const CvnDTColumnInfo& info) {
    const std::string text = column_text(info);
    return std::any_of(list.begin(), list.end(),
                       [&](const CvnDTColumnInfo* i) { return column_text(*i) == text; });
}

void insert_by_order(ColumnList& list, CvnDTColumnInfo* info) {
    if (info == nullptr || listed(list, *info)) return;
    const std::int32_t order = info->display_order;
    // The bound is strict: with three entries, order 2 goes to index 1, but order 3 goes to the
    // end as the fourth entry.
    if (order > 0 && static_cast<std::size_t>(order) < list.size())
        list.insert(list.begin() + (order - 1), info);
    else
        list.push_back(info);
}

void renumber_display(const ColumnList& list) {
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->display_order = static_cast<std::int32_t>(i + 1);
}

ColumnList initial_columns(std::span<CvnDTColumnInfo* const> infos) {
    ColumnList list;
    for (CvnDTColumnInfo* info : infos)
        if (info != nullptr && info->display_order > 0) insert_by_order(list, info);
    // Insertion does not touch the stored numbers, so this closes gaps and makes them match the
    // rows.
    renumber_display(list);
    return list;
}

int add_column(ColumnList& list, CvnDTColumnInfo* info) {
    if (info == nullptr || listed(list, *info)) return -1;
    list.push_back(info);
    // Taken after the push, so the size is already the new position: a fourth column gets display
    // order 4 and the function returns index 3.
    info->display_order = static_cast<std::int32_t>(list.size());
    return static_cast<int>(list.size() - 1);
}

void add_all_columns(ColumnList& list, std::span<CvnDTColumnInfo* const> infos) {
    for (CvnDTColumnInfo* info : infos) insert_by_order(list, info);
    renumber_display(list);
}

int remove_columns(ColumnList& list, std::span<const int> selected) {
    // The highest valid selected index has to be found before take shifts the entries.
    int last = -1;
    for (int i : selected)
        if (i >= 0 && static_cast<std::size_t>(i) < list.size()) last = std::max(last, i);
    const ColumnList removed = take(list, selected);
    for (CvnDTColumnInfo* info : removed) info->display_order = 0;
    renumber_display(list);
    if (list.empty()) return -1;
    // The entry that followed the last removed one now sits where the
    // removed ones before it no longer are.
    const int next = last + 1 - static_cast<int>(removed.size());
    // With five entries and {1,3} removed, last is 3 and next is 3 + 1 - 2 = 2, where the old
    // entry 4 now sits. Removing only entry 4 gives next = 4 in a list of four, so the last index,
    // 3, is returned instead.
    return removed.empty() || next >= static_cast<int>(list.size()) ? static_cast<int>(list.size()) - 1
                                                                    : next;
}

void remove_all_columns(ColumnList& list, std::span<CvnDTColumnInfo* const> infos) {
    list.clear();
    for (CvnDTColumnInfo* info : infos)
        if (info != nullptr) info->display_order = 0;
}

int move_column(ColumnList& list, int index, bool up) {
    const int to = swap_with_neighbour(list, index, up);
    // Only the two swapped entries are rewritten, so the other numbers are right only if the list
    // was numbered by row before the move.
    if (to != index) {
        list[static_cast<std::size_t>(to)]->display_order = to + 1;
        list[static_cast<std::size_t>(index)]->display_order = index + 1;
    }
    return to;
}

void normalise_direction(CvnDTColumnInfo& info) {
    if (info.sort_direction != 1 && info.sort_direction != 2) info.sort_direction = 1;
}

const char* direction_text(CvnDTColumnInfo& info) {
    normalise_direction(info);
    return info.sort_direction == 2 ? "Descending" : "Ascending";
}

void toggle_direction(CvnDTColumnInfo& info) {
    // An unset direction becomes 2, which fits direction_text showing it as ascending until then.
    info.sort_direction = info.sort_direction == 2 ? 1 : 2;
}

void rebuild_sort_list(ColumnList& available, ColumnList& sort) {
    // Entries held only in the sort list are dropped here, so `available` must already contain the
    // sorted columns. Sort positions [A 2, B 0, C 1] give the sort list [C, A] and leave [B].
    sort.clear();
    // Walking backwards lets the erase below happen without shifting entries not yet visited.
    for (std::size_t i = available.size(); i-- > 0;) {
        CvnDTColumnInfo* info = available[i];
        if (info->sort_position <= 0) continue;
        available.erase(available.begin() + static_cast<std::ptrdiff_t>(i));
        const auto larger = std::find_if(sort.begin(), sort.end(), [&](const CvnDTColumnInfo* s) {
            return s->sort_position > info->sort_position;
        });
        sort.insert(larger, info);
    }
}

void renumber_sorts(const ColumnList& sort) {
    for (std::size_t i = 0; i < sort.size(); ++i) sort[i]->sort_position = static_cast<std::int32_t>(i + 1);
}

void add_sorts(ColumnList& available, ColumnList& sort, std::span<const int> selected) {
    // The moved columns come in list order, not in the order they were selected.
    const ColumnList moved = take(available, selected);
    sort.insert(sort.end(), moved.begin(), moved.end());
    renumber_sorts(sort);
}

void remove_sorts(ColumnList& available, ColumnList& sort, std::span<const int> selected) {
    for (CvnDTColumnInfo* info : take(sort, selected)) {
        info->sort_position = 0;
        const bool larger = std::any_of(available.begin(), available.end(), [&](const CvnDTColumnInfo* a) {
            return a->display_order > info->display_order;
        });
        // A column that is not displayed has no place of its own and goes to the end; this test
        // also keeps order - 1 from going negative. With displayed orders [1,3] available, order 2
        // returns to index 1.
        if (larger && info->display_order > 0) {
            // The cap keeps the insertion point inside a list that is shorter than the display
            // order, as it is while other columns are still in the sort list.
            const auto at =
                std::min<std::size_t>(static_cast<std::size_t>(info->display_order - 1), available.size());
            available.insert(available.begin() + static_cast<std::ptrdiff_t>(at), info);
        } else {
            available.push_back(info);
        }
    }
    renumber_sorts(sort);
}

void remove_all_sorts(ColumnList& available, ColumnList& sort, const ColumnList& columns) {
    available = columns;
    sort.clear();
    for (CvnDTColumnInfo* info : available) info->sort_position = 0;
}

int move_sort(ColumnList& sort, int index, bool up) {
    const int to = swap_with_neighbour(sort, index, up);
    if (to != index) {
        sort[static_cast<std::size_t>(to)]->sort_position = to + 1;
        sort[static_cast<std::size_t>(index)]->sort_position = index + 1;
    }
    return to;
}

}  // namespace cvn::dt
