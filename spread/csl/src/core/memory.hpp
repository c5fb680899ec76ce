// The layer's memory services seen from inside: the failing-allocator seam
// of the tests, the outline reader's allocation wrappers and the
// empty-range test. Exported (C++ names) for the layer's tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cell_blocks.hpp"
#include "cvnapi_instance.h"
#include "cvnsheet.h"

namespace cvn::sheet {

// A block of the layer's allocator held by the layer: given back through
// CSLFree unless release() hands it on.
struct CslFreeBlock {
    void operator()(void* block) const noexcept { (void)CSLFree(block); }
};
template <class T>
using CslBlockPtr = std::unique_ptr<T, CslFreeBlock>;

// The same for a block of the huge allocator (CSLHAlloc, CSLHFree).
struct CslHFreeBlock {
    void operator()(void* block) const noexcept { (void)CSLHFree(block); }
};
template <class T>
using CslHBlockPtr = std::unique_ptr<T, CslHFreeBlock>;

// The blocks of one cell table being built, for CSLFree to free: from the
// table chunks (cell_blocks.hpp), else from the ordinary allocator. One
// thread.
class TableBlocks {
public:
    TableBlocks() noexcept = default;
    TableBlocks(const TableBlocks&) = delete;
    TableBlocks& operator=(const TableBlocks&) = delete;
    // Counts the blocks taken into the tests' live count.
    ~TableBlocks();

    // A zero-filled block; nullptr when out of memory or when the tests'
    // seam refuses it (each call counts as one allocation for the seam).
    void* take(std::size_t size) noexcept;

private:
    CellBlocks carving_;
    long taken_ = 0;
};
// A block the client API handed to the layer: given back through CvnFree
// with the instance that made it.
struct ApiFreeBlock {
    CVN_HINSTANCE api = nullptr;
    void operator()(void* block) const noexcept { (void)CvnFree(api, block); }
};
template <class T>
using ApiBlockPtr = std::unique_ptr<T, ApiFreeBlock>;

// A cell table held by the layer (read through readRange, decoded from an
// answer or built here): given back through CSLFreeSSInfo with the range it
// covers and the free flags, unless release() hands it on.
struct CellTableFree {
    CslRange range{};
    std::uint32_t flags = 0;
    void operator()(CslCellTable table) const noexcept { (void)CSLFreeSSInfo(table, &range, flags); }
};
using CellTablePtr = std::unique_ptr<CslCell*, CellTableFree>;

// A cell table whose cells own nothing (their texts are borrowed or empty):
// given back row by row through CSLFree2Dim, unless release() hands it on.
struct CellRowsFree {
    std::uint32_t rows = 0;
    void operator()(CslCellTable table) const noexcept { (void)CSLFree2Dim(0, rows, table); }
};
using CellRowsPtr = std::unique_ptr<CslCell*, CellRowsFree>;

// An array of `count` C strings of the layer's allocator, each freed and
// then the array (NULL and NULL entries accepted), unless release() hands
// it on.
struct StringArrayFree {
    std::int32_t count = 0;
    void operator()(char** strings) const noexcept {
        if (strings == nullptr) return;
        for (std::int32_t i = 0; i < count; ++i) (void)CSLFree(strings[i]);
        (void)CSLFree(strings);
    }
};
using StringArrayPtr = std::unique_ptr<char*, StringArrayFree>;

// Allocation wrappers of the layer's outline reader (file and line are
// ignored): NULL for size 0, else a zero-filled block from CSLAlloc.
CVNSHEET_EXPORT void* outline_alloc(std::size_t size, const char* file, int line) noexcept;
// CSLFree; NULL accepted; returns 0.
CVNSHEET_EXPORT std::int32_t outline_free(void* block, const char* file, int line) noexcept;
// NULL for a NULL or empty text, else a copy in a new block.
CVNSHEET_EXPORT char* outline_strdup(const char* text, const char* file, int line) noexcept;

// True when every cell of the range has type 4 (empty string) or 14
// (formula only), also when the range has no cells.
CVNSHEET_EXPORT bool range_is_empty(const CslRange& range, CslCellTable table) noexcept;

}  // namespace cvn::sheet
