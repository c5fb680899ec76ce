// Results of a report: the rows a data request asks for (its displayed
// columns, kept by every condition, in its sort order) and the distinct
// values of one column.
#pragma once

#include <string>
#include <vector>

#include "cvn/drillsvc/catalogue.hpp"

namespace cvn::drillsvc {

// One entry of a data request's display list: the report column it names
// and the descriptor as the client sent it.
struct ListedColumn {
    std::size_t column = 0;
    ColumnDescriptor sent;
};

// A result to be handed out in blocks.
struct Rows {
    std::size_t columns = 0;
    std::vector<std::vector<std::string>> rows;
};

// The columns with display order above 0, in list order; the rows that
// every listed column's condition keeps; sorted by the listed columns'
// sort positions (1 first) and directions (2 descending, else ascending),
// ties in the report's row order. False, with `why` set, when a condition
// is not understood.
bool select_rows(const DrillReport& report, const std::vector<ListedColumn>& list, Rows& out,
                 std::string& why);

// The distinct values of a column in ascending order (compare_values), one
// value per row.
Rows distinct_values(const DrillReport& report, std::size_t column);

}  // namespace cvn::drillsvc
