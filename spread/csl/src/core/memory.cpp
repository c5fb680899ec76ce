// Memory services of the layer: CSLAlloc and its family, cell tables
// (CSLAlloc2Dim, CSLFree2Dim, CSLFreeSSInfo), the outline reader's wrappers
// and the empty-range test. No lock is taken.
#include "export_guard.hpp"
#include "memory.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "cell_blocks.hpp"
#include "neighbours.hpp"
#include "sheet_testing.hpp"

namespace cvn::sheet {

namespace {

// The tests' allocator seam: the n-th allocation from now fails (0: none),
// and every live block is counted.
std::atomic<long> g_fail_countdown{0};
std::atomic<long> g_live{0};
// When set, CSLRealloc moves an ordinary block to a new address even where it could grow in place,
// so a stale pointer kept by a caller shows up.
std::atomic<bool> g_move_on_realloc{false};

// Counts down by compare-and-swap, so two threads never use up the same number; a failed swap
// reloads n and tries again. With 3 armed, two calls go through, the third takes 1 to 0 and fails,
// and the seam is then off.
bool injected_failure() noexcept {
    long n = g_fail_countdown.load();
    while (n > 0) {
        if (g_fail_countdown.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

bool owns_block(std::uint16_t type) noexcept {
    return type == CSL_CELL_STRING || (type >= CSL_CELL_MEMBER && type <= CSL_CELL_F_NOACCESS);
}

}  // namespace

namespace testing {
void fail_allocation_after(long n) noexcept {
    g_fail_countdown.store(n);
}
long live_blocks() noexcept {
    return g_live.load();
}
void move_on_realloc(bool on) noexcept {
    g_move_on_realloc.store(on);
}
}  // namespace testing

// Adds the whole table's count in one atomic step instead of one for each block.
TableBlocks::~TableBlocks() {
    g_live += taken_;
}

void* TableBlocks::take(std::size_t size) noexcept {
    // The size is tested before the seam, so a refused size does not use up a step of the
    // countdown.
    if (size == 0 || size > INT32_MAX || injected_failure()) return nullptr;
    void* p = carving_.take(size);
    // A block the chunks do not supply comes from calloc, which keeps it zero-filled; CSLFree
    // tells the two kinds apart later.
    if (p == nullptr) p = std::calloc(1, size);
    if (p != nullptr) ++taken_;
    return p;
}

namespace {

// Frees of a table's blocks: chunk blocks through `frees`, others to the
// allocator; the tests' live count brought down once at the end.
class BlockFrees {
public:
    ~BlockFrees() { g_live -= freed_; }
    // A null block is neither freed nor counted. A block that the chunk side does not recognise as
    // its own goes to std::free.
    void free(void* block) noexcept {
        if (block == nullptr) return;
        ++freed_;
        if (!frees_.free(block)) std::free(block);
    }

private:
    CellFrees frees_;
    long freed_ = 0;
};

}  // namespace

void* outline_alloc(std::size_t size, const char*, int) noexcept {
    // The range is checked before the cast, since a larger size would change value when narrowed
    // to 32 bits.
    if (size == 0 || size > INT32_MAX) return nullptr;
    void* block = nullptr;
    (void)CSLAlloc(static_cast<std::int32_t>(size), &block);
    return block;
}

std::int32_t outline_free(void* block, const char*, int) noexcept {
    return CSLFree(block);
}

char* outline_strdup(const char* text, const char* file, int line) noexcept {
    if (text == nullptr || *text == '\0') return nullptr;
    const std::size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(outline_alloc(n + 1, file, line));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

// A null table or a null row counts as empty, and the first cell of another type ends the search.
bool range_is_empty(const CslRange& range, CslCellTable table) noexcept {
    if (range.rows <= 0 || range.columns <= 0) return true;
    if (table == nullptr) return true;
    for (std::int32_t r = 0; r < range.rows; ++r) {
        const CslCell* row = table[r];
        if (row == nullptr) continue;
        for (std::int32_t c = 0; c < range.columns; ++c)
            if (row[c].type != CSL_CELL_EMPTY_STRING && row[c].type != CSL_CELL_F_ONLY) return false;
    }
    return true;
}

}  // namespace cvn::sheet

using namespace cvn::sheet;

// The caller's pointer is cleared before anything can fail, so each error after the null check
// leaves it null. A size of 0 or less succeeds with a null block, so a 0 status alone does not
// mean there is memory.
CVNSHEET_API int32_t CSLAlloc(int32_t size, void** block) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (block == nullptr) return CSL_BAD_ITEM;
        *block = nullptr;
        if (size <= 0) return 0;
        if (injected_failure()) return CSL_NO_MEMORY;
        void* p = std::calloc(1, static_cast<std::size_t>(size));
        if (p == nullptr) return CSL_NO_MEMORY;
        ++g_live;
        *block = p;
        return 0;
    });
}

// A size of 0 or less succeeds and leaves the block as it was; it does not free it. Bytes gained
// by growing are not zeroed, unlike those of CSLAlloc. The live count stays the same, because one
// block replaces another.
CVNSHEET_API int32_t CSLRealloc(int32_t size, void** block) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (block == nullptr) return CSL_BAD_ITEM;
        if (size <= 0) return 0;
        // Handed on before the seam is asked, since CSLAlloc asks it itself; the other order would
        // count one request twice.
        if (*block == nullptr) return CSLAlloc(size, block);
        if (injected_failure()) return CSL_NO_MEMORY;
        // A non-zero size marks a block inside a table chunk, which std::realloc must not be
        // given. The smaller of the two sizes is copied: going from 48 to 32 bytes copies 32.
        if (const std::size_t old = cell_block_size(*block); old != 0) {
            // A table block moves to the ordinary allocator.
            void* moved = std::malloc(static_cast<std::size_t>(size));
            if (moved == nullptr) return CSL_NO_MEMORY;
            std::memcpy(moved, *block,
                        old < static_cast<std::size_t>(size) ? old : static_cast<std::size_t>(size));
            (void)free_cell_block(*block);
            *block = moved;
            return 0;
        }
        if (g_move_on_realloc.load()) {
            void* moved = std::malloc(static_cast<std::size_t>(size));
            if (moved == nullptr) return CSL_NO_MEMORY;
            // The size once asked for is not recorded, so the allocator's usable size, which is at
            // least that, bounds the copy.
            const std::size_t old = ::malloc_usable_size(*block);
            std::memcpy(moved, *block,
                        old < static_cast<std::size_t>(size) ? old : static_cast<std::size_t>(size));
            std::free(*block);
            *block = moved;
            return 0;
        }
        void* p = std::realloc(*block, static_cast<std::size_t>(size));
        if (p == nullptr) return CSL_NO_MEMORY;  // the old block stays the caller's
        *block = p;
        return 0;
    });
}

CVNSHEET_API int32_t CSLFree(void* block) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (block != nullptr) {
            --g_live;
            // Chunk blocks are tried first; std::free may only get pointers that came from the C
            // allocator.
            if (!free_cell_block(block)) std::free(block);
        }
        return 0;
    });
}

// The huge family forwards to the ordinary one, so both share one allocator, one countdown and one
// live count.
CVNSHEET_API int32_t CSLHAlloc(int32_t size, void** block) {
    return cvn::sheet::guarded([&]() -> cvn::Status { return CSLAlloc(size, block); });
}

CVNSHEET_API int32_t CSLHRealloc(int32_t size, void** block) {
    return cvn::sheet::guarded([&]() -> cvn::Status { return CSLRealloc(size, block); });
}

CVNSHEET_API int32_t CSLHFree(void* block) {
    return cvn::sheet::guarded([&]() -> cvn::Status { return CSLFree(block); });
}

CVNSHEET_API int32_t CSLAlloc2Dim(uint32_t rows, int32_t columns, CslCellTable* table) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (table == nullptr) return CSL_BAD_ITEM;
        *table = nullptr;
        if (rows == 0 || columns <= 0) return 0;
        // The products are formed in 64 bits so that they cannot wrap before the limit test. With
        // 8-byte pointers, 300,000,000 rows need 2,400,000,000 bytes, above INT32_MAX, and are
        // refused.
        const std::uint64_t row_bytes = static_cast<std::uint64_t>(columns) * sizeof(CslCell);
        const std::uint64_t array_bytes = static_cast<std::uint64_t>(rows) * sizeof(CslCell*);
        if (row_bytes > INT32_MAX || array_bytes > INT32_MAX) return CSL_NO_MEMORY;
        TableBlocks blocks;
        void* array = blocks.take(array_bytes);
        if (array == nullptr) return CSL_NO_MEMORY;
        auto* t = static_cast<CslCellTable>(array);
        for (std::uint32_t r = 0; r < rows; ++r) {
            void* row = blocks.take(row_bytes);
            if (row == nullptr) {
                // Only rows 0 to r - 1 exist here. A failure at row 2 frees two rows and the
                // array, lowering the live count by 3 until the destructor of blocks adds the same
                // 3.
                for (std::uint32_t k = 0; k < r; ++k) CSLFree(t[k]);
                CSLFree(t);
                return CSL_NO_MEMORY;
            }
            t[r] = static_cast<CslCell*>(row);
        }
        *table = t;
        return 0;
    });
}

// Frees the rows and the array but nothing the cells point to; a table whose cells own blocks goes
// through CSLFreeSSInfo. A first of 2 and an end of 5 free rows 0, 1 and 2.
CVNSHEET_API int32_t CSLFree2Dim(uint32_t first, uint32_t end, CslCellTable table) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (table == nullptr) return 0;
        // The count of rows is end - first, always counted from row 0.
        const std::uint32_t count = end > first ? end - first : 0;
        BlockFrees frees;
        for (std::uint32_t r = 0; r < count; ++r) {
            frees.free(table[r]);
            table[r] = nullptr;
        }
        frees.free(table);
        return 0;
    });
}

// The range must have the table's real size, since its rows and columns bound the walk. With no
// rows, just the pointer array is freed.
CVNSHEET_API int32_t CSLFreeSSInfo(CslCellTable table, const CslRange* range, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (table == nullptr) return 0;
        if (range == nullptr) return CSL_BAD_ITEM;
        const std::int32_t rows = range->rows > 0 ? range->rows : 0;
        const std::int32_t columns = range->columns > 0 ? range->columns : 0;
        const Neighbours& n = neighbours();
        BlockFrees frees;
        for (std::int32_t r = 0; r < rows; ++r) {
            CslCell* row = table[r];
            if (row == nullptr) continue;
            for (std::int32_t c = 0; c < columns; ++c) {
                CslCell& cell = row[c];
                // The type decides whether the value is a pointer at all, so it is tested before
                // value.block is read.
                if (owns_block(cell.type) && cell.value.block != nullptr) {
                    frees.free(cell.value.block);
                    cell.value.block = nullptr;
                }
                // With CSL_OP_QUIET set the style records are left alone, and whoever else holds
                // them must free them.
                if ((flags & CSL_OP_QUIET) == 0 && cell.head.style != nullptr) {
                    CslCellStyle* style = cell.head.style;  // packed cells: no pointer to the field itself
                    (void)n.vicFreeCellStyle(&style);
                    cell.head.style = style;
                }
            }
            // The row goes after its cells, because the block and style pointers are read out of
            // it.
            frees.free(row);
            table[r] = nullptr;
        }
        frees.free(table);
        return 0;
    });
}
