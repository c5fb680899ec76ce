// The table of the 67 exports (name, first argument, pointer positions that
// must be present) and the two steps of the prologue it drives: the
// outline's context check and the null-argument message.
#include "export_table.hpp"

#include <iterator>

#include "cvnnet_items.h"
#include "cvnnet_msg.h"

namespace cvn::otlapi {

namespace {

// Rows are found by position, so their order must follow the Otl enumerators exactly. In the masks
// bit p stands for argument p, counted from 1 for the leading handle: positions(2, 5) gives 4 + 32
// = 36. A position left out of a mask means that a NULL there passes this layer and reaches the
// call behind it; a mask of 0 tests nothing after the first argument. A mask is eight bits wide,
// so 7 is the highest position a row can list.
constexpr ExportRow kRows[] = {
    {"CvnOtlNewOutline", Lead::Context, positions(2, 3)},
    {"CvnOtlCloseOutline", Lead::Outline, 0},
    {"CvnOtlGetOutlineInfo", Lead::Outline, positions(2)},
    {"CvnOtlSetOutlineInfo", Lead::Outline, positions(2)},
    {"CvnOtlAddMember", Lead::Outline, positions(2, 5)},
    {"CvnOtlAddDimension", Lead::Outline, positions(2, 5)},
    {"CvnOtlDeleteMember", Lead::Outline, positions(2)},
    {"CvnOtlDeleteDimension", Lead::Outline, positions(2)},
    {"CvnOtlRenameMember", Lead::Outline, positions(2, 3)},
    {"CvnOtlMoveMember", Lead::Outline, positions(2)},
    {"CvnOtlFindMember", Lead::Outline, positions(2, 3)},
    {"CvnOtlFindAlias", Lead::Outline, positions(2, 4)},
    {"CvnOtlGetMemberInfo", Lead::Outline, positions(2, 3)},
    {"CvnOtlSetMemberInfo", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetFirstMember", Lead::Outline, positions(2)},
    {"CvnOtlGetChild", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetParent", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetNextSibling", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetPrevSibling", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetNextSharedMember", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetMemberCommentEx", Lead::Outline, positions(2, 3)},
    {"CvnOtlSetMemberCommentEx", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetMemberFormula", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetMemberLastFormula", Lead::Outline, positions(2, 3)},
    {"CvnOtlSetMemberFormula", Lead::Outline, positions(2, 3)},
    {"CvnOtlDeleteMemberFormula", Lead::Outline, positions(2)},
    {"CvnOtlGetMemberAlias", Lead::Outline, positions(2, 4)},
    {"CvnOtlSetMemberAlias", Lead::Outline, positions(2, 4)},
    {"CvnOtlDeleteMemberAlias", Lead::Outline, positions(2)},
    {"CvnOtlAddAliasCombination", Lead::Outline, positions(2, 4, 5)},
    {"CvnOtlDeleteAliasCombination", Lead::Outline, positions(2, 4)},
    {"CvnOtlGetNextAliasCombination", Lead::Outline, positions(2, 4, 5)},
    {"CvnOtlCreateAliasTable", Lead::Outline, positions(2)},
    {"CvnOtlCopyAliasTable", Lead::Outline, 0},
    {"CvnOtlRenameAliasTable", Lead::Outline, 0},
    {"CvnOtlClearAliasTable", Lead::Outline, 0},
    {"CvnOtlDeleteAliasTable", Lead::Outline, 0},
    {"CvnOtlGenerateCurrencyOutline", Lead::Outline, positions(2)},
    {"CvnOtlSetGenName", Lead::Outline, positions(2, 4)},
    {"CvnOtlGetGenName", Lead::Outline, positions(2, 4)},
    {"CvnOtlGetGenNames", Lead::Outline, positions(2, 4, 5)},
    {"CvnOtlDeleteGenName", Lead::Outline, positions(2)},
    {"CvnOtlSetLevelName", Lead::Outline, positions(2, 4)},
    {"CvnOtlGetLevelName", Lead::Outline, positions(2, 4)},
    {"CvnOtlGetLevelNames", Lead::Outline, positions(2, 4, 5)},
    {"CvnOtlDeleteLevelName", Lead::Outline, positions(2)},
    {"CvnOtlGetDimensionUserAttributes", Lead::Outline, positions(2, 3, 4)},
    {"CvnOtlSortChildren", Lead::Outline, 0},
    {"CvnOtlGetUserAttributes", Lead::Outline, positions(2, 3, 4)},
    {"CvnOtlSetUserAttribute", Lead::Outline, positions(2, 3)},
    {"CvnOtlDeleteUserAttribute", Lead::Outline, positions(2, 3)},
    {"CvnOtlVerifyOutline", Lead::Outline, positions(2, 3, 4)},
    {"CvnOtlOpenOutline", Lead::Context, positions(2, 5)},
    {"CvnOtlWriteOutline", Lead::Outline, positions(2)},
    {"CvnOtlRestructure", Lead::Context, 0},
    {"CvnOtlEnableDTSMember", Lead::Outline, positions(2)},
    {"CvnOtlGetEnabledDTSMembers", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetDTSMemberAlias", Lead::Outline, positions(2, 4)},
    {"CvnOtlSetDTSMemberAlias", Lead::Outline, positions(2, 3)},
    {"CvnOtlDeleteDTSMemberAlias", Lead::Outline, positions(2, 3)},
    {"CvnOtlGetMemberField", Lead::Outline, positions(2, 4)},
    {"CvnOtlOpenOutlineQuery", Lead::Context, positions(2, 3)},
    // Position 5 only without the "counts only" option: the member query
    // record (3) is tested before it is read.
    {"CvnOtlQueryMembers", Lead::Outline, positions(3, 4, 5)},
    {"CvnOtlQueryMembersByName", Lead::Outline, positions(3, 4, 5)},
    {"CvnOtlQueryMembersEx", Lead::Outline, positions(2, 3, 4, 5, 6)},
    {"CvnOtlFreeMembers", Lead::Outline, positions(3)},
    {"CvnOtlFreeMember", Lead::Outline, positions(2)},
};
// This catches a missing or surplus row but not two rows that changed places; such a swap would
// still compile and give both exports the wrong name and the wrong mask.
static_assert(std::size(kRows) == kExportCount, "one row per export");

}  // namespace

// The enumerator's number is the index, without a range check, so only declared Otl values may be
// passed. The reference points into static constant data and stays valid for the whole run.
const ExportRow& export_row(Otl e) noexcept {
    return kRows[static_cast<std::size_t>(e)];
}

// Clears the result first, so a caller finds a null context rather than a stale one when the NULL
// outline is refused.
Status outline_context(Otl e, CVN_HOUTLINE outline, CvnContextRec** context) noexcept {
    *context = nullptr;
    // The session block is reached through the outline's context, so without an outline there is
    // nowhere to report a message and the status is all the caller gets.
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    // Reads the context handle stored in the outline itself. Code that creates an outline
    // therefore has to fill that field before the outline is passed to another export.
    return cvn::api::get_context(outline->context, context, CVN_PENDING_ANY, cvn::api::CallRule::LocalAllowed,
                                 export_row(e).name);
}

// Needs a context that has already passed its check, because its session block receives the
// message. With first = 2, values[0] is argument 2 and values[3] is argument 5. In CvnOtlAddMember
// (mask 36) a NULL at 3 or 4 is skipped, while a NULL at 5 is reported as position 5.
Status check_arguments(Otl e, CvnContextRec& context, const void* const* values, std::size_t count,
                       std::uint16_t first) noexcept {
    const ExportRow& row = export_row(e);
    // Going upwards makes the lowest position win: if both arguments 2 and 3 of CvnOtlRenameMember
    // are NULL, only 2 is reported. A count of 0 skips the loop and succeeds.
    for (std::size_t i = 0; i < count; ++i) {
        const auto position = static_cast<std::uint16_t>(first + i);
        // The bound comes first because the mask has no bits from 8 upwards, and it also keeps the
        // shift within the width of the integer. An argument passes if it is beyond the mask, not
        // listed in it, or present.
        if (position >= 8 || (row.checked & (1u << position)) == 0 || values[i] != nullptr) continue;
        (void)nxNetLocalMessage(context.session, CVNOTL_NULL_ARG, 4, &position, CVN_ITEM_U16, row.name,
                                CVN_ITEM_STRING);
        // The refusal does not depend on whether the message could be delivered, as that call's
        // result is dropped.
        return CVNOTL_NULL_ARG;
    }
    return 0;
}

}  // namespace cvn::otlapi
