// The outline API bound into the member selection object's call table.
#include "outline_calls.hpp"

namespace cvn::msl {

const OutlineCalls& real_outline_calls() noexcept {
    static const OutlineCalls calls{
        &CvnOtlOpenOutlineQuery, &CvnOtlCloseOutline,  &CvnOtlGetOutlineInfo,
        &CvnOtlQueryMembers,     &CvnOtlFreeMembers,   &CvnOtlGetMemberInfo,
        &CvnOtlGetGenNames,      &CvnOtlGetLevelNames, &CvnOtlGetDimensionUserAttributes,
    };
    return calls;
}

}  // namespace cvn::msl
