// The library's ordinal table: every export of the grid API with its
// ordinal, for importers that bind by ordinal. An export this build does
// not carry yet has its row with a NULL address.
#include "cvngrid.h"

namespace {

using Fn = void (*)();

template <class F>
Fn fn(F f) {
    return reinterpret_cast<Fn>(f);
}

const CvnGOrdinalEntry kOrdinals[] = {
    {2, "CvnGInit", fn(&CvnGInit)},
    {3, "CvnGTerm", fn(&CvnGTerm)},
    {4, "CvnGNewGrid", fn(&CvnGNewGrid)},
    {5, "CvnGDestroyGrid", fn(&CvnGDestroyGrid)},
    {6, "CvnGConnect", fn(&CvnGConnect)},
    {7, "CvnGDisconnect", fn(&CvnGDisconnect)},
    {8, "CvnGVersion", fn(&CvnGVersion)},
    {9, "CvnGGetAPIInstance", fn(&CvnGGetAPIInstance)},
    {10, "CvnGGetAPIContext", fn(&CvnGGetAPIContext)},
    {11, "CvnGBeginRetrieve", fn(&CvnGBeginRetrieve)},
    {12, "CvnGBeginConditionalRetrieve", fn(&CvnGBeginConditionalRetrieve)},
    {13, "CvnGBeginZoomIn", fn(&CvnGBeginZoomIn)},
    {14, "CvnGBeginZoomOut", fn(&CvnGBeginZoomOut)},
    {15, "CvnGBeginUpdate", fn(&CvnGBeginUpdate)},
    {16, "CvnGBeginKeepOnly", fn(&CvnGBeginKeepOnly)},
    {17, "CvnGBeginPivot", fn(&CvnGBeginPivot)},
    {18, "CvnGBeginReport", fn(&CvnGBeginReport)},
    {19, "CvnGBeginReportFile", fn(&CvnGBeginReportFile)},
    {20, "CvnGBeginLock", fn(&CvnGBeginLock)},
    {21, "CvnGBeginDataPoint", fn(&CvnGBeginDataPoint)},
    {22, "CvnGSendRows", fn(&CvnGSendRows)},
    {23, "CvnGPerformOperation", fn(&CvnGPerformOperation)},
    {24, "CvnGGetResults", fn(&CvnGGetResults)},
    {25, "CvnGGetDataPointResults", fn(&CvnGGetDataPointResults)},
    {26, "CvnGGetRows", fn(&CvnGGetRows)},
    {27, "CvnGEndOperation", fn(&CvnGEndOperation)},
    {28, "CvnGCancelOperation", fn(&CvnGCancelOperation)},
    {29, "CvnGSetGridOption", fn(&CvnGSetGridOption)},
    {30, "CvnGGetGridOption", fn(&CvnGGetGridOption)},
    {31, "CvnGCell", fn(&CvnGCell)},
    {32, "CvnGUnlock", fn(&CvnGUnlock)},
    {33, "CvnGGetMemberInfo", fn(&CvnGGetMemberInfo)},
    {34, "CvnGFreeMemberInfo", fn(&CvnGFreeMemberInfo)},
    {35, "CvnGFreeRows", fn(&CvnGFreeRows)},
    {36, "CvnGBeginConditionalZoomIn", fn(&CvnGBeginConditionalZoomIn)},
    {37, "CvnGBeginDrillOrLink", fn(&CvnGBeginDrillOrLink)},
    {38, "CvnGGetCellLinkResults", fn(&CvnGGetCellLinkResults)},
    {39, "CvnGFreeCellLinkResults", fn(&CvnGFreeCellLinkResults)},
    {40, "CvnGBeginDrillAcross", fn(&CvnGBeginDrillAcross)},
    {41, "CvnGGetLRO", fn(&CvnGGetLRO)},
    {42, "CvnGGetLROPartitionDesc", fn(&CvnGGetLROPartitionDesc)},
    {43, "CvnGGetLRODesc", fn(&CvnGGetLRODesc)},
    {44, "CvnGBeginCreateLRO", fn(&CvnGBeginCreateLRO)},
    {45, "CvnGUpdateLRO", fn(&CvnGUpdateLRO)},
    {46, "CvnGBeginDeleteLROs", fn(&CvnGBeginDeleteLROs)},
    {47, "CvnGDeleteLRO", fn(&CvnGDeleteLRO)},
    {48, "CvnGBeginRemoveOnly", fn(&CvnGBeginRemoveOnly)},
    {49, "CvnGLoginSetPass", fn(&CvnGLoginSetPass)},
    {50, "CvnGGetLinkedPartitionDesc", fn(&CvnGGetLinkedPartitionDesc)},
    {51, "CvnGSetPath", fn(&CvnGSetPath)},
    {54, "CvnGDTRequestDrillThrough", fn(&CvnGDTRequestDrillThrough)},
    {55, "CvnGDTGetHeader", fn(&CvnGDTGetHeader)},
    {56, "CvnGDTGetData", fn(&CvnGDTGetData)},
    {57, "CvnGDTEndDrillThrough", fn(&CvnGDTEndDrillThrough)},
    {58, "CvnGDTListReports", fn(&CvnGDTListReports)},
    {59, "CvnGDTExecuteReport", fn(&CvnGDTExecuteReport)},
    {60, "CvnGDTGetInfo", fn(&CvnGDTGetInfo)},
    {61, "CvnGDTSetInfo", fn(&CvnGDTSetInfo)},
    {62, "CvnGDTConnect", fn(&CvnGDTConnect)},
};

}  // namespace

CVNGRID_API const CvnGOrdinalEntry* cvngOrdinalEntry(uint16_t ordinal) {
    for (const CvnGOrdinalEntry& e : kOrdinals)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}
