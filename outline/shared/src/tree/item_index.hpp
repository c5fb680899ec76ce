// A map from items to small numbers, open addressed in one array that
// doubles as it fills: each insert and lookup one probe in the common case
// and no block per item, for the passes that meet tens of thousands of
// items (the shared members of one name and their ancestors).
#pragma once

#include <cstdint>
#include <vector>

#include "cvnoutshr.h"

namespace cvn::outline {

class ItemIndex {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // Room for `expected` items before the first doubling. Throws
    // std::bad_alloc.
    explicit ItemIndex(std::size_t expected = 0) { grow_to(expected); }

    // The number given to item, or kNone.
    std::uint32_t find(const CvnOtlItem* item) const noexcept {
        for (std::size_t at = slot(item);; at = (at + 1) & mask_) {
            if (slots_[at].item == item) return slots_[at].value;
            if (slots_[at].item == nullptr) return kNone;
        }
    }
    // Asks for the slot where item's search begins, ahead of the search.
    void prefetch(const CvnOtlItem* item) const noexcept { __builtin_prefetch(&slots_[slot(item)]); }
    // Gives item the number value unless it has one: the number it has
    // then. Throws std::bad_alloc.
    std::uint32_t insert(const CvnOtlItem* item, std::uint32_t value) {
        if ((size_ + 1) * 2 > slots_.size()) grow_to(size_ + 1);
        for (std::size_t at = slot(item);; at = (at + 1) & mask_) {
            if (slots_[at].item == item) return slots_[at].value;
            if (slots_[at].item == nullptr) {
                slots_[at] = Slot{item, value};
                ++size_;
                return value;
            }
        }
    }

private:
    struct Slot {
        const CvnOtlItem* item = nullptr;
        std::uint32_t value = kNone;
    };

    std::size_t slot(const CvnOtlItem* item) const noexcept {
        // Items are hundreds of bytes apart: their addresses' low bits say
        // little; the top bits of a multiplication mix them all.
        const std::uint64_t bits =
            std::uint64_t{reinterpret_cast<std::uintptr_t>(item)} * 0x9E3779B97F4A7C15u;
        return static_cast<std::size_t>(bits >> shift_);
    }
    // At least twice `count` slots, the items there entered again.
    void grow_to(std::size_t count) {
        std::size_t size = 16;
        unsigned shift = 60;
        while (size < count * 2) {
            size *= 2;
            --shift;
        }
        if (size <= slots_.size()) return;
        std::vector<Slot> old(size);
        old.swap(slots_);
        shift_ = shift;
        mask_ = size - 1;
        for (const Slot& s : old) {
            if (s.item == nullptr) continue;
            std::size_t at = slot(s.item);
            while (slots_[at].item != nullptr) at = (at + 1) & mask_;
            slots_[at] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    unsigned shift_ = 60;
};

}  // namespace cvn::outline
