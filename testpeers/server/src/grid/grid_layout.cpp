// Reading a request grid into a layout.
//
// Rows are read from the bottom up. The row-header block is found on the
// last row holding members: its members side by side from the first, each
// of another dimension; rows above it belong to the row header while their
// members lie only in those columns. The first row above holding members
// right of the block is the inner column-header row; further rows above
// whose members (two or more, right of the block) are all of one new
// dimension join the column header. Members in rows above it are page
// members. A blank row-header or outer column-header cell repeats the
// member before it.
#include "cvn/testserver/grid_layout.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace cvn::testserver::grid {

namespace {

struct MemberCell {
    std::int32_t column;
    int node;
};

struct GridRow {
    std::int32_t row = 0;
    std::vector<MemberCell> members;
};

// The leading block of a row: consecutive columns from its first member,
// each a member of another dimension. Its width in columns, 0 when the
// row's members are not one such block alone.
std::size_t leading_block(const GridRow& r, const OutlineIndex& outline) {
    std::set<int> dims;
    for (std::size_t i = 0; i < r.members.size(); ++i) {
        if (r.members[i].column != r.members[0].column + static_cast<std::int32_t>(i)) return 0;
        if (!dims.insert(outline.node(r.members[i].node).dimension).second) return 0;
    }
    return r.members.size();
}

}  // namespace

Layout default_layout(const OutlineIndex& outline) {
    Layout l;
    const int n = static_cast<int>(outline.dimension_count());
    if (n > 0) {
        l.row_dims.push_back(0);
        l.rows.push_back({outline.top(0)});
        l.row_at.push_back(-1);
    }
    if (n > 1) {
        l.column_dims.push_back(1);
        l.columns.push_back({outline.top(1)});
        l.column_at.push_back(-1);
    }
    for (int d = 2; d < n; ++d) l.page.push_back(outline.top(d));
    return l;
}

ReadOutcome read_layout(const TableRequest& request, const OutlineIndex& outline,
                        const std::string& alias_table) {
    ReadOutcome out;
    Layout& l = out.layout;
    std::vector<GridRow> rows;  // rows holding members, top down
    std::unordered_set<std::string> warned;
    const std::int32_t width = request.columns;
    for (const RequestCell& c : request.cells) {
        if (c.kind != CellKind::String || c.text.empty()) continue;
        const auto r = static_cast<std::int32_t>(c.index / static_cast<std::uint32_t>(width));
        const auto col = static_cast<std::int32_t>(c.index % static_cast<std::uint32_t>(width));
        const int node = outline.find(c.text, alias_table);
        if (node == kNoNode) {
            l.texts.push_back(LooseText{r, col, c.text});
            if (warned.insert(fold(c.text)).second) out.unknown_names.push_back(c.text);
            continue;
        }
        if (rows.empty() || rows.back().row != r) rows.push_back(GridRow{r, {}});
        rows.back().members.push_back(MemberCell{col, node});
    }
    if (rows.empty()) {
        Layout d = default_layout(outline);
        d.texts = std::move(l.texts);
        l = std::move(d);
        return out;
    }
    std::set<int> used;  // dimensions placed so far

    // Row header, from the last member row up: every row with a member in
    // the inner column L (the last row's last member) and members only in a
    // run of columns ending there, each of its own dimension.
    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(rows.size()) - 1;
    std::int32_t block_first = 0;
    std::int32_t block_end = 0;  // first column right of the row header
    std::map<std::int32_t, int> column_dim;
    std::vector<const GridRow*> row_rows;
    if (leading_block(rows.back(), outline) > 0) {
        const std::int32_t inner = rows.back().members.back().column;
        for (; at >= 0; --at) {
            const GridRow& r = rows[static_cast<std::size_t>(at)];
            if (leading_block(r, outline) == 0 || r.members.back().column != inner) break;
            bool fits = true;
            for (const MemberCell& m : r.members) {
                const int d = outline.node(m.node).dimension;
                auto it = column_dim.find(m.column);
                const bool elsewhere = std::any_of(column_dim.begin(), column_dim.end(), [&](const auto& cd) {
                    return cd.second == d && cd.first != m.column;
                });
                if ((it != column_dim.end() && it->second != d) || elsewhere) fits = false;
            }
            if (!fits) break;
            for (const MemberCell& m : r.members) column_dim[m.column] = outline.node(m.node).dimension;
            row_rows.push_back(&r);
        }
        block_first = column_dim.begin()->first;
        block_end = inner + 1;
        for (const auto& [col, d] : column_dim) {
            l.row_dims.push_back(d);
            used.insert(d);
        }
        std::reverse(row_rows.begin(), row_rows.end());
        std::vector<int> prev;
        for (int d : l.row_dims) prev.push_back(outline.top(d));
        for (const GridRow* r : row_rows) {
            std::vector<int> tuple = prev;
            for (const MemberCell& m : r->members) {
                tuple[static_cast<std::size_t>(m.column - block_first)] = m.node;
                l.placed.push_back(
                    {r->row, m.column, m.node, Layout::Placed::Area::Row, static_cast<int>(l.rows.size())});
            }
            l.rows.push_back(tuple);
            l.row_at.push_back(r->row);
            prev = tuple;
        }
    }

    // Column header: the inner row, then outer rows of one new dimension each.
    std::vector<const GridRow*> header;
    if (at >= 0) {
        const GridRow& inner = rows[static_cast<std::size_t>(at)];
        std::vector<MemberCell> cells;
        for (const MemberCell& m : inner.members)
            if (m.column >= block_end) cells.push_back(m);
        if (!cells.empty()) {
            const int dim = outline.node(cells[0].node).dimension;
            const bool one_dim = std::all_of(cells.begin(), cells.end(), [&](const MemberCell& m) {
                return outline.node(m.node).dimension == dim;
            });
            if (one_dim && !used.count(dim)) {
                header.push_back(&inner);
                used.insert(dim);
                --at;
                for (; at >= 0; --at) {
                    const GridRow& r = rows[static_cast<std::size_t>(at)];
                    if (r.members.size() < 2) break;
                    const int d = outline.node(r.members[0].node).dimension;
                    const bool fits =
                        !used.count(d) &&
                        std::all_of(r.members.begin(), r.members.end(), [&](const MemberCell& m) {
                            return m.column >= block_end && outline.node(m.node).dimension == d;
                        });
                    if (!fits) break;
                    header.push_back(&r);
                    used.insert(d);
                }
            }
        }
    }
    std::reverse(header.begin(), header.end());  // outer first
    if (!header.empty()) {
        const GridRow& inner = *header.back();
        for (const GridRow* h : header) l.column_dims.push_back(outline.node(h->members[0].node).dimension);
        std::vector<int> prev;
        for (int d : l.column_dims) prev.push_back(outline.top(d));
        for (const MemberCell& m : inner.members) {
            if (m.column < block_end) continue;
            std::vector<int> tuple = prev;
            for (std::size_t h = 0; h < header.size(); ++h) {
                for (const MemberCell& o : header[h]->members) {
                    if (o.column == m.column) {
                        tuple[h] = o.node;
                        l.placed.push_back({header[h]->row, o.column, o.node, Layout::Placed::Area::Column,
                                            static_cast<int>(l.columns.size())});
                    }
                }
            }
            l.columns.push_back(tuple);
            l.column_at.push_back(m.column);
            prev = tuple;
        }
    }

    l.header_top = header.empty() ? -1 : header.front()->row;
    l.data_top = row_rows.empty() ? (header.empty() ? -1 : header.back()->row + 1) : row_rows.front()->row;
    l.data_left = block_end;

    // A layout without row or column dimensions has one data row or column
    // of its own, beside the row header or below the column header.
    if (l.columns.empty()) {
        l.columns.emplace_back();
        l.column_at.push_back(block_end < width ? block_end : -1);
    }
    if (l.rows.empty()) {
        l.rows.emplace_back();
        const std::int32_t below = header.empty() ? -1 : header.back()->row + 1;
        l.row_at.push_back(below < request.rows ? below : -1);
    }

    // Page: every member above, one per dimension not yet placed.
    for (; at >= 0; --at) {
        const GridRow& r = rows[static_cast<std::size_t>(at)];
        for (auto m = r.members.rbegin(); m != r.members.rend(); ++m) {
            const int d = outline.node(m->node).dimension;
            if (used.count(d)) continue;
            used.insert(d);
            l.page.insert(l.page.begin(), m->node);
            l.placed.push_back({r.row, m->column, m->node, Layout::Placed::Area::Page, 0});
        }
    }
    // Page positions count from the left once the page is complete.
    for (Layout::Placed& p : l.placed) {
        if (p.area != Layout::Placed::Area::Page) continue;
        p.index = static_cast<int>(std::find(l.page.begin(), l.page.end(), p.node) - l.page.begin());
    }
    return out;
}

Layout::Placed::Area area_at(const Layout& layout, std::int32_t row, std::int32_t column) {
    using Area = Layout::Placed::Area;
    for (const Layout::Placed& p : layout.placed)
        if (p.row == row && p.column == column) return p.area;
    const std::int32_t header_top = layout.header_top >= 0 ? layout.header_top : layout.data_top;
    if (header_top >= 0 && row < header_top) return Area::Page;
    if (layout.data_top >= 0 && row < layout.data_top) return Area::Column;
    return column < layout.data_left ? Area::Row : Area::Column;
}

std::vector<int> cell_members(const OutlineIndex& outline, const Layout& layout, std::size_t row,
                              std::size_t column) {
    std::vector<int> cell;
    cell_members(outline, layout, row, column, cell);
    return cell;
}

void cell_members(const OutlineIndex& outline, const Layout& layout, std::size_t row, std::size_t column,
                  std::vector<int>& cell) {
    cell.assign(outline.dimension_count(), kNoNode);
    for (int p : layout.page) cell[static_cast<std::size_t>(outline.node(p).dimension)] = p;
    if (row < layout.rows.size())
        for (std::size_t k = 0; k < layout.row_dims.size(); ++k)
            cell[static_cast<std::size_t>(layout.row_dims[k])] = layout.rows[row][k];
    if (column < layout.columns.size())
        for (std::size_t k = 0; k < layout.column_dims.size(); ++k)
            cell[static_cast<std::size_t>(layout.column_dims[k])] = layout.columns[column][k];
    for (std::size_t d = 0; d < cell.size(); ++d)
        if (cell[d] == kNoNode) cell[d] = outline.top(static_cast<int>(d));
}

}  // namespace cvn::testserver::grid
