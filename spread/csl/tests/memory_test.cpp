// Memory services: sizes, reallocation, cell tables and their release
// (with and without the style store), every allocation failing in turn, and
// the chunks the tables' blocks are carved from.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "cell_blocks.hpp"
#include "cvn/sheet/layer_fixture.hpp"
#include "memory.hpp"

namespace cvn::sheet::test {
namespace {

using MemoryTest = LayerTest;

// A size of zero or less is no error: the call returns 0 and hands back null, so a caller has to
// test the pointer and not just the return code. Positive sizes come back zero-filled.
TEST_F(MemoryTest, AllocSizes) {
    const struct {
        std::int32_t size;
        bool gives_block;
    } kCases[] = {{-5, false}, {0, false}, {1, true}, {4096, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.size);
        // Starts non-null so that a null afterwards can only have been written by the call.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CSLAlloc(c.size, &p), 0);
        EXPECT_EQ(p != nullptr, c.gives_block);
        if (p != nullptr) {
            for (std::int32_t i = 0; i < c.size; ++i) EXPECT_EQ(static_cast<unsigned char*>(p)[i], 0);
        }
        CSLFree(p);
    }
    EXPECT_EQ(CSLFree(nullptr), 0);
}

TEST_F(MemoryTest, Realloc) {
    void* p = nullptr;
    ASSERT_EQ(CSLRealloc(16, &p), 0);  // a NULL block is allocated zero-filled
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0);
    std::memcpy(p, "abcdefgh", 8);
    void* kept = p;
    EXPECT_EQ(CSLRealloc(0, &p), 0);  // size 0 keeps the block
    EXPECT_EQ(p, kept);
    // Arms the very next allocation to fail. The failure is used up by the CSLRealloc below, so
    // CSLHRealloc can then grow the same block without disarming anything.
    testing::fail_allocation_after(1);
    EXPECT_EQ(CSLRealloc(64, &p), CSL_NO_MEMORY);  // failure keeps the old block
    EXPECT_EQ(p, kept);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    EXPECT_EQ(CSLHRealloc(64, &p), 0);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    EXPECT_EQ(CSLHFree(p), 0);
}

TEST_F(MemoryTest, TablesOfZeroRowsAreNull) {
    // A junk pointer again: the call must overwrite it with null even though there is nothing to
    // allocate.
    CslCellTable t = reinterpret_cast<CslCellTable>(1);
    EXPECT_EQ(CSLAlloc2Dim(0, 5, &t), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(CSLFree2Dim(0, 0, nullptr), 0);
    EXPECT_EQ(CSLFreeSSInfo(nullptr, nullptr, 0), 0);
}

TEST_F(MemoryTest, Free2DimCountsRowsFromTheStart) {
    const long before = testing::live_blocks();
    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(8, 2, &t), 0);
    CslCell* rows[8];
    // The row pointers are copied out first because the array holding them is freed along with the
    // table, and the leftover rows must still be reachable.
    std::memcpy(rows, t, sizeof rows);
    // (5, 8) frees the first three rows, not rows 5 to 7; the array goes too.
    EXPECT_EQ(CSLFree2Dim(5, 8, t), 0);
    // Eight rows and the array make nine blocks; three rows and the array are gone, which leaves
    // five.
    EXPECT_EQ(testing::live_blocks(), before + 5);
    for (int r = 3; r < 8; ++r) CSLFree(rows[r]);
    EXPECT_EQ(testing::live_blocks(), before);
}

// A style store that counts the records it frees.
int g_style_frees = 0;
// Takes the address of the cell's style pointer, so it can null the pointer after freeing the
// record.
std::int32_t counting_free(CslCellStyle** style) {
    ++g_style_frees;
    CSLFree(*style);
    *style = nullptr;
    return 0;
}

TEST_F(MemoryTest, FreeSSInfoFreesValuesAndStylesUnlessQuiet) {
    neighbours().vicFreeCellStyle = &counting_free;
    for (std::uint32_t flags : {0u, 0x4000u}) {
        SCOPED_TRACE(flags);
        g_style_frees = 0;
        const long before = testing::live_blocks();
        CslCellTable t = nullptr;
        ASSERT_EQ(CSLAlloc2Dim(2, 3, &t), 0);
        const CslRange range{0, 0, 2, 3};
        std::vector<CslCellStyle*> kept_styles;
        // Type 3 keeps its value in the cell itself; the other five types get an allocated block
        // that the release has to free.
        const std::uint16_t types[6] = {1, 3, 10, 12, 15, 17};
        for (int i = 0; i < 6; ++i) {
            // Fills the 2 by 3 table row by row: i = 4 lands in t[1][1].
            CslCell& cell = t[i / 3][i % 3];
            cell.type = types[i];
            if (types[i] != 3) {
                void* block = nullptr;
                ASSERT_EQ(CSLAlloc(4, &block), 0);
                cell.value.block = block;
            }
            void* style = nullptr;
            ASSERT_EQ(CSLAlloc(static_cast<std::int32_t>(sizeof(CslCellStyle)), &style), 0);
            cell.head.style = static_cast<CslCellStyle*>(style);
            kept_styles.push_back(static_cast<CslCellStyle*>(style));
        }
        // This is the type 3 cell (i = 1). Its value is a double, so the release must go by the
        // cell type and not treat these bits as a block pointer.
        t[0][1].value.number = 2.5;
        EXPECT_EQ(CSLFreeSSInfo(t, &range, flags), 0);
        if (flags == 0) {
            EXPECT_EQ(g_style_frees, 6);
            EXPECT_EQ(testing::live_blocks(), before);
        } else {
            EXPECT_EQ(g_style_frees, 0);  // the caller still owns them
            // Flag 0x4000 holds back only the styles: the array, two rows and five value blocks
            // are freed, and the six style records remain.
            EXPECT_EQ(testing::live_blocks(), before + 6);
            for (CslCellStyle* s : kept_styles) CSLFree(s);
        }
    }
}

TEST_F(MemoryTest, EveryAllocationFailingInTurnLeavesNothing) {
    // Each round lets one more allocation through before the failure, until the whole table
    // succeeds and the loop breaks.
    for (long fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        const long before = testing::live_blocks();
        testing::fail_allocation_after(fail_at);
        CslCellTable t = nullptr;
        const std::int32_t rc = CSLAlloc2Dim(4, 3, &t);
        // Disarmed before anything else runs. In the successful round the sixth allocation is
        // still set to fail and would otherwise hit unrelated code.
        testing::fail_allocation_after(0);
        if (rc == 0) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(fail_at, 6);  // the array and four rows, then no failure
            const CslRange range{0, 0, 4, 3};
            CSLFreeSSInfo(t, &range, 0);
            EXPECT_EQ(testing::live_blocks(), before);
            break;
        }
        EXPECT_EQ(rc, CSL_NO_MEMORY);
        EXPECT_EQ(t, nullptr);
        // Whatever was built before the failure has to be given back: with fail_at 4, that is the
        // array and two rows.
        EXPECT_EQ(testing::live_blocks(), before);
    }
}

// ---- table chunks ----------------------------------------------------------

std::vector<CslCell*> rows_of(CslCellTable t, std::uint32_t rows) {
    // A copy, so the row addresses outlive the table's array.
    return std::vector<CslCell*>(t, t + rows);
}

// Bytes of the pages under the given blocks that the system holds in
// memory for the process.
std::size_t resident_bytes(const std::vector<CslCell*>& blocks) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::set<std::uintptr_t> pages;
    // Rounds each block's start down to its page; with 4096-byte pages 0x12345 becomes 0x12000.
    // The set counts a page shared by several rows once.
    for (const CslCell* b : blocks) pages.insert(reinterpret_cast<std::uintptr_t>(b) & ~(page - 1));
    std::size_t bytes = 0;
    for (std::uintptr_t p : pages) {
        unsigned char in = 0;
        // mincore fails for a page that is no longer mapped, so such a page adds nothing; the low
        // bit of its answer says whether a mapped page is in memory.
        if (::mincore(reinterpret_cast<void*>(p), page, &in) == 0 && (in & 1u) != 0) bytes += page;
    }
    return bytes;
}

TEST_F(MemoryTest, TableBlocksAreReusedZeroFilledOnceAllAreFreed) {
    const long before = testing::live_blocks();
    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(100, 20, &t), 0);
    const std::vector<CslCell*> first = rows_of(t, 100);
    // Dirties every byte, so the zeros found after reuse must come from the allocator and not from
    // untouched memory.
    for (CslCell* row : first) std::memset(row, 0xA5, 20 * sizeof(CslCell));
    ASSERT_EQ(CSLFree2Dim(0, 100, t), 0);
    EXPECT_EQ(testing::live_blocks(), before);

    // The same carving again lands on the freed chunk, every byte zero.
    ASSERT_EQ(CSLAlloc2Dim(100, 20, &t), 0);
    EXPECT_EQ(rows_of(t, 100), first);
    for (CslCell* row : rows_of(t, 100)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(row);
        EXPECT_EQ(std::count(bytes, bytes + 20 * sizeof(CslCell), 0),
                  static_cast<long>(20 * sizeof(CslCell)));
    }
    // Freed on other threads, in any order.
    std::vector<CslCell*> rows = rows_of(t, 100);
    std::thread odd([&] {
        for (std::size_t r = 1; r < rows.size(); r += 2) CSLFree(rows[r]);
    });
    for (std::size_t r = 0; r < rows.size(); r += 2) CSLFree(rows[r]);
    // The join must come before the block count, which would otherwise race with the frees of the
    // odd rows.
    odd.join();
    CSLFree(t);
    EXPECT_EQ(testing::live_blocks(), before);
}

TEST_F(MemoryTest, ABlockStillInUseKeepsItsBytesAndMovesOnRealloc) {
    const long before = testing::live_blocks();
    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(3, 2, &t), 0);
    CslCell* kept = t[1];
    kept[0].type = CSL_CELL_NUMBER;
    kept[0].value.number = 7.25;
    // Frees everything around the middle row, so that row alone is still in use from this table.
    CSLFree(t[0]);
    CSLFree(t[2]);
    CSLFree(t);
    // Later tables never get the kept row's bytes.
    for (int i = 0; i < 3; ++i) {
        CslCellTable other = nullptr;
        ASSERT_EQ(CSLAlloc2Dim(3, 2, &other), 0);
        for (CslCell* row : rows_of(other, 3)) EXPECT_NE(row, kept);
        ASSERT_EQ(CSLFree2Dim(0, 3, other), 0);
    }
    EXPECT_EQ(kept[0].value.number, 7.25);
    void* block = kept;
    ASSERT_EQ(CSLRealloc(static_cast<std::int32_t>(64 * sizeof(CslCell)), &block), 0);
    EXPECT_NE(block, static_cast<void*>(kept));
    EXPECT_EQ(static_cast<CslCell*>(block)[0].value.number, 7.25);
    // Only the moved block counts: the old row was released by the reallocation.
    EXPECT_EQ(testing::live_blocks(), before + 1);
    CSLFree(block);
    EXPECT_EQ(testing::live_blocks(), before);
}

TEST_F(MemoryTest, IdleChunksKeepTheirPagesUpToTheCapAndTheEndGivesThemBack) {
    // About 1.5 times the cap of tables, all freed.
    constexpr std::uint32_t kRows = 1000;
    constexpr std::int32_t kColumns = 20;
    // One row costs its twenty cells plus its pointer in the table's array.
    const std::size_t table_bytes = kRows * (kColumns * sizeof(CslCell) + sizeof(CslCell*));
    std::vector<CslCellTable> tables(kIdleCellBytes * 3 / 2 / table_bytes);
    std::vector<CslCell*> rows;
    for (CslCellTable& t : tables) {
        ASSERT_EQ(CSLAlloc2Dim(kRows, kColumns, &t), 0);
        for (CslCell* row : rows_of(t, kRows)) {
            row[0].type = CSL_CELL_NUMBER;  // the page is touched
            rows.push_back(row);
        }
    }
    for (CslCellTable t : tables) ASSERT_EQ(CSLFree2Dim(0, kRows, t), 0);
    // The rows are already freed; their addresses are only used to ask about pages and are not
    // dereferenced.
    const std::size_t kept = resident_bytes(rows);
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, kIdleCellBytes);

    TestAdapter a;
    // Starting an instance and terminating it is what drops the idle chunks, so no page of the
    // rows may stay resident.
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslTerminate(n), 0);
    forget(n);
    EXPECT_EQ(resident_bytes(rows), 0u);
}

TEST_F(MemoryTest, OutlineReaderWrappers) {
    EXPECT_EQ(outline_alloc(0, __FILE__, __LINE__), nullptr);
    void* p = outline_alloc(10, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(p)[9], 0);
    EXPECT_EQ(outline_free(p, __FILE__, __LINE__), 0);
    EXPECT_EQ(outline_free(nullptr, __FILE__, __LINE__), 0);
    EXPECT_EQ(outline_strdup(nullptr, __FILE__, __LINE__), nullptr);
    // An empty string gives null just as a null one does, so callers cannot tell the two apart.
    EXPECT_EQ(outline_strdup("", __FILE__, __LINE__), nullptr);
    // Four letters but five bytes in UTF-8, so the copy has to be sized in bytes.
    char* s = outline_strdup("Měna", __FILE__, __LINE__);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "Měna");
    outline_free(s, __FILE__, __LINE__);
}

TEST_F(MemoryTest, EmptyRangeTest) {
    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(2, 2, &t), 0);
    const CslRange range{0, 0, 2, 2};
    for (auto& row : {t[0], t[1]})
        for (int c = 0; c < 2; ++c) row[c].type = CSL_CELL_EMPTY_STRING;
    t[1][1].type = CSL_CELL_F_ONLY;
    EXPECT_TRUE(range_is_empty(range, t));
    // One cell of type CSL_CELL_EMPTY is enough to make the range count as not empty, unlike the
    // empty-string and CSL_CELL_F_ONLY cells above.
    t[0][1].type = CSL_CELL_EMPTY;
    EXPECT_FALSE(range_is_empty(range, t));
    // A range without cells is empty whatever the table holds, here even with t[0][1] as just set.
    EXPECT_TRUE(range_is_empty(CslRange{0, 0, 0, 0}, t));
    CSLFree2Dim(0, 2, t);
}

}  // namespace
}  // namespace cvn::sheet::test
