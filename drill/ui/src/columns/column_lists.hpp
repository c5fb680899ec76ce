// The list rules of the report customisation wizard, over the column infos
// of an executed report (cvndtapi.h). Every function works on lists of
// pointers to those infos and changes the infos in place, as the wizard's
// pages do; the pages only show what these lists hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cvndtapi.h"

namespace cvn::dt {

using ColumnList = std::vector<CvnDTColumnInfo*>;

// "table.column", each name read within its field.
std::string column_text(const CvnDTColumnInfo& info);
// Whether a column with the same text is in the list.
bool listed(const ColumnList& list, const CvnDTColumnInfo& info);

// ---- the column page ----

// Puts an unlisted column at display order - 1 when that display order is
// above 0 and below the number of entries, else at the end. A column whose
// text is listed already is left out.
void insert_by_order(ColumnList& list, CvnDTColumnInfo* info);
// Every listed column's display order becomes its position, from 1.
void renumber_display(const ColumnList& list);
// The list when the page opens: the columns with a display order above 0,
// in column order, each placed by insert_by_order; then renumbered.
ColumnList initial_columns(std::span<CvnDTColumnInfo* const> infos);
// Adds one column at the end (when not listed) with its position as its
// display order; the index of its entry, -1 when it was listed already.
int add_column(ColumnList& list, CvnDTColumnInfo* info);
// Every column not listed yet, in column order, placed by insert_by_order;
// then renumbered.
void add_all_columns(ColumnList& list, std::span<CvnDTColumnInfo* const> infos);
// Removes the entries at `selected` (their display order becomes 0) and
// renumbers the rest. The index to select afterwards: the entry that
// followed the last removed one, else the last entry; -1 for an empty list.
int remove_columns(ColumnList& list, std::span<const int> selected);
// Empties the list; every column's display order becomes 0.
void remove_all_columns(ColumnList& list, std::span<CvnDTColumnInfo* const> infos);
// Swaps entry `index` with the one above (up) or below; both take their
// new positions as display orders. The entry's new index, or `index` when
// it cannot move.
int move_column(ColumnList& list, int index, bool up);

// ---- the sort page ----

// A sort direction other than 1 or 2 becomes 1 (ascending).
void normalise_direction(CvnDTColumnInfo& info);
// "Descending" for direction 2, else "Ascending" (after normalising).
const char* direction_text(CvnDTColumnInfo& info);
// 2 becomes 1, anything else 2.
void toggle_direction(CvnDTColumnInfo& info);
// The sort list rebuilt from the available entries: from the last to the
// first, every column with a sort position above 0 leaves the available
// list and goes before the first sort entry with a larger sort position
// (else to the end); its sort position stays.
void rebuild_sort_list(ColumnList& available, ColumnList& sort);
// The available entries at `selected` go to the end of the sort list in
// their order; every sort entry's position becomes its row, from 1.
void add_sorts(ColumnList& available, ColumnList& sort, std::span<const int> selected);
// The sort entries at `selected` go back to the available list (at display
// order - 1 when the available list holds a column with a larger display
// order, else at the end) with sort position 0; the rest are renumbered.
void remove_sorts(ColumnList& available, ColumnList& sort, std::span<const int> selected);
// The available list refilled from the column page's, the sort list
// emptied, every available column's sort position 0.
void remove_all_sorts(ColumnList& available, ColumnList& sort, const ColumnList& columns);
// Every sort entry's sort position becomes its row, from 1.
void renumber_sorts(const ColumnList& sort);
// As move_column, for sort positions.
int move_sort(ColumnList& sort, int index, bool up);

}  // namespace cvn::dt
