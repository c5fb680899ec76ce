// Texts a member carries: its formula and last formula, its extended
// comment and its user attributes, and the distinct attributes of a
// dimension (the server's answer for a read-only outline).
#include <cstring>

#include "blocks.hpp"
#include "cvnapi_outline_query.h"
#include "name_compare.hpp"
#include "name_rule.hpp"
#include "name_hash.hpp"
#include "properties.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

// Exported calls that read and change the texts owned by a member's item. A getter goes through
// getter_head, which clears the output and checks the arguments and the query mask, and then
// returns a fresh block through copy_text or name_slots. A change goes through change_head, and a
// new text is copied before the old block is freed, so a failed allocation leaves the member as it
// was. The dimension listing walks a subtree twice, once to size its array and once to collect
// distinct texts, unless the outline is read-only and the server answers.
constexpr std::uint16_t kLabelOnly = 2;
constexpr std::uint16_t kShared = 3;
constexpr std::size_t kMaxCommentBytes = 8192;
// One byte of a slot is kept for the terminator, so 80 bytes of text fit in 81.
constexpr std::size_t kMaxNameBytes = CVN_OTL_NAME_SIZE - 1;

// A queried item without code in its first mask cannot give that field.
bool lacks(const CvnOtlItem* member, std::uint32_t code) {
    // An item that did not come from a query has all its fields, whatever its mask holds. A
    // queried item with only 0x2000000 in the mask gives its formula but lacks 0x4000000, the last
    // formula.
    return member->queried != 0 && (member->field_mask1 & code) == 0;
}

// The common head of the getters: out cleared, arguments, field code.
Status getter_head(CVN_HOUTLINE outline, CVN_HMEMBER member, char** out, std::uint32_t code) {
    // Cleared before any check, so a caller who ignores the status finds NULL and not an old
    // pointer.
    if (out != nullptr) *out = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || out == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    // This has to follow the null checks, because lacks reads through member.
    if (lacks(member, code)) return CVNOTL_FIELD_NOT_AVAILABLE;
    return 0;
}

// The common head of the changes.
Status change_head(CVN_HOUTLINE outline, CVN_HMEMBER member) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    return 0;
}

// An array of count slots of 81 bytes, each text cut to 80 bytes of whole
// characters; NULL for none.
Status name_slots(const CvnOtlData& outline, const char* const* texts, std::size_t count, char** out) {
    *out = nullptr;
    // With no texts the callers pass a null texts pointer, which is not touched on this path.
    if (count == 0) return Status();
    Owned<char> slots;
    // Three texts take 243 bytes and the third starts at offset 162. The block stays owned here
    // until it is complete and released to the caller.
    if (Status s = alloc_record(*outline.session, slots, count * CVN_OTL_NAME_SIZE); !s.ok()) return s;
    for (std::size_t i = 0; i < count; ++i)
        copy_cut(locale_of(outline), slots.get() + i * CVN_OTL_NAME_SIZE, CVN_OTL_NAME_SIZE, texts[i]);
    *out = slots.release();
    return Status();
}

}  // namespace
}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlGetMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, char** formula) {
    if (const Status rc = getter_head(outline, member, formula, 0x2000000); !rc.ok()) return rc.code();
    return copy_text(*outline->session, member->formula, formula).code();
}

CVNOUTSHR_API int32_t nxShrOtlGetMemberLastFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, char** formula) {
    if (const Status rc = getter_head(outline, member, formula, 0x4000000); !rc.ok()) return rc.code();
    // Without a last formula the current one is given. The mask was tested for the last formula's
    // code only.
    const char* text = member->last_formula != nullptr ? member->last_formula : member->formula;
    return copy_text(*outline->session, text, formula).code();
}

CVNOUTSHR_API int32_t nxShrOtlSetMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                               const char* formula) {
    if (const Status rc = change_head(outline, member); !rc.ok()) return rc.code();
    if (!given(formula)) return CVNOTL_EMPTY_FORMULA;
    // The same two storages for which verification raises 0x400000 when a formula is present.
    if (member->info.storage == kLabelOnly || member->info.storage == kShared) return CVNOTL_NO_FORMULA_HERE;
    char* copy = nullptr;
    // Copying comes before freeing: a failure keeps the old formula, and a caller may even pass
    // the member's own formula text.
    if (Status s = copy_text(*outline->session, formula, &copy); !s.ok()) return s.code();
    free_block(*outline->session, member->formula);
    member->formula = copy;
    // The earlier verification result no longer covers the member once its formula has changed.
    outline->verified = 0;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlDeleteMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member) {
    if (const Status rc = change_head(outline, member); !rc.ok()) return rc.code();
    // Deleting twice is reported: the second call finds NULL and returns this status.
    if (member->formula == nullptr) return CVNOTL_NO_FORMULA;
    free_block(*outline->session, member->formula);
    // Cleared so that later getters and changes do not use the freed block.
    member->formula = nullptr;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlGetMemberCommentEx(CVN_HOUTLINE outline, CVN_HMEMBER member, char** comment) {
    if (const Status rc = getter_head(outline, member, comment, 0x8000000); !rc.ok()) return rc.code();
    return copy_text(*outline->session, member->comment, comment).code();
}

CVNOUTSHR_API int32_t nxShrOtlSetMemberCommentEx(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                 const char* comment) {
    if (const Status rc = change_head(outline, member); !rc.ok()) return rc.code();
    // The scan stops after 8193 bytes, so an overlong text is not read to its end. Exactly 8192
    // bytes still pass, and a NULL comment skips the test.
    if (comment != nullptr && strnlen(comment, kMaxCommentBytes + 1) > kMaxCommentBytes)
        return CVNOTL_COMMENT_TOO_LONG;
    char* copy = nullptr;
    if (Status s = copy_text(*outline->session, comment, &copy); !s.ok()) return s.code();
    // The old comment goes only now that its replacement exists.
    free_block(*outline->session, member->comment);
    member->comment = copy;
    outline->verified = 0;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlGetUserAttributes(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t* count,
                                                char** attributes) {
    // Set to zero ahead of getter_head, so its early returns leave a count of 0.
    if (count != nullptr) *count = 0;
    if (const Status rc = getter_head(outline, member, attributes, 0x1000000); !rc.ok()) return rc.code();
    if (count == nullptr) return CVNOTL_NULL_ARG;
    std::uint32_t n = count_attributes(member);
    // The count is returned in 16 bits: 70000 attributes are listed as the first 65535.
    if (n > 0xFFFF) n = 0xFFFF;
    Owned<const char*> texts;
    if (n != 0) {
        // A temporary array of borrowed pointers. The texts stay with the member's nodes, and only
        // the copies made by name_slots go to the caller.
        if (Status s = alloc_record(*outline->session, texts, n * sizeof(const char*)); !s.ok())
            return s.code();
        std::uint32_t i = 0;
        // The bound on i matters when the count was capped, as the list is then longer than the
        // array.
        for (const CvnNameNode* a = member->attributes; a != nullptr && i < n; a = a->next)
            texts.get()[i++] = a->name;
    }
    if (Status s = name_slots(*outline, texts.get(), n, attributes); !s.ok()) return s.code();
    *count = static_cast<std::uint16_t>(n);
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlSetUserAttribute(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                               const char* attribute) {
    if (const Status rc = change_head(outline, member); !rc.ok()) return rc.code();
    // The attribute slots of the listings keep 80 bytes: a longer text is
    // refused rather than cut.
    if (!name_valid(locale_of(*outline), attribute) || std::strlen(attribute) > kMaxNameBytes)
        return CVNOTL_BAD_ATTRIBUTE;
    // Verification flags a shared member that has attributes with 0x800000, so none is added here.
    if (member->info.storage == kShared) return CVNOTL_SHARED_ATTRIBUTE;
    for (const CvnNameNode* a = member->attributes; a != nullptr; a = a->next) {
        // An attribute already present counts as success and leaves the verified mark alone.
        // Without case sensitivity, adding "RED" to a member with "Red" keeps "Red".
        if (a->name != nullptr && compare_case_rule(*outline, a->name, attribute) == 0) return 0;
    }
    if (const std::int32_t rc = otlAddUserAttribute(outline->session, member, attribute); rc != 0) return rc;
    outline->verified = 0;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlDeleteUserAttribute(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                  const char* attribute) {
    if (const Status rc = change_head(outline, member); !rc.ok()) return rc.code();
    if (attribute == nullptr) return CVNOTL_NO_ATTRIBUTE;
    // link points at the pointer that leads to the node, either the list head or the previous
    // node's next, so removing the first node needs no special case.
    for (CvnNameNode** link = &member->attributes; *link != nullptr; link = &(*link)->next) {
        CvnNameNode* node = *link;
        if (node->name == nullptr || compare_case_rule(*outline, node->name, attribute) != 0) continue;
        *link = node->next;
        // The name is a block of its own and is freed first, since its pointer is read from the
        // node.
        free_block(*outline->session, node->name);
        free_block(*outline->session, node);
        outline->verified = 0;
        return 0;
    }
    return CVNOTL_NO_ATTRIBUTE;
}

CVNOUTSHR_API int32_t nxShrOtlGetDimensionUserAttributes(CVN_HOUTLINE outline, const CvnMemberQueryRec* query,
                                                         CvnMemberQueryCounts* counts, char** names) {
    if (names != nullptr) *names = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (query == nullptr || counts == nullptr || names == nullptr || outline->session == nullptr)
        return CVNOTL_NULL_ARG;
    // A read-only outline stands for the server's: the server answers.
    if (outline->read_only != 0) return otlGetSrvDimAttributes(outline->context, query, counts, names);
    // A read outline may still have its hash pending, so it is built before the lookup by name.
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    const CvnOtlItem* start = member_by_name(*outline, query->dimension);
    if (start == nullptr) return CVNOTL_NOT_DIMENSION;
    std::size_t total = 0;
    // Duplicates are counted too, so total is an upper bound and the second walk cannot overrun
    // the array.
    for (const CvnOtlItem* i = start; i != nullptr; i = preorder_next(i, start, false))
        total += count_attributes(i);
    Owned<const char*> texts;
    std::size_t n = 0;
    if (total != 0) {
        if (Status s = alloc_record(*outline->session, texts, total * sizeof(const char*)); !s.ok())
            return s.code();
        for (const CvnOtlItem* i = start; i != nullptr; i = preorder_next(i, start, false)) {
            for (const CvnNameNode* a = i->attributes; a != nullptr; a = a->next) {
                // Nodes without a name were counted but cannot be compared, so they leave part of
                // the array unused.
                if (a->name == nullptr) continue;
                bool seen = false;
                // Each text is compared with those already kept, so the first spelling met in the
                // walk wins. "Red", "RED", "Blue" give total 3 and, without case sensitivity, n 2.
                // The cost grows with attributes times distinct texts.
                for (std::size_t k = 0; k < n && !seen; ++k)
                    seen = compare_case_rule(*outline, texts.get()[k], a->name) == 0;
                if (!seen) texts.get()[n++] = a->name;
            }
        }
    }
    if (Status s = name_slots(*outline, texts.get(), n, names); !s.ok()) return s.code();
    // Written only once the array has been made, so the count matches what names holds.
    counts->returned = static_cast<std::uint32_t>(n);
    return 0;
}
