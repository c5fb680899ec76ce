// The encoders of the property words of an outline file's member records
// (their decoders are inline in outline_file.hpp) and the member numbering
// of its note and comment sections.
#include "outline_file.hpp"
#include "tree.hpp"

namespace cvn::outline::file {
namespace {

// Storage kinds 1 to 5 by the bit that stands for them; bit 3 is the T flag.
constexpr int kStorageBits[] = {0, 1, 2, 4, 5};

}  // namespace

std::uint16_t encode_dimension_word(const CvnMemberInfoShort& info) noexcept {
    std::uint32_t word = info.dense_sparse == 0 ? 1u : 0u;
    const std::uint16_t type = info.dimension_type <= 5 ? info.dimension_type : 0;
    word |= 1u << (type + 1);
    const std::uint16_t category = info.dimension_category;
    if (category >= 1 && category <= 11) word |= static_cast<std::uint32_t>(category) << 12;
    return static_cast<std::uint16_t>(word);
}

std::uint16_t encode_consolidation_word(const CvnMemberInfoShort& info) noexcept {
    const std::uint16_t op = info.consolidation <= 5 ? info.consolidation : 0;
    return static_cast<std::uint16_t>(1u << op);
}

std::uint16_t encode_storage_word(const CvnMemberInfoShort& info) noexcept {
    std::uint32_t word = info.flag_t != 0 ? 0x8u : 0u;
    if (info.storage >= 1 && info.storage <= 5) word |= 1u << kStorageBits[info.storage - 1];
    return static_cast<std::uint16_t>(word);
}

std::uint16_t encode_accounts_word(const CvnMemberInfoShort& info) noexcept {
    std::uint32_t word = info.flag_e != 0 ? 1u : 0u;
    const std::uint16_t tb = info.time_balance;
    if (tb >= 1 && tb <= 3) {
        word |= 1u << tb;
        // Skip codes go with a time-balance code only.
        if (info.skip >= 1 && info.skip <= 3) word |= 1u << (3 + info.skip);
    }
    if (info.currency_conversion >= 1 && info.currency_conversion <= 2)
        word |= 1u << (7 + info.currency_conversion);
    return static_cast<std::uint16_t>(word);
}

void number_members(CvnOtlData& outline, std::vector<std::vector<CvnOtlItem*>>* by_number) {
    if (by_number != nullptr) by_number->clear();
    CvnOtlItem* root = outline.root;
    if (root == nullptr) return;
    root->dim_number = -1;
    root->member_index = -1;
    std::int32_t dim = 0;
    for (CvnOtlItem* d = first_child(root); d != nullptr; d = next_sibling(d)) {
        ++dim;
        std::vector<CvnOtlItem*>* list = nullptr;
        if (by_number != nullptr) list = &by_number->emplace_back();
        // Post-order: go down to the first leaf, number it, then its next
        // sibling's first leaf, or its parent after the last sibling.
        std::int32_t index = 0;
        CvnOtlItem* item = d;
        while (first_child(item) != nullptr) item = first_child(item);
        while (item != nullptr) {
            item->dim_number = dim;
            item->member_index = ++index;
            if (list != nullptr) list->push_back(item);
            if (item == d) break;
            if (CvnOtlItem* next = next_sibling(item)) {
                item = next;
                while (first_child(item) != nullptr) item = first_child(item);
            } else {
                item = parent_of(item);
            }
        }
    }
}

}  // namespace cvn::outline::file
