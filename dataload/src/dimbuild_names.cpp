// The dimension build's name tables.
#include "dimbuild_names.hpp"

#include <cstring>

#include "cvn/session.hpp"
#include "dimbuild_trans.hpp"
#include "mbtext32.h"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

// Orders (name, second): names first, then second names, a missing second
// name before any other.
int compare_entry(const NameCompare& cmp, const char* name, const char* second, const NameEntry& e) noexcept {
    // Equality follows cmp in both parts, so a comparison that ignores case treats pairs differing
    // only in case as one entry.
    const int c = cmp(name, e.name);
    if (c != 0) return c;
    if (second == nullptr) return e.second == nullptr ? 0 : -1;
    if (e.second == nullptr) return 1;
    return cmp(second, e.second);
}

// The first index whose entry is not below (name, second).
std::int32_t lower_bound(const NameBucket& b, const NameCompare& cmp, const char* name,
                         const char* second) noexcept {
    std::int32_t lo = 0, hi = b.count;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        // Entries equal to the pair move hi down, not lo up, so the search ends on the first match
        // rather than on just one of them.
        if (compare_entry(cmp, name, second, b.entries[mid]) > 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The result equals count when every entry is below the pair, and 0 for an empty bucket, so
    // callers must test it before they read an entry.
    return lo;
}

}  // namespace

// The sort order depends on locale and case_sensitive. A table must be filled and searched with
// the same settings, or the binary search can miss entries that are there.
int NameCompare::operator()(const char* a, const char* b) const noexcept {
    return GCStrcmp(locale, a, -1, b, -1, case_sensitive ? GC_CMP_EXACT : GC_CMP_IGNORE_CASE);
}

// ASCII case is folded even for a case-sensitive build; "Ab" and "AB" share a bucket and the
// comparison then tells them apart. For "ab": 65, then 65 x 17 + 66 = 1171, and 1171 mod 101 gives
// bucket 60.
std::uint32_t name_bucket(const char* name) noexcept {
    std::uint16_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        int c = *p;
        if (c < 0x80) {
            if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        } else {
            c = static_cast<signed char>(*p);
        }
        h = static_cast<std::uint16_t>(h * 17 + c);
    }
    return h % kNameBuckets;
}

const NameEntry* find_name(const NameTable& table, const NameCompare& cmp, const char* name) noexcept {
    const NameBucket& b = table.buckets[name_bucket(name)];
    // A null second sorts lowest, so this lands on the first entry of the name, and on the one
    // without a second name if there is one.
    const std::int32_t at = lower_bound(b, cmp, name, nullptr);
    if (at < b.count && cmp(name, b.entries[at].name) == 0) return &b.entries[at];
    return nullptr;
}

Status add_name(CvnSessionBlock& s, NameTable& table, const NameCompare& cmp, const char* name,
                const char* second, std::int32_t dimension, std::int32_t generation) {
    NameBucket& b = table.buckets[name_bucket(name)];
    const std::int32_t at = lower_bound(b, cmp, name, second);
    // A pair already present keeps its stored dimension and generation; the new values are
    // dropped.
    if (at < b.count && compare_entry(cmp, name, second, b.entries[at]) == 0) return 0;
    if (b.count == b.capacity) {
        // The call works on a local copy of the pointer, so a failure leaves entries and capacity
        // as they were.
        void* block = b.entries;
        const std::size_t bytes = (static_cast<std::size_t>(b.capacity) + kNameGrowth) * sizeof(NameEntry);
        if (Status st = cvn::net::session_realloc(s, static_cast<std::uint32_t>(bytes), &block); !st.ok())
            return st;
        b.entries = static_cast<NameEntry*>(block);
        b.capacity += kNameGrowth;
    }
    NameEntry e{nullptr, nullptr, dimension, generation};
    if (Status st = copy_string(s, name, &e.name); !st.ok()) return st;
    // Frees the first copy if copying the second name fails. Both copies are made before the array
    // shifts, so a failure leaves no gap in it.
    cvn::net::SessionPtr<char> held(e.name, cvn::net::SessionFree{&s});
    if (Status st = copy_string(s, second, &e.second); !st.ok()) return st;
    // The table owns both texts from here.
    (void)held.release();
    // The ranges overlap, hence memmove. With count 5 and at 2, entries 2 to 4 move to 3 to 5; at
    // the end of the array nothing moves.
    std::memmove(&b.entries[at + 1], &b.entries[at],
                 static_cast<std::size_t>(b.count - at) * sizeof(NameEntry));
    b.entries[at] = e;
    ++b.count;
    return 0;
}

Status remove_name(CvnSessionBlock& s, NameTable& table, const NameCompare& cmp, const char* name) noexcept {
    NameBucket& b = table.buckets[name_bucket(name)];
    const std::int32_t at = lower_bound(b, cmp, name, nullptr);
    std::int32_t end = at;
    Status first;
    // The caller's name is compared again after entries have been freed, so it must not point at
    // the table's own copy.
    while (end < b.count && cmp(name, b.entries[end].name) == 0) {
        const Status rc1 = free_block(s, b.entries[end].name);
        const Status rc2 = free_block(s, b.entries[end].second);
        if (first.ok()) first = !rc1.ok() ? rc1 : rc2;
        ++end;
    }
    // Closes the gap over the freed run. Without a match end equals at, and the count stays as it
    // is.
    std::memmove(&b.entries[at], &b.entries[end],
                 static_cast<std::size_t>(b.count - end) * sizeof(NameEntry));
    b.count -= end - at;
    return first;
}

Status clear_names(CvnSessionBlock& s, NameTable& table, bool release_arrays) noexcept {
    Status first;
    auto keep = [&first](Status rc) {
        if (first.ok()) first = rc;
    };
    for (NameBucket& b : table.buckets) {
        for (std::int32_t i = 0; i < b.count; ++i) {
            keep(free_block(s, b.entries[i].name));
            keep(free_block(s, b.entries[i].second));
        }
        b.count = 0;
        if (release_arrays) {
            keep(free_block(s, b.entries));
            // With capacity back at 0, the next add allocates a new array instead of writing into
            // the freed one.
            b.entries = nullptr;
            b.capacity = 0;
        }
    }
    return first;
}

}  // namespace cvn::share
