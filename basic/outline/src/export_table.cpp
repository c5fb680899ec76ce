// cvboutline's export table: each export's plain and stdcall name and
// address. The library's entry needs no work at load on this platform.
#include "cvboutline.h"
#include "outline_export_table.hpp"
#include "export_entry.hpp"

namespace cvn::basic {

namespace {

// One row per export, expanded twice below so that the checks and the table work from the same
// names and numbers. The number is the bytes of arguments on a 32-bit stack, four per parameter,
// as Longs and pointers both take 4 there: CvbOtlAddAliasCombination has five parameters and so
// 20, CvbOtlCloseOutline one and so 4. A change to a parameter list in cvboutline.h must be
// matched here, and an export without a row is absent from the table. Rows stand in case-sensitive
// name order, which puts DeleteDTSMemberAlias before DeleteDimension.
#define CVB_OUTLINE_EXPORTS(X)              \
    X(CvbOtlAddAliasCombination, 20)        \
    X(CvbOtlAddDimension, 20)               \
    X(CvbOtlAddMember, 20)                  \
    X(CvbOtlClearAliasTable, 8)             \
    X(CvbOtlCloseOutline, 4)                \
    X(CvbOtlCopyAliasTable, 16)             \
    X(CvbOtlCreateAliasTable, 8)            \
    X(CvbOtlDeleteAliasCombination, 16)     \
    X(CvbOtlDeleteAliasTable, 8)            \
    X(CvbOtlDeleteDTSMemberAlias, 12)       \
    X(CvbOtlDeleteDimension, 12)            \
    X(CvbOtlDeleteGenName, 12)              \
    X(CvbOtlDeleteLevelName, 12)            \
    X(CvbOtlDeleteMember, 8)                \
    X(CvbOtlDeleteMemberAlias, 12)          \
    X(CvbOtlDeleteMemberFormula, 8)         \
    X(CvbOtlDeleteUserAttribute, 12)        \
    X(CvbOtlEnableDTSMember, 16)            \
    X(CvbOtlFindAlias, 16)                  \
    X(CvbOtlFindMember, 12)                 \
    X(CvbOtlFreeMember, 8)                  \
    X(CvbOtlGenerateCurrencyOutline, 8)     \
    X(CvbOtlGetChild, 12)                   \
    X(CvbOtlGetDTSMemberAlias, 16)          \
    X(CvbOtlGetDimensionUserAttributes, 12) \
    X(CvbOtlGetEnabledDTSMembers, 8)        \
    X(CvbOtlGetFirstMember, 8)              \
    X(CvbOtlGetGenName, 16)                 \
    X(CvbOtlGetGenNames, 16)                \
    X(CvbOtlGetLevelName, 16)               \
    X(CvbOtlGetLevelNames, 16)              \
    X(CvbOtlGetMemberAlias, 16)             \
    X(CvbOtlGetMemberFormula, 16)           \
    X(CvbOtlGetMemberInfo, 12)              \
    X(CvbOtlGetMemberLastFormula, 16)       \
    X(CvbOtlGetNextAliasCombination, 24)    \
    X(CvbOtlGetNextSharedMember, 12)        \
    X(CvbOtlGetNextSibling, 12)             \
    X(CvbOtlGetOutlineInfo, 12)             \
    X(CvbOtlGetParent, 12)                  \
    X(CvbOtlGetPrevSibling, 12)             \
    X(CvbOtlGetUserAttributes, 12)          \
    X(CvbOtlMoveMember, 16)                 \
    X(CvbOtlNewOutline, 12)                 \
    X(CvbOtlOpenOutline, 20)                \
    X(CvbOtlOpenOutlineQuery, 12)           \
    X(CvbOtlQueryMembers, 16)               \
    X(CvbOtlQueryMembersByName, 16)         \
    X(CvbOtlRenameAliasTable, 12)           \
    X(CvbOtlRenameMember, 12)               \
    X(CvbOtlRestructure, 8)                 \
    X(CvbOtlSetDTSMemberAlias, 16)          \
    X(CvbOtlSetGenName, 16)                 \
    X(CvbOtlSetLevelName, 16)               \
    X(CvbOtlSetMemberAlias, 16)             \
    X(CvbOtlSetMemberFormula, 12)           \
    X(CvbOtlSetMemberInfo, 12)              \
    X(CvbOtlSetOutlineInfo, 8)              \
    X(CvbOtlSetUserAttribute, 12)           \
    X(CvbOtlSortChildren, 12)               \
    X(CvbOtlVerifyOutline, 12)              \
    X(CvbOtlWriteOutline, 8)

// The comma belongs to the row because the list has no separators of its own; the one left after
// the last row is allowed in an initializer.
#define CVB_ROW(name, bytes) CVB_EXPORT_ROW(name, bytes),
#define CVB_CHECK(name, bytes) CVB_CHECK_ROW(name, bytes);
// This pass stands at namespace scope, so each check must expand to a declaration, not a statement
// to be run.
CVB_OUTLINE_EXPORTS(CVB_CHECK)
const ExportEntry kExports[] = {CVB_OUTLINE_EXPORTS(CVB_ROW)};
#undef CVB_ROW
#undef CVB_CHECK

}  // namespace

// The span takes its length from the array, so a new row needs no count changed. It views static
// storage: callers may keep it for as long as the library is loaded and must not free it.
std::span<const ExportEntry> outline_export_table() noexcept {
    return kExports;
}

}  // namespace cvn::basic
