// The library's ordinal table and its lookup, for importers that bind by
// ordinal.
#include "cvnaddin.h"
#include "cvn/ordinal_table.hpp"

namespace {

using cvn::ordinal_address;

// Pairs each listed export's number and name with its address, so that an importer that binds by
// ordinal can reach it through slxOrdinalEntry, which searches this table. The numbers are the
// contract with such importers: they run without a gap from 2 to 27, and changing one would make
// an importer that uses it bind to a different function. A new export needs a number not yet in
// the table.
const CslOrdinalEntry kOrdinals[] = {
    {2, "SLXInstall", ordinal_address(&SLXInstall)},
    {3, "SLXRemove", ordinal_address(&SLXRemove)},
    {4, "SLXDataPoint", ordinal_address(&SLXDataPoint)},
    {5, "SLXMemberInfo", ordinal_address(&SLXMemberInfo)},
    {6, "SLXDataFree", ordinal_address(&SLXDataFree)},
    {7, "SLXGetSheetName", ordinal_address(&SLXGetSheetName)},
    {8, "SLXCreateSheet", ordinal_address(&SLXCreateSheet)},
    {9, "SLXClearSheet", ordinal_address(&SLXClearSheet)},
    {10, "SLXPutData", ordinal_address(&SLXPutData)},
    {11, "SLXSQLConnect", ordinal_address(&SLXSQLConnect)},
    {12, "SLXSQLDisconnect", ordinal_address(&SLXSQLDisconnect)},
    {13, "SLXSQLExec", ordinal_address(&SLXSQLExec)},
    {14, "SLXSQLGetRows", ordinal_address(&SLXSQLGetRows)},
    {15, "SLXSQLDataReady", ordinal_address(&SLXSQLDataReady)},
    {16, "SLXSQLDataFree", ordinal_address(&SLXSQLDataFree)},
    {17, "SLXCallAddin", ordinal_address(&SLXCallAddin)},
    {18, "cbAddinManager", ordinal_address(&cbAddinManager)},
    {19, "AddinManager", ordinal_address(&AddinManager)},
    {20, "SLXSQLListDsn", ordinal_address(&SLXSQLListDsn)},
    {21, "SLXSQLGetDsn", ordinal_address(&SLXSQLGetDsn)},
    {22, "SLXSQLDatabases", ordinal_address(&SLXSQLDatabases)},
    {23, "SLXSQLTables", ordinal_address(&SLXSQLTables)},
    {24, "SLXSQLColumns", ordinal_address(&SLXSQLColumns)},
    {25, "SLXGetSSInfo", ordinal_address(&SLXGetSSInfo)},
    {26, "SLXGetSQLColumnDesc", ordinal_address(&SLXGetSQLColumnDesc)},
    {27, "SLXGetNumSQLColumns", ordinal_address(&SLXGetNumSQLColumns)},
};

}  // namespace

// Hands over whatever find_ordinal answers for the number, unchanged; 17, for example, belongs to
// the SLXCallAddin entry. This lookup function has no entry of its own in the table.
CVNADDIN_API const CslOrdinalEntry* slxOrdinalEntry(uint16_t ordinal) {
    return cvn::find_ordinal(kOrdinals, ordinal);
}
