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
            trailing_.push_back(!row.cells.empty() && row.cells.back() == '\t');
        }
    }
    std::int64_t rows() const { return static_cast<std::int64_t>(cells_.size()); }
    std::int64_t columns(std::int64_t row) const {
        return row < 1 || row > rows() ? 0 : static_cast<std::int64_t>(cells_[row - 1].size());
    }
    // The cell at row and column (from 1); null outside the text.
    std::string* cell(std::int64_t row, std::int64_t column) {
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
    std::string runs(2 * kBlankRun, ' ');
    if (commands.size() > runs.size()) return commands;
    runs.replace(0, commands.size(), commands);
    return runs;
}

// Positions counted from 1.
struct Positions {
    std::int64_t r, c, d, e;
};

Positions positions(const SheetInput& in) {
    return {std::int64_t{in.selection.first_row} + 1, std::int64_t{in.selection.first_column} + 1,
            std::int64_t{in.origin.first_row} + 1, std::int64_t{in.origin.first_column} + 1};
}

void finish(const NavigationInput& nav, bool symmetric, const std::string& commands, const std::string& body,
            BuiltScript& out) {
    out.kind = BuiltScript::Kind::Report;
    out.text = setup_prefix(*nav.in.options, nav.in.code, symmetric);
    out.text += nav.currency;
    out.text += blank_runs(commands);
    out.text += body;
    append_condition(out.text, nav.in.condition);
}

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
    const bool header_row = p.r == 1 || (p.r == 2 && nav.currency_row);
    if (in.options->remove_unselected != 0 && !header_row) {
        // The row-header variant: the selected column is kept only in the
        // selected row.
        record_zoom_out(g.cell(p.r, p.c));
        put_word(p.r, p.c > p.e ? p.e : p.c);
        for (std::int64_t r = 1; r <= g.rows(); ++r)
            if ((r < p.r && r >= p.d) || r > p.r) g.blank(r, p.c);
        finish(nav, true, zoom_outs + row_command(nav.lists.rows), g.text(), out);
        return;
    }
    const std::int64_t u = p.r < p.d ? p.r + 1 : p.d;
    bool may_join = false;
    std::string zoomed;
    if (u - 1 >= 1) {
        const std::string* cell = g.cell(u - 1, p.c);
        if (is_member(cell)) zoomed = *cell;
        if (zoom_out) record_zoom_out(is_member(cell) ? cell : g.cell(p.r, p.c));
        put_word(u - 1, p.c);
        may_join = u - 1 == 1 || (u - 1 == 2 && nav.currency_row);
    }
    if (p.r >= p.d && p.r != u - 1) put_word(p.r, p.e - 1 >= 1 && p.e - 1 < p.c ? p.e - 1 : p.c);
    const bool joins = may_join && p.c < p.e && !zoomed.empty();
    const std::string row = row_command(joins ? nav.lists.rows + "," + zoomed : nav.lists.rows);
    const bool symmetric = !may_join || p.c >= p.e;
    finish(nav, symmetric, zoom_outs + row, g.text(), out);
}

void keep_only(const NavigationInput& nav, Grid& g, const Positions& p, BuiltScript& out) {
    const std::int64_t width = std::max<std::int64_t>(nav.in.selection.columns, 1);
    const std::int64_t height = std::max<std::int64_t>(nav.in.selection.rows, 1);
    const bool symmetric = p.c >= p.e && p.r > 1;
    const std::int64_t i = std::min(p.r + 1, p.d);
    const std::int64_t keep_column = std::min(p.c, p.e);
    if (i - 1 >= 1 && p.c >= p.e)
        for (std::int64_t c = 1; c <= g.columns(i - 1); ++c)
            if (c < p.c || c >= p.c + width) g.blank(i - 1, c);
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
    const std::int64_t first = p.r < p.d ? p.r : std::max<std::int64_t>(p.d - 1, 1);
    for (std::int64_t r = first; r <= g.rows(); ++r) {
        std::string first_kept;
        bool rest_empty = false;
        for (std::int64_t c = 1; c <= g.columns(r); ++c) {
            std::string* cell = g.cell(r, c);
            if (cell->empty()) continue;
            if (rest_empty || (!first_kept.empty() && *cell == first_kept)) {
                rest_empty = true;
                *cell = " ";
                continue;
            }
            if (cell_kind(*cell) == CellKind::Member) {
                const std::string name = unquoted(*cell);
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
    for (const std::string& n : names) out += "," + n;
    return out;
}

void pivot(const NavigationInput& nav, Grid& g, const Positions& p, BuiltScript& out) {
    const SheetInput& in = nav.in;
    const std::string* moved_cell = g.cell(p.r, p.c);
    const std::string moved = moved_cell != nullptr ? *moved_cell : std::string();
    const std::string body = g.text();
    if (!in.has_target) {
        std::int64_t data_columns = 0;
        for (std::int64_t r = p.d; r <= g.rows(); ++r) data_columns = std::max(data_columns, g.columns(r));
        bool symmetric = false;
        std::string row;
        if (p.r == 1 || (data_columns > 0 && p.c > data_columns)) {
            row = row_command(nav.lists.columns);
        } else if (p.r < p.d) {
            row = row_command(nav.lists.rows + "," + moved);
        } else if (p.c < p.e) {
            std::vector<std::string> names = list_names(nav.lists.rows);
            std::erase(names, moved);
            symmetric = true;
            row = names.empty() ? row_command(nav.lists.columns) : row_command(join_names(names));
        } else {
            row = row_command(nav.lists.rows);
        }
        finish(nav, symmetric, row, body, out);
        return;
    }
    if (in.target.first_row == in.selection.first_row &&
        in.target.first_column == in.selection.first_column) {
        out.kind = BuiltScript::Kind::Refused;
        out.refusal = kStrSamePoint;
        out.refusal_level = kLevelWarning;
        out.refusal_result = kSamePoint;
        return;
    }
    std::vector<std::string> columns = list_names(nav.lists.columns);
    std::vector<std::string> rows = list_names(nav.lists.rows);
    const std::int64_t tr = std::int64_t{in.target.first_row} + 1;
    const std::int64_t tc = std::int64_t{in.target.first_column} + 1;
    auto insert_at = [](std::vector<std::string>& list, std::int64_t position, const std::string& name) {
        const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, std::ssize(list)));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), name);
    };
    if (std::find(columns.begin(), columns.end(), moved) != columns.end()) {
        std::erase(columns, moved);
        insert_at(rows, tc - 1, moved);
    } else if (std::find(rows.begin(), rows.end(), moved) != rows.end()) {
        std::erase(rows, moved);
        insert_at(columns, tr - 1, moved);
    }
    finish(nav, tr >= p.d, row_command(join_names(rows)), body, out);
}

}  // namespace

std::vector<std::string> list_names(std::string_view list) {
    std::vector<std::string> names;
    std::string name;
    bool quoted = false;
    auto flush = [&] {
        const std::size_t b = name.find_first_not_of(" \t\r\n");
        const std::size_t e = name.find_last_not_of(" \t\r\n");
        if (b != std::string::npos) names.push_back(name.substr(b, e - b + 1));
        name.clear();
    };
    for (char c : list) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            flush();
            continue;
        }
        name += c;
    }
    flush();
    return names;
}

bool navigation_script(const NavigationInput& nav, BuiltScript& out) {
    const SheetInput& in = nav.in;
    if (!in.has_selection) return false;
    if (in.selection.first_row == 0 && in.selection.first_column == 0) return false;
    Grid g(nav.text);
    const Positions p = positions(in);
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
