// Changing the outline-wide settings: outline type, case sensitivity and
// the automatic dense/sparse flag, refused when the outline's members do
// not allow the change.
#include "name_hash.hpp"
#include "tree.hpp"
#include "verify.hpp"

using namespace cvn;
using namespace cvn::outline;

namespace {

constexpr std::uint16_t kCurrencyType = 4;
constexpr std::uint16_t kCurrencyPartition = 5;
constexpr std::uint16_t kMaxCurrencyDims = 4;

}  // namespace

CVNOUTSHR_API int32_t nxShrOtlSetOutlineInfo(CVN_HOUTLINE outline, const CvnOutlineInfo* info) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (info == nullptr) return CVNOTL_NULL_ARG;
    const std::uint16_t type = info->outline_type;
    if (type != 0 && type != 1) return CVNOTL_BAD_OUTLINE_TYPE;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    // Case sensitivity off: names that differ only in case would collide.
    // The last collision found decides between a name and an alias one.
    if (outline->case_sensitive != 0 && info->case_sensitive == 0) {
        if (Status s = hash_ready(*outline); !s.ok()) return s.code();
        std::int32_t collision = 0;
        duplicate_pairs(*outline, false, [&](CvnOtlItem*, CvnOtlItem*, std::uint32_t bit) {
            collision = bit == 0x2 ? CVNOTL_DUPLICATE_NAME : CVNOTL_ALIAS_IN_USE;
        });
        if (collision != 0) return collision;
    }
    std::uint16_t dims = 0;
    bool partition = false;
    bool currency_type = false;
    for (const CvnOtlItem* d = first_child(outline->root); d != nullptr; d = next_sibling(d)) {
        ++dims;
        partition = partition || d->info.dimension_type == kCurrencyPartition;
        currency_type = currency_type || d->info.dimension_type == kCurrencyType;
    }
    if (outline->outline_type == 0 && type == 1) {
        if (dims > kMaxCurrencyDims) return CVNOTL_CURRENCY_DIMS;
        if (partition) return CVNOTL_BAD_DIM_TYPE;
    }
    if (outline->outline_type == 1 && type == 0 && currency_type) return CVNOTL_BAD_DIM_TYPE;
    outline->outline_type = type;
    outline->case_sensitive = info->case_sensitive != 0 ? 1 : 0;
    outline->auto_dense_sparse = info->auto_dense_sparse != 0 ? 1 : 0;
    outline->verified = 0;
    return 0;
}
