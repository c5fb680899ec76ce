// The template-mode report engine: lays a template script's sheet out with
// the grid engine (read_layout, the zoom words through navigate, the ROW
// command), locks its blocks when asked, and writes the answer as
// tab-delimited text with the setup's options; and stores template sends.
// See template_report.hpp and the README's "Template-mode reports".
#include "cvn/testserver/template_report.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

#include "cvn/testserver/report_engine.hpp"

namespace cvn::testserver {

namespace {

using grid::kNoNode;
using grid::Layout;
using grid::OutlineIndex;

// Both inclusive zoom words share a command number with their plain form, so this option bit is
// what tells InclusiveIn from In and InclusiveDescendants from Descendants.
constexpr std::uint16_t kZoomOptionInclusive = 0x1000;

// One field of the answer before the setup's options shape it.
struct Field {
    // The kind decides which of the other members counts: node for Member, text for Text, value
    // for Value. An Empty field still takes its place between tabs.
    enum class Kind : std::uint8_t { Empty, Member, Text, Value } kind = Kind::Empty;
    int node = kNoNode;
    std::string text;
    // Without a value, a Value field is a missing cell, written as #Missing. That differs from an
    // Empty field, which writes nothing and does not count when lines are suppressed.
    std::optional<double> value;
};

// The answer as fields: header lines, then the data lines from `data_from`,
// whose first `row_header` fields are their row members.
struct TextGrid {
    std::vector<std::vector<Field>> lines;
    // Lines before this index are headers, which are never suppressed, sorted or indented. The
    // index may equal the number of lines when there is no data.
    std::size_t data_from = 0;
    std::size_t row_header = 0;
};

Field member_field(int node) {
    Field f;
    f.kind = Field::Kind::Member;
    f.node = node;
    return f;
}

Field value_field(std::optional<double> v) {
    Field f;
    f.kind = Field::Kind::Value;
    f.value = v;
    return f;
}

// The shortest decimal form of v, rounded to at most `decimals` decimals
// (-1: no limit); forms with an exponent stay as they are.
std::string number_text(double v, int decimals) {
    // The first conversion gives the shortest text that reads back as v, so a value that already
    // fits the limit is returned without being rounded again.
    char buf[96];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (decimals < 0 || s.find_first_of("eE") != std::string::npos) return s;
    const std::size_t dot = s.find('.');
    // With decimals 2, "12.5" has one digit after the point and returns here, while "12.345" goes
    // on to be rounded.
    if (dot == std::string::npos || s.size() - dot - 1 <= static_cast<std::size_t>(decimals)) return s;
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc{}) return s;
    s.assign(buf, r.ptr);
    // Zeros are stripped only behind a decimal point. With decimals 2, 3.999 becomes "4.00", then
    // "4." and finally "4"; with decimals 0, 10.4 becomes "10", which has no point and must keep
    // its zero.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A small negative value can round to nothing: -0.001 with decimals 2 gives "-0.00", is
    // stripped to "-0" and is shown as "0".
    if (s == "-0") s = "0";
    return s;
}

// Turns a TextGrid into the final text under the setup's options. It keeps references to the setup
// and the outline, so both must outlive it; the alias table's name is its own copy.
class Formatter {
public:
    Formatter(const TemplateSetup& setup, const OutlineIndex& outline, std::string alias_table)
        : setup_(setup), outline_(outline), alias_table_(std::move(alias_table)) {}

    std::string write(TextGrid g) const {
        // The start of the data is clamped to the number of lines, so a grid shorter than
        // data_from has headers only and no data.
        auto first = g.lines.begin() + static_cast<std::ptrdiff_t>(std::min(g.data_from, g.lines.size()));
        std::vector<std::vector<Field>> data(first, g.lines.end());
        g.lines.erase(first, g.lines.end());
        // Suppression comes first because the later steps look at neighbouring lines and whole
        // columns: a dropped line must not set the indent levels, nor be the line a repeated
        // member is compared with.
        std::erase_if(data, [&](const std::vector<Field>& line) { return suppressed(line); });
        if (setup_.sort_rows)
            std::stable_sort(data.begin(), data.end(), [&](const auto& a, const auto& b) {
                // The stable sort leaves lines with equal keys in the order of the layout. Sorting
                // has to precede join, which blanks repeats against the line printed just before.
                return sort_key(a, g.row_header) < sort_key(b, g.row_header);
            });
        const std::vector<std::string> indents = indentation(data, g.row_header);
        std::string out;
        // Header lines pass no previous line and a row header of 0, which turns off both the
        // blanking of repeats and the indentation.
        for (const auto& line : g.lines) out += join(line, nullptr, nullptr, 0);
        for (std::size_t k = 0; k < data.size(); ++k)
            out += join(data[k], k == 0 ? nullptr : &data[k - 1],
                        g.row_header == 0 ? nullptr : &indents[k * g.row_header], g.row_header);
        return out;
    }

private:
    // Tells whether a data line is left out. Missing cells count as zeros only when missing lines
    // are suppressed too: a line of 0 and #Missing stays under suppress_zero alone and goes when
    // both options are on.
    bool suppressed(const std::vector<Field>& line) const {
        bool any = false, all_missing = true, all_zero = true;
        for (const Field& f : line) {
            if (f.kind != Field::Kind::Value) continue;
            any = true;
            const bool missing = !f.value;
            const bool zero = f.value && *f.value == 0;
            all_missing = all_missing && missing;
            all_zero = all_zero && (zero || (missing && setup_.suppress_missing));
        }
        // A line without Value fields, such as one holding only loose text, stays whatever the
        // options say.
        return any && ((setup_.suppress_missing && all_missing) || (setup_.suppress_zero && all_zero));
    }

    std::string sort_key(const std::vector<Field>& line, std::size_t row_header) const {
        std::string key;
        for (std::size_t c = 0; c < std::min(row_header, line.size()); ++c) {
            // The key uses the displayed name, so with aliases on the lines sort by alias, and
            // underscores count as their replacement.
            if (line[c].kind == Field::Kind::Member) key += grid::fold(display(line[c].node));
            // The tab closes each name and sorts before a blank, so "East" comes ahead of "East
            // Coast" and one column's text cannot run into the next. A field that is no member
            // adds just the tab.
            key += '\t';
        }
        return key;
    }

    // Blanks before each data line's row members, row by row: { IndentGen n }
    // with n > 0 puts n blanks per generation below the column's highest
    // member shown, n < 0 |n| blanks per generation above its deepest.
    std::vector<std::string> indentation(const std::vector<std::vector<Field>>& data,
                                         std::size_t row_header) const {
        std::vector<std::string> out(data.size() * row_header);
        if (setup_.indent == 0) return out;
        for (std::size_t c = 0; c < row_header; ++c) {
            // The starting values lie outside any real generation, so the first member found
            // replaces both. A column without members keeps them, but the second loop then skips
            // its lines.
            int lo = 1 << 30, hi = -1;
            for (const auto& line : data)
                if (c < line.size() && line[c].kind == Field::Kind::Member) {
                    lo = std::min(lo, outline_.node(line[c].node).generation);
                    hi = std::max(hi, outline_.node(line[c].node).generation);
                }
            for (std::size_t k = 0; k < data.size(); ++k) {
                if (c >= data[k].size() || data[k][c].kind != Field::Kind::Member) continue;
                const int g = outline_.node(data[k][c].node).generation;
                // Steps cannot be negative, since lo and hi come from the same members. For
                // generations 2, 3 and 4, an indent of 2 gives 0, 2 and 4 blanks, and an indent of
                // -2 gives 4, 2 and 0.
                const int steps = setup_.indent > 0 ? g - lo : hi - g;
                out[k * row_header + c] =
                    std::string(static_cast<std::size_t>(steps * std::abs(setup_.indent)), ' ');
            }
        }
        return out;
    }

    // The text for a member, used both for output and for sorting. A member without an alias in
    // the table falls back to its name, and the underscore replacement applies to either.
    std::string display(int node) const {
        std::string name;
        if (setup_.alias_names && !alias_table_.empty()) name = outline_.alias(node, alias_table_);
        if (name.empty()) name = outline_.node(node).name;
        if (setup_.underscores) {
            std::string replaced;
            for (char c : name) {
                if (c == '_')
                    replaced += *setup_.underscores;
                else
                    replaced += c;
            }
            name = std::move(replaced);
        }
        return name;
    }

    // One line: fields joined by tabs, ended by LF. On a data line an outer
    // row member that repeats the line before (with every member left of
    // it) is blank; `indents` holds the line's blanks per row member.
    std::string join(const std::vector<Field>& line, const std::vector<Field>* before,
                     const std::string* indents, std::size_t row_header) const {
        std::string out;
        // Stays true while every outer member so far equals the one above. Once one differs, all
        // further ones are printed: after (A, X, 1) the line (B, X, 1) shows its X again.
        bool same_so_far = before != nullptr;
        for (std::size_t c = 0; c < line.size(); ++c) {
            if (c > 0) out += '\t';
            const Field& f = line[c];
            // The innermost row member is exempt, so each data line keeps a label of its own.
            if (c + 1 < row_header) {
                same_so_far = same_so_far && c < before->size() && (*before)[c].node == f.node;
                // The tab has already been written, so skipping the text leaves an empty field and
                // later fields keep their columns: (East, Q2) below (East, Q1) is written as an
                // empty field, a tab and Q2.
                if (same_so_far) continue;
            }
            switch (f.kind) {
                case Field::Kind::Empty:
                    break;
                case Field::Kind::Text:
                    out += f.text;
                    break;
                case Field::Kind::Member: {
                    // Indent blanks go in front of the opening quote, so a quoted name holds no
                    // padding.
                    if (indents != nullptr && c < row_header) out += indents[c];
                    const std::string name = display(f.node);
                    out += setup_.quote_names ? "\"" + name + "\"" : name;
                    break;
                }
                case Field::Kind::Value:
                    // With no_data the field stays empty but its tab remains, which leaves the
                    // sheet's shape ready for numbers.
                    if (setup_.no_data) break;
                    out += f.value ? number_text(*f.value, setup_.decimals) : "#Missing";
                    break;
            }
        }
        return out + '\n';
    }

    const TemplateSetup& setup_;
    const OutlineIndex& outline_;
    std::string alias_table_;
};

// Tuples projected onto the positions `keep`, each once, in order of
// appearance.
std::vector<std::vector<int>> project(const std::vector<std::vector<int>>& tuples,
                                      const std::vector<std::size_t>& keep) {
    // The set only detects repeats; the vector keeps the order. With no positions to keep, any
    // number of tuples collapses to one empty tuple, which is what cross needs as a base when all
    // of an axis's dimensions are replaced.
    std::vector<std::vector<int>> out;
    std::set<std::vector<int>> seen;
    for (const auto& t : tuples) {
        std::vector<int> p;
        for (std::size_t k : keep) p.push_back(t[k]);
        if (seen.insert(p).second) out.push_back(std::move(p));
    }
    return out;
}

// The distinct members at position k, in order of first appearance. Tuples (Jan, Sales), (Jan,
// Cost), (Feb, Sales) give Jan, Feb at position 0.
std::vector<int> members_at(const std::vector<std::vector<int>>& tuples, std::size_t k) {
    std::vector<int> out;
    for (const auto& t : tuples)
        if (std::find(out.begin(), out.end(), t[k]) == out.end()) out.push_back(t[k]);
    return out;
}

// Every tuple of `base` followed by every member of `lists` in turn.
std::vector<std::vector<int>> cross(std::vector<std::vector<int>> base,
                                    const std::vector<std::vector<int>>& lists) {
    // Later lists vary fastest: base (A), (B) with the list x, y gives (A, x), (A, y), (B, x), (B,
    // y). An empty list would empty the whole result, while no lists at all return the base
    // unchanged.
    for (const auto& list : lists) {
        std::vector<std::vector<int>> next;
        for (const auto& t : base)
            for (int m : list) {
                next.push_back(t);
                next.back().push_back(m);
            }
        base = std::move(next);
    }
    return base;
}

// Returns dims.size() when the dimension is absent, so callers compare the result with the size
// before using it as an index.
std::size_t position_of(const std::vector<int>& dims, int dim) {
    return static_cast<std::size_t>(std::find(dims.begin(), dims.end(), dim) - dims.begin());
}

// The ROW command: the dimensions of its members become the row dimensions
// in its order (from the columns with their members, from the page or
// from nowhere with the member named); a row dimension it leaves out moves
// to the columns, innermost.
void apply_row_command(Layout& l, const OutlineIndex& outline, const std::vector<int>& named) {
    // dims and member_of run in parallel. Only the first member named of a dimension counts, and
    // it serves merely as a fallback when the layout does not hold that dimension.
    std::vector<int> dims;
    std::vector<int> member_of;
    for (int node : named) {
        const int d = outline.node(node).dimension;
        if (std::find(dims.begin(), dims.end(), d) != dims.end()) continue;
        dims.push_back(d);
        member_of.push_back(node);
    }
    // The same dimensions in the same order need no change, and returning here also preserves the
    // placements and sheet positions that the end of this function resets.
    if (dims == l.row_dims) return;

    // Example: with A in the rows, B and C in the columns, and a command naming a member of B and
    // then one of A, A is kept, B joins and C stays in the columns. The row tuples become (B, A).
    std::vector<std::size_t> kept_rows;  // positions in the old rows that stay
    for (std::size_t k = 0; k < l.row_dims.size(); ++k)
        if (std::find(dims.begin(), dims.end(), l.row_dims[k]) != dims.end()) kept_rows.push_back(k);
    std::vector<int> kept_row_dims;
    for (std::size_t k : kept_rows) kept_row_dims.push_back(l.row_dims[k]);

    // Members of the dimensions that join the rows.
    std::vector<std::vector<int>> joining;
    std::vector<int> joining_dims;
    std::vector<std::size_t> kept_columns;
    for (std::size_t k = 0; k < l.column_dims.size(); ++k)
        if (std::find(dims.begin(), dims.end(), l.column_dims[k]) == dims.end()) kept_columns.push_back(k);
    for (std::size_t i = 0; i < dims.size(); ++i) {
        const int d = dims[i];
        if (position_of(l.row_dims, d) < l.row_dims.size()) continue;
        joining_dims.push_back(d);
        // All members the columns show for this dimension move to the rows, not just the one named
        // in the command.
        if (const std::size_t k = position_of(l.column_dims, d); k < l.column_dims.size()) {
            joining.push_back(members_at(l.columns, k));
            continue;
        }
        const auto on_page =
            std::find_if(l.page.begin(), l.page.end(), [&](int p) { return outline.node(p).dimension == d; });
        if (on_page != l.page.end()) {
            // The page's own member is taken, even if the command named another of that dimension.
            // It is copied before the erase, which invalidates the iterator and keeps the
            // dimension from standing in two places.
            joining.push_back({*on_page});
            l.page.erase(on_page);
        } else {
            joining.push_back({member_of[i]});
        }
    }
    std::vector<std::vector<int>> leaving;
    std::vector<int> leaving_dims;
    // Leaving dimensions are gathered while l.rows still holds the old tuples; rows and columns
    // are replaced only after both new sets are built.
    for (std::size_t k = 0; k < l.row_dims.size(); ++k)
        if (std::find(dims.begin(), dims.end(), l.row_dims[k]) == dims.end()) {
            leaving_dims.push_back(l.row_dims[k]);
            leaving.push_back(members_at(l.rows, k));
        }

    // Rows: the kept row members outer, the joining ones inner, laid out
    // in the command's order.
    std::vector<std::vector<int>> rows;
    for (const auto& t : cross(project(l.rows, kept_rows), joining)) {
        std::vector<int> tuple;
        for (int d : dims) {
            const std::size_t kept = position_of(kept_row_dims, d);
            // A crossed tuple holds the kept members first, in old row order, then the joining
            // ones, so a joining dimension is found behind the kept count. With one kept, the
            // second joining dimension is t[2].
            tuple.push_back(kept < kept_row_dims.size()
                                ? t[kept]
                                : t[kept_row_dims.size() + position_of(joining_dims, d)]);
        }
        rows.push_back(std::move(tuple));
    }
    std::vector<int> column_dims;
    for (std::size_t k : kept_columns) column_dims.push_back(l.column_dims[k]);
    column_dims.insert(column_dims.end(), leaving_dims.begin(), leaving_dims.end());
    // Both arguments still read the old columns; the assignment happens after the cross product is
    // complete. Column tuples and column_dims get the same order: kept first, leaving last.
    l.columns = cross(project(l.columns, kept_columns), leaving);
    l.column_dims = std::move(column_dims);
    l.rows = std::move(rows);
    l.row_dims = std::move(dims);
    // The position arrays must match the new tuple counts. Rebuilt tuples have no sheet position,
    // marked by -1, and the old placements would point at the earlier arrangement.
    l.row_at.assign(l.rows.size(), -1);
    l.column_at.assign(l.columns.size(), -1);
    l.placed.clear();
}

std::uint16_t zoom_command(ZoomWord z) {
    switch (z) {
        case ZoomWord::In:
        case ZoomWord::InclusiveIn:
            return grid::kCmdZoomIn;
        case ZoomWord::Descendants:
        case ZoomWord::InclusiveDescendants:
            return grid::kCmdZoomIn + 1;
        default:
            return grid::kCmdZoomIn + 2;
    }
}

// The sheet's cells as a table request of `command` (first row and column 0).
grid::TableRequest sheet_request(const std::vector<std::vector<TemplateCell>>& rows, std::uint16_t command) {
    grid::TableRequest req;
    // The width of the widest row, at least 1, so that short rows are padded to a rectangle and an
    // empty sheet still has a column.
    std::size_t width = 1;
    for (const auto& r : rows) width = std::max(width, r.size());
    req.format = grid::kTableFormat;
    req.rows = static_cast<std::int32_t>(rows.size());
    req.columns = static_cast<std::int32_t>(width);
    req.command = command;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            const TemplateCell& c = rows[i][j];
            if (c.kind == TemplateCell::Kind::Empty) continue;
            grid::RequestCell cell;
            // Cells are numbered row by row across the full width, so in a sheet 4 wide the cell
            // in row 2, column 1 has index 9. Empty cells are left out of the list without
            // shifting the others.
            cell.index = static_cast<std::uint32_t>(i * width + j);
            if (c.kind == TemplateCell::Kind::Name) {
                cell.kind = grid::CellKind::String;
                cell.text = c.text;
            } else if (c.value) {
                cell.kind = grid::CellKind::Number;
                cell.value = *c.value;
            } else {
                // A data cell without a value is sent as an explicit missing, which keeps it
                // distinct from a cell left empty.
                cell.kind = grid::CellKind::Missing;
            }
            req.cells.push_back(std::move(cell));
        }
    return req;
}

// A zoom (in or out) at one request cell.
struct ZoomAt {
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::uint16_t command = 0;
    std::uint16_t options = 0;
    const Layout::Placed* placed = nullptr;
};

// Returns a pointer into l.placed, valid only until that vector is changed or replaced.
const Layout::Placed* placed_at(const Layout& l, std::int32_t row, std::int32_t column) {
    for (const Layout::Placed& p : l.placed)
        if (p.row == row && p.column == column) return &p;
    return nullptr;
}

// Zooms the layout: on the rows and columns from the last tuple back, so
// that earlier positions stay valid, then the page.
bool apply_zooms(const TemplateScript& script, const grid::TableRequest& req, const OutlineIndex& outline,
                 const std::string& alias_table, Layout& layout, TemplateRefusal& why) {
    std::vector<ZoomAt> zooms;
    for (std::size_t i = 0; i < script.rows.size(); ++i)
        for (std::size_t j = 0; j < script.rows[i].size(); ++j) {
            const TemplateCell& c = script.rows[i][j];
            if (c.zoom == ZoomWord::None) continue;
            ZoomAt z{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), zoom_command(c.zoom), 0,
                     nullptr};
            if (c.zoom == ZoomWord::InclusiveIn || c.zoom == ZoomWord::InclusiveDescendants)
                z.options = kZoomOptionInclusive;
            // Script row and column are also the request's cell position, because the request was
            // built from the same rows. That is how a zoom word finds the member read from its
            // cell.
            z.placed = placed_at(layout, z.row, z.column);
            if (z.placed == nullptr) {
                why = {c.text, "a zoom command must stand before a member"};
                return false;
            }
            zooms.push_back(z);
        }
    for (const std::string& name : script.zoom_outs) {
        const int node = outline.find(name, alias_table);
        if (node == kNoNode) {
            why = {name, "unknown member"};
            return false;
        }
        // A known member that the sheet does not place is passed over without a refusal, and one
        // placed several times is zoomed out at its first placement only.
        for (const Layout::Placed& p : layout.placed)
            if (p.node == node) {
                zooms.push_back(ZoomAt{p.row, p.column, grid::kCmdZoomOut, 0, &p});
                break;
            }
    }
    // The placed pointers refer to the layout being replaced below, so sorting has to finish
    // before the first zoom. For zooms at tuples 1 and 3, tuple 3 goes first: what it adds or
    // removes leaves index 1 in place.
    std::stable_sort(zooms.begin(), zooms.end(), [](const ZoomAt& a, const ZoomAt& b) {
        const bool a_page = a.placed->area == Layout::Placed::Area::Page;
        const bool b_page = b.placed->area == Layout::Placed::Area::Page;
        if (a_page != b_page) return b_page;
        return a.placed->index > b.placed->index;
    });
    const std::vector<Layout::Placed> placed = layout.placed;  // navigate keeps them; copies outlive moves
    for (const ZoomAt& z : zooms) {
        // Each zoom is a request of its own with one selected cell and no cell contents, since the
        // members come from the layout passed along. The range is given as column, row, then its
        // size of one by one.
        grid::TableRequest nav;
        nav.rows = req.rows;
        nav.columns = req.columns;
        nav.command = z.command;
        nav.command_options = z.options;
        nav.ranges.push_back(grid::GridRange{z.column, z.row, 1, 1});
        Layout next = grid::navigate(nav, outline, layout).layout;
        next.placed = placed;
        layout = std::move(next);
    }
    return true;
}

// The layout's grid as fields: a page line (when there are page members),
// a line per column dimension, then a line per data row; a text of the
// sheet that names no member keeps its cell where the grid leaves it blank.
TextGrid layout_fields(const Layout& layout, grid::GridContext& ctx, bool no_data) {
    TextGrid g;
    const std::size_t K = layout.row_dims.size();
    const std::size_t P = layout.page.empty() ? 0 : 1;
    const std::size_t H = layout.column_dims.size();
    const std::size_t ncols = layout.columns.size();
    // The page members start in the first data column, so whichever of page and columns is longer
    // sets the width. Loose texts outside the grid can enlarge it further.
    std::size_t width = std::max(K + ncols, K + layout.page.size());
    // One page member or more, two column dimensions and three data rows make 1 + 2 + 3 = 6 lines;
    // a loose text in row 7 raises that to 8.
    std::size_t height = P + H + layout.rows.size();
    for (const grid::LooseText& t : layout.texts) {
        width = std::max(width, static_cast<std::size_t>(t.column) + 1);
        height = std::max(height, static_cast<std::size_t>(t.row) + 1);
    }
    g.lines.assign(height, std::vector<Field>(width));
    if (P) {
        for (std::size_t p = 0; p < layout.page.size(); ++p) g.lines[0][K + p] = member_field(layout.page[p]);
    }
    for (std::size_t h = 0; h < H; ++h)
        for (std::size_t j = 0; j < ncols; ++j) {
            // Outer header lines blank a member when the column to the left agrees on it and on
            // everything outside it; the innermost line names every column. For (Jan, Sales),
            // (Jan, Cost), (Feb, Sales) the outer line reads Jan, blank, Feb.
            const bool repeat = h + 1 < H && j > 0 &&
                                std::equal(layout.columns[j].begin(),
                                           layout.columns[j].begin() + static_cast<std::ptrdiff_t>(h + 1),
                                           layout.columns[j - 1].begin());
            if (!repeat) g.lines[P + h][K + j] = member_field(layout.columns[j][h]);
        }
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        std::vector<Field>& line = g.lines[P + H + i];
        for (std::size_t k = 0; k < K; ++k) line[k] = member_field(layout.rows[i][k]);
        for (std::size_t j = 0; j < ncols; ++j) {
            const grid::Combination cell = grid::cell_members(ctx.outline, layout, i, j);
            // A cell the login may not read answers missing: nothing of it shows.
            const bool readable = ctx.access.access(cell) != grid::Access::None;
            // The store is asked only for a readable cell of a report that wants data. In every
            // other case the field is still a Value, just without a number.
            line[K + j] = value_field(readable && !no_data ? ctx.store.value(cell) : std::nullopt);
        }
    }
    for (const grid::LooseText& t : layout.texts) {
        Field& f = g.lines[static_cast<std::size_t>(t.row)][static_cast<std::size_t>(t.column)];
        // The grid's own fields win, so a loose text landing on a member or value is dropped.
        if (f.kind != Field::Kind::Empty) continue;
        f.kind = Field::Kind::Text;
        f.text = t.text;
    }
    g.data_from = P + H;
    g.row_header = K;
    return g;
}

// A data report's output as fields: "#Missing" and numbers are values, a
// member's name a member, any other text stays text.
TextGrid report_fields(const std::string& output, const OutlineIndex& outline) {
    TextGrid g;
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t nl = output.find('\n', at);
        if (nl == std::string::npos) nl = output.size();
        std::vector<Field> line;
        std::size_t p = at;
        for (;;) {
            // The search may find no tab or one on a later line; taking the smaller of it and the
            // line end keeps the field within this line.
            const std::size_t tab = std::min(output.find('\t', p), nl);
            const std::string_view t(output.data() + p, tab - p);
            Field f;
            double v = 0;
            const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (t.empty()) {
            } else if (t == "#Missing") {
                // Numbers are tried before member names, and the whole field must be consumed:
                // "12" is a value, while "12 oz" goes on to the outline lookup.
                f = value_field(std::nullopt);
            } else if (r.ec == std::errc{} && r.ptr == t.data() + t.size()) {
                f = value_field(v);
            } else if (const int node = outline.find(t); node != kNoNode) {
                f = member_field(node);
            } else {
                f.kind = Field::Kind::Text;
                f.text = std::string(t);
            }
            line.push_back(std::move(f));
            if (tab >= nl) break;
            p = tab + 1;
        }
        // Even an empty line holds one Empty field, so reading element 0 of a line below needs no
        // size check.
        g.lines.push_back(std::move(line));
        at = nl + 1;
    }
    // A first line that opens with an empty field and names members is the
    // column header; the data lines open with their row member.
    if (!g.lines.empty() && g.lines[0][0].kind == Field::Kind::Empty &&
        std::any_of(g.lines[0].begin(), g.lines[0].end(),
                    [](const Field& f) { return f.kind == Field::Kind::Member; }))
        g.data_from = 1;
    // The first data line decides for the whole report, and there is at most one row member, so
    // join never blanks repeats in a data report.
    g.row_header =
        g.lines.size() > g.data_from && g.lines[g.data_from][0].kind == Field::Kind::Member ? 1 : 0;
    return g;
}

// Builds a fresh run, so notes gathered before the refusal are not carried into the answer.
TemplateRun refused(TemplateRefusal why) {
    TemplateRun run;
    run.refusal = std::move(why);
    return run;
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

// A cell of a sent sheet: a quoted text is a name, "#MI", "#Missing" and
// numbers are data, empty is empty, any other text a name (one that names
// no member stays where it is).
TemplateCell sent_cell(std::string_view text) {
    TemplateCell c;
    const std::string_view t = trimmed(text);
    if (t.empty()) return c;
    if (t == "#MI" || t == "#Missing") {
        c.kind = TemplateCell::Kind::Data;
        return c;
    }
    // Quotes force a name, so a quoted 100 is looked up as a member instead of stored as a number.
    // The length test keeps a lone quote mark from counting as both opening and closing.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        c.kind = TemplateCell::Kind::Name;
        c.text = std::string(t.substr(1, t.size() - 2));
        return c;
    }
    // strtod needs a terminated string, which a view into the sent text is not, so the copy is
    // made before the number test.
    c.text = std::string(t);
    char* end = nullptr;
    const double v = std::strtod(c.text.c_str(), &end);
    // The whole text must be a number. strtod skips leading white space by itself, and trimmed
    // removes blanks only, so the second test makes a text that starts with other white space a
    // name.
    const bool number =
        end == c.text.c_str() + c.text.size() && !std::isspace(static_cast<unsigned char>(t[0]));
    c.kind = number ? TemplateCell::Kind::Data : TemplateCell::Kind::Name;
    if (number) c.value = v;
    return c;
}

// The lines of a sent text (at LF, CR LF or CR) and their cells at tabs;
// none when the sheet would pass kMaxSheetCells.
std::vector<std::vector<TemplateCell>> sent_rows(std::string_view text) {
    std::vector<std::vector<TemplateCell>> rows;
    std::uint64_t widest = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        widest = std::max<std::uint64_t>(widest, std::count(line.begin(), line.end(), '\t') + 1);
        // The limit is checked on the padded rectangle before the line's cells are built: lines of
        // 3 and 5 fields count as 5 * 2 = 10 cells. Going over it discards the rows already read
        // as well.
        if (widest * (rows.size() + 1) > kMaxSheetCells) return {};
        std::vector<TemplateCell> cells;
        for (std::size_t p = 0;;) {
            const std::size_t tab = line.find('\t', p);
            cells.push_back(
                sent_cell(line.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p)));
            if (tab == std::string_view::npos) break;
            p = tab + 1;
        }
        rows.push_back(std::move(cells));
        // CR LF is stepped over as one line end; otherwise it would add an empty row and shift
        // every row below. A line end at the close of the text adds no row.
        at = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'
                 ? end + 2
                 : end + 1;
    }
    return rows;
}

}  // namespace

// Reads the script, then either runs its data report or lays out its sheet, and formats the fields
// of both through the same Formatter. A refusal at any step ends the run without output.
TemplateRun run_template_report(Model& model, const Login& login, std::string_view script_text, bool lock) {
    TemplateScript script;
    TemplateRefusal why;
    if (!read_template_script(script_text, script, why)) return refused(std::move(why));
    Database* db = model.find_database(login.app, login.db);
    if (db == nullptr) return refused({login.db, "no active database"});
    const OutlineIndex outline(*db);
    const std::string alias_table = grid::active_alias_table(login, *db);
    const Formatter formatter(script.setup, outline, alias_table);
    TemplateRun run;

    // A data report has its own text as output, so the zooms, the ROW command and locking do not
    // apply to it; only the setup's formatting does.
    if (script.data_report) {
        ReportRun report = run_data_report(*db, script.body);
        if (!report.ok) return refused({report.word, report.fault});
        run.output = formatter.write(report_fields(report.output, outline));
        run.ok = true;
        return run;
    }

    const grid::TableRequest req = sheet_request(script.rows, grid::kCmdRetrieve);
    grid::ReadOutcome read = grid::read_layout(req, outline, alias_table);
    // An unknown name on the sheet is only a warning and the report goes on, unlike an unknown
    // name in a zoom-out or the ROW command, which refuses the run.
    for (const std::string& name : read.unknown_names)
        run.notes.push_back({kMsgUnknownMemberName, kLevelWarning, name, {}});
    Layout layout = std::move(read.layout);
    // Zooms must run before the ROW command: they find their members through the layout's
    // placements, which that command clears.
    if (!apply_zooms(script, req, outline, alias_table, layout, why)) return refused(std::move(why));
    if (script.row && !script.row->empty()) {
        std::vector<int> named;
        for (const std::string& name : *script.row) {
            const int node = outline.find(name, alias_table);
            if (node == kNoNode) return refused({name, "unknown member in the ROW command"});
            named.push_back(node);
        }
        apply_row_command(layout, outline, named);
    }

    grid::CellStore store(outline, *db);
    // Locking works on the final layout, after zooms and ROW, so it covers the cells the answer
    // shows. Its notes join the run's, and the report is written afterwards either way.
    if (lock) {
        const grid::CellAccess access(model, login, *db, outline);
        grid::GridContext ctx{req, *db, outline, store, access, alias_table};
        grid::lock_blocks(model, login, ctx, layout, run.notes);
    }
    // The answer uses its own access object, built after any locking, while both steps share one
    // cell store.
    const grid::CellAccess access(model, login, *db, outline);
    grid::GridContext ctx{req, *db, outline, store, access, alias_table};
    run.output = formatter.write(layout_fields(layout, ctx, script.setup.no_data));
    run.ok = true;
    return run;
}

// Looks for a line with at least two data cells, where #MI and #Missing count as data. "East", 10,
// 20 on one line makes it a send; "East", 10 does not. A text over the cell limit yields no rows
// and so is no send.
bool is_template_send(std::string_view text) {
    for (const auto& cells : sent_rows(text)) {
        const auto data = std::count_if(cells.begin(), cells.end(), [](const TemplateCell& c) {
            return c.kind == TemplateCell::Kind::Data;
        });
        if (data > 1) return true;
    }
    return false;
}

// Reads the sent sheet with the same layout reader as a report, but applies no zooms or ROW
// command, so the data cells keep the positions they were sent in. Without an active database
// nothing is stored and the notes are empty.
std::vector<grid::EngineNote> store_template_send(Model& model, const Login& login, std::string_view text) {
    std::vector<grid::EngineNote> notes;
    Database* db = model.find_database(login.app, login.db);
    if (db == nullptr) return notes;
    const grid::TableRequest req = sheet_request(sent_rows(text), grid::kCmdSend);
    const OutlineIndex outline(*db);
    const std::string alias_table = grid::active_alias_table(login, *db);
    const grid::ReadOutcome read = grid::read_layout(req, outline, alias_table);
    grid::CellStore store(outline, *db);
    const grid::CellAccess access(model, login, *db, outline);
    grid::GridContext ctx{req, *db, outline, store, access, alias_table};
    // What happens while storing is reported through notes, the only result the caller gets.
    grid::store_cells(*db, ctx, read.layout, notes);
    return notes;
}

}  // namespace cvn::testserver
