// The library's ordinal table: every export of the grid API with its
// ordinal, for importers that bind by ordinal. An export this build does
// not carry yet has its row with a NULL address.
#include "cvngrid.h"
#include "cvn/ordinal_table.hpp"

namespace {

using cvn::ordinal_address;

// Ties each export's fixed number to its name and address; cvngOrdinalEntry below is the way in,
// since the table is local to this file. Importers hold the numbers, so an ordinal stays with its
// function: were 27 moved from CvnGEndOperation to another export, a caller bound to 27 would call
// that one with the wrong arguments. Rows rise by ordinal without duplicates, and 1, 52 and 53
// have no row; a new export takes a number not in use, at its place in the order. Name and address
// are written separately, so the compiler does not notice when they disagree.
const CvnGOrdinalEntry kOrdinals[] = {
    {2, "CvnGInit", ordinal_address(&CvnGInit)},
    {3, "CvnGTerm", ordinal_address(&CvnGTerm)},
    {4, "CvnGNewGrid", ordinal_address(&CvnGNewGrid)},
    {5, "CvnGDestroyGrid", ordinal_address(&CvnGDestroyGrid)},
    {6, "CvnGConnect", ordinal_address(&CvnGConnect)},
    {7, "CvnGDisconnect", ordinal_address(&CvnGDisconnect)},
    {8, "CvnGVersion", ordinal_address(&CvnGVersion)},
    {9, "CvnGGetAPIInstance", ordinal_address(&CvnGGetAPIInstance)},
    {10, "CvnGGetAPIContext", ordinal_address(&CvnGGetAPIContext)},
    {11, "CvnGBeginRetrieve", ordinal_address(&CvnGBeginRetrieve)},
    {12, "CvnGBeginConditionalRetrieve", ordinal_address(&CvnGBeginConditionalRetrieve)},
    {13, "CvnGBeginZoomIn", ordinal_address(&CvnGBeginZoomIn)},
    {14, "CvnGBeginZoomOut", ordinal_address(&CvnGBeginZoomOut)},
    {15, "CvnGBeginUpdate", ordinal_address(&CvnGBeginUpdate)},
    {16, "CvnGBeginKeepOnly", ordinal_address(&CvnGBeginKeepOnly)},
    {17, "CvnGBeginPivot", ordinal_address(&CvnGBeginPivot)},
    {18, "CvnGBeginReport", ordinal_address(&CvnGBeginReport)},
    {19, "CvnGBeginReportFile", ordinal_address(&CvnGBeginReportFile)},
    {20, "CvnGBeginLock", ordinal_address(&CvnGBeginLock)},
    {21, "CvnGBeginDataPoint", ordinal_address(&CvnGBeginDataPoint)},
    {22, "CvnGSendRows", ordinal_address(&CvnGSendRows)},
    {23, "CvnGPerformOperation", ordinal_address(&CvnGPerformOperation)},
    {24, "CvnGGetResults", ordinal_address(&CvnGGetResults)},
    {25, "CvnGGetDataPointResults", ordinal_address(&CvnGGetDataPointResults)},
    {26, "CvnGGetRows", ordinal_address(&CvnGGetRows)},
    {27, "CvnGEndOperation", ordinal_address(&CvnGEndOperation)},
    {28, "CvnGCancelOperation", ordinal_address(&CvnGCancelOperation)},
    {29, "CvnGSetGridOption", ordinal_address(&CvnGSetGridOption)},
    {30, "CvnGGetGridOption", ordinal_address(&CvnGGetGridOption)},
    {31, "CvnGCell", ordinal_address(&CvnGCell)},
    {32, "CvnGUnlock", ordinal_address(&CvnGUnlock)},
    {33, "CvnGGetMemberInfo", ordinal_address(&CvnGGetMemberInfo)},
    {34, "CvnGFreeMemberInfo", ordinal_address(&CvnGFreeMemberInfo)},
    {35, "CvnGFreeRows", ordinal_address(&CvnGFreeRows)},
    {36, "CvnGBeginConditionalZoomIn", ordinal_address(&CvnGBeginConditionalZoomIn)},
    {37, "CvnGBeginDrillOrLink", ordinal_address(&CvnGBeginDrillOrLink)},
    {38, "CvnGGetCellLinkResults", ordinal_address(&CvnGGetCellLinkResults)},
    {39, "CvnGFreeCellLinkResults", ordinal_address(&CvnGFreeCellLinkResults)},
    {40, "CvnGBeginDrillAcross", ordinal_address(&CvnGBeginDrillAcross)},
    {41, "CvnGGetLRO", ordinal_address(&CvnGGetLRO)},
    {42, "CvnGGetLROPartitionDesc", ordinal_address(&CvnGGetLROPartitionDesc)},
    {43, "CvnGGetLRODesc", ordinal_address(&CvnGGetLRODesc)},
    {44, "CvnGBeginCreateLRO", ordinal_address(&CvnGBeginCreateLRO)},
    {45, "CvnGUpdateLRO", ordinal_address(&CvnGUpdateLRO)},
    {46, "CvnGBeginDeleteLROs", ordinal_address(&CvnGBeginDeleteLROs)},
    {47, "CvnGDeleteLRO", ordinal_address(&CvnGDeleteLRO)},
    {48, "CvnGBeginRemoveOnly", ordinal_address(&CvnGBeginRemoveOnly)},
    {49, "CvnGLoginSetPass", ordinal_address(&CvnGLoginSetPass)},
    {50, "CvnGGetLinkedPartitionDesc", ordinal_address(&CvnGGetLinkedPartitionDesc)},
    {51, "CvnGSetPath", ordinal_address(&CvnGSetPath)},
    {54, "CvnGDTRequestDrillThrough", ordinal_address(&CvnGDTRequestDrillThrough)},
    {55, "CvnGDTGetHeader", ordinal_address(&CvnGDTGetHeader)},
    {56, "CvnGDTGetData", ordinal_address(&CvnGDTGetData)},
    {57, "CvnGDTEndDrillThrough", ordinal_address(&CvnGDTEndDrillThrough)},
    {58, "CvnGDTListReports", ordinal_address(&CvnGDTListReports)},
    {59, "CvnGDTExecuteReport", ordinal_address(&CvnGDTExecuteReport)},
    {60, "CvnGDTGetInfo", ordinal_address(&CvnGDTGetInfo)},
    {61, "CvnGDTSetInfo", ordinal_address(&CvnGDTSetInfo)},
    {62, "CvnGDTConnect", ordinal_address(&CvnGDTConnect)},
};

}  // namespace

// Needs no instance or grid, just the number, so an importer can call it before CvnGInit, whose
// own address it may be fetching as ordinal 2. It has no row in the table itself, so it has to be
// found by name. The row it answers with is the table's and const: the caller reads it and does
// not free it.
CVNGRID_API const CvnGOrdinalEntry* cvngOrdinalEntry(uint16_t ordinal) {
    // The number goes on unchecked, so the whole 16-bit range arrives here, including gaps such as
    // 52; the answer for a number without a row is the one cvn::find_ordinal gives. For 26 the
    // matching row is the one that names CvnGGetRows.
    return cvn::find_ordinal(kOrdinals, ordinal);
}
