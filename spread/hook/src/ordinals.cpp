// The library's ordinal table and its lookup, for importers that bind by
// ordinal.
#include "cvnaddin.h"

namespace {

using Fn = void (*)();

template <class F>
Fn fn(F f) {
    return reinterpret_cast<Fn>(f);
}

const CslOrdinalEntry kOrdinals[] = {
    {2, "SLXInstall", fn(&SLXInstall)},
    {3, "SLXRemove", fn(&SLXRemove)},
    {4, "SLXDataPoint", fn(&SLXDataPoint)},
    {5, "SLXMemberInfo", fn(&SLXMemberInfo)},
    {6, "SLXDataFree", fn(&SLXDataFree)},
    {7, "SLXGetSheetName", fn(&SLXGetSheetName)},
    {8, "SLXCreateSheet", fn(&SLXCreateSheet)},
    {9, "SLXClearSheet", fn(&SLXClearSheet)},
    {10, "SLXPutData", fn(&SLXPutData)},
    {11, "SLXSQLConnect", fn(&SLXSQLConnect)},
    {12, "SLXSQLDisconnect", fn(&SLXSQLDisconnect)},
    {13, "SLXSQLExec", fn(&SLXSQLExec)},
    {14, "SLXSQLGetRows", fn(&SLXSQLGetRows)},
    {15, "SLXSQLDataReady", fn(&SLXSQLDataReady)},
    {16, "SLXSQLDataFree", fn(&SLXSQLDataFree)},
    {17, "SLXCallAddin", fn(&SLXCallAddin)},
    {18, "cbAddinManager", fn(&cbAddinManager)},
    {19, "AddinManager", fn(&AddinManager)},
    {20, "SLXSQLListDsn", fn(&SLXSQLListDsn)},
    {21, "SLXSQLGetDsn", fn(&SLXSQLGetDsn)},
    {22, "SLXSQLDatabases", fn(&SLXSQLDatabases)},
    {23, "SLXSQLTables", fn(&SLXSQLTables)},
    {24, "SLXSQLColumns", fn(&SLXSQLColumns)},
    {25, "SLXGetSSInfo", fn(&SLXGetSSInfo)},
    {26, "SLXGetSQLColumnDesc", fn(&SLXGetSQLColumnDesc)},
    {27, "SLXGetNumSQLColumns", fn(&SLXGetNumSQLColumns)},
};

}  // namespace

CVNADDIN_API const CslOrdinalEntry* slxOrdinalEntry(uint16_t ordinal) {
    for (const CslOrdinalEntry& e : kOrdinals)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}
