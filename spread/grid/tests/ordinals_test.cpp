// The ordinal table: every export of the grid API at its ordinal, the
// built ones with the address of the exported symbol, the others without.
#include <dlfcn.h>

#include <string>

#include "cvngrid.h"
#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

// An expected pair only. The address is left out because it is known only at run time, when the
// test asks the dynamic linker for it by name.
struct Row {
    std::uint16_t ordinal;
    const char* name;
};
// Ordinals run from 2 to 51 and from 54 to 62. The numbers 52 and 53 have no row and must stay
// without an entry, as the end of the first test checks.
const Row kRows[] = {
    {2, "CvnGInit"},
    {3, "CvnGTerm"},
    {4, "CvnGNewGrid"},
    {5, "CvnGDestroyGrid"},
    {6, "CvnGConnect"},
    {7, "CvnGDisconnect"},
    {8, "CvnGVersion"},
    {9, "CvnGGetAPIInstance"},
    {10, "CvnGGetAPIContext"},
    {11, "CvnGBeginRetrieve"},
    {12, "CvnGBeginConditionalRetrieve"},
    {13, "CvnGBeginZoomIn"},
    {14, "CvnGBeginZoomOut"},
    {15, "CvnGBeginUpdate"},
    {16, "CvnGBeginKeepOnly"},
    {17, "CvnGBeginPivot"},
    {18, "CvnGBeginReport"},
    {19, "CvnGBeginReportFile"},
    {20, "CvnGBeginLock"},
    {21, "CvnGBeginDataPoint"},
    {22, "CvnGSendRows"},
    {23, "CvnGPerformOperation"},
    {24, "CvnGGetResults"},
    {25, "CvnGGetDataPointResults"},
    {26, "CvnGGetRows"},
    {27, "CvnGEndOperation"},
    {28, "CvnGCancelOperation"},
    {29, "CvnGSetGridOption"},
    {30, "CvnGGetGridOption"},
    {31, "CvnGCell"},
    {32, "CvnGUnlock"},
    {33, "CvnGGetMemberInfo"},
    {34, "CvnGFreeMemberInfo"},
    {35, "CvnGFreeRows"},
    {36, "CvnGBeginConditionalZoomIn"},
    {37, "CvnGBeginDrillOrLink"},
    {38, "CvnGGetCellLinkResults"},
    {39, "CvnGFreeCellLinkResults"},
    {40, "CvnGBeginDrillAcross"},
    {41, "CvnGGetLRO"},
    {42, "CvnGGetLROPartitionDesc"},
    {43, "CvnGGetLRODesc"},
    {44, "CvnGBeginCreateLRO"},
    {45, "CvnGUpdateLRO"},
    {46, "CvnGBeginDeleteLROs"},
    {47, "CvnGDeleteLRO"},
    {48, "CvnGBeginRemoveOnly"},
    {49, "CvnGLoginSetPass"},
    {50, "CvnGGetLinkedPartitionDesc"},
    {51, "CvnGSetPath"},
    {54, "CvnGDTRequestDrillThrough"},
    {55, "CvnGDTGetHeader"},
    {56, "CvnGDTGetData"},
    {57, "CvnGDTEndDrillThrough"},
    {58, "CvnGDTListReports"},
    {59, "CvnGDTExecuteReport"},
    {60, "CvnGDTGetInfo"},
    {61, "CvnGDTSetInfo"},
    {62, "CvnGDTConnect"},
};

TEST(GridOrdinals, EveryExportHasItsOrdinal) {
    // 50 rows for 2 to 51 plus 9 for 54 to 62 make 59, so a row dropped from the table fails here
    // instead of silently going unchecked.
    EXPECT_EQ(std::size(kRows), 59u);
    // A null path gives a handle on the running program itself, whose lookups also cover the
    // libraries loaded with it at start-up.
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const CvnGOrdinalEntry* e = cvngOrdinalEntry(r.ordinal);
        // Fatal, since the checks below read through the pointer; the trace names the row that
        // ended the test.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ordinal, r.ordinal);
        EXPECT_STREQ(e->name, r.name);
        // A row has an address exactly when the library exports the name.
        void* symbol = dlsym(self, r.name);
        // Two nulls also compare equal here, so a name that is not exported passes if its entry
        // has no address.
        EXPECT_EQ(reinterpret_cast<void*>(e->address), symbol);
    }
    dlclose(self);
    // The edges of both runs: 0 and 1 below the first, 52 and 53 between them, 63 just past the
    // last, and 0xFFFF as the largest 16-bit ordinal.
    for (std::uint16_t unused : {0, 1, 52, 53, 63, 0xFFFF})
        EXPECT_EQ(cvngOrdinalEntry(unused), nullptr) << unused;
}

// Closes the case the first test lets through, an entry and a symbol that are both null.
TEST(GridOrdinals, ThisBuildCarriesEveryExport) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        EXPECT_NE(cvngOrdinalEntry(r.ordinal)->address, nullptr);
    }
}

}  // namespace
}  // namespace cvn::grid::test
