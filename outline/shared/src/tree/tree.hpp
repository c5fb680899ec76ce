// The member tree of an outline: neighbour access that never follows the
// name texts of a queried item, a pre-order walk without recursion, and
// the unlink primitive. Linking is otlAddChildItem / otlAddSiblingItem.
//
// Walks are iterative over the parent links, so a chain of any depth is
// walked in constant stack.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnoutshr.h"

namespace cvn::outline {

// The alias slots of each item that the outline's alias tables use: its
// table count, never more than an item has slots for.
inline std::uint16_t alias_tables_of(const CvnOtlData& outline) noexcept {
    return outline.alias_table_count < CVN_OTL_MAX_ALIAS_TABLES ? outline.alias_table_count
                                                                : std::uint16_t{CVN_OTL_MAX_ALIAS_TABLES};
}

// Neighbours of a linked item. A queried item's neighbour fields hold name
// texts, not items: it has no neighbours here.
inline CvnOtlItem* first_child(const CvnOtlItem* item) noexcept {
    return item == nullptr || item->queried != 0 ? nullptr : item->child.item;
}
inline CvnOtlItem* next_sibling(const CvnOtlItem* item) noexcept {
    return item == nullptr || item->queried != 0 ? nullptr : item->next.item;
}
inline CvnOtlItem* prev_sibling(const CvnOtlItem* item) noexcept {
    return item == nullptr || item->queried != 0 ? nullptr : item->prev.item;
}
inline CvnOtlItem* parent_of(const CvnOtlItem* item) noexcept {
    return item == nullptr || item->queried != 0 ? nullptr : item->parent.item;
}

// The item after `item` in a pre-order walk that began at `start` and
// covers start and everything below it, and with `with_siblings` also the
// siblings after start and everything below them. NULL at the end.
CvnOtlItem* preorder_next(const CvnOtlItem* item, const CvnOtlItem* start, bool with_siblings) noexcept;
// The same past everything below `item`: the first item of that walk that
// does not lie below it.
CvnOtlItem* preorder_skip(const CvnOtlItem* item, const CvnOtlItem* start, bool with_siblings) noexcept;

// Whether a comes before b in a pre-order walk of their outline: an item
// comes before those below it. Its cost follows the depth and the distance
// between the siblings where the two paths part.
bool preorder_before(const CvnOtlItem* a, const CvnOtlItem* b) noexcept;

// Puts `count` distinct items of one outline in pre-order, from one walk up
// from each to the first ancestor met before and, where the paths of
// several part below one item, one walk along that item's children from
// the first of them to the last: the cost follows the items, their
// ancestors and the children between those that part, never pairs of
// items. False when memory runs out (the items then as they were).
bool preorder_sort(CvnOtlItem** items, std::size_t count) noexcept;

// The stored levels of the children of the items an edit pass unlinks
// below, counted per level: after each unlink an ancestor's level is
// checked against its counts instead of a walk over its children, so a
// pass that takes many children from one parent walks that parent's
// children once, not once per unlink (a flat dimension of thousands of
// leaves whose one group, the child that holds its level, comes last).
// An item is counted when the pass first needs its counts (none of its
// first few children holds its level); from then on every unlink_item
// given the counts keeps them right. They hold only while the tree changes
// through such unlinks alone (nothing linked, no level written otherwise)
// and the items stay where they are: one pass.
class LevelCounts {
public:
    LevelCounts() = default;
    LevelCounts(const LevelCounts&) = delete;
    LevelCounts& operator=(const LevelCounts&) = delete;
    ~LevelCounts();

    // The item's children per level, counted now when they are not yet;
    // NULL when memory for them runs out (the caller then walks them).
    struct Levels;
    Levels* of(const CvnOtlItem* item) noexcept;
    // The same when they are counted already, else NULL.
    Levels* counted(const CvnOtlItem* item) noexcept;
    // Whether a child's level still gives the item its stored level.
    static bool holds(const Levels& levels, std::uint16_t level) noexcept;
    // The item's height from its children's levels: one above the highest,
    // 0 without children.
    static std::uint16_t height(const Levels& levels) noexcept;
    // A child of the item went (`from` its level) or its level changed
    // (`from` and `to`); nothing for an item not counted.
    void child_gone(const CvnOtlItem* item, std::uint16_t from) noexcept;
    void child_moved(const CvnOtlItem* item, std::uint16_t from, std::uint16_t to) noexcept;
    // The item is freed: its counts go, so that an item made later at its
    // address starts uncounted.
    void forget(const CvnOtlItem* item) noexcept;

private:
    struct Table;
    Table* table_ = nullptr;
};

// Takes the item out of its sibling list (the parent's first-child link
// moves on when it was first) and clears its sibling and parent links; its
// children stay with it. With adjust_levels the old ancestors' levels are
// lowered, from the old parent up, as far as their heights change: a level
// falls only while no child holds it up, to its height from its children's
// stored levels. Whether a child still holds a level is asked first of the
// child the item remembers as holding it (level_holder, which this clears
// when that child goes), then searched outward from the change, so a flat
// parent is not walked at each unlink. With counts (an edit pass's) the
// ancestors' children are counted instead of walked; the levels come out
// the same.
void unlink_item(CvnOtlItem* item, bool adjust_levels, LevelCounts* counts = nullptr) noexcept;

// otlAddChildItem's and otlAddSiblingItem's linking (neither item queried).
// subtree_generations false leaves the generations below the item as they
// are: only for an item moved within the tree whose generation stays the
// same, whose subtree's generations are right already.
void link_child(CvnOtlItem* parent, CvnOtlItem* item, bool adjust_levels, bool subtree_generations) noexcept;
void link_sibling(CvnOtlItem* prev_sibling, CvnOtlItem* item, bool adjust_levels,
                  bool subtree_generations) noexcept;

// Frees `first`, the siblings after it and every item below them, each
// with its texts and nodes of `tables` alias tables, leaf first. The list
// must already be out of the tree (or its parent be freed with it). Returns
// 0 or the first failing status of the free function.
Status free_sibling_list(const CvnSessionBlock& session, CvnOtlItem* first, std::uint16_t tables) noexcept;

// The same for items of owner (through its session and alias tables in
// the second form): a slot of owner's blocks goes on its free list, any
// other item back to the allocator.
Status free_sibling_list(const CvnSessionBlock& session, CvnOtlItem* first, std::uint16_t tables,
                         CvnOtlData* owner) noexcept;
Status free_sibling_list(CvnOtlData& outline, CvnOtlItem* first) noexcept;

// Frees one item of the outline with its texts and nodes, as above. The
// item must be out of the tree and the hash.
Status free_outline_item(CvnOtlData& outline, CvnOtlItem* item) noexcept;

// Frees the alias text and the alias combination nodes of one alias table
// of the item and clears the slot.
Status free_alias_slot(const CvnSessionBlock& session, CvnOtlItem& item, std::uint16_t table) noexcept;

}  // namespace cvn::outline
