// Cell tables of the grid's cycle: the buffer of rows sent, which grows
// block by block, and the copies of cells and windows the grid hands out.
// Every table is of the layer's allocator; a text cell of a copy owns its
// own copy of the text.
#pragma once

#include <cstdint>

#include "cvnsheet.h"
#include "operation.hpp"

namespace cvn::grid {

// What a copy can fail on: a text cell without a text (1100013, text
// 3025), or memory (1100021, text 3007).
enum class CopyFailure : std::uint8_t { None, TextCellWithoutText, NoMemory };

// Copies the cell into `to` (zero-filled); a text cell's text is copied.
CopyFailure copy_cell(const CslCell& from, CslCell& to) noexcept;

// Adds the block (its cells copied) to the buffer. The block starts at or
// after the buffer's last row (the caller has checked); the buffer grows to
// the block's last row and to the union of both column spans, new cells and
// gap rows zero-filled. A block refused (a text cell without its text, or
// memory) leaves the buffer as it was.
CopyFailure add_block(OwnedTable& buffer, const CslRange& block, CslCellTable rows) noexcept;

// A new table over `window` (inside `from`) with the cells of `table`,
// which covers `from`. Nothing is left behind on failure.
CopyFailure copy_window(CslCellTable table, const CslRange& from, const CslRange& window,
                        CslCellTable* out) noexcept;

}  // namespace cvn::grid
