// The layout page's arithmetic, without windows: which area and tile lie
// under a point, where a dropped tile goes, which edge the insertion
// marker takes, the window of four visible tiles and its scroll buttons,
// and the column limit of a layout.
#pragma once

#include <cstdint>
#include <vector>

namespace cvn::wizard {

// The three areas as the page numbers them (0: outside every area).
enum class AreaKind { kNone = 0, kPage = 1, kRow = 2, kColumn = 3 };

inline constexpr int kVisibleTiles = 4;
// A tile's extent along its area: 79 in the page area, 24 elsewhere.
int tile_extent(AreaKind area);
// The coordinate that runs along the area: y in the column area, else x.
int along(AreaKind area, int x, int y);

// The tiles an area shows: first and last visible (-1: none).
struct VisibleWindow {
    int first = -1;
    int last = -1;
    bool operator==(const VisibleWindow&) const = default;
};

// The first tile and the fourth (or the last of fewer); none when empty.
VisibleWindow initial_window(int count);
// "back": enabled when the first visible tile is not the first; with no
// first visible tile, when the area has tiles.
bool back_enabled(const VisibleWindow& w, int count);
// "forward": enabled when more than four tiles remain from the first
// visible one; never with no first visible tile.
bool forward_enabled(const VisibleWindow& w, int count);
// One tile on; one tile back (the last following when the window would
// span more than four); with no first visible tile both become the last.
VisibleWindow scroll_forward(const VisibleWindow& w, int count);
VisibleWindow scroll_back(const VisibleWindow& w, int count);
// The window moved the least that shows tile `index`, four tiles wide
// where the area has them.
VisibleWindow window_showing(const VisibleWindow& w, int index, int count);

// The tile under coordinate `pos` along an area (tile index), or -1 when
// the point lies on the background behind the visible tiles.
int tile_at(AreaKind area, int pos, const VisibleWindow& w, int count);
// The insertion marker goes at the tile's far edge when the point lies in
// its far half: page x mod 79 above 37, row x and column y mod 24 above 10.
bool marker_at_far_edge(AreaKind area, int pos);
// Where a tile dropped at `pos` goes: its index in the area's list after
// the drop. `from` is the tile's own index when it comes from the same
// area, -1 for a tile from another area. Dropped on the background it goes
// to the end; on a tile, after it when pos mod extent is above half the
// extent less 1, else before it. -1 when nothing moves (dropped on itself).
int drop_index(AreaKind area, int pos, const VisibleWindow& w, int count, int from);

// Whether a layout has too many columns: the product of the column
// dimensions' member counts (0 counts as 1; the product stops growing once
// above 255) plus the row dimensions reaches 256.
bool too_many_columns(const std::vector<std::uint32_t>& member_counts, std::size_t row_dimensions);

}  // namespace cvn::wizard
