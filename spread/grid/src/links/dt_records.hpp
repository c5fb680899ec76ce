// The drill-through client's records re-laid into the grid API's own:
// each field copied on its own, never the record as a block.
#pragma once

#include "cvndtapi.h"
#include "cvngrid.h"

namespace cvn::grid {

void fill_report(const CvnDTReport& from, CvnGDTReport& to) noexcept;
void fill_column(const CvnDTColumnInfo& from, CvnGDTColumn& to) noexcept;
// A NULL cell of the client's block is an empty cell.
void fill_cell(const CvnDTDataCell* from, CvnGDTCell& to) noexcept;

}  // namespace cvn::grid
