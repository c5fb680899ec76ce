// The navigation scripts: zoom, keep only, remove only and pivot; the
// rules settled here are listed in navigation_script.hpp.
#include "navigation_script.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cvnsheet.h"

namespace cvn::v2x {

namespace {

constexpr std::size_t kBlankRun = 59;
constexpr std::uint16_t kStrSamePoint = 5;
constexpr std::uint16_t kLevelWarning = 2;
// Must equal V2X_SAME_POINT in the public header: perform_query returns this number to the caller
// as it is.
constexpr std::int32_t kSamePoint = -9;

// The sheet text as rows of cells, changed in place and written back with
// the rows' own tabs and line ends.
class Grid {
public:
    explicit Grid(std::string_view text) {
        for (const Row& row : split_rows(text)) {
            std::vector<std::string> cells;
            for (std::string_view c : split_cells(row.cells)) cells.emplace_back(c);
            cells_.push_back(std::move(cells));
            ends_.emplace_back(row.end);
            // text() puts tabs only between cells, so a tab that ended the row has to be
            // remembered here to be written back.
            trailing_.push_back(!row.cells.empty() && row.cells.back() == '\t');
        }
    }
    std::int64_t rows() const { return static_cast<std::int64_t>(cells_.size()); }
    // A row outside the text has 0 columns, so loops up to columns(r) do nothing there and cell()
    // can test the column after the row.
    std::int64_t columns(std::int64_t row) const {
        return row < 1 || row > rows() ? 0 : static_cast<std::int64_t>(cells_[row - 1].size());
    }
    // The cell at row and column (from 1); null outside the text.
    std::string* cell(std::int64_t row, std::int64_t column) {
        // Rows may differ in length, so the column is checked against its own row. The pointer
        // leads into the grid: a write through it changes what text() gives.
        if (row < 1 || row > rows() || column < 1 || column > columns(row)) return nullptr;
        return &cells_[row - 1][column - 1];
    }
    std::string text(std::int64_t row) const {
        if (row < 1 || row > rows()) return {};
        const auto& cells = cells_[row - 1];
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i != 0) out += '\t';
            out += cells[i];
        }
        if (trailing_[row - 1]) out += '\t';
        return out;
    }
    std::string text() const {
        std::string out;
        for (std::int64_t r = 1; r <= rows(); ++r) out += text(r) + ends_[r - 1];
        return out;
    }
    void blank(std::int64_t row, std::int64_t column) {
        if (std::string* c = cell(row, column)) *c = " ";
    }

private:
    std::vector<std::vector<std::string>> cells_;
    std::vector<std::string> ends_;
    std::vector<bool> trailing_;
};

// Null counts as no member, so the result of Grid::cell can be passed without a test.
bool is_member(const std::string* cell) {
    return cell != nullptr && cell_kind(*cell) == CellKind::Member;
}

std::string unquoted(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '"') out += c;
    return out;
}

// Writes the commands into the two runs of blanks.
std::string blank_runs(const std::string& commands) {
    // The result is 118 characters for any commands that fit: 20 characters of commands are
    // followed by 98 blanks.
    std::string runs(2 * kBlankRun, ' ');
    if (commands.size() > runs.size()) return commands;
    runs.replace(0, commands.size(), commands);
    return runs;
}

// Positions counted from 1.
struct Positions {
    std::int64_t r, c, d, e;
};

// The fields are widened to 64 bits before 1 is added, so the largest value cannot overflow. A
// relative first row of 2 becomes R = 3.
Positions positions(const SheetInput& in) {
    return {std::int64_t{in.selection.first_row} + 1, std::int64_t{in.selection.first_column} + 1,
            std::int64_t{in.origin.first_row} + 1, std::int64_t{in.origin.first_column} + 1};
}

// The order of the parts matters: setup, currency commands, navigation commands, sheet text, then
// the caller's condition. The closing 0 is not written here, since run_report sends it after the
// whole script.
void finish(const NavigationInput& nav, bool symmetric, const std::string& commands, const std::string& body,
            BuiltScript& out) {
    out.kind = BuiltScript::Kind::Report;
    out.text = setup_prefix(*nav.in.options, nav.in.code, symmetric);
    out.text += nav.currency;
    out.text += blank_runs(commands);
    out.text += body;
    append_condition(out.text, nav.in.condition);
}

// Zoom in and zoom across mark the sheet text itself, by a word inserted before a member. Zoom out
// leaves the names alone and gathers commands such as " <Zoomout Qtr1 ", which go ahead of the ROW
// command.
void zoom(const NavigationInput& nav, Grid& g, const Positions& p, BuiltScript& out) {
    const SheetInput& in = nav.in;
    const bool zoom_out = in.code == kZoomOut;
    const std::string word = zoom_out ? std::string() : zoom_command(*in.options, in.no_interface);
    auto put_word = [&](std::int64_t row, std::int64_t column) {
        std::string* cell = g.cell(row, column);
        if (!zoom_out && is_member(cell)) cell->insert(0, word);
    };
    std::string zoom_outs;
    auto record_zoom_out = [&](const std::string* cell) {
        if (zoom_out && is_member(cell)) zoom_outs += " <Zoomout " + *cell + " ";
    };
    // With a currency marker in the first cell, row 2 is treated as a first header row too.
    const bool header_row = p.r == 1 || (p.r == 2 && nav.currency_row);
    if (in.options->remove_unselected != 0 && !header_row) {
        // The row-header variant: the selected column is kept only in the
        // selected row.
        record_zoom_out(g.cell(p.r, p.c));
        // A selection right of column E has its word put in column E: with C = 5 and E = 2 it goes
        // into column 2.
        put_word(p.r, p.c > p.e ? p.e : p.c);
        // Header rows above both D and the selection keep their cell. With D = 3 and R = 5, column
        // C is blanked in rows 3 and 4 and from 6 on, while rows 1, 2 and 5 stay.
        for (std::int64_t r = 1; r <= g.rows(); ++r)
            if ((r < p.r && r >= p.d) || r > p.r) g.blank(r, p.c);
        finish(nav, true, zoom_outs + row_command(nav.lists.rows), g.text(), out);
        return;
    }
    // Row U-1 is the header row to zoom: the selected row itself when it lies above the data, else
    // the last row above D. With D = 4, R = 2 gives row 2 and R = 6 gives row 3. With D = 1 there
    // is no such row and the block below is skipped.
    const std::int64_t u = p.r < p.d ? p.r + 1 : p.d;
    bool may_join = false;
    std::string zoomed;
    if (u - 1 >= 1) {
        const std::string* cell = g.cell(u - 1, p.c);
        // The name is copied before put_word runs, since that inserts the zoom word into the same
        // cell and the ROW command needs the bare member.
        if (is_member(cell)) zoomed = *cell;
        if (zoom_out) record_zoom_out(is_member(cell) ? cell : g.cell(p.r, p.c));
        put_word(u - 1, p.c);
        may_join = u - 1 == 1 || (u - 1 == 2 && nav.currency_row);
    }
    // A data row gets a word in its row header as well, in column E-1 if that lies left of the
    // selection, else in the selected column. With E = 3, C = 5 marks column 2 and C = 1 marks
    // column 1.
    if (p.r >= p.d && p.r != u - 1) put_word(p.r, p.e - 1 >= 1 && p.e - 1 < p.c ? p.e - 1 : p.c);
    const bool joins = may_join && p.c < p.e && !zoomed.empty();
    const std::string row = row_command(joins ? nav.lists.rows + "," + zoomed : nav.lists.rows);
    const bool symmetric = !may_join || p.c >= p.e;
    finish(nav, symmetric, zoom_outs + row, g.text(), out);
}

void keep_only(const NavigationInput& nav, Grid& g, const Positions& p, BuiltScript& out) {
    // A selection may carry a zero in one of its two counts, and it still covers at least the
    // selected cell.
    const std::int64_t width = std::max<std::int64_t>(nav.in.selection.columns, 1);
    const std::int64_t height = std::max<std::int64_t>(nav.in.selection.rows, 1);
    const bool symmetric = p.c >= p.e && p.r > 1;
    const std::int64_t i = std::min(p.r + 1, p.d);
    const std::int64_t keep_column = std::min(p.c, p.e);
    // Row I-1 keeps only the selected columns: with C = 3 and a width of 2, every cell but those
    // in columns 3 and 4 becomes a blank.
    if (i - 1 >= 1 && p.c >= p.e)
        for (std::int64_t c = 1; c <= g.columns(i - 1); ++c)
            if (c < p.c || c >= p.c + width) g.blank(i - 1, c);
    // True only for a selection at or below D, because a header row R gives I = R + 1. With D = 3,
    // E = 2, R = 4, C = 2 and a height of 2, rows 4 and 5 lose the columns from 3 on, and the
    // other data rows lose column 2.
    if (p.r >= i) {
        for (std::int64_t r = i; r <= g.rows(); ++r) {
            if (r >= p.r && r < p.r + height) {
                for (std::int64_t c = p.e + 1; c <= g.columns(r); ++c) g.blank(r, c);
            } else {
                g.blank(r, keep_column);
            }
        }
    }
    finish(nav, symmetric, row_command(nav.lists.rows), g.text(), out);
}

void remove_only(const NavigationInput& nav, Grid& g, const Positions& p, BuiltScript& out) {
    const bool symmetric = p.c >= p.e && p.r > 1;
    // A selection in the data starts the pass at the last header row, so that members there are
    // removed along with those in the rows below.
    const std::int64_t first = p.r < p.d ? p.r : std::max<std::int64_t>(p.d - 1, 1);
    for (std::int64_t r = first; r <= g.rows(); ++r) {
        std::string first_kept;
        bool rest_empty = false;
        for (std::int64_t c = 1; c <= g.columns(r); ++c) {
            std::string* cell = g.cell(r, c);
            if (cell->empty()) continue;
            // When the first kept text of a row comes round again, the rest of the row is blanked.
            // Removing Feb from Jan, Feb, Jan, Feb leaves the first Jan alone.
            if (rest_empty || (!first_kept.empty() && *cell == first_kept)) {
                rest_empty = true;
                *cell = " ";
                continue;
            }
            if (cell_kind(*cell) == CellKind::Member) {
                const std::string name = unquoted(*cell);
                // The remove list is searched by the name without its quotes. Without a list, only
                // repeats are blanked.
                if (nav.in.remove != nullptr &&
                    cslIsMbrInRemoveArray(nav.in.remove, nav.in.remove_count, name.c_str()) != 0) {
                    *cell = " ";
                    continue;
                }
            }
            if (first_kept.empty()) first_kept = *cell;
        }
    }
    finish(nav, symmetric, row_command(nav.lists.rows), g.text(), out);
}

std::string join_names(const std::vector<std::string>& names) {
    std::string out;
    // The first name gets a comma too: A and B give ",A,B".
    for (const std::string& n : names) out += "," + n;
    return out;
}

// The order of the entries is kept, so an index from row_entry or column_entry also fits the list
// made here; pivot erases by it.
std::vector<std::string> names_of(const std::vector<ListEntry>& entries) {
    std::vector<std::string> names;
    for (const ListEntry& e : entries) names.push_back(e.name);
    return names;
}

// Where a member list took the name of a cell from: the row list takes
// one name per column of the data origin row, so a row-header cell of any
// data row finds the name of its column; the column list takes row 1 by
// column and one name of each later header row, so a cell of such a row
// finds that row's name. The index of the entry, or -1 when the cell's
// row or column gave none.
std::ptrdiff_t row_entry(const MemberLists& lists, std::int64_t column) {
    const auto& e = lists.row_entries;
    const auto at = std::find_if(e.begin(), e.end(), [&](const ListEntry& x) { return x.column == column; });
    return at == e.end() ? -1 : at - e.begin();
}

std::ptrdiff_t column_entry(const MemberLists& lists, std::int64_t row, std::int64_t column) {
    const auto& e = lists.column_entries;
    const auto at = std::find_if(e.begin(), e.end(), [&](const ListEntry& x) {
        return x.row == row && (row != 1 || x.column == column);
    });
    return at == e.end() ? -1 : at - e.begin();
}

void pivot(const NavigationInput& nav, Grid& g, const Positions& p, BuiltScript& out) {
    const SheetInput& in = nav.in;
    const MemberLists& lists = nav.lists;
    // A pivot never changes the grid: the sheet text goes out as it came, and only the ROW command
    // and the symmetric setting turn the report.
    const std::string body = g.text();
    const bool above = p.r < p.d;
    const bool row_header = !above && p.c < p.e;
    if (!in.has_target) {
        // The widest data row sets the limit; a selection to the right of it is handled like one
        // in row 1 and puts the column members into the ROW command.
        std::int64_t data_columns = 0;
        for (std::int64_t r = p.d; r <= g.rows(); ++r) data_columns = std::max(data_columns, g.columns(r));
        bool symmetric = false;
        std::string row;
        if (p.r == 1 || (data_columns > 0 && p.c > data_columns)) {
            row = row_command(lists.columns);
        } else if (above) {
            const std::ptrdiff_t at = column_entry(lists, p.r, p.c);
            row = row_command(at < 0 ? lists.rows : lists.rows + "," + lists.column_entries[at].name);
        } else if (row_header) {
            std::vector<std::string> names = names_of(lists.row_entries);
            // The selected dimension leaves the rows: with Product and Market, a pivot on Market
            // gives ",Product". If it was the only one, the column list takes its place.
            if (const std::ptrdiff_t at = row_entry(lists, p.c); at >= 0) names.erase(names.begin() + at);
            symmetric = true;
            row = names.empty() ? row_command(lists.columns) : row_command(join_names(names));
        } else {
            row = row_command(lists.rows);
        }
        finish(nav, symmetric, row, body, out);
        return;
    }
    // Both points are relative to the range, so they compare directly. A refusal sends nothing:
    // perform_query shows the string and returns the result set here.
    if (in.target.first_row == in.selection.first_row &&
        in.target.first_column == in.selection.first_column) {
        out.kind = BuiltScript::Kind::Refused;
        out.refusal = kStrSamePoint;
        out.refusal_level = kLevelWarning;
        out.refusal_result = kSamePoint;
        return;
    }
    // The moved text: the cell in the first header row, the whole row in a
    // later header row, the row-header column in every row. A data cell
    // moves nothing.
    std::string moved;
    if (p.r == 1 || (p.r == 2 && nav.currency_row)) {
        // Not null here, as navigation_script has already looked up this cell.
        moved = *g.cell(p.r, p.c);
    } else if (above) {
        moved = g.text(p.r);
    } else if (row_header) {
        for (std::int64_t r = 1; r <= g.rows(); ++r) {
            if (r != 1) moved += '\t';
            // A row too short for the column still gets its tab, so each row keeps its place in
            // the moved text.
            if (const std::string* cell = g.cell(r, p.c)) moved += *cell;
        }
    }
    std::vector<std::string> columns = names_of(lists.column_entries);
    std::vector<std::string> rows = names_of(lists.row_entries);
    const std::int64_t tr = std::int64_t{in.target.first_row} + 1;
    const std::int64_t tc = std::int64_t{in.target.first_column} + 1;
    auto insert_at = [](std::vector<std::string>& list, std::int64_t position, const std::string& name) {
        // The position is held within the list: -1 inserts at the front, and 7 in a list of two
        // names appends.
        const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, std::ssize(list)));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), name);
    };
    if (above) {
        if (const std::ptrdiff_t at = column_entry(lists, p.r, p.c); at >= 0)
            columns.erase(columns.begin() + at);
        // The target's column counts the names before it: column 2 puts the moved text after the
        // first row name.
        insert_at(rows, tc - 1, moved);
    } else if (row_header) {
        if (const std::ptrdiff_t at = row_entry(lists, p.c); at >= 0) rows.erase(rows.begin() + at);
        insert_at(columns, tr - 1, moved);
    }
    // Moving the only row dimension away leaves no row list: as without a
    // target, the column member list gives the ROW command, so the moved
    // dimension really leaves the rows.
    const std::string row = rows.empty() ? row_command(lists.columns) : row_command(join_names(rows));
    finish(nav, p.r >= p.d || tr >= p.d, row, body, out);
}

}  // namespace

bool navigation_script(const NavigationInput& nav, BuiltScript& out) {
    const SheetInput& in = nav.in;
    if (!in.has_selection) return false;
    if (in.selection.first_row == 0 && in.selection.first_column == 0) return false;
    Grid g(nav.text);
    const Positions p = positions(in);
    // The handlers rely on this test, since pivot reads the selected cell without one. The grid is
    // a copy and out is still untouched, so returning false leaves nothing behind for the plain
    // script.
    if (g.cell(p.r, p.c) == nullptr) return false;
    switch (in.code) {
        case kZoomIn:
        case kZoomAcross:
        case kZoomOut:
            zoom(nav, g, p, out);
            return true;
        case kKeepOnly:
            keep_only(nav, g, p, out);
            return true;
        case kRemoveOnly:
            remove_only(nav, g, p, out);
            return true;
        case kPivot:
            pivot(nav, g, p, out);
            return true;
        default:
            return false;
    }
}

}  // namespace cvn::v2x
