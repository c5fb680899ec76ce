// The outline API bound into the member selection object's call table.
#include "outline_calls.hpp"

namespace cvn::msl {

namespace {

// Until the outline library offers query outlines, an outline read answers
// that no outline can be opened.
constexpr std::int32_t kNoQueryOutline = 1060000;

std::int32_t no_open_query(CVN_HCTX, const CvnObjectDef*, CVN_HOUTLINE* outline) {
    *outline = nullptr;
    return kNoQueryOutline;
}
std::int32_t no_query_members(CVN_HOUTLINE, CVN_HMEMBER, CvnMemberQueryRec*, CvnMemberQueryCounts*,
                              CVN_HMEMBER**) {
    return kNoQueryOutline;
}
std::int32_t no_free_members(CVN_HOUTLINE, std::uint32_t, CVN_HMEMBER*) {
    return kNoQueryOutline;
}

}  // namespace

const OutlineCalls& real_outline_calls() noexcept {
    static const OutlineCalls calls{
        &no_open_query,     &CvnOtlCloseOutline,  &CvnOtlGetOutlineInfo,
        &no_query_members,  &no_free_members,     &CvnOtlGetMemberInfo,
        &CvnOtlGetGenNames, &CvnOtlGetLevelNames, &CvnOtlGetDimensionUserAttributes,
    };
    return calls;
}

}  // namespace cvn::msl
