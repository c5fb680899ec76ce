// The sheet's undo copy: cslClearUndoBuffer frees and forgets it (ASan sees
// the cells' blocks freed), for connected and unconnected sheets alike.
#include <gtest/gtest.h>

#include <cstring>

#include "layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

// A counted string from CSLAlloc: length byte, text, NUL.
unsigned char* counted(const char* text) {
    const std::size_t n = std::strlen(text);
    void* block = nullptr;
    EXPECT_EQ(CSLAlloc(static_cast<std::int32_t>(n + 2), &block), 0);
    auto* p = static_cast<unsigned char*>(block);
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, text, n);
    return p;
}

// Gives the sheet an undo copy of rows x columns cells at (first_row,
// first_column): texts "r,c" (type 1) in every cell.
void give_undo_copy(CslSheetConnection& s, std::int32_t first_row, std::int32_t first_column,
                    std::int32_t rows, std::int32_t columns, bool range_given) {
    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(static_cast<std::uint32_t>(rows), columns, &t), 0);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) {
            const std::string text = std::to_string(r) + "," + std::to_string(c);
            t[r][c].type = CSL_CELL_STRING;
            t[r][c].value.counted = counted(text.c_str());
        }
    s.undo = t;
    s.undo_range = CslRange{first_row, first_column, rows, columns};
    s.undo_range_given = range_given ? 1 : 0;
}

class UndoCopyTest : public LayerTest {
protected:
    CslSheetConnection* record(std::uint16_t n, const char* sheet) {
        CslInstance* inst = nullptr;
        CslSheetConnection* rec = nullptr;
        (void)cslGetInfo(n, sheet, &inst, &rec);
        return rec;
    }
};

TEST_F(UndoCopyTest, ClearUndoBufferFreesAndForgetsTheCopy) {
    TestAdapter a(CSL_MODE_INTERACTIVE);
    const std::uint16_t n = start(a);
    CslSheetConnection* s = record(n, "[Book1]Sheet1");
    ASSERT_NE(s, nullptr);
    give_undo_copy(*s, 2, 3, 3, 2, true);
    // An unconnected sheet is accepted: the copy goes all the same.
    EXPECT_EQ(cslClearUndoBuffer(n, "[Book1]Sheet1"), 0);
    EXPECT_EQ(val(s->undo), nullptr);
    EXPECT_EQ(val(s->undo_range_given), 0);
    // Nothing left: a second call changes nothing.
    EXPECT_EQ(cslClearUndoBuffer(n, "[Book1]Sheet1"), 0);
    // A sheet the layer has not seen yet gets its record.
    EXPECT_EQ(cslClearUndoBuffer(n, "[Book1]Sheet9"), 0);
    EXPECT_NE(record(n, "[Book1]Sheet9"), nullptr);
    EXPECT_EQ(cslClearUndoBuffer(0x7777, "[Book1]Sheet1"), CSL_UNKNOWN_INSTANCE);
}

TEST_F(UndoCopyTest, ClearUndoBufferAnswersNoMemoryWhenTheRecordCannotBeMade) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    testing::fail_allocation_after(1);
    EXPECT_EQ(cslClearUndoBuffer(n, "[Book1]Fresh"), CSL_NO_MEMORY);
}

}  // namespace
}  // namespace cvn::sheet::test
