// The layer's ordinal table: every ordinal of the interface with its name
// and, for the exports of this build, its address; cslOrdinalEntry looks
// an ordinal up for importers that bind by ordinal. Also the reserved
// entries, which do nothing.
#include <cstdint>

#include "cvnsheet.h"
#include "cvn/ordinal_table.hpp"

namespace {

using cvn::ordinal_address;

// Ordinals 2 to 112; 1, 17, 31 and 89 are not used.
const CslOrdinalEntry kOrdinals[] = {
    {2, "cslTerminate", ordinal_address(&cslTerminate)},
    {3, "cslRetrieve", ordinal_address(&cslRetrieve)},
    {4, "cslUpdate", ordinal_address(&cslUpdate)},
    {5, "cslZoomIn", ordinal_address(&cslZoomIn)},
    {6, "cslZoomOut", ordinal_address(&cslZoomOut)},
    {7, "cslKeepOnly", ordinal_address(&cslKeepOnly)},
    {8, "cslPivotStart", ordinal_address(&cslPivotStart)},
    {9, "cslPivotEnd", ordinal_address(&cslPivotEnd)},
    {10, "cslUnlock", ordinal_address(&cslUnlock)},
    {11, "cslConnect", ordinal_address(&cslConnect)},
    {12, "cslDisconnect", ordinal_address(&cslDisconnect)},
    {13, "cslOptions", ordinal_address(&cslOptions)},
    {14, "cslRedizAroz", ordinal_address(&cslRedizAroz)},
    {15, "cslCascade", ordinal_address(&cslCascade)},
    {16, "cslCalculate", ordinal_address(&cslCalculate)},
    {18, "cslInit", ordinal_address(&cslInit)},
    {19, "CSLAlloc", ordinal_address(&CSLAlloc)},
    {20, "CSLRealloc", ordinal_address(&CSLRealloc)},
    {21, "CSLFree", ordinal_address(&CSLFree)},
    {22, "cbStartup", ordinal_address(&cbStartup)},
    {23, "cslPivot", ordinal_address(&cslPivot)},
    {24, "LoadResString", ordinal_address(&LoadResString)},
    {25, "cbCascade", ordinal_address(&cbCascade)},
    {26, "cbOptions", ordinal_address(&cbOptions)},
    {27, "cslCurrency", ordinal_address(&cslCurrency)},
    {28, "cslMemberSelect", ordinal_address(&cslMemberSelect)},
    {29, "cbGlobOptions", ordinal_address(&cbGlobOptions)},
    {30, "cbRunCalc", ordinal_address(&cbRunCalc)},
    {32, "cbCurrency", ordinal_address(&cbCurrency)},
    {33, "cbDisconnect", ordinal_address(&cbDisconnect)},
    {34, "CSLErrorFunc", ordinal_address(&CSLErrorFunc)},
    {35, "cslGetSheetOption", ordinal_address(&cslGetSheetOption)},
    {36, "cslGetGlobalOption", ordinal_address(&cslGetGlobalOption)},
    {37, "cslGetCurrency", ordinal_address(&cslGetCurrency)},
    {38, "cslSetGlobalOptions", ordinal_address(&cslSetGlobalOptions)},
    {39, "cslSetSheetOptions", ordinal_address(&cslSetSheetOptions)},
    {40, "cslCell", ordinal_address(&cslCell)},
    {41, "CheckAsyncOperation", ordinal_address(&CheckAsyncOperation)},
    {42, "cslAddCustomFunction", ordinal_address(&cslAddCustomFunction)},
    {43, "cslRemoveCustomFunction", ordinal_address(&cslRemoveCustomFunction)},
    {44, "cslGetSheetName", ordinal_address(&cslGetSheetName)},
    {45, "cslHookInfoFromHookHandles", ordinal_address(&cslHookInfoFromHookHandles)},
    {46, "cslGetHookHandlesFromName", ordinal_address(&cslGetHookHandlesFromName)},
    {47, "cslCreateSheet", ordinal_address(&cslCreateSheet)},
    {48, "cslClearSheet", ordinal_address(&cslClearSheet)},
    {49, "cslPutData", ordinal_address(&cslPutData)},
    {50, "cslDataPoint", ordinal_address(&cslDataPoint)},
    {51, "cslMemberInfo", ordinal_address(&cslMemberInfo)},
    {52, "SSSQLConnect", ordinal_address(&SSSQLConnect)},
    {53, "SSSQLDisconnect", ordinal_address(&SSSQLDisconnect)},
    {54, "SSSQLExec", ordinal_address(&SSSQLExec)},
    {55, "SSSQLGetRows", ordinal_address(&SSSQLGetRows)},
    {56, "SSSQLDataReady", ordinal_address(&SSSQLDataReady)},
    {57, "cslCallAddin", ordinal_address(&cslCallAddin)},
    {58, "CSLAlloc2Dim", ordinal_address(&CSLAlloc2Dim)},
    {59, "DummyFunc", ordinal_address(&DummyFunc)},
    {60, "cbMemFormula", ordinal_address(&cbMemFormula)},
    {61, "LoadResStringAlloc", ordinal_address(&LoadResStringAlloc)},
    {62, "cslCancelCalc", ordinal_address(&cslCancelCalc)},
    {63, "cslVersion", ordinal_address(&cslVersion)},
    {64, "cslGetLocalData", ordinal_address(&cslGetLocalData)},
    {65, "SSSQLListDsn", ordinal_address(&SSSQLListDsn)},
    {66, "SSSQLGetDsn", ordinal_address(&SSSQLGetDsn)},
    {67, "SSSQLDatabases", ordinal_address(&SSSQLDatabases)},
    {68, "SSSQLTables", ordinal_address(&SSSQLTables)},
    {69, "SSSQLColumns", ordinal_address(&SSSQLColumns)},
    {70, "CSLLibMain", ordinal_address(&CSLLibMain)},
    {71, "cslGetHctxFromSheet", ordinal_address(&cslGetHctxFromSheet)},
    {72, "cslGetSSInfo", ordinal_address(&cslGetSSInfo)},
    {73, "cslRestoreLastConnection", ordinal_address(&cslRestoreLastConnection)},
    {74, "cslGetInfo", ordinal_address(&cslGetInfo)},
    {75, "cslWizard", ordinal_address(&cslWizard)},
    {76, "CSLFreeSSInfo", ordinal_address(&CSLFreeSSInfo)},
    {77, "cslGetInstFromSS", ordinal_address(&cslGetInstFromSS)},
    {78, "cslBeginReportFile", ordinal_address(&cslBeginReportFile)},
    {79, "cslBeginReport", ordinal_address(&cslBeginReport)},
    {80, "cslConditionalRetrieve", ordinal_address(&cslConditionalRetrieve)},
    {81, "cslConditionalZoomIn", ordinal_address(&cslConditionalZoomIn)},
    {82, "cslGetConnectInfo", ordinal_address(&cslGetConnectInfo)},
    {83, "CSLMessageBox", ordinal_address(&CSLMessageBox)},
    {84, "cslSetStyle", ordinal_address(&cslSetStyle)},
    {85, "cslGetStyle", ordinal_address(&cslGetStyle)},
    {86, "cslRemoveOnly", ordinal_address(&cslRemoveOnly)},
    {87, "cslIsMbrInRemoveArray", ordinal_address(&cslIsMbrInRemoveArray)},
    {88, "cslDrill", ordinal_address(&cslDrill)},
    {90, "cslBeginDrill", ordinal_address(&cslBeginDrill)},
    {91, "cslDrillaCube", ordinal_address(&cslDrillaCube)},
    {92, "SSGetSQLColumnDesc", ordinal_address(&SSGetSQLColumnDesc)},
    {93, "SSGetNumSQLColumns", ordinal_address(&SSGetNumSQLColumns)},
    {94, "cslSetDisplayBanner", ordinal_address(&cslSetDisplayBanner)},
    {95, "cslCascadeEx", ordinal_address(&cslCascadeEx)},
    {96, "cslANXCreateLink", ordinal_address(&cslANXCreateLink)},
    {97, "cslANXDeleteLink", ordinal_address(&cslANXDeleteLink)},
    {98, "cslANXDeleteLinkID", ordinal_address(&cslANXDeleteLinkID)},
    {99, "cslANXRetrieve", ordinal_address(&cslANXRetrieve)},
    {100, "cslANXUpdateLink", ordinal_address(&cslANXUpdateLink)},
    {101, "cslAddCustomFuncs", ordinal_address(&cslAddCustomFuncs)},
    {102, "CSLHAlloc", ordinal_address(&CSLHAlloc)},
    {103, "CSLHRealloc", ordinal_address(&CSLHRealloc)},
    {104, "CSLHFree", ordinal_address(&CSLHFree)},
    {105, "CSLFree2Dim", ordinal_address(&CSLFree2Dim)},
    {106, "cslGetCslResourceStr", ordinal_address(&cslGetCslResourceStr)},
    {107, "cslGetSheetOptionsVer", ordinal_address(&cslGetSheetOptionsVer)},
    {108, "cslLoginSetPassword", ordinal_address(&cslLoginSetPassword)},
    {109, "cslAdjustRangeForDIPs", ordinal_address(&cslAdjustRangeForDIPs)},
    {110, "brvShowDTData", ordinal_address(&brvShowDTData)},
    {111, "cslClearUndoBuffer", ordinal_address(&cslClearUndoBuffer)},
    {112, "cslSetLocale", ordinal_address(&cslSetLocale)},
};

}  // namespace

// Hands the requested number to cvn::find_ordinal together with kOrdinals. The numbers have gaps,
// so a row's position says nothing about its ordinal: 2 sits at index 0, 16 at index 14, and 18
// follows at index 15. A new export therefore needs a row carrying its own number, and no code may
// index the table by ordinal. The rows are constant and live as long as the layer is loaded.
CVNSHEET_API const CslOrdinalEntry* cslOrdinalEntry(uint16_t ordinal) {
    // Each row pairs the exported name as text with the address of the function. The compiler
    // checks the address but not the text, so a renamed export needs both changed by hand, or
    // importers would find the old name beside the new function.
    return cvn::find_ordinal(kOrdinals, ordinal);
}

// Reserved entries: kept so that the ordinals stay where they are.
CVNSHEET_API int32_t cbStartup(void) {
    // A constant answer that reads no state of the layer, so the call has no order to keep with
    // cslInit or cslTerminate. The same holds for the other reserved entries below. Row 22 takes
    // this function's address, so removing the definition breaks the build of the table.
    return 0;
}
// Row 25. The cascade exports cslCascade (15) and cslCascadeEx (95) have rows of their own, and
// nothing here forwards to them.
CVNSHEET_API int32_t cbCascade(void) {
    return 0;
}
// Row 26. Opens no dialog and changes no option; a caller that wants the options export has to
// bind cslOptions at 13.
CVNSHEET_API int32_t cbOptions(void) {
    return 0;
}
// Row 29. The global options are reached through cslGetGlobalOption (36) and cslSetGlobalOptions
// (38); this entry neither reads nor writes them.
CVNSHEET_API int32_t cbGlobOptions(void) {
    return 0;
}
// Row 30. Starts no calculation, so the 0 must not be read as a sign that one has run;
// cslCalculate is the separate entry at 16.
CVNSHEET_API int32_t cbRunCalc(void) {
    return 0;
}
// Row 32. It takes no arguments and so cannot name a sheet or return a currency setting;
// cslCurrency (27) and cslGetCurrency (37) are separate entries.
CVNSHEET_API int32_t cbCurrency(void) {
    return 0;
}
// Row 33. No connection is ended or released here, and a caller still holds whatever it held
// before the call; cslDisconnect is at 12.
CVNSHEET_API int32_t cbDisconnect(void) {
    return 0;
}
// Row 41. The answer is 0 whatever the layer is doing at that moment, so a caller cannot use it to
// learn whether an operation is still running.
CVNSHEET_API int32_t CheckAsyncOperation(void) {
    return 0;
}
// Row 59. It holds its number between CSLAlloc2Dim (58) and cbMemFormula (60); with the row
// dropped, a lookup of 59 would have no entry to find.
CVNSHEET_API int32_t DummyFunc(void) {
    return 0;
}
// Row 60. Defined after DummyFunc here, but the order of the definitions does not matter: the
// table binds each function by its own name, and only the number in the row decides its ordinal.
CVNSHEET_API int32_t cbMemFormula(void) {
    return 0;
}
