/*
 * Turns points along an area into tile indices and keeps the range of visible tiles within the
 * area's tile count. A point is first reduced to one coordinate by along(), then tile_at() finds
 * the tile, and drop_index() builds on that to place a dropped one. The functions hold no state: a
 * window goes in and a new one comes out, and a first index of -1 means that none is visible.
 */
#include "layout_geometry.hpp"

#include <algorithm>

namespace cvn::wizard {

int tile_extent(AreaKind area) {
    return area == AreaKind::kPage ? 79 : 24;
}

int along(AreaKind area, int x, int y) {
    return area == AreaKind::kColumn ? y : x;
}

VisibleWindow initial_window(int count) {
    if (count <= 0) return {};
    return {0, std::min(kVisibleTiles, count) - 1};
}

bool back_enabled(const VisibleWindow& w, int count) {
    if (w.first < 0) return count > 0;
    return w.first != 0;
}

bool forward_enabled(const VisibleWindow& w, int count) {
    if (w.first < 0) return false;
    return count - w.first > kVisibleTiles;
}

VisibleWindow scroll_forward(const VisibleWindow& w, int count) {
    if (w.first < 0) return {count - 1, count - 1};
    return {std::min(w.first + 1, count - 1), std::min(w.last + 1, count - 1)};
}

// From {1, 4} the first step gives {0, 4}, five tiles, so the last is drawn in to {0, 3}.
VisibleWindow scroll_back(const VisibleWindow& w, int count) {
    if (w.first < 0) return {count - 1, count - 1};
    VisibleWindow out{std::max(w.first - 1, 0), w.last};
    if (out.last - out.first + 1 > kVisibleTiles) --out.last;
    return out;
}

// With {0, 3} of six tiles, index 5 gives {2, 5}. An index outside the list changes nothing, apart
// from giving an unset window its start.
VisibleWindow window_showing(const VisibleWindow& w, int index, int count) {
    if (count <= 0 || index < 0 || index >= count) return w.first < 0 ? initial_window(count) : w;
    VisibleWindow out = w.first < 0 ? initial_window(count) : w;
    if (index < out.first) {
        out.first = index;
        out.last = std::min(index + kVisibleTiles - 1, count - 1);
    } else if (index > out.last) {
        out.last = index;
        out.first = std::max(0, index - kVisibleTiles + 1);
    }
    // A window narrowed by an earlier removal widens again to four.
    out.last = std::min(std::max(out.last, out.first + kVisibleTiles - 1), count - 1);
    return out;
}

int tile_at(AreaKind area, int pos, const VisibleWindow& w, int count) {
    if (w.first < 0 || pos < 0) return -1;
    const int index = pos / tile_extent(area) + w.first;
    return index <= w.last && index < count ? index : -1;
}

bool marker_at_far_edge(AreaKind area, int pos) {
    return pos % tile_extent(area) > (area == AreaKind::kPage ? 37 : 10);
}

int drop_index(AreaKind area, int pos, const VisibleWindow& w, int count, int from) {
    const int target = tile_at(area, pos, w, count);
    if (target < 0) return from >= 0 ? count - 1 : count;  // the background: the end
    if (target == from) return -1;
    const int extent = tile_extent(area);
    // In a row area, pos 40 is tile 1 with remainder 16, above 11, so the index is 2; a tile
    // coming from index 0 then lands at 1.
    int index = pos % extent > extent / 2 - 1 ? target + 1 : target;
    if (from >= 0 && from < index) --index;  // the tile itself was taken out first
    return index;
}

bool too_many_columns(const std::vector<std::uint32_t>& member_counts, std::size_t row_dimensions) {
    std::uint64_t product = 1;
    for (std::uint32_t n : member_counts) {
        // Stopping above 255 keeps the product far from overflow. A product of 240 with 16 row
        // dimensions reaches 256 and is too many.
        product *= std::max<std::uint32_t>(n, 1);
        if (product > 255) break;
    }
    return product + row_dimensions >= 256;
}

}  // namespace cvn::wizard
