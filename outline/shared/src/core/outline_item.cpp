// Outline items: creation, freeing with every text and node they own, the
// freeing of a whole sibling list with everything below it, and the list
// primitives for user attributes and generation and level names.
#include <algorithm>

#include "arena.hpp"
#include "blocks.hpp"
#include "tree.hpp"

namespace cvn::outline {

// Frees the alias of one table and its list of member pairs, and clears both pointers. The slot
// can then be filled again, and a later free of the whole item finds nothing to free twice.
Status free_alias_slot(const CvnSessionBlock& session, CvnOtlItem& item, std::uint16_t table) noexcept {
    if (CVN_NEVER(table >= CVN_OTL_MAX_ALIAS_TABLES)) return Status();
    Status first;
    CvnSrvAliasSlot& slot = item.aliases[table];
    for (CvnMemberPair* pair = slot.combinations; pair != nullptr;) {
        CvnMemberPair* next = pair->next;
        free_block(session, pair->first, &first);
        free_block(session, pair->second, &first);
        free_block(session, pair, &first);
        pair = next;
    }
    free_block(session, slot.alias, &first);
    slot.combinations = nullptr;
    slot.alias = nullptr;
    return first;
}

namespace {

// Frees the item's texts and nodes, then the item: a slot of owner's blocks
// goes on owner's free list, any other item back to the allocator.
Status free_item(const CvnSessionBlock& session, CvnOtlItem* item, std::uint16_t tables,
                 CvnOtlData* owner) noexcept {
    if (item == nullptr) return Status();
    Status first;
    // Only this many alias slots are looked at, so the count must cover each slot in use; a larger
    // count is cut to the size of the array.
    const std::uint16_t n = std::min<std::uint16_t>(tables, CVN_OTL_MAX_ALIAS_TABLES);
    for (std::uint16_t t = 0; t < n; ++t) {
        if (Status s = free_alias_slot(session, *item, t); !s.ok() && first.ok()) first = s;
    }
    free_block(session, item->note, &first);
    free_block(session, item->formula, &first);
    free_block(session, item->last_formula, &first);
    free_block(session, item->comment, &first);
    for (CvnNameNode* node = item->attributes; node != nullptr;) {
        CvnNameNode* next = node->next;
        free_block(session, node->name, &first);
        free_block(session, node, &first);
        node = next;
    }
    for (CvnLevelNameNode* node = item->names; node != nullptr;) {
        CvnLevelNameNode* next = node->next;
        free_block(session, node->name, &first);
        free_block(session, node, &first);
        node = next;
    }
    // Only a queried item holds names of its own in these four fields. In other items the same
    // fields link to neighbouring items, which must not be freed as texts.
    if (item->queried != 0) {
        free_block(session, item->next.name, &first);
        free_block(session, item->prev.name, &first);
        free_block(session, item->parent.name, &first);
        free_block(session, item->child.name, &first);
    }
    // Must be the last step, since the slot may be handed out again once it is on the free list.
    // Without an owner the item goes back to the session.
    if (arena_owns(owner, item)) {
        arena_release_item(*owner, item);
    } else {
        free_block(session, item, &first);
    }
    return first;
}

}  // namespace

// Walks without recursion, so a deep tree costs no stack. For A with children A1 and A2 and a
// sibling B, the order is A1, A2, A, B. Siblings before first are not freed, and the parent's own
// links are left alone, so a caller that keeps the parent must reset them.
Status free_sibling_list(const CvnSessionBlock& session, CvnOtlItem* first, std::uint16_t tables,
                         CvnOtlData* owner) noexcept {
    Status status;
    // The parent of the list marks where the climb ends; without it the walk would go on to free
    // the parent too.
    const CvnOtlItem* stop = parent_of(first);
    CvnOtlItem* item = first;
    // Leaf first: go down to a leaf, free it, go on with its next sibling or,
    // after the last one, with its parent, which is then a leaf itself.
    while (item != nullptr) {
        if (CvnOtlItem* child = first_child(item)) {
            item = child;
            continue;
        }
        // Both links are read now because free_item gives the item's memory away.
        CvnOtlItem* next = next_sibling(item);
        CvnOtlItem* up = parent_of(item);
        if (Status s = free_item(session, item, tables, owner); !s.ok() && status.ok()) status = s;
        if (next != nullptr) {
            item = next;
        } else if (up != nullptr && up != stop) {
            // The children are gone by now. With the link cleared, the next turn sees a leaf and
            // frees it instead of going down into freed items.
            up->child.item = nullptr;
            up->last_child = nullptr;
            item = up;
        } else {
            item = nullptr;
        }
    }
    return status;
}

// For items that are single session blocks. An item carved from an outline's blocks needs an
// overload that knows the outline, or its slot would be handed to the session allocator.
Status free_sibling_list(const CvnSessionBlock& session, CvnOtlItem* first, std::uint16_t tables) noexcept {
    return free_sibling_list(session, first, tables, nullptr);
}

Status free_sibling_list(CvnOtlData& outline, CvnOtlItem* first) noexcept {
    if (CVN_NEVER(outline.session == nullptr)) return Status(CVNOTL_NULL_ARG);
    return free_sibling_list(*outline.session, first, outline.alias_table_count, &outline);
}

// Frees this one item and does not follow its child or sibling links, so it must be unlinked and
// without children beforehand.
Status free_outline_item(CvnOtlData& outline, CvnOtlItem* item) noexcept {
    if (CVN_NEVER(outline.session == nullptr)) return Status(CVNOTL_NULL_ARG);
    return free_item(*outline.session, item, outline.alias_table_count, &outline);
}

}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

// The item is a single session block that belongs to no outline's store, and otlFreeItem is its
// counterpart.
CVNOUTSHR_API int32_t otlNewItem(CvnSessionBlock* session, CvnOtlItem** item) {
    if (session == nullptr || item == nullptr) return CVNOTL_NULL_ARG;
    *item = nullptr;
    void* block = nullptr;
    if (Status s = alloc_zeroed(*session, sizeof(CvnOtlItem), &block); !s.ok()) return s.code();
    *item = static_cast<CvnOtlItem*>(block);
    return 0;
}

// No owner is passed, so the item itself goes straight back to the session. Its children are not
// freed.
CVNOUTSHR_API int32_t otlFreeItem(CvnSessionBlock* session, CvnOtlItem* item, uint16_t tables) {
    if (item == nullptr) return 0;
    if (session == nullptr) return CVNOTL_NULL_ARG;
    return free_item(*session, item, tables, nullptr).code();
}

// Appends at the end, so attributes keep the order in which they were added; an equal text is not
// looked for and gets a second node. An empty text gives a node whose name is NULL.
CVNOUTSHR_API int32_t otlAddUserAttribute(CvnSessionBlock* session, CvnOtlItem* item, const char* text) {
    if (session == nullptr || item == nullptr) return CVNOTL_NULL_ARG;
    char* copy = nullptr;
    if (Status s = copy_text(*session, text, &copy); !s.ok()) return s.code();
    // Holds the copy until the node takes it over, so it is freed if the node cannot be allocated.
    Owned<char> held(copy, cvn::net::SessionFree{session});
    Owned<CvnNameNode> node;
    if (Status s = alloc_record(*session, node); !s.ok()) return s.code();
    node->name = held.release();
    if (item->attributes == nullptr) {
        item->attributes = node.release();
        return 0;
    }
    CvnNameNode* last = item->attributes;
    while (last->next != nullptr) last = last->next;
    last->next = node.release();
    return 0;
}

CVNOUTSHR_API int32_t otlAddName(CvnSessionBlock* session, CvnOtlItem* item, const char* name,
                                 uint16_t number, uint8_t kind) {
    if (session == nullptr || item == nullptr) return CVNOTL_NULL_ARG;
    char* copy = nullptr;
    if (Status s = copy_text(*session, name, &copy); !s.ok()) return s.code();
    Owned<char> held(copy, cvn::net::SessionFree{session});
    Owned<CvnLevelNameNode> node;
    if (Status s = alloc_record(*session, node); !s.ok()) return s.code();
    node->name = held.release();
    node->kind = kind;
    node->number = number;
    // Ascending by number; a name goes after those of the same number.
    CvnLevelNameNode* before = nullptr;
    // Stops at the last node whose number is not above the new one. With 1, 3, 3, 5 in the list, a
    // new 3 goes between the second 3 and the 5. The kind plays no part in the order.
    for (CvnLevelNameNode* n = item->names; n != nullptr && n->number <= number; n = n->next) before = n;
    if (before == nullptr) {
        // No node sorts before the new one, either because the list is empty or because its first
        // number is higher, so the new node becomes the head.
        node->next = item->names;
        item->names = node.release();
    } else {
        node->next = before->next;
        before->next = node.release();
    }
    return 0;
}
