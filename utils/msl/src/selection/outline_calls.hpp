// The outline calls the member selection object makes: a table of function
// pointers so that an object can be given other calls (tests give recording
// fakes that need no server). real_outline_calls() is the outline API.
#pragma once

#include <cstdint>

#include "cvnoutline.h"

namespace cvn::msl {

struct OutlineCalls {
    std::int32_t (*open_query)(CVN_HCTX context, const CvnObjectDef* def, CVN_HOUTLINE* outline);
    std::int32_t (*close)(CVN_HOUTLINE outline);
    std::int32_t (*get_outline_info)(CVN_HOUTLINE outline, CvnOutlineInfo** info);
    std::int32_t (*query_members)(CVN_HOUTLINE outline, CVN_HMEMBER member, const CvnMemberQueryRec* query,
                                  CvnMemberQueryCounts* counts, CVN_HMEMBER** members);
    std::int32_t (*free_members)(CVN_HOUTLINE outline, std::uint32_t count, CVN_HMEMBER* members);
    std::int32_t (*get_member_info)(CVN_HOUTLINE outline, CVN_HMEMBER member, CvnMemberInfo** info);
    std::int32_t (*get_gen_names)(CVN_HOUTLINE outline, const char* dimension, std::uint16_t selection,
                                  std::uint32_t* count, CvnOtlNameRecord** names);
    std::int32_t (*get_level_names)(CVN_HOUTLINE outline, const char* dimension, std::uint16_t selection,
                                    std::uint32_t* count, CvnOtlNameRecord** names);
    std::int32_t (*get_dimension_user_attributes)(CVN_HOUTLINE outline, const CvnMemberQueryRec* query,
                                                  CvnMemberQueryCounts* counts, char** names);
};

// The outline API's calls.
const OutlineCalls& real_outline_calls() noexcept;

}  // namespace cvn::msl
