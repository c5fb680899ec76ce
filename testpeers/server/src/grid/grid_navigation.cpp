// Navigation commands of the grid engine: zoom in (48 to 54), zoom out
// (64), pivot (80), keep only (112) and remove only (113). Each reshapes
// the layout read from the request around the selected members (record 4)
// and notes the layout instructions a preserve-formulas answer carries.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>

#include "cvn/testserver/grid_engine.hpp"

namespace cvn::testserver::grid {

namespace {

using Area = Layout::Placed::Area;

// Instruction types of the answer.
enum : std::uint16_t {
    kRowsInserted = 1,
    kColumnsInserted = 2,
    kRowsRemoved = 23,
    kColumnsRemoved = 24,
    // The two types below answer a zoom that keeps the selected member in front of its zoom
    // members; kRowsInserted and kColumnsInserted serve when the zoom members take its place.
    kRowsInsertedBelow = 34,
    kColumnsInsertedBeside = 35,
};

// Command option bits of navigation.
enum : std::uint16_t {
    // Limits a command to the tuples that group_of finds around the selected one; without this bit
    // the scope is the whole axis.
    kWithinGroup = 0x10,
    // Sends a zoomed page member to the columns; without it the member goes to the rows.
    kAcross = 0x20,
    // On zoom in, drops the tuples in scope that hold another member than the zoomed one at the
    // same dimension position.
    kRemoveUnselected = 0x100,
    kIncludeSelection = 0x1000,
};

// The rows or the columns of a layout, seen alike.
struct Axis {
    // The members refer into the Layout given to axis_of, so a change made through an Axis changes
    // that layout, and the layout must outlive it. Tuple t has one member per entry of dims, in
    // the same order.
    std::vector<int>& dims;
    std::vector<std::vector<int>>& tuples;
    // Runs parallel to tuples: the place of each tuple in the request grid, or -1 for one that has
    // none there. Whoever rebuilds tuples must rebuild this with it, or instructions name the
    // wrong rows or columns.
    std::vector<std::int32_t>& at;
    bool rows;

    std::uint16_t inserted() const { return rows ? kRowsInserted : kColumnsInserted; }
    std::uint16_t inserted_beside() const { return rows ? kRowsInsertedBelow : kColumnsInsertedBeside; }
    std::uint16_t removed() const { return rows ? kRowsRemoved : kColumnsRemoved; }
};

Axis axis_of(Layout& l, Area area) {
    // Whatever is not Row gets the columns, so callers have to deal with page members before they
    // come here.
    if (area == Area::Row) return Axis{l.row_dims, l.rows, l.row_at, true};
    return Axis{l.column_dims, l.columns, l.column_at, false};
}

// The group of tuple i at dimension position k: the adjacent tuples with the
// same members in the positions before k.
std::pair<std::size_t, std::size_t> group_of(const Axis& a, std::size_t i, std::size_t k) {
    // With k = 0 the compared range is empty and every tuple matches, so the group is the whole
    // axis. With tuples (East, Jan), (East, Feb), (West, Jan), i = 1 and k = 1 the result is the
    // half-open range 0 to 2.
    auto same = [&](std::size_t t) {
        return std::equal(a.tuples[t].begin(), a.tuples[t].begin() + static_cast<std::ptrdiff_t>(k),
                          a.tuples[i].begin());
    };
    std::size_t lo = i;
    std::size_t hi = i + 1;
    while (lo > 0 && same(lo - 1)) --lo;
    while (hi < a.tuples.size() && same(hi)) ++hi;
    return {lo, hi};
}

// Appends removal instructions for the removed positions, adjacent ones
// joined.
void note_removed(std::vector<std::int32_t> positions, std::uint16_t type, std::vector<Instruction>& out) {
    std::sort(positions.begin(), positions.end());
    for (std::size_t i = 0; i < positions.size();) {
        // Positions 7, 3, 4 are sorted to 3, 4, 7 and give two instructions: one at 3 with count 2
        // and one at 7 with count 1. An empty list adds nothing.
        std::size_t j = i + 1;
        while (j < positions.size() && positions[j] == positions[j - 1] + 1) ++j;
        out.push_back({type, positions[i], static_cast<std::int32_t>(j - i), 1});
        i = j;
    }
}

// Keeps the tuples `keep` says; notes the removed ones that have a place
// in the request grid.
void filter_tuples(Axis& a, const std::vector<bool>& keep, std::vector<Instruction>& out) {
    // The survivors are built aside and moved in together, so tuples and at stay parallel. A
    // removed tuple with a place of -1 was not in the request grid, so no instruction is noted for
    // it.
    std::vector<std::vector<int>> tuples;
    std::vector<std::int32_t> at;
    std::vector<std::int32_t> removed;
    for (std::size_t t = 0; t < a.tuples.size(); ++t) {
        if (keep[t]) {
            tuples.push_back(a.tuples[t]);
            at.push_back(a.at[t]);
        } else if (a.at[t] >= 0) {
            removed.push_back(a.at[t]);
        }
    }
    a.tuples = std::move(tuples);
    a.at = std::move(at);
    note_removed(removed, a.removed(), out);
}

// Adds a dimension as the innermost of an axis with the given members.
void add_innermost(Axis& a, int dim, const std::vector<int>& members) {
    // Has to be read before dim is pushed. An axis without dimensions still needs a tuple to
    // multiply, and remove_dimension leaves one empty tuple for this; the new tuples then start
    // from nothing.
    const bool implicit = a.dims.empty();
    a.dims.push_back(dim);
    std::vector<std::vector<int>> tuples;
    std::vector<std::int32_t> at;
    for (std::size_t t = 0; t < a.tuples.size(); ++t) {
        // Each old tuple is repeated for every member, the new one varying fastest: (A), (B) with
        // x, y become (A, x), (A, y), (B, x), (B, y). The first copy inherits the old place, so
        // places 5, 6 become 5, -1, 6, -1. An empty member list would leave the axis without
        // tuples.
        for (std::size_t x = 0; x < members.size(); ++x) {
            std::vector<int> tuple = implicit ? std::vector<int>{} : a.tuples[t];
            tuple.push_back(members[x]);
            tuples.push_back(std::move(tuple));
            at.push_back(x == 0 ? a.at[t] : -1);
        }
    }
    a.tuples = std::move(tuples);
    a.at = std::move(at);
}

// Takes the dimension at position k out of an axis: its members in order of
// appearance.
std::vector<int> remove_dimension(Axis& a, std::size_t k) {
    std::vector<int> members;
    std::vector<std::vector<int>> tuples;
    std::set<std::vector<int>> seen;
    for (std::vector<int>& t : a.tuples) {
        // Once position k is gone, tuples that differed only there are equal, and the first one is
        // kept. Taking k = 1 out of (Q1, A), (Q1, B), (Q2, A) returns A, B and leaves (Q1), (Q2).
        if (std::find(members.begin(), members.end(), t[k]) == members.end()) members.push_back(t[k]);
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(k));
        if (seen.insert(t).second) tuples.push_back(t);
    }
    a.dims.erase(a.dims.begin() + static_cast<std::ptrdiff_t>(k));
    a.tuples = std::move(tuples);
    if (a.dims.empty()) a.tuples = {{}};
    // Merged tuples no longer match single rows or columns of the request, so all places are given
    // up and later steps note no instructions for them.
    a.at.assign(a.tuples.size(), -1);
    return members;
}

struct Selected {
    Layout::Placed placed;
    std::size_t k = 0;  // dimension position on its axis
};

// The members read in the cells of the ranges [from, to) of the range list.
std::vector<Selected> selection(const TableRequest& req, const OutlineIndex& outline, const Layout& l,
                                std::size_t from, std::size_t to) {
    std::vector<Selected> out;
    auto inside = [&](const Layout::Placed& p) {
        // The upper bound is cut to the list size, so asking for a range the request does not have
        // selects nothing instead of reading past the end.
        for (std::size_t r = from; r < std::min(to, req.ranges.size()); ++r) {
            const GridRange& g = req.ranges[r];
            // Sheet positions are any i32: the range is placed wide.
            const std::int64_t r0 = std::int64_t{g.first_row} - req.first_row;
            const std::int64_t c0 = std::int64_t{g.first_column} - req.first_column;
            if (p.row >= r0 && p.row < r0 + g.rows && p.column >= c0 && p.column < c0 + g.columns)
                return true;
        }
        return false;
    };
    for (const Layout::Placed& p : l.placed) {
        if (!inside(p)) continue;
        Selected s{p, 0};
        // If the dimension is not on the axis, find gives the end and k equals the number of
        // dimensions. The commands compare k with dims.size() before they index a tuple with it.
        // Page members keep k = 0, which means nothing for them.
        const int dim = outline.node(p.node).dimension;
        if (p.area == Area::Row)
            s.k = static_cast<std::size_t>(std::find(l.row_dims.begin(), l.row_dims.end(), dim) -
                                           l.row_dims.begin());
        if (p.area == Area::Column)
            s.k = static_cast<std::size_t>(std::find(l.column_dims.begin(), l.column_dims.end(), dim) -
                                           l.column_dims.begin());
        out.push_back(s);
    }
    return out;
}

void zoom_in(const TableRequest& req, const OutlineIndex& outline, Layout& l,
             const std::vector<Selected>& sel, std::vector<Instruction>& out) {
    const std::uint16_t opts = req.command_options;
    const bool include = (opts & kIncludeSelection) != 0;
    // Page members first (they change the axes), then the axes from the
    // last selected tuple back, so that earlier indexes stay valid.
    for (const Selected& s : sel) {
        if (s.placed.area != Area::Page) continue;
        const int node = s.placed.node;
        std::vector<int> members = zoom_members(outline, node, req.command);
        // A member without zoom members, such as a leaf zoomed to its children, stays on the page;
        // going on would empty the axis in add_innermost.
        if (members.empty()) continue;
        if (include) {
            // Some zoom sets, such as siblings or the same level, already hold the selected
            // member. Erasing it first puts it at the front without listing it twice.
            std::erase(members, node);
            members.insert(members.begin(), node);
        }
        std::erase(l.page, node);
        Axis a = axis_of(l, (opts & kAcross) ? Area::Column : Area::Row);
        add_innermost(a, outline.node(node).dimension, members);
    }
    std::vector<Selected> on_axes;
    for (const Selected& s : sel)
        if (s.placed.area != Area::Page) on_axes.push_back(s);
    std::sort(on_axes.begin(), on_axes.end(),
              [](const Selected& x, const Selected& y) { return x.placed.index > y.placed.index; });
    for (const Selected& s : on_axes) {
        Axis a = axis_of(l, s.placed.area);
        const auto i = static_cast<std::size_t>(s.placed.index);
        if (i >= a.tuples.size() || s.k >= a.dims.size()) continue;
        // Read from the tuple as it stands now and not from placed.node, since an earlier pass of
        // this loop may have rewritten the axis.
        const int node = a.tuples[i][s.k];
        std::vector<int> members = zoom_members(outline, node, req.command);
        if (members.empty()) continue;
        if (include) {
            std::erase(members, node);
            members.insert(members.begin(), node);
        }
        std::size_t lo = 0;
        std::size_t hi = a.tuples.size();
        if (opts & kWithinGroup) std::tie(lo, hi) = group_of(a, i, s.k);
        std::vector<std::vector<int>> tuples;
        std::vector<std::int32_t> at;
        std::vector<std::int32_t> removed;
        // Rebuilds the axis in order. A tuple in scope with the selected member is expanded,
        // another one in scope is dropped if the option asks for it, and the rest are copied as
        // they are. Without kWithinGroup each repetition of the member along the axis is expanded,
        // not just the selected one.
        for (std::size_t t = 0; t < a.tuples.size(); ++t) {
            const bool scope = t >= lo && t < hi;
            if (scope && a.tuples[t][s.k] == node) {
                for (std::size_t x = 0; x < members.size(); ++x) {
                    std::vector<int> tuple = a.tuples[t];
                    tuple[s.k] = members[x];
                    tuples.push_back(std::move(tuple));
                    at.push_back(x == 0 ? a.at[t] : -1);
                }
                // The first member takes over the old place, so one fewer is inserted. A tuple at
                // place 4 zoomed into three members gets places 4, -1, -1 and an instruction at 5
                // with count 2. A single member replaces the old one and inserts nothing.
                if (a.at[t] >= 0 && members.size() > 1)
                    out.push_back({include ? a.inserted_beside() : a.inserted(), a.at[t] + 1,
                                   static_cast<std::int32_t>(members.size() - 1), 1});
            } else if (scope && (opts & kRemoveUnselected)) {
                if (a.at[t] >= 0) removed.push_back(a.at[t]);
            } else {
                tuples.push_back(a.tuples[t]);
                at.push_back(a.at[t]);
            }
        }
        a.tuples = std::move(tuples);
        a.at = std::move(at);
        note_removed(removed, a.removed(), out);
    }
}

void zoom_out(const TableRequest& req, const OutlineIndex& outline, Layout& l,
              const std::vector<Selected>& sel, std::vector<Instruction>& out) {
    for (const Selected& s : sel) {
        if (s.placed.area == Area::Page) {
            // Changes the page entry in place. The dimension's top member and a node without a
            // parent stay as they are.
            for (int& p : l.page)
                if (p == s.placed.node && outline.node(p).parent != kNoNode &&
                    p != outline.top(outline.node(p).dimension))
                    p = outline.node(p).parent;
            continue;
        }
        Axis a = axis_of(l, s.placed.area);
        const auto i = static_cast<std::size_t>(s.placed.index);
        if (i >= a.tuples.size() || s.k >= a.dims.size()) continue;
        const int node = a.tuples[i][s.k];
        const int parent = outline.node(node).parent;
        if (parent == kNoNode || node == outline.top(outline.node(node).dimension))
            continue;  // a top member stays
        std::size_t lo = 0;
        std::size_t hi = a.tuples.size();
        if (req.command_options & kWithinGroup) std::tie(lo, hi) = group_of(a, i, s.k);
        // Siblings become the parent; a tuple that repeats one before it in
        // the scope goes.
        std::vector<bool> keep(a.tuples.size(), true);
        // Holds just the tuples of this scope, so an equal tuple outside the group removes
        // nothing. For Jan, Feb, Mar under Q1, all three turn into Q1 and keep becomes true,
        // false, false; a Q1 that already follows them goes too.
        std::set<std::vector<int>> seen;
        for (std::size_t t = lo; t < hi; ++t) {
            if (outline.node(a.tuples[t][s.k]).parent == parent) a.tuples[t][s.k] = parent;
            if (!seen.insert(a.tuples[t]).second) keep[t] = false;
        }
        filter_tuples(a, keep, out);
    }
}

// Keep only (keep = true) or remove only of the selected members.
void keep_or_remove(const TableRequest& req, Layout& l, const std::vector<Selected>& sel, bool keep_selected,
                    std::vector<Instruction>& out) {
    for (Area area : {Area::Row, Area::Column}) {
        Axis a = axis_of(l, area);
        // Selected cells may lie in several dimensions of one axis. Each dimension position is
        // filtered on its own, from the outermost inwards, with the members chosen at that
        // position.
        std::set<std::size_t> positions;
        for (const Selected& s : sel)
            if (s.placed.area == area && s.k < a.dims.size()) positions.insert(s.k);
        for (std::size_t k : positions) {
            std::set<int> chosen;
            // Without kWithinGroup every tuple is in scope from the start. With it, none is until
            // the groups of the selected tuples are added below.
            std::vector<bool> scope(a.tuples.size(), (req.command_options & kWithinGroup) == 0);
            for (const Selected& s : sel) {
                if (s.placed.area != area || s.k != k) continue;
                const auto i = static_cast<std::size_t>(s.placed.index);
                if (i >= a.tuples.size()) continue;
                chosen.insert(a.tuples[i][k]);
                if (req.command_options & kWithinGroup) {
                    const auto [lo, hi] = group_of(a, i, k);
                    for (std::size_t t = lo; t < hi; ++t) scope[t] = true;
                }
            }
            std::vector<bool> keep(a.tuples.size(), true);
            bool any = false;
            for (std::size_t t = 0; t < a.tuples.size(); ++t) {
                // Tuples out of scope keep their true. With Jan selected among Jan, Feb, Mar, keep
                // only gives true, false, false and remove only gives false, true, true.
                if (scope[t]) keep[t] = (chosen.count(a.tuples[t][k]) != 0) == keep_selected;
                // Kept tuples out of scope count as well, so one group may vanish completely as
                // long as another tuple of the axis remains.
                any = any || keep[t];
            }
            if (!any) continue;  // a dimension never loses its last member
            filter_tuples(a, keep, out);
        }
    }
}

void pivot(const TableRequest& req, const OutlineIndex& outline, Layout& l) {
    // Only the first member found in the first range is moved, with its whole dimension if it is
    // on an axis. The result holds copies, so it stays usable while the layout changes.
    const std::vector<Selected> source = selection(req, outline, l, 0, 1);
    if (source.empty()) return;
    const Selected& s = source.front();
    const int dim = outline.node(s.placed.node).dimension;
    // Without a second range, rows go to the columns, and columns or a page member go to the rows.
    Area target = s.placed.area == Area::Row ? Area::Column : Area::Row;
    if (req.ranges.size() > 1) {
        const GridRange& g = req.ranges[1];
        // The difference of two i32 positions may not fit an i32, so it is taken in 64 bits and
        // clamped. A far-off target then stays far off instead of wrapping round to a cell near
        // the grid.
        auto place = [](std::int32_t at, std::int32_t first) {
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(std::int64_t{at} - first, INT32_MIN, INT32_MAX));
        };
        target = area_at(l, place(g.first_row, req.first_row), place(g.first_column, req.first_column));
    }
    if (target == s.placed.area) return;
    std::vector<int> members;
    if (s.placed.area == Area::Page) {
        members = {s.placed.node};
        std::erase(l.page, s.placed.node);
    } else {
        Axis from = axis_of(l, s.placed.area);
        members = remove_dimension(from, s.k);
    }
    if (target == Area::Page) {
        l.page.push_back(members.front());
    } else {
        Axis to = axis_of(l, target);
        add_innermost(to, dim, members);
        // add_innermost passes on the old places of the target axis, but after a pivot none of
        // them is kept; pivot notes no instructions either.
        to.at.assign(to.tuples.size(), -1);
    }
}

}  // namespace

// An empty result tells zoom_in to leave the member alone. Children, descendants, leaves and
// formula members never include the node itself, while siblings, same level and same generation
// do.
std::vector<int> zoom_members(const OutlineIndex& outline, int node, std::uint16_t command) {
    std::vector<int> out;
    const Node& n = outline.node(node);
    std::vector<int> all;
    switch (command) {
        case 48:
            return n.children;
        case 49:
            outline.descendants(node, out);
            return out;
        case 50:
            outline.descendants(node, all);
            for (int d : all)
                if (outline.node(d).children.empty()) out.push_back(d);
            return out;
        case 51:
            outline.descendants(node, all);
            for (int d : all)
                if (!outline.node(d).formula.empty()) out.push_back(d);
            return out;
        case 52:
            // A node without a parent has no sibling list to read, so it stands as its own only
            // sibling.
            if (n.parent == kNoNode) return {node};
            return outline.node(n.parent).children;
        case 53:
        case 54:
            // Searches the whole dimension in outline order, so members under other parents are
            // found too.
            for (int d : outline.dimension_nodes(n.dimension)) {
                const Node& o = outline.node(d);
                if (command == 53 ? o.level == n.level : o.generation == n.generation) out.push_back(d);
            }
            return out;
        default:
            return out;
    }
}

bool is_navigation(std::uint16_t command) {
    // The zoom commands are tested as one range, so each code between the two ends counts as
    // navigation.
    return (command >= kCmdZoomIn && command <= kCmdZoomSameGeneration) || command == kCmdZoomOut ||
           command == kCmdPivot || command == kCmdKeepOnly || command == kCmdRemoveOnly;
}

NavigationOutcome navigate(const TableRequest& req, const OutlineIndex& outline, Layout layout) {
    NavigationOutcome out;
    // Pivot reads its source from the first range (and its target from the
    // second); the other commands take every range as the selection.
    const std::vector<Selected> sel =
        selection(req, outline, layout, 0, req.command == kCmdPivot ? 1 : req.ranges.size());
    // An empty selection hands the layout back unchanged and sets the flag, so the caller can tell
    // it from a command that ran without instructions.
    if (sel.empty()) {
        out.nothing_selected = true;
        out.layout = std::move(layout);
        return out;
    }
    if (req.command >= kCmdZoomIn && req.command <= kCmdZoomSameGeneration)
        zoom_in(req, outline, layout, sel, out.instructions);
    else if (req.command == kCmdZoomOut)
        zoom_out(req, outline, layout, sel, out.instructions);
    else if (req.command == kCmdKeepOnly || req.command == kCmdRemoveOnly)
        keep_or_remove(req, layout, sel, req.command == kCmdKeepOnly, out.instructions);
    else if (req.command == kCmdPivot)
        pivot(req, outline, layout);
    // The commands note instructions axis by axis and member by member. Sorting by position puts
    // them in grid order, and the stable sort leaves those at one position in the order they were
    // noted.
    std::stable_sort(out.instructions.begin(), out.instructions.end(),
                     [](const Instruction& a, const Instruction& b) { return a.position < b.position; });
    out.layout = std::move(layout);
    return out;
}

}  // namespace cvn::testserver::grid
