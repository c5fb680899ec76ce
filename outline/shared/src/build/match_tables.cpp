// Match tables of the dimension build: per dimension, its non-shared
// members sorted by name, searched for the place of a new name.
#include <cstring>

#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "sibling_sort.hpp"
#include "tree.hpp"

namespace cvn::outline {
// Answers where a new member name belongs by finding its closest neighbour in a sorted array of a
// dimension's members. nxShrOtlSetMatchDim builds the array for one dimension and must run before
// nxShrOtlFindMatch can search it; nxShrOtlCleanMatch drops all arrays. They share the outline's
// match_tables slots, where a null dimension marks a free slot. The arrays hold pointers to the
// outline's own items, not copies, so a table is usable only while those items exist.
CvnOtlItem* find_member(const CvnOtlData& outline, const char* name) noexcept;
}

using namespace cvn;
using namespace cvn::outline;

namespace {

void free_table(const CvnSessionBlock& session, CvnOtlMatchTable& t) {
    free_block(session, t.members);
    // Zeroing the slot also clears its dimension, which makes table_of(outline, nullptr) find it
    // again as free.
    t = CvnOtlMatchTable{};
}

CvnOtlMatchTable* table_of(CvnOtlData& outline, const CvnOtlItem* dimension) {
    for (std::uint16_t m = 0; m < outline.match_table_count && outline.match_tables != nullptr; ++m) {
        if (outline.match_tables[m].dimension == dimension) return &outline.match_tables[m];
    }
    return nullptr;
}

bool is_shared(const CvnOtlItem* item) {
    return item->info.storage == 3;
}

}  // namespace

CVNOUTSHR_API int32_t nxShrOtlSetMatchDim(CVN_HOUTLINE outline, const char* dimension) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (dimension == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    const CvnSessionBlock& session = *outline->session;
    CvnOtlItem* member = find_member(*outline, dimension);
    if (member == nullptr) return 1;
    if (outline->match_tables == nullptr) {
        // The slot array is sized once, by the dimensions present at the first call, and keeps
        // that size until nxShrOtlCleanMatch.
        std::uint16_t dims = 0;
        for (const CvnOtlItem* d = first_child(outline->root); d != nullptr; d = next_sibling(d)) ++dims;
        if (dims == 0) return 1;
        Owned<CvnOtlMatchTable> slots;
        if (Status s = alloc_record(session, slots, dims * sizeof(CvnOtlMatchTable)); !s.ok())
            return s.code();
        outline->match_tables = slots.release();
        outline->match_table_count = dims;
    }
    // Freed before the search for a slot, so rebuilding a dimension's table can reuse its place
    // even when all slots were taken.
    if (CvnOtlMatchTable* old = table_of(*outline, member)) free_table(session, *old);
    CvnOtlMatchTable* slot = table_of(*outline, nullptr);
    if (slot == nullptr) return 1;
    std::uint32_t count = 0;
    for (const CvnOtlItem* i = member; i != nullptr; i = preorder_next(i, member, false)) {
        // The starting member counts even when shared, so count is at least 1. The filling pass
        // below must apply the same test, since the array has room for exactly count pointers.
        if (i == member || !is_shared(i)) ++count;
    }
    Owned<CvnOtlItem*> array;
    if (Status s = alloc_record(session, array, std::size_t{count} * sizeof(CvnOtlItem*)); !s.ok())
        return s.code();
    std::uint32_t n = 0;
    for (CvnOtlItem* i = member; i != nullptr; i = preorder_next(i, member, false)) {
        if (i == member || !is_shared(i)) array.get()[n++] = i;
    }
    // Always ascending, whatever direction an earlier sibling sort stored.
    const int result = sort_items(*outline, array.get(), count, 0);
    slot->members = array.release();
    slot->count = count;
    slot->dimension = member;
    return result;
}

CVNOUTSHR_API int32_t nxShrOtlFindMatch(CVN_HOUTLINE outline, const char* name, const char* dimension,
                                        char* parent_name) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (name == nullptr || dimension == nullptr || parent_name == nullptr) return CVNOTL_NULL_ARG;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    const CvnOtlItem* member = find_member(*outline, dimension);
    if (member == nullptr) return 1;
    const CvnOtlMatchTable* t = table_of(*outline, member);
    if (t == nullptr) return 1;
    if (t->count == 0) return 0;
    // The exact entry, else the one just below the name (the first when the
    // name sorts before all), in the order that sorted the table.
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(t->count) - 1;
    std::int64_t found = -1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        const int c = compare_case_rule(*outline, name, t->members[mid]->info.name);
        if (c == 0) {
            found = mid;
            break;
        }
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    // Without an exact hit the loop ends with hi on the last smaller name. With B, D, F and the
    // name E, lo becomes 2, then hi becomes 1, giving D; for A, hi ends at -1 and entry 0 is
    // taken.
    if (found < 0) found = hi < 0 ? 0 : hi;
    const CvnOtlItem* match = t->members[found];
    // The starting member is in its own table. Stepping to its first child makes the parent taken
    // below that member itself, not something above it.
    if (match == t->dimension) match = first_child(match);
    const CvnOtlItem* parent = parent_of(match);
    const char* text = parent != nullptr ? parent->info.name : t->dimension->info.name;
    // The caller's buffer must hold CVN_OTL_NAME_SIZE bytes even for a short name, because strncpy
    // fills the remainder with zeros.
    std::strncpy(parent_name, text, CVN_OTL_NAME_SIZE - 1);
    parent_name[CVN_OTL_NAME_SIZE - 1] = '\0';
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlCleanMatch(CVN_HOUTLINE outline) {
    if (outline == nullptr || outline->session == nullptr) return 0;
    const CvnSessionBlock& session = *outline->session;
    for (std::uint16_t m = 0; m < outline->match_table_count && outline->match_tables != nullptr; ++m) {
        free_table(session, outline->match_tables[m]);
    }
    // Freed last, as the slots hold the only pointers to the member arrays.
    free_block(session, outline->match_tables);
    outline->match_tables = nullptr;
    outline->match_table_count = 0;
    return 0;
}
