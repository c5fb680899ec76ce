// Alias combinations: the unchecked append that the file reader and the
// query builders use, the checked add, delete, the iteration driven by the
// caller's alias buffer, the alias copy of a duplicated member and the
// combination count. Each combination alias of table k is in the name hash
// under k + 1, like the members' aliases.
#include <cstring>
#include <memory>
#include <utility>

#include "aliases.hpp"
#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "name_rule.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

// Bit that a queried member needs in field_mask1 before its combinations can be iterated. Without
// it the iteration reports an unavailable field instead of an empty list.
constexpr std::uint32_t kCombinationField = 0x10000000;
// The caller's alias buffer of the iteration: 80 bytes and a NUL.
constexpr std::size_t kAliasBuffer = CVN_OTL_NAME_SIZE;

// Frees the two texts before the node, because the pointers to them are in the node. It touches
// neither list nor hash, so a listed node has to be unlinked and its hash entry removed first.
void free_node(const CvnSessionBlock& session, CvnMemberPair* node) noexcept {
    free_block(session, node->first);
    free_block(session, node->second);
    free_block(session, node);
}

// Frees a combination node that is not in a list yet, with its texts.
struct NodeFree {
    // Must be set before a node is handed over, since the call operator dereferences it.
    const CvnSessionBlock* session = nullptr;
    void operator()(CvnMemberPair* node) const noexcept { free_node(*session, node); }
};

// Takes node out of the list of slot.
void unlink_node(CvnSrvAliasSlot& slot, const CvnMemberPair* node) noexcept {
    // Walking the addresses of the links treats the head like any other node. With the list A, B,
    // C and node B, link stops at A's next field, which then receives C. A node that is not in the
    // list changes nothing.
    for (CvnMemberPair** link = &slot.combinations; *link != nullptr; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            return;
        }
    }
}

}  // namespace

// Short form that always enters the alias in the hash.
Status append_combination(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* item,
                          std::uint16_t table, const char* alias, const char* text,
                          CvnMemberPair** node) noexcept {
    return append_combination(session, outline, item, table, alias, text, node, true);
}

// Does not look for an equal alias, so duplicates are the caller's concern. With enter_in_hash
// false the pair joins the list but its alias is not entered in the hash.
Status append_combination(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* item,
                          std::uint16_t table, const char* alias, const char* text, CvnMemberPair** node,
                          bool enter_in_hash) noexcept {
    if (node != nullptr) *node = nullptr;
    if (item == nullptr || !given(alias) || !given(text)) return Status(1);
    // The limit is the fixed number of slots, not the outline's current table count.
    if (table >= CVN_OTL_MAX_ALIAS_TABLES) return Status(CVNOTL_NO_ALIAS_TABLE);
    Owned<CvnMemberPair> block;
    if (Status s = alloc_record(session, block); !s.ok()) return s;
    // The node frees its texts with it until it joins the list.
    std::unique_ptr<CvnMemberPair, NodeFree> pair(block.release(), NodeFree{&session});
    if (Status s = copy_text(session, alias, &pair->first); !s.ok()) return s;
    if (Status s = copy_text(session, text, &pair->second); !s.ok()) return s;
    if (enter_in_hash) {
        // Runs before the node joins the list because it is the last step that can fail: on an
        // error the list is unchanged and the deleter frees node and texts. The hash gets the
        // node's own copy of the alias, not the caller's string.
        if (Status s =
                hash_insert(session, outline, item, static_cast<std::uint16_t>(table + 1), pair->first);
            !s.ok())
            return s;
    }
    // Appending at the tail keeps the order in which pairs were added, which is the order the
    // iteration returns them in.
    CvnMemberPair** link = &item->aliases[table].combinations;
    while (*link != nullptr) link = &(*link)->next;
    *link = pair.release();
    // The list keeps ownership; the caller only gets a pointer to the listed node.
    if (node != nullptr) *node = *link;
    return Status();
}

// An alias that target already has in a table is kept, while source's combinations are appended
// without comparing them to target's own. The undo at the end works on whole slots, so it also
// covers what target held before the call.
Status copy_member_aliases(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* target,
                           const CvnOtlItem* source) noexcept {
    if (target == nullptr || source == nullptr) return Status(CVNOTL_NULL_ARG);
    const std::uint16_t tables = alias_tables_of(outline);
    Status s;
    for (std::uint16_t t = 0; t < tables && s.ok(); ++t) {
        const CvnSrvAliasSlot& from = source->aliases[t];
        if (from.alias != nullptr && target->aliases[t].alias == nullptr) {
            s = copy_text(session, from.alias, &target->aliases[t].alias);
            if (s.ok() && target->aliases[t].alias != nullptr) {
                s = hash_insert(session, outline, target, static_cast<std::uint16_t>(t + 1),
                                target->aliases[t].alias);
                // Frees the copy and clears the field together, so the undo below finds no alias
                // that failed to enter the hash.
                if (!s.ok()) free_block(session, std::exchange(target->aliases[t].alias, nullptr));
            }
        }
        for (const CvnMemberPair* p = from.combinations; p != nullptr && s.ok(); p = p->next) {
            if (given(p->first) && given(p->second))
                s = append_combination(session, outline, target, t, p->first, p->second, nullptr);
        }
    }
    if (!s.ok()) {
        // The hash entries go first, while the slot still holds its texts.
        for (std::uint16_t t = 0; t < tables; ++t) {
            hash_remove_table(outline, target, t);
            (void)free_alias_slot(session, *target, t);
        }
    }
    return s;
}

std::uint32_t combination_count(const CvnOtlItem* item, std::uint16_t table) noexcept {
    if (item == nullptr || table >= CVN_OTL_MAX_ALIAS_TABLES) return 0;
    std::uint32_t n = 0;
    for (const CvnMemberPair* p = item->aliases[table].combinations; p != nullptr; p = p->next) ++n;
    return n;
}

}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

// Takes the table by its zero-based position instead of by name, and goes straight to the append
// without a search for the alias or a verification.
CVNOUTSHR_API int32_t otlAddAliasCombo(CvnSessionBlock* session, CVN_HOUTLINE outline, CVN_HMEMBER member,
                                       uint16_t position, const char* alias, const char* combination,
                                       CvnMemberPair** node) {
    if (node != nullptr) *node = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (session == nullptr) return CVNOTL_NULL_ARG;
    return append_combination(*session, *outline, member, position, alias, combination, node).code();
}

// Adds the pair first, verifies the member with it in place, and takes it out again if
// verification yields a message.
CVNOUTSHR_API int32_t nxShrOtlAddAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                                  const char* alias, const char* combination) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    std::uint16_t k = 0;
    if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
    // Table 0 is searched and hashed under 1, table 1 under 2, and so on.
    const auto index = static_cast<std::uint16_t>(k + 1);
    // A missing alias skips the search and is refused by append_combination below with status 1.
    if (given(alias)) {
        FindFilter f;
        f.names = true;
        f.aliases = true;
        f.table = index;
        // Any member, this one included: a combination alias is a text of
        // its own in the table.
        if (general_find(*outline, alias, f) != nullptr) return CVNOTL_ALIAS_IN_USE;
    }
    const CvnSessionBlock& session = *outline->session;
    CvnMemberPair* node = nullptr;
    // This call also rejects a null member, so the code after it can dereference member.
    if (Status s = append_combination(session, *outline, member, k, alias, combination, &node); !s.ok())
        return s.code();
    const std::uint32_t flags = otlVerifyItem(outline->session, outline, member, 0);
    // A warning alone keeps the combination: the status says whether it stands.
    if (const std::int32_t message = otlVerifyMessage(flags); message != 0) {
        // The hash removal still reads node->first, so the node is freed last.
        unlink_node(member->aliases[k], node);
        (void)hash_remove(*outline, member, index, node->first);
        free_node(session, node);
        return message;
    }
    outline->verified = 0;
    return 0;
}

// Removes the first pair in list order whose alias matches under the outline's case rule; further
// pairs are left.
CVNOUTSHR_API int32_t nxShrOtlDeleteAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                     const char* table, const char* alias) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    std::uint16_t k = 0;
    if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
    if (member == nullptr || !given(alias)) return 1;
    CvnSrvAliasSlot& slot = member->aliases[k];
    CvnMemberPair* node = slot.combinations;
    // Nodes without an alias text are passed over, as there is nothing to compare.
    while (node != nullptr &&
           (node->first == nullptr || compare_case_rule(*outline, node->first, alias) != 0))
        node = node->next;
    if (node == nullptr) return CVNOTL_NO_COMBINATION;
    unlink_node(slot, node);
    if (node->first != nullptr)
        (void)hash_remove(*outline, member, static_cast<std::uint16_t>(k + 1), node->first);
    free_node(*outline->session, node);
    outline->verified = 0;
    return 0;
}

// Start with an empty alias buffer and pass it back unchanged each time. For the pairs A/x and
// B/y, an empty buffer yields A and x, A yields B and y, and B yields status 0 with a null
// combination, which marks the end. Each combination returned is a new copy allocated through the
// outline's session.
CVNOUTSHR_API int32_t nxShrOtlGetNextAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                      const char* table, char* alias, char** combination) {
    if (combination != nullptr) *combination = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || alias == nullptr || combination == nullptr || outline->session == nullptr)
        return CVNOTL_NULL_ARG;
    if (member->queried != 0 && (member->field_mask1 & kCombinationField) == 0)
        return CVNOTL_FIELD_NOT_AVAILABLE;
    std::uint16_t k = 0;
    if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
    const std::uint32_t locale = locale_of(*outline);
    const CvnMemberPair* candidate = member->aliases[k].combinations;
    if (alias[0] != '\0') {
        // The buffer holds what the last call wrote: a stored alias cut to
        // the buffer, so each stored alias is compared in that same form.
        const CvnMemberPair* at = candidate;
        char cut[kAliasBuffer];
        for (; at != nullptr; at = at->next) {
            copy_cut(locale, cut, sizeof cut, at->first);
            if (compare_case_rule(*outline, cut, alias) == 0) break;
        }
        // An alias that matches no pair, for instance because it was deleted between calls, ends
        // the iteration too.
        candidate = at != nullptr ? at->next : nullptr;
    }
    if (candidate == nullptr) return 0;
    char* copy = nullptr;
    // Copied before the alias buffer is overwritten, so after a failure the buffer still holds the
    // old position and the call can be repeated.
    if (Status s = copy_text(*outline->session, candidate->second, &copy); !s.ok()) return s.code();
    copy_cut(locale, alias, kAliasBuffer, candidate->first);
    *combination = copy;
    return 0;
}
