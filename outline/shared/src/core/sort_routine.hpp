// The sorting routine of the engine, written once for the sibling sort,
// the match tables and the configuration scan's score records: an
// in-place, non-recursive quicksort with Hoare's partition around the
// middle element (taken once), the shorter part sorted first and the
// longer one pushed on a stack of 99 pending ranges. Not stable.
//
// The partition's scans are bounded to the range, so a comparison that is
// not a consistent order (always -1, random) still ends with some
// permutation of the elements and never reads outside the array.
#pragma once

#include <cstdint>
#include <utility>

namespace cvn::outline {

// Entries 1 to 99 of the stack are used; a push beyond them fails.
constexpr int kSortStackDepth = 100;

// Sorts a[0..n) by cmp(x, y) (negative: x before y). Returns 0, or 1 when
// the stack of pending ranges overflows (the array is then a permutation,
// partly sorted).
template <class T, class Compare>
int sort_elements(T* a, std::uint32_t n, Compare&& cmp) {
    std::int64_t low[kSortStackDepth];
    std::int64_t high[kSortStackDepth];
    int sp = 0;
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(n) - 1;
    for (;;) {
        while (hi > lo) {
            const T pivot = a[(lo + hi) / 2];
            std::int64_t i = lo - 1;
            std::int64_t j = hi + 1;
            do {
                do {
                    ++i;
                } while (i < hi && cmp(a[i], pivot) < 0);
                do {
                    --j;
                } while (j > lo && cmp(a[j], pivot) > 0);
                if (j > i) std::swap(a[i], a[j]);
            } while (j > i);
            std::int64_t left_end = j;
            std::int64_t right_start = i;
            if (j == i) {
                left_end = j - 1;
                right_start = i + 1;
            }
            std::int64_t push_lo;
            std::int64_t push_hi;
            if (left_end - lo < hi - right_start) {
                push_lo = right_start;
                push_hi = hi;
                hi = left_end;
            } else {
                push_lo = lo;
                push_hi = left_end;
                lo = right_start;
            }
            if (sp == kSortStackDepth - 1) return 1;
            ++sp;
            low[sp] = push_lo;
            high[sp] = push_hi;
        }
        if (sp == 0) return 0;
        lo = low[sp];
        hi = high[sp];
        --sp;
    }
}

}  // namespace cvn::outline
