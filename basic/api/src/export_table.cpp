// cvbapi's export table: each export's plain and stdcall name and address.
#include "api_export_table.hpp"
#include "cvbapi.h"
#include "export_entry.hpp"

namespace cvn::basic {

namespace {

// Instance and session, the list and string readers, applications and
// databases, then security, variables, objects, annexed objects and
// partitions.
#define CVB_API_EXPORTS(X)                \
    X(CvbGetAPIVersion, 4)                \
    X(CvbSetPath, 4)                      \
    X(CvbInit, 8)                         \
    X(CvbGetMessage, 20)                  \
    X(CvbTerm, 4)                         \
    X(CvbLogin, 24)                       \
    X(CvbLoginSetPassword, 28)            \
    X(CvbAutoLogin, 36)                   \
    X(CvbShutdownServer, 16)              \
    X(CvbLogout, 4)                       \
    X(CvbLogoutUser, 8)                   \
    X(CvbResetUser, 8)                    \
    X(CvbCreateLocalContext, 16)          \
    X(CvbDeleteLocalContext, 4)           \
    X(CvbGetVersion, 16)                  \
    X(CvbGetActive, 24)                   \
    X(CvbSetActive, 16)                   \
    X(CvbClearActive, 4)                  \
    X(CvbGetNextItem, 12)                 \
    X(CvbANXGetMemberCombo, 12)           \
    X(CvbGetString, 12)                   \
    X(CvbGetStringBuf, 12)                \
    X(CvbListApplications, 8)             \
    X(CvbListDatabases, 12)               \
    X(CvbListCurrencyDatabases, 12)       \
    X(CvbLoadApplication, 8)              \
    X(CvbUnloadApplication, 8)            \
    X(CvbCreateApplication, 8)            \
    X(CvbDeleteApplication, 8)            \
    X(CvbLoadDatabase, 12)                \
    X(CvbUnloadDatabase, 12)              \
    X(CvbDeleteDatabase, 12)              \
    X(CvbValidateDB, 12)                  \
    X(CvbArchiveEnd, 12)                  \
    X(CvbRenameApplication, 12)           \
    X(CvbCopyApplication, 16)             \
    X(CvbCreateDatabase, 16)              \
    X(CvbRenameDatabase, 16)              \
    X(CvbArchiveBegin, 16)                \
    X(CvbCopyDatabase, 24)                \
    X(CvbClearDatabase, 4)                \
    X(CvbCommitDatabase, 4)               \
    X(CvbQueryDatabaseMembers, 8)         \
    X(CvbArchive, 20)                     \
    X(CvbRestore, 20)                     \
    X(CvbExport, 24)                      \
    X(CvbGetApplicationState, 12)         \
    X(CvbGetApplicationInfoEx, 12)        \
    X(CvbGetDatabaseState, 16)            \
    X(CvbGetDimensionInfo, 12)            \
    X(CvbGetDatabaseNote, 20)             \
    X(CvbSetDatabaseNote, 16)             \
    X(CvbLoadAlias, 12)                   \
    X(CvbRemoveAlias, 8)                  \
    X(CvbSetAlias, 8)                     \
    X(CvbClearAliases, 4)                 \
    X(CvbListAliases, 8)                  \
    X(CvbDisplayAlias, 12)                \
    X(CvbGetAlias, 12)                    \
    X(CvbGetMemberInfo, 12)               \
    X(CvbGetCurrencyRateInfo, 8)          \
    X(CvbReport, 16)                      \
    X(CvbUpdate, 16)                      \
    X(CvbBeginReport, 12)                 \
    X(CvbBeginUpdate, 12)                 \
    X(CvbEndReport, 4)                    \
    X(CvbEndUpdate, 4)                    \
    X(CvbSendString, 8)                   \
    X(CvbCalc, 12)                        \
    X(CvbBeginCalc, 8)                    \
    X(CvbEndCalc, 4)                      \
    X(CvbDefaultCalc, 4)                  \
    X(CvbSetDefaultCalc, 8)               \
    X(CvbGetDefaultCalc, 12)              \
    X(CvbCancelProcess, 4)                \
    X(CvbReportFile, 28)                  \
    X(CvbUpdateFile, 28)                  \
    X(CvbCalcFile, 24)                    \
    X(CvbSetDefaultCalcFile, 20)          \
    X(CvbBuildDimStart, 4)                \
    X(CvbImport, 24)                      \
    X(CvbBuildDimension, 20)              \
    X(CvbBuildDimFile, 24)                \
    X(CvbGetProcessState, 8)              \
    X(CvbCheckMemberName, 12)             \
    X(CvbGetMemberCalc, 24)               \
    X(CvbSetApplicationState, 12)         \
    X(CvbSetDatabaseState, 16)            \
    X(CvbGetApplicationInfo, 16)          \
    X(CvbGetDatabaseInfo, 20)             \
    X(CvbGetDatabaseStats, 20)            \
    X(CvbListUsers, 16)                   \
    X(CvbListConnections, 8)              \
    X(CvbListGroups, 16)                  \
    X(CvbListLocks, 16)                   \
    X(CvbRemoveLocks, 16)                 \
    X(CvbCreateUser, 12)                  \
    X(CvbRenameUser, 12)                  \
    X(CvbAddToGroup, 12)                  \
    X(CvbDeleteFromGroup, 12)             \
    X(CvbRenameGroup, 12)                 \
    X(CvbDeleteUser, 8)                   \
    X(CvbCreateGroup, 8)                  \
    X(CvbDeleteGroup, 8)                  \
    X(CvbGetUser, 12)                     \
    X(CvbGetGroup, 12)                    \
    X(CvbSetUser, 8)                      \
    X(CvbSetGroup, 8)                     \
    X(CvbSetPassword, 12)                 \
    X(CvbGetGroupList, 12)                \
    X(CvbSetGroupList, 16)                \
    X(CvbGetApplicationAccess, 16)        \
    X(CvbSetApplicationAccess, 12)        \
    X(CvbGetDatabaseAccess, 20)           \
    X(CvbSetDatabaseAccess, 12)           \
    X(CvbGetGlobalState, 8)               \
    X(CvbSetGlobalState, 8)               \
    X(CvbListFilters, 16)                 \
    X(CvbGetFilter, 24)                   \
    X(CvbGetFilterRow, 16)                \
    X(CvbSetFilter, 24)                   \
    X(CvbSetFilterRow, 12)                \
    X(CvbVerifyFilterRow, 8)              \
    X(CvbGetFilterList, 20)               \
    X(CvbSetFilterList, 24)               \
    X(CvbDeleteFilter, 16)                \
    X(CvbRenameFilter, 20)                \
    X(CvbCopyFilter, 32)                  \
    X(CvbVerifyFilter, 12)                \
    X(CvbGetCalcList, 24)                 \
    X(CvbSetCalcList, 28)                 \
    X(CvbCreateVariable, 8)               \
    X(CvbDeleteVariable, 8)               \
    X(CvbGetVariable, 8)                  \
    X(CvbListVariables, 12)               \
    X(CvbGetLocalPath, 32)                \
    X(CvbListObjects, 20)                 \
    X(CvbGetObjectInfo, 24)               \
    X(CvbGetObject, 28)                   \
    X(CvbPutObject, 28)                   \
    X(CvbLockObject, 20)                  \
    X(CvbUnlockObject, 20)                \
    X(CvbCreateObject, 20)                \
    X(CvbDeleteObject, 20)                \
    X(CvbRenameObject, 24)                \
    X(CvbCopyObject, 36)                  \
    X(CvbGetLogFile, 16)                  \
    X(CvbDeleteLogFile, 8)                \
    X(CvbWriteToLogFile, 12)              \
    X(CvbANXAddObject, 20)                \
    X(CvbANXDeleteObject, 8)              \
    X(CvbANXUpdateObject, 16)             \
    X(CvbANXGetObject, 20)                \
    X(CvbANXGetCatalog, 16)               \
    X(CvbANXDeleteCellObjects, 16)        \
    X(CvbANXListObjects, 16)              \
    X(CvbANXPurgeObjects, 16)             \
    X(CvbPartitionGetReplCells, 12)       \
    X(CvbPartitionPutReplCells, 12)       \
    X(CvbPartitionGetList, 12)            \
    X(CvbPartitionGetAreaCellCount, 12)   \
    X(CvbPartitionApplyOtlChangeFile, 12) \
    X(CvbPartitionGetOtlChanges, 16)      \
    X(CvbPartitionPurgeOtlChangeFile, 12) \
    X(CvbPartitionResetOtlChangeTime, 12)

// The list puts nothing between its rows, so the macro passed as X has to supply the separator.
// Here that is a semicolon, which makes each row a declaration of its own; the table below needs a
// comma instead, hence two small wrappers around one list. The second argument is the size of the
// export's parameters in bytes, the number a stdcall name carries after its @. With 4-byte
// parameters, CvbGetMessage takes five and has 20, while CvbInit takes two and has 8. Changing an
// export's parameters therefore means changing its row too.
#define CVB_CHECK(name, bytes) CVB_CHECK_ROW(name, bytes);
// Expands the list once ahead of the table, so the first row becomes
// CVB_CHECK_ROW(CvbGetAPIVersion, 4); and the rest follow in list order. The expansion stands at
// namespace scope, where only declarations are allowed, so the row macro cannot be a plain runtime
// statement. Checks and table come from the same list, so a new row reaches both without a second
// edit. Each row but the last needs its closing backslash, and a // comment inside the list would
// swallow the rows after it, because lines are joined before comments are removed.
CVB_API_EXPORTS(CVB_CHECK)
#undef CVB_CHECK

#define CVB_ROW(name, bytes) CVB_EXPORT_ROW(name, bytes),
const ExportEntry kExports[] = {CVB_API_EXPORTS(CVB_ROW)};
#undef CVB_ROW

}  // namespace

// Hands out a view of the one constant array rather than a copy. The array has static storage, so
// the view stays valid after the call and the caller has nothing to free; the const element type
// keeps callers from changing entries through it. Entries stand in the order of the list, which is
// grouped by subject and not sorted: CvbGetAPIVersion is followed by CvbSetPath and then CvbInit.
// A search by name has to scan the entries, since a binary search would miss some of them.
std::span<const ExportEntry> api_export_table() noexcept {
    // The array converts to a span that takes its length from the array's own bound, so the count
    // follows the list when rows are added or removed and no separate number has to be kept in
    // step. The comma after the last row adds no empty entry, as an initializer list may end in
    // one. No end marker is appended either, so callers must stop at the span's size and not look
    // for a null name. Building the span allocates nothing and cannot throw, which is what lets
    // the function be noexcept.
    return kExports;
}

}  // namespace cvn::basic
