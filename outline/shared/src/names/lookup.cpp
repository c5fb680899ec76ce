// Member lookup by name: the member of a name (the universe member's name
// gives the root), the instance under a named parent, the shared members of
// a name by tree walk or from the hash, and the deepest leaf below a member.
#include <cstring>

#include "name_compare.hpp"
#include "name_hash.hpp"
#include "tree.hpp"

using namespace cvn;
using namespace cvn::outline;

namespace {

// Looked up, in any case, it names the root item.
constexpr const char* kUniverseName = "Corvane Universe Member";

// The buffer must hold CVN_OTL_NAME_SIZE bytes, since strncpy zero-fills the rest after a short
// name. After a long one it writes no terminator, so the last byte is set by hand.
void copy_name(char* buffer, const char* name) {
    std::strncpy(buffer, name, CVN_OTL_NAME_SIZE - 1);
    buffer[CVN_OTL_NAME_SIZE - 1] = '\0';
}

bool is_shared(const CvnOtlItem* item) {
    return item->info.storage == 3;
}

}  // namespace

namespace cvn::outline {

// Callers run hash_ready first, because any name but the universe member's is looked up in the
// hash. The universe key is built once, on the first call.
CvnOtlItem* find_member(const CvnOtlData& outline, const char* name) noexcept {
    const HashedName n = hash_name(name);
    static const NameKey universe = name_key(kUniverseName);
    // The tail is compared only after the 14-byte keys match. Equal keys mean name has at least 14
    // bytes, so name + kKeyBytes stays inside the string.
    if (n.key.head == universe.head && n.key.rest == universe.rest &&
        compare_nocase(name + kKeyBytes, kUniverseName + kKeyBytes) == 0) {
        return outline.root;
    }
    return general_find(outline, n, FindFilter{});
}

}  // namespace cvn::outline

// An unknown name is not an error: the result is 0 with a null member.
CVNOUTSHR_API int32_t nxShrOtlFindMember(CVN_HOUTLINE outline, const char* name, CVN_HMEMBER* out) {
    if (out != nullptr) *out = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (name == nullptr || out == nullptr) return CVNOTL_NULL_ARG;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    *out = find_member(*outline, name);
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlFindMemberParentCombo(CVN_HOUTLINE outline, const char* name,
                                                    const char* parent, CVN_HMEMBER* out) {
    if (out != nullptr) *out = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (name == nullptr || parent == nullptr || out == nullptr) return CVNOTL_NULL_ARG;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    FindFilter f;
    // The parent's name narrows the search to one instance; without a match the call still returns
    // 0 and the output stays null.
    f.parent_name = parent;
    *out = general_find(*outline, name, f);
    return 0;
}

// To list all shared members of a name, pass the base member first and then each result, until the
// output is null. The walk uses the tree alone, so hash_ready is not called.
CVNOUTSHR_API int32_t nxShrOtlGetNextSharedMember(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                  CVN_HMEMBER* out) {
    if (out != nullptr) *out = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (member == nullptr || out == nullptr) return CVNOTL_NULL_ARG;
    const CvnOtlItem* root = outline->root;
    // A shared member continues the walk after itself; any other starts it.
    const CvnOtlItem* from = is_shared(member) ? member : root;
    for (CvnOtlItem* i = preorder_next(from, root, false); i != nullptr; i = preorder_next(i, root, false)) {
        if (i != member && is_shared(i) &&
            compare_case_rule(*outline, i->info.name, member->info.name) == 0) {
            *out = i;
            return 0;
        }
    }
    return 0;
}

// A negative position starts at the first equal entry. Otherwise the scan includes the given
// index, and the index written back is that of the entry found: after a match at 5, passing 5
// yields it again and 6 goes on. Without a match position is left alone.
CVNOUTSHR_API int32_t nxShrOtlGetNextSharedMemberUsingHash(CVN_HOUTLINE outline, const char* name,
                                                           CVN_HMEMBER* out, int32_t* position) {
    if (out != nullptr) *out = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (name == nullptr || out == nullptr || position == nullptr) return CVNOTL_NULL_ARG;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    const HashedName n = hash_name(name);
    // A position is an index into this one bucket, so it has meaning only for the same name.
    const CvnOtlHashBucket& b = outline->hash[n.bucket];
    std::int64_t i = *position;
    if (i < 0) {
        i = hash_first_equal(*outline, n);
        if (i < 0) return 0;
    }
    // From the start index on, over the run of entries equal without case.
    for (; i < b.count && compare_keyed(name, n.key, b.entries[i]) == 0; ++i) {
        const CvnOtlHashEntry& e = b.entries[i];
        // The run ignores case, so a case-sensitive outline needs this second comparison to tell
        // "East" from "east".
        if (e.shared != 0 && compare_case_rule(*outline, name, e.text) == 0) {
            *out = e.item;
            *position = static_cast<std::int32_t>(i);
            return 0;
        }
    }
    return 0;
}

// An unknown name returns 1 and leaves both outputs untouched.
CVNOUTSHR_API int32_t nxShrOtlFindParentLowMbr(CVN_HOUTLINE outline, const char* name, char* parent_name,
                                               uint16_t* generation) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (name == nullptr || parent_name == nullptr || generation == nullptr) return CVNOTL_NULL_ARG;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    const CvnOtlItem* member = find_member(*outline, name);
    if (member == nullptr) return 1;
    const CvnOtlItem* deepest = nullptr;
    for (const CvnOtlItem* i = member; i != nullptr; i = preorder_next(i, member, true)) {
        if (first_child(i) != nullptr) continue;
        // The strict comparison keeps the first leaf in walk order on a tie: of leaves at
        // generations 3, 4 and 4, the second wins. A member without children is its own deepest
        // leaf.
        if (deepest == nullptr || i->info.generation > deepest->info.generation) deepest = i;
    }
    // deepest is not null here, as the walk starts at the member and a subtree has at least one
    // leaf.
    const CvnOtlItem* parent = parent_of(deepest);
    // A leaf that is a dimension (its parent the root) names itself.
    const bool dimension = parent != nullptr && parent_of(parent) == nullptr;
    // With Jan below Qtr1 below the dimension Year, the name copied is Qtr1, while the generation
    // reported is Jan's own. A root without children has no parent and also names itself.
    copy_name(parent_name, dimension || parent == nullptr ? deepest->info.name : parent->info.name);
    *generation = deepest->info.generation;
    return 0;
}
