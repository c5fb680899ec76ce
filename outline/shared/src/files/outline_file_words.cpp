// The property words of an outline file's member records and the member
// numbering of its note and comment sections.
#include <bit>

#include "outline_file.hpp"
#include "tree.hpp"

namespace cvn::outline::file {
namespace {

// The position (0-based, counted from `first`) of the lowest set bit among
// `count` bits from bit `first`, or -1 when none is set.
int lowest_bit(std::uint16_t word, int first, int count) noexcept {
    const unsigned bits = (static_cast<unsigned>(word) >> first) & ((1u << count) - 1);
    return bits == 0 ? -1 : std::countr_zero(bits);
}

std::uint16_t from_lowest(std::uint16_t word, int first, int count, std::uint16_t none) noexcept {
    const int b = lowest_bit(word, first, count);
    return b < 0 ? none : static_cast<std::uint16_t>(b);
}

// Storage kinds 1 to 5 by the bit that stands for them; bit 3 is the T flag.
constexpr int kStorageBits[] = {0, 1, 2, 4, 5};

}  // namespace

// Dimension word:
//   bit 0       set: dense (0); clear: sparse (1)
//   bits 1-6    dimension type 0 to 5, one bit each
//   bits 12-15  dimension category 1 to 11; 0 and 12 to 15 read as 0
void decode_dimension_word(std::uint16_t word, CvnMemberInfoShort& info) noexcept {
    info.dense_sparse = (word & 1u) != 0 ? 0 : 1;
    info.dimension_type = from_lowest(word, 1, 6, 0);
    const auto category = static_cast<std::uint16_t>(word >> 12);
    info.dimension_category = category >= 1 && category <= 11 ? category : 0;
}

// Consolidation word of any other member: operator 0 to 5, one bit each
// from bit 0.
void decode_consolidation_word(std::uint16_t word, CvnMemberInfoShort& info) noexcept {
    info.consolidation = from_lowest(word, 0, 6, 0);
}

// Storage word: bit 3 the T flag; bits 0, 1, 2, 4, 5 storage kinds 1 to 5,
// the first set one in that order.
void decode_storage_word(std::uint16_t word, CvnMemberInfoShort& info) noexcept {
    info.flag_t = (word & 0x8u) != 0 ? 1 : 0;
    // Bits 0, 1, 2, 4, 5 side by side (the T flag left out), lowest first.
    const unsigned kinds = (word & 0x7u) | ((word >> 1) & 0x18u);
    info.storage = kinds == 0 ? 0 : static_cast<std::uint16_t>(std::countr_zero(kinds) + 1);
}

// Accounts word:
//   bit 0     the E flag
//   bits 1-3  time-balance code 1 to 3
//   bits 4-6  skip code 1 to 3
//   bits 8-9  currency conversion code 1 to 2
void decode_accounts_word(std::uint16_t word, CvnMemberInfoShort& info) noexcept {
    info.flag_e = (word & 1u) != 0 ? 1 : 0;
    const int tb = lowest_bit(word, 1, 3);
    info.time_balance = static_cast<std::uint16_t>(tb + 1);
    const int skip = lowest_bit(word, 4, 3);
    info.skip = static_cast<std::uint16_t>(skip + 1);
    const int cc = lowest_bit(word, 8, 2);
    info.currency_conversion = static_cast<std::uint16_t>(cc + 1);
}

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
