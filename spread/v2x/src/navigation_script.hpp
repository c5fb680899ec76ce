// The scripts of the navigation operations: zoom in, zoom in across and
// zoom out, keep only, remove only and pivot.
//
// Bookkeeping settled here where the rules leave it open:
// - Rows and columns R, C (the selection), D, E (the data origin) count
//   from 1; a selection at row 0 and column 0 of the range, a missing one,
//   or one outside the sheet text gives the plain script.
// - A changed cell becomes a blank inside its tabs, so later columns keep
//   their place.
// - A zoom word is put only before a member cell: one before anything else
//   would be refused by the server (the row-header variant's rule, kept for
//   every zoom).
// - Zoom out records the cell of row U-1 when it holds a member, else the
//   selected cell's member.
// - The commands written into the two runs of 59 blanks replace blanks
//   from the first one; a longer text is inserted whole, never cut.
// - With several column-header rows the column list holds row 1 whole and
//   the first member of each later header row; a pivot target's position
//   counts names in the list it lands in.
// - A pivot finds the list name of the moved cell by its position: the row
//   list's name of its column for a row-header cell of any data row, the
//   column list's name of its row for a later header row (of its column
//   in row 1). The moved text of a pivot with a target goes into the other
//   list whole; the ROW command splits it into names. A pivot with a
//   target is symmetric when the cell or the target lies in a data row.
// - Remove only empties a cell to a blank, as every changed cell.
#pragma once

#include <string>

#include "script_builder.hpp"

namespace cvn::v2x {

struct NavigationInput {
    const SheetInput& in;
    const std::string& text;      // the sheet text, a currency cell blanked
    const std::string& currency;  // the currency commands
    bool currency_row;            // the first cell was a currency marker
    const MemberLists& lists;
};

// Builds the script of a navigation code into out. False when the plain
// script (as for retrieve) is wanted instead.
bool navigation_script(const NavigationInput& nav, BuiltScript& out);

}  // namespace cvn::v2x
