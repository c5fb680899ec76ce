// Blocks of the cell tables the layer builds (the row array, the rows and
// the cell texts of CSLAlloc2Dim tables and of decoded answers), carved
// front to back from chunks of one address range the layer reserves once.
// A chunk whose last block is freed goes back to the idle chunks with its
// pages kept, so a retrieve after a retrieve neither faults in fresh pages
// for its two tables nor walks the allocator's free lists for every row
// and text. The blocks are still freed one by one with CSLFree (the layer's
// caller-frees rules are unchanged); CSLFree knows a chunk block by its
// address.
//
// Bounds: the range is kCellRangeBytes of address space (pages are only
// used where blocks are carved); idle chunks keep their pages up to
// kIdleCellBytes in all, the pages of any further idle chunk go back to the
// system at once, and cslTerminate gives back the pages of every idle chunk.
// A block larger than a quarter of a chunk, or one asked for when every
// chunk is in use, comes from the ordinary allocator instead. One block
// still in use keeps its whole chunk (kCellChunkBytes) from being reused.
//
// Process-wide, because CSLFree has no instance: a mutex guards the lists of
// idle chunks; the live count of each chunk is atomic, so blocks may be
// freed on any thread; a CellBlocks carving is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvnsheet.h"

namespace cvn::sheet {

inline constexpr std::size_t kCellChunkBytes = std::size_t{256} << 10;
inline constexpr std::size_t kCellRangeBytes = std::size_t{64} << 20;
inline constexpr std::size_t kIdleCellBytes = std::size_t{16} << 20;

// One table build's carving: blocks come from its current chunk until it
// is full, then from another. The chunk in hand is given up when the
// carving ends (it is reused once its blocks are freed).
class CellBlocks {
public:
    CellBlocks() noexcept = default;
    CellBlocks(const CellBlocks&) = delete;
    CellBlocks& operator=(const CellBlocks&) = delete;
    ~CellBlocks();

    // A zero-filled block of `size` bytes (16-byte aligned) for CSLFree to
    // free, or nullptr when no chunk can hold it (the caller then takes
    // one from the ordinary allocator).
    void* take(std::size_t size) noexcept;

private:
    void give_up() noexcept;

    static constexpr std::uint32_t kNoChunk = UINT32_MAX;
    std::uint32_t chunk_ = kNoChunk;
    std::size_t used_ = 0;
    std::int64_t taken_ = 0;  // blocks of the chunk in hand, counted into it when it is given up
};

// Frees of many blocks (a table's): the live count of a chunk is brought
// down once for each run of its blocks instead of once a block. One thread.
class CellFrees {
public:
    CellFrees() noexcept = default;
    CellFrees(const CellFrees&) = delete;
    CellFrees& operator=(const CellFrees&) = delete;
    ~CellFrees();

    // When `block` lies in the chunks: frees it and answers true. False for
    // any other address (the block is not touched).
    bool free(void* block) noexcept;

private:
    void settle() noexcept;

    std::uint32_t chunk_ = UINT32_MAX;
    std::int64_t freed_ = 0;
};

// One block through CellFrees.
bool free_cell_block(void* block) noexcept;

// The size a chunk block was taken with; 0 for any other address.
std::size_t cell_block_size(const void* block) noexcept;

// Gives the pages of every idle chunk back to the system.
void release_idle_cell_blocks() noexcept;

}  // namespace cvn::sheet
