// Navigation exports: first dimension, child, parent, neighbours (refused
// on a read-only outline), last child, dimension count, a member's
// dimension and the deepest leaf generation of a sibling list.
#include "tree.hpp"

using namespace cvn::outline;

namespace {

// Common checks of the navigation calls that walk from a member: a missing
// outline, the read-only refusal, then missing arguments. *out is cleared
// whenever it can be.
int32_t check_walk(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out) {
    if (out != nullptr) *out = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (out == nullptr || member == nullptr) return CVNOTL_NULL_ARG;
    return 0;
}

}  // namespace

CVNOUTSHR_API int32_t nxShrOtlGetFirstMember(CVN_HOUTLINE outline, CVN_HMEMBER* out) {
    if (out != nullptr) *out = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (out == nullptr) return CVNOTL_NULL_ARG;
    *out = first_child(outline->root);
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlGetChild(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out) {
    if (int32_t rc = check_walk(outline, member, out); rc != 0) return rc;
    *out = first_child(member);
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlGetParent(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out) {
    if (int32_t rc = check_walk(outline, member, out); rc != 0) return rc;
    CvnOtlItem* parent = parent_of(member);
    // A dimension's parent is the root item, which is not a member.
    *out = parent_of(parent) != nullptr ? parent : nullptr;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlGetNextSibling(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out) {
    if (int32_t rc = check_walk(outline, member, out); rc != 0) return rc;
    *out = next_sibling(member);
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlGetPrevSibling(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out) {
    if (int32_t rc = check_walk(outline, member, out); rc != 0) return rc;
    *out = prev_sibling(member);
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlGetLastChild(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out) {
    if (out != nullptr) *out = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (out == nullptr) return CVNOTL_NULL_ARG;
    // The tail link every link operation keeps, so no walk of the children.
    const CvnOtlItem* parent = member != nullptr ? member : outline->root;
    *out = parent != nullptr && parent->queried == 0 ? parent->last_child : nullptr;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlCountDims(CVN_HOUTLINE outline, uint16_t* count) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (count == nullptr) return CVNOTL_NULL_ARG;
    std::uint16_t n = 0;
    for (const CvnOtlItem* d = first_child(outline->root); d != nullptr; d = next_sibling(d)) ++n;
    *count = n;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlFindDim(CVN_HOUTLINE, CVN_HMEMBER member, CVN_HMEMBER* out) {
    if (out == nullptr || member == nullptr) {
        if (out != nullptr) *out = nullptr;
        return CVNOTL_NULL_ARG;
    }
    // Up to the item whose parent is the root item (the one without a
    // parent); the root itself, or an item outside a tree, has none.
    CvnOtlItem* item = member;
    while (parent_of(item) != nullptr && parent_of(parent_of(item)) != nullptr) item = parent_of(item);
    *out = parent_of(item) != nullptr ? item : nullptr;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlCountGens(CVN_HOUTLINE, CVN_HMEMBER member, uint16_t* count) {
    if (count == nullptr) return CVNOTL_NULL_ARG;
    std::uint16_t deepest = 0;
    for (const CvnOtlItem* i = member; i != nullptr; i = preorder_next(i, member, true)) {
        if (first_child(i) == nullptr && i->info.generation > deepest) deepest = i->info.generation;
    }
    *count = deepest;
    return 0;
}
