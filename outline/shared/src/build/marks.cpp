// The marks of the dimension build: marking a dimension (or a member with
// the siblings that follow it) and everything below, and setting one
// item's mark. Marks change nothing else: no read-only check, the verified
// flag untouched.
#include "properties.hpp"
#include "tree.hpp"

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlMarkDim(CVN_HOUTLINE outline, const char* dimension) {
    CVN_HMEMBER start = nullptr;
    if (const std::int32_t rc = nxShrOtlFindMember(outline, dimension, &start); rc != 0 || start == nullptr)
        return rc;
    // A member that is not a dimension brings the siblings after it along.
    const bool with_siblings = !is_dimension_item(start);
    for (CvnOtlItem* i = start; i != nullptr; i = preorder_next(i, start, with_siblings)) i->mark = 1;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlMarkMbr(CVN_HOUTLINE outline, const char* name, uint16_t value) {
    CVN_HMEMBER member = nullptr;
    if (const std::int32_t rc = nxShrOtlFindMember(outline, name, &member); rc != 0 || member == nullptr)
        return rc;
    member->mark = static_cast<std::uint16_t>(value & 0xFF);
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlMarkMbrByHandle(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t value) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr) return CVNOTL_NULL_ARG;
    member->mark = static_cast<std::uint16_t>(value & 0xFF);
    return 0;
}
