// The Basic records of the outline binding and their conversion tables:
// outline information, outline member, member query and its result.
#pragma once

#include <cstdint>

#include "basic_records.hpp"

namespace cvn::basic {

#pragma pack(push, 1)
struct BasicOutlineInfo {
    std::int16_t case_sensitive, outline_type, auto_dense_sparse;
};
struct BasicOutlineMember {
    char name[80];
    std::int16_t level, generation, consolidation, flag_t, flag_e, currency_conversion;
    char currency[80];
    std::int16_t time_balance, skip, storage, dense_sparse, dimension_type, dimension_category;
    std::int32_t child_count;
    char note[256];
};
struct BasicMemberQuery {
    std::int32_t query_type, options;
    char dimension[80];
    char arg1[256];
    char arg2[256];
};
struct BasicQueryResult {
    std::int32_t first_index, max_count, total, returned;
};
#pragma pack(pop)

static_assert(sizeof(BasicOutlineInfo) == 6);
static_assert(sizeof(BasicOutlineMember) == 444);
static_assert(sizeof(BasicMemberQuery) == 600);
static_assert(sizeof(BasicQueryResult) == 16);

// The C outline information record a Basic one goes into: 38 bytes, cleared.
inline constexpr std::size_t kOutlineInfoIn = 38;

extern const RecordMap kOutlineInfoMap;    // CvnOutlineInfo
extern const RecordMap kOutlineMemberMap;  // CvnMemberInfo

}  // namespace cvn::basic
