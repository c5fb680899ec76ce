// Items of query outlines and member queries, built from the member
// entries of the server's member query.
#include "query_items.hpp"

#include <cstring>
#include <utility>

#include "cvn/session.hpp"

namespace cvn::otlapi {

namespace {

using cvn::net::session_alloc;
using cvn::net::session_free;

bool given(const char* s) noexcept {
    return s != nullptr && *s != '\0';
}

// Frees the item on every path but success.
struct ItemGuard {
    // Kept because freeing the item needs both the session and the alias table count of the
    // outline.
    CvnOtlData& outline;
    CvnOtlItem* item = nullptr;
    ~ItemGuard() {
        if (item != nullptr) (void)otlFreeItem(outline.session, item, outline_tables(outline));
    }
    CvnOtlItem* release() noexcept { return std::exchange(item, nullptr); }
};

// Fills the item table by table and stops at the first failure. What was added until then stays on
// the item, and the guard in build_member_item frees it.
Status add_aliases(CvnOtlData& outline, const CvnSrvMember& entry, Placement placement, CvnOtlItem& item) {
    const CvnSessionBlock& sb = *outline.session;
    // Slots of the entry at or beyond the outline's table count are not read.
    const std::uint16_t tables = outline_tables(outline);
    for (std::uint16_t k = 0; k < tables; ++k) {
        const CvnSrvAliasSlot& slot = entry.aliases[k];
        if (Status s = copy_text(sb, slot.alias, &item.aliases[k].alias); !s.ok()) return s;
        for (const CvnMemberPair* p = slot.combinations; p != nullptr; p = p->next) {
            // Half-filled pairs are dropped here so that both branches below receive two real
            // texts.
            if (!given(p->first) || !given(p->second)) continue;
            Status s = placement == Placement::Dimension
                           ? Status(otlAddAliasCombo(outline.session, &outline, &item, k, p->first, p->second,
                                                     nullptr))
                           : append_unhashed_combination(sb, item, k, p->first, p->second);
            if (!s.ok()) return s;
        }
    }
    return Status();
}

}  // namespace

std::uint16_t outline_tables(const CvnOtlData& outline) noexcept {
    // With the limit of ten, a count of 3 gives 3 and a count of 12 gives 10. Loops over an item's
    // alias slots rely on this bound.
    return outline.alias_table_count < CVN_OTL_MAX_ALIAS_TABLES ? outline.alias_table_count
                                                                : std::uint16_t{CVN_OTL_MAX_ALIAS_TABLES};
}

// Overwrites *copy without freeing it, so the target must not own a text already. On success the
// caller owns the block.
Status copy_text(const CvnSessionBlock& session, const char* text, char** copy, std::size_t limit) noexcept {
    *copy = nullptr;
    if (!given(text)) return Status();
    // Reads no further than limit, so a fixed field without a NUL can be copied. With limit 3,
    // "abcdef" gives n = 3 and a block of 4 bytes holding "abc" and the NUL.
    const std::size_t n = strnlen(text, limit);
    void* block = nullptr;
    if (Status s = session_alloc(session, static_cast<std::uint32_t>(n + 1), &block); !s.ok()) return s;
    std::memcpy(block, text, n);
    static_cast<char*>(block)[n] = '\0';
    *copy = static_cast<char*>(block);
    return Status();
}

Status append_unhashed_combination(const CvnSessionBlock& session, CvnOtlItem& item, std::uint16_t k,
                                   const char* alias, const char* combination) noexcept {
    // A table number out of range is skipped with status 0, just like a missing text, so callers
    // cannot tell from the status that nothing was added.
    if (!given(alias) || !given(combination) || k >= CVN_OTL_MAX_ALIAS_TABLES) return Status();
    void* block = nullptr;
    if (Status s = session_alloc(session, sizeof(CvnMemberPair), &block); !s.ok()) return s;
    auto* node = static_cast<CvnMemberPair*>(block);
    // Cleared before the copies, because the cleanup below reads both texts even when the first
    // copy failed and the second was never tried.
    node->first = nullptr;
    node->second = nullptr;
    node->next = nullptr;
    Status s = copy_text(session, alias, &node->first);
    if (s.ok()) s = copy_text(session, combination, &node->second);
    // The node is not linked yet, so freeing the item would not reach it and it has to be released
    // here.
    if (!s.ok()) {
        (void)session_free(session, node->first);
        (void)session_free(session, node->second);
        (void)session_free(session, node);
        return s;
    }
    // Walks to the end so the pairs keep the order in which they were added. Going by the address
    // of the link lets an empty list take the same path as a filled one.
    CvnMemberPair** link = &item.aliases[k].combinations;
    while (*link != nullptr) link = &(*link)->next;
    *link = node;
    return Status();
}

Status build_member_item(CvnOtlData& outline, const CvnSrvMember& entry, Placement placement,
                         CvnOtlItem** item) noexcept {
    *item = nullptr;
    const CvnSessionBlock& sb = *outline.session;
    ItemGuard guard{outline};
    // The new item goes straight into the guard, so each early return below frees it with whatever
    // has been attached so far.
    if (std::int32_t rc = otlNewItem(outline.session, &guard.item); rc != 0) return rc;
    CvnOtlItem& it = *guard.item;
    std::memcpy(&it.info, &entry.info.head, sizeof it.info);
    // The copied block may fill these fields to the last byte, so a NUL is forced there before
    // they are used as strings.
    it.info.name[sizeof it.info.name - 1] = '\0';
    it.info.currency[sizeof it.info.currency - 1] = '\0';
    if (Status s = copy_text(sb, entry.info.note, &it.note, sizeof entry.info.note - 1); !s.ok()) return s;
    it.child_count = entry.info.child_count;
    if (Status s = copy_text(sb, entry.formula, &it.formula); !s.ok()) return s;
    if (Status s = copy_text(sb, entry.last_formula, &it.last_formula); !s.ok()) return s;
    if (Status s = add_aliases(outline, entry, placement, it); !s.ok()) return s;
    for (const CvnNameNode* n = entry.attributes; n != nullptr; n = n->next) {
        if (!given(n->name)) continue;
        if (std::int32_t rc = otlAddUserAttribute(outline.session, &it, n->name); rc != 0) return rc;
    }
    // Generation and level names share one chain; number and kind are passed on to tell them
    // apart.
    for (const CvnLevelNameNode* n = entry.level_names; n != nullptr; n = n->next) {
        if (!given(n->name)) continue;
        if (std::int32_t rc = otlAddName(outline.session, &it, n->name, n->number, n->kind); rc != 0)
            return rc;
    }
    *item = guard.release();
    return Status();
}

Status release_member(CvnOtlData& outline, CvnOtlItem* member) noexcept {
    // Null has to succeed: the guard in build_queried_item calls this with a null item once the
    // item has been handed over.
    if (member == nullptr) return Status();
    // The table count is taken from the outline at this moment, so members must be released while
    // their outline still exists.
    return otlFreeItem(outline.session, member, outline_tables(outline));
}

}  // namespace cvn::otlapi
