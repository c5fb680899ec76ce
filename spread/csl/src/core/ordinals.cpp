// The layer's ordinal table: every ordinal of the interface with its name
// and, for the exports of this build, its address; cslOrdinalEntry looks
// an ordinal up for importers that bind by ordinal. Also the reserved
// entries, which do nothing.
#include <cstdint>

#include "cvnsheet.h"

namespace {

using Fn = void (*)();

template <class F>
Fn fn(F f) {
    return reinterpret_cast<Fn>(f);
}

// Ordinals 2 to 112; 1, 17, 31 and 89 are not used.
const CslOrdinalEntry kOrdinals[] = {
    {2, "cslTerminate", fn(&cslTerminate)},
    {3, "cslRetrieve", fn(&cslRetrieve)},
    {4, "cslUpdate", fn(&cslUpdate)},
    {5, "cslZoomIn", fn(&cslZoomIn)},
    {6, "cslZoomOut", fn(&cslZoomOut)},
    {7, "cslKeepOnly", fn(&cslKeepOnly)},
    {8, "cslPivotStart", fn(&cslPivotStart)},
    {9, "cslPivotEnd", fn(&cslPivotEnd)},
    {10, "cslUnlock", fn(&cslUnlock)},
    {11, "cslConnect", fn(&cslConnect)},
    {12, "cslDisconnect", fn(&cslDisconnect)},
    {13, "cslOptions", fn(&cslOptions)},
    {14, "cslRedizAroz", fn(&cslRedizAroz)},
    {15, "cslCascade", fn(&cslCascade)},
    {16, "cslCalculate", fn(&cslCalculate)},
    {18, "cslInit", fn(&cslInit)},
    {19, "CSLAlloc", fn(&CSLAlloc)},
    {20, "CSLRealloc", fn(&CSLRealloc)},
    {21, "CSLFree", fn(&CSLFree)},
    {22, "cbStartup", fn(&cbStartup)},
    {23, "cslPivot", fn(&cslPivot)},
    {24, "LoadResString", fn(&LoadResString)},
    {25, "cbCascade", fn(&cbCascade)},
    {26, "cbOptions", fn(&cbOptions)},
    {27, "cslCurrency", fn(&cslCurrency)},
    {28, "cslMemberSelect", fn(&cslMemberSelect)},
    {29, "cbGlobOptions", fn(&cbGlobOptions)},
    {30, "cbRunCalc", fn(&cbRunCalc)},
    {32, "cbCurrency", fn(&cbCurrency)},
    {33, "cbDisconnect", fn(&cbDisconnect)},
    {34, "CSLErrorFunc", fn(&CSLErrorFunc)},
    {35, "cslGetSheetOption", fn(&cslGetSheetOption)},
    {36, "cslGetGlobalOption", fn(&cslGetGlobalOption)},
    {37, "cslGetCurrency", fn(&cslGetCurrency)},
    {38, "cslSetGlobalOptions", fn(&cslSetGlobalOptions)},
    {39, "cslSetSheetOptions", fn(&cslSetSheetOptions)},
    {40, "cslCell", fn(&cslCell)},
    {41, "CheckAsyncOperation", fn(&CheckAsyncOperation)},
    {42, "cslAddCustomFunction", fn(&cslAddCustomFunction)},
    {43, "cslRemoveCustomFunction", fn(&cslRemoveCustomFunction)},
    {44, "cslGetSheetName", fn(&cslGetSheetName)},
    {45, "cslHookInfoFromHookHandles", fn(&cslHookInfoFromHookHandles)},
    {46, "cslGetHookHandlesFromName", fn(&cslGetHookHandlesFromName)},
    {47, "cslCreateSheet", fn(&cslCreateSheet)},
    {48, "cslClearSheet", fn(&cslClearSheet)},
    {49, "cslPutData", fn(&cslPutData)},
    {50, "cslDataPoint", fn(&cslDataPoint)},
    {51, "cslMemberInfo", fn(&cslMemberInfo)},
    {52, "SSSQLConnect", fn(&SSSQLConnect)},
    {53, "SSSQLDisconnect", fn(&SSSQLDisconnect)},
    {54, "SSSQLExec", fn(&SSSQLExec)},
    {55, "SSSQLGetRows", fn(&SSSQLGetRows)},
    {56, "SSSQLDataReady", fn(&SSSQLDataReady)},
    {57, "cslCallAddin", fn(&cslCallAddin)},
    {58, "CSLAlloc2Dim", fn(&CSLAlloc2Dim)},
    {59, "DummyFunc", fn(&DummyFunc)},
    {60, "cbMemFormula", fn(&cbMemFormula)},
    {61, "LoadResStringAlloc", fn(&LoadResStringAlloc)},
    {62, "cslCancelCalc", fn(&cslCancelCalc)},
    {63, "cslVersion", fn(&cslVersion)},
    {64, "cslGetLocalData", fn(&cslGetLocalData)},
    {65, "SSSQLListDsn", fn(&SSSQLListDsn)},
    {66, "SSSQLGetDsn", fn(&SSSQLGetDsn)},
    {67, "SSSQLDatabases", fn(&SSSQLDatabases)},
    {68, "SSSQLTables", fn(&SSSQLTables)},
    {69, "SSSQLColumns", fn(&SSSQLColumns)},
    {70, "CSLLibMain", fn(&CSLLibMain)},
    {71, "cslGetHctxFromSheet", fn(&cslGetHctxFromSheet)},
    {72, "cslGetSSInfo", fn(&cslGetSSInfo)},
    {73, "cslRestoreLastConnection", fn(&cslRestoreLastConnection)},
    {74, "cslGetInfo", fn(&cslGetInfo)},
    {75, "cslWizard", fn(&cslWizard)},
    {76, "CSLFreeSSInfo", fn(&CSLFreeSSInfo)},
    {77, "cslGetInstFromSS", fn(&cslGetInstFromSS)},
    {78, "cslBeginReportFile", fn(&cslBeginReportFile)},
    {79, "cslBeginReport", fn(&cslBeginReport)},
    {80, "cslConditionalRetrieve", fn(&cslConditionalRetrieve)},
    {81, "cslConditionalZoomIn", fn(&cslConditionalZoomIn)},
    {82, "cslGetConnectInfo", fn(&cslGetConnectInfo)},
    {83, "CSLMessageBox", fn(&CSLMessageBox)},
    {84, "cslSetStyle", fn(&cslSetStyle)},
    {85, "cslGetStyle", fn(&cslGetStyle)},
    {86, "cslRemoveOnly", fn(&cslRemoveOnly)},
    {87, "cslIsMbrInRemoveArray", fn(&cslIsMbrInRemoveArray)},
    {88, "cslDrill", fn(&cslDrill)},
    {90, "cslBeginDrill", fn(&cslBeginDrill)},
    {91, "cslDrillaCube", fn(&cslDrillaCube)},
    {92, "SSGetSQLColumnDesc", fn(&SSGetSQLColumnDesc)},
    {93, "SSGetNumSQLColumns", fn(&SSGetNumSQLColumns)},
    {94, "cslSetDisplayBanner", fn(&cslSetDisplayBanner)},
    {95, "cslCascadeEx", fn(&cslCascadeEx)},
    {96, "cslANXCreateLink", fn(&cslANXCreateLink)},
    {97, "cslANXDeleteLink", fn(&cslANXDeleteLink)},
    {98, "cslANXDeleteLinkID", fn(&cslANXDeleteLinkID)},
    {99, "cslANXRetrieve", fn(&cslANXRetrieve)},
    {100, "cslANXUpdateLink", fn(&cslANXUpdateLink)},
    {101, "cslAddCustomFuncs", fn(&cslAddCustomFuncs)},
    {102, "CSLHAlloc", fn(&CSLHAlloc)},
    {103, "CSLHRealloc", fn(&CSLHRealloc)},
    {104, "CSLHFree", fn(&CSLHFree)},
    {105, "CSLFree2Dim", fn(&CSLFree2Dim)},
    {106, "cslGetCslResourceStr", fn(&cslGetCslResourceStr)},
    {107, "cslGetSheetOptionsVer", fn(&cslGetSheetOptionsVer)},
    {108, "cslLoginSetPassword", fn(&cslLoginSetPassword)},
    {109, "cslAdjustRangeForDIPs", fn(&cslAdjustRangeForDIPs)},
    {110, "brvShowDTData", fn(&brvShowDTData)},
    {111, "cslClearUndoBuffer", fn(&cslClearUndoBuffer)},
    {112, "cslSetLocale", fn(&cslSetLocale)},
};

}  // namespace

CVNSHEET_API const CslOrdinalEntry* cslOrdinalEntry(uint16_t ordinal) {
    for (const CslOrdinalEntry& e : kOrdinals)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}

// Reserved entries: kept so that the ordinals stay where they are.
CVNSHEET_API int32_t cbStartup(void) {
    return 0;
}
CVNSHEET_API int32_t cbCascade(void) {
    return 0;
}
CVNSHEET_API int32_t cbOptions(void) {
    return 0;
}
CVNSHEET_API int32_t cbGlobOptions(void) {
    return 0;
}
CVNSHEET_API int32_t cbRunCalc(void) {
    return 0;
}
CVNSHEET_API int32_t cbCurrency(void) {
    return 0;
}
CVNSHEET_API int32_t cbDisconnect(void) {
    return 0;
}
CVNSHEET_API int32_t CheckAsyncOperation(void) {
    return 0;
}
CVNSHEET_API int32_t DummyFunc(void) {
    return 0;
}
CVNSHEET_API int32_t cbMemFormula(void) {
    return 0;
}
