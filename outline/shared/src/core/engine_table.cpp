// The engine's table of calls: filled here with every nxShrOtl call the
// client API and the data-load library reach through it, and handed to the
// client API when the library is loaded (taken back when it is unloaded).
// Slots of calls this library does not hold stay empty and answer "not
// supported" there.
#include "cvnoutshr.h"

namespace cvn::outline {

const CvnOtlEngine& engine_table() noexcept;

const CvnOtlEngine& engine_table() noexcept {
    static const CvnOtlEngine table = [] {
        CvnOtlEngine t{};
        t.size = sizeof t;
        t.open_outline = nxShrOtlOpenOutline;
        t.write_outline = nxShrOtlWriteOutline;
        t.close_outline = nxShrOtlCloseOutline;
        t.new_outline = nxShrOtlNewOutline;
        t.get_outline_info = nxShrOtlGetOutlineInfo;
        t.set_outline_info = nxShrOtlSetOutlineInfo;
        t.count_dims = nxShrOtlCountDims;
        t.get_first_member = nxShrOtlGetFirstMember;
        t.get_child = nxShrOtlGetChild;
        t.get_parent = nxShrOtlGetParent;
        t.get_next_sibling = nxShrOtlGetNextSibling;
        t.get_prev_sibling = nxShrOtlGetPrevSibling;
        t.get_last_child = nxShrOtlGetLastChild;
        t.find_dim = nxShrOtlFindDim;
        t.find_member = nxShrOtlFindMember;
        t.find_member_parent_combo = nxShrOtlFindMemberParentCombo;
        t.get_next_shared_member_using_hash = nxShrOtlGetNextSharedMemberUsingHash;
        t.find_parent_low_mbr = nxShrOtlFindParentLowMbr;
        t.sort_children = nxShrOtlSortChildren;
        t.get_member_alias = nxShrOtlGetMemberAlias;
        t.set_member_alias = nxShrOtlSetMemberAlias;
        t.find_alias = nxShrOtlFindAlias;
        t.get_member_info = nxShrOtlGetMemberInfo;
        t.set_member_info = nxShrOtlSetMemberInfo;
        t.add_member = nxShrOtlAddMember;
        t.move_member = nxShrOtlMoveMember;
        t.set_member_formula = nxShrOtlSetMemberFormula;
        t.set_user_attribute = nxShrOtlSetUserAttribute;
        t.set_gen_name = nxShrOtlSetGenName;
        t.set_level_name = nxShrOtlSetLevelName;
        t.delete_gen_name = nxShrOtlDeleteGenName;
        t.delete_level_name = nxShrOtlDeleteLevelName;
        t.mark_dim = nxShrOtlMarkDim;
        t.mark_mbr = nxShrOtlMarkMbr;
        t.mark_mbr_by_handle = nxShrOtlMarkMbrByHandle;
        t.delete_marked = nxShrOtlDeleteMarked;
        t.set_match_dim = nxShrOtlSetMatchDim;
        t.find_match = nxShrOtlFindMatch;
        t.clean_match = nxShrOtlCleanMatch;
        return t;
    }();
    return table;
}

namespace {

__attribute__((constructor)) void hand_over_table() {
    cVNRegisterOutlineEngine(&engine_table());
}
__attribute__((destructor)) void take_back_table() {
    cVNRegisterOutlineEngine(nullptr);
}

}  // namespace
}  // namespace cvn::outline
