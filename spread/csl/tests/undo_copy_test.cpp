// The sheet's undo copy: cslClearUndoBuffer frees and forgets it (ASan sees
// the cells' blocks freed), for connected and unconnected sheets alike.
#include <gtest/gtest.h>

#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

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
    give_undo_copy(*s, CslRange{2, 3, 3, 2}, true);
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
