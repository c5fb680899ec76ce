// Linking and unlinking items, with the generation and level work of each:
// a linked item and its subtree take the generations of their new place and
// the ancestors' levels rise; an unlinked item's old ancestors' levels fall
// as far as their heights change. Also the pre-order walk.
#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "blocks.hpp"
#include "item_index.hpp"
#include "tree.hpp"

namespace cvn::outline {

CvnOtlItem* preorder_next(const CvnOtlItem* item, const CvnOtlItem* start, bool with_siblings) noexcept {
    if (item == nullptr) return nullptr;
    if (CvnOtlItem* child = first_child(item)) return child;
    return preorder_skip(item, start, with_siblings);
}

CvnOtlItem* preorder_skip(const CvnOtlItem* item, const CvnOtlItem* start, bool with_siblings) noexcept {
    if (item == nullptr) return nullptr;
    const CvnOtlItem* stop = parent_of(start);
    for (;;) {
        if (item == start && !with_siblings) return nullptr;
        if (CvnOtlItem* next = next_sibling(item)) return next;
        item = parent_of(item);
        if (item == nullptr || item == stop) return nullptr;
    }
}

namespace {

std::size_t depth_of(const CvnOtlItem* item) noexcept {
    std::size_t d = 0;
    for (const CvnOtlItem* i = parent_of(item); i != nullptr; i = parent_of(i)) ++d;
    return d;
}

}  // namespace

bool preorder_before(const CvnOtlItem* a, const CvnOtlItem* b) noexcept {
    if (a == b) return false;
    // Up from the deeper to the other's depth: one lies above the other, or
    // the two paths meet below a common parent.
    const CvnOtlItem* x = a;
    const CvnOtlItem* y = b;
    std::size_t dx = depth_of(x);
    std::size_t dy = depth_of(y);
    for (; dx > dy; --dx) x = parent_of(x);
    for (; dy > dx; --dy) y = parent_of(y);
    if (x == y) return x == a;  // the upper one comes first
    while (parent_of(x) != parent_of(y)) {
        x = parent_of(x);
        y = parent_of(y);
    }
    // Two siblings: which comes first, walking out from one both ways.
    for (const CvnOtlItem *after = x, *before = x; after != nullptr || before != nullptr;) {
        if (after == y) return true;
        if (before == y) return false;
        if (after != nullptr) after = next_sibling(after);
        if (before != nullptr) before = prev_sibling(before);
    }
    return false;
}

namespace {

// How many places on in its list a pass over items asks for the one it
// will need: the items of a large outline are no longer in the cache when
// their turn comes, and one asked for now arrives while this one is dealt
// with.
constexpr std::size_t kAhead = 8;

// Asks for an item's link fields and its queried flag, which the
// neighbour functions read.
void prefetch_links(const CvnOtlItem* item) noexcept {
    if (item == nullptr) return;
    __builtin_prefetch(&item->queried);
    __builtin_prefetch(&item->next);
    __builtin_prefetch(&item->child);
}

// The items of a pre-order sort and their ancestors, each once, as a tree
// of their own: a node's children are those of its item's children that
// are sorted items or lie above one.
struct SortNode {
    const CvnOtlItem* item = nullptr;
    std::uint32_t parent = ItemIndex::kNone;
    std::uint32_t first_child = ItemIndex::kNone;
    std::uint32_t next = ItemIndex::kNone;  // the next child of the same parent
    std::uint32_t children = 0;
    bool sorted = false;  // one of the items to sort
};

// Puts the children of node p (two or more) in the order of its item's
// child list. From each of them a walk follows the siblings after it, a
// step each in turn, until it meets another of them: that one follows it.
// The walk still going when all others have met theirs, or that runs off
// the list, starts from the last. The walks take each sibling between the
// first and the last once, and the last's walk no more steps than the
// longest of the others: never the siblings beyond the last. Throws
// std::bad_alloc.
void order_children(std::vector<SortNode>& nodes, const ItemIndex& index, std::uint32_t p) {
    struct Walk {
        std::uint32_t node;
        const CvnOtlItem* at;
    };
    std::vector<Walk> walks;
    walks.reserve(nodes[p].children);
    // Every child but the first follows exactly one other: the first is
    // what the children and the followers do not have in common.
    std::uint32_t first = 0;
    for (std::uint32_t c = nodes[p].first_child; c != ItemIndex::kNone; c = nodes[c].next) {
        walks.push_back(Walk{c, nodes[c].item});
        first ^= c;
    }
    for (const Walk& w : walks) nodes[w.node].next = ItemIndex::kNone;
    bool last_found = false;
    while (!walks.empty()) {
        if (walks.size() == 1 && !last_found) break;
        std::size_t going = 0;
        for (std::size_t i = 0; i < walks.size(); ++i) {
            // Two steps ahead: the item a walk stands on, then (its links
            // arrived meanwhile) the slot of the sibling it steps to.
            if (i + 2 * kAhead < walks.size()) prefetch_links(walks[i + 2 * kAhead].at);
            if (i + kAhead < walks.size()) index.prefetch(walks[i + kAhead].at->next.item);
            Walk w = walks[i];
            w.at = next_sibling(w.at);
            if (w.at == nullptr) {
                last_found = true;
                continue;
            }
            // Any node found among p's children is one of p's here.
            if (const std::uint32_t met = index.find(w.at); met != ItemIndex::kNone) {
                nodes[w.node].next = met;
                first ^= met;
                continue;
            }
            walks[going++] = w;
        }
        walks.resize(going);
    }
    nodes[p].first_child = first;
}

}  // namespace

bool preorder_sort(CvnOtlItem** items, std::size_t count) noexcept {
    if (count < 2) return true;
    try {
        // Room for the items and as many ancestors (a parent each, and the
        // few above) before either grows.
        ItemIndex index(count * 2 + 16);
        std::vector<SortNode> nodes;
        nodes.reserve(count * 2 + 16);
        std::vector<std::uint32_t> tops;
        // Up from each item until an item already met: its ancestors are
        // met too.
        for (std::size_t k = 0; k < count; ++k) {
            // Two steps ahead: an item, then (its links arrived meanwhile)
            // its parent.
            if (k + 2 * kAhead < count) {
                prefetch_links(items[k + 2 * kAhead]);
                index.prefetch(items[k + 2 * kAhead]);
            }
            if (k + kAhead < count) {
                prefetch_links(items[k + kAhead]->parent.item);
                index.prefetch(items[k + kAhead]->parent.item);
            }
            auto fresh = static_cast<std::uint32_t>(nodes.size());
            std::uint32_t at = index.insert(items[k], fresh);
            if (at == fresh) nodes.push_back(SortNode{items[k]});
            nodes[at].sorted = true;
            while (at == fresh) {
                const CvnOtlItem* up = parent_of(nodes[at].item);
                if (up == nullptr) {
                    tops.push_back(at);
                    break;
                }
                fresh = static_cast<std::uint32_t>(nodes.size());
                const std::uint32_t p = index.insert(up, fresh);
                if (p == fresh) nodes.push_back(SortNode{up});
                nodes[at].parent = p;
                nodes[at].next = nodes[p].first_child;
                nodes[p].first_child = at;
                ++nodes[p].children;
                at = p;
            }
        }
        for (std::uint32_t p = 0; p < nodes.size(); ++p) {
            if (nodes[p].children > 1) order_children(nodes, index, p);
        }
        // Pre-order over the nodes, without a stack: down to the first
        // child, else on to the next child of the nearest node that has one.
        std::size_t out = 0;
        for (const std::uint32_t top : tops) {
            for (std::uint32_t n = top;;) {
                if (nodes[n].sorted) items[out++] = const_cast<CvnOtlItem*>(nodes[n].item);
                if (nodes[n].first_child != ItemIndex::kNone) {
                    n = nodes[n].first_child;
                    continue;
                }
                while (n != top && nodes[n].next == ItemIndex::kNone) n = nodes[n].parent;
                if (n == top) break;
                n = nodes[n].next;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

namespace {

// Generations of the linked item's subtree: each item one below its
// parent. The siblings after the item keep their parent, so theirs are
// already right and are not walked.
void set_generations(CvnOtlItem* item) noexcept {
    for (CvnOtlItem* d = preorder_next(item, item, false); d != nullptr; d = preorder_next(d, item, false)) {
        d->info.generation = static_cast<std::uint16_t>(parent_of(d)->info.generation + 1);
    }
}

// Raises the ancestors of a linked item: while an item's level is not
// below its parent's, the parent becomes one higher than the item, which
// then holds it.
void raise_levels(CvnOtlItem* item) noexcept {
    for (CvnOtlItem* parent = parent_of(item); parent != nullptr; item = parent, parent = parent_of(item)) {
        if (item->info.level < parent->info.level) break;
        parent->info.level = static_cast<std::uint16_t>(item->info.level + 1);
        parent->level_holder = item;
    }
}

// Whether child's stored level gives item its stored level (one below it).
bool holds_level(const CvnOtlItem* item, const CvnOtlItem* child) noexcept {
    return child->info.level + 1 == item->info.level;
}

// The height of an item from its children's stored levels, and a child
// of the greatest level (NULL without children).
std::uint16_t height(const CvnOtlItem* item, CvnOtlItem** top) noexcept {
    std::uint16_t h = 0;
    *top = nullptr;
    for (CvnOtlItem* c = first_child(item); c != nullptr; c = next_sibling(c)) {
        if (c->info.level + 1 > h) {
            h = static_cast<std::uint16_t>(c->info.level + 1);
            *top = c;
        }
    }
    return h;
}

// Whether the child the item remembers as holding its level (level_holder)
// still does. The remembered child is always a child of the item or NULL:
// unlink_item clears it when that child goes.
bool holder_stands(const CvnOtlItem* item) noexcept {
    const CvnOtlItem* h = item->level_holder;
    return h != nullptr && parent_of(h) == item && holds_level(item, h);
}

// Whether a child of the item holds its stored level, searched outward
// from a place in its child list: back from `before` and on from `after`
// (either NULL), a step each way in turn, so that a holder near the place
// is found at once wherever the list's ends are. The holder found is
// remembered. Walks the whole list only when no child holds the level.
bool level_held_near(CvnOtlItem* item, CvnOtlItem* before, CvnOtlItem* after) noexcept {
    while (before != nullptr || after != nullptr) {
        if (before != nullptr) {
            if (holds_level(item, before)) {
                item->level_holder = before;
                return true;
            }
            before = prev_sibling(before);
        }
        if (after != nullptr) {
            if (holds_level(item, after)) {
                item->level_holder = after;
                return true;
            }
            after = next_sibling(after);
        }
    }
    return false;
}

// Whether a child's stored level still gives the item its stored level,
// looking at no more than `most` children: 1 yes, 0 no, -1 not found
// among them.
int level_held(const CvnOtlItem* item, std::size_t most = SIZE_MAX) noexcept {
    for (const CvnOtlItem* c = first_child(item); c != nullptr; c = next_sibling(c)) {
        if (c->info.level + 1 == item->info.level) return 1;
        if (--most == 0) return next_sibling(c) == nullptr ? 0 : -1;
    }
    return 0;
}

// Children a pass looks at for one that holds their parent's level before
// it counts them all: mostly the first child or one near it holds it.
constexpr std::size_t kLookBeforeCounting = 8;

}  // namespace

// Per level that some child has, how many children have it; ascending.
struct LevelCounts::Levels {
    struct Count {
        std::uint16_t level;
        std::uint32_t children;
    };
    std::vector<Count> counts;

    std::vector<Count>::iterator at(std::uint16_t level) noexcept {
        return std::lower_bound(counts.begin(), counts.end(), level,
                                [](const Count& c, std::uint16_t l) { return c.level < l; });
    }
};

struct LevelCounts::Table {
    std::unordered_map<const CvnOtlItem*, Levels> items;
};

LevelCounts::~LevelCounts() {
    delete table_;
}

LevelCounts::Levels* LevelCounts::counted(const CvnOtlItem* item) noexcept {
    if (table_ == nullptr) return nullptr;
    const auto entry = table_->items.find(item);
    return entry == table_->items.end() ? nullptr : &entry->second;
}

LevelCounts::Levels* LevelCounts::of(const CvnOtlItem* item) noexcept {
    try {
        if (table_ == nullptr) table_ = new Table;
        const auto [entry, added] = table_->items.try_emplace(item);
        Levels& levels = entry->second;
        if (!added) return &levels;
        try {
            for (const CvnOtlItem* c = first_child(item); c != nullptr; c = next_sibling(c)) {
                const std::uint16_t level = c->info.level;
                auto at = levels.at(level);
                if (at != levels.counts.end() && at->level == level) {
                    ++at->children;
                } else {
                    levels.counts.insert(at, Levels::Count{level, 1});
                }
            }
        } catch (const std::bad_alloc&) {
            table_->items.erase(entry);
            return nullptr;
        }
        return &levels;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool LevelCounts::holds(const Levels& levels, std::uint16_t level) noexcept {
    if (level == 0) return false;
    const auto below = static_cast<std::uint16_t>(level - 1);
    const auto at = std::lower_bound(levels.counts.begin(), levels.counts.end(), below,
                                     [](const Levels::Count& c, std::uint16_t l) { return c.level < l; });
    return at != levels.counts.end() && at->level == below;
}

std::uint16_t LevelCounts::height(const Levels& levels) noexcept {
    return levels.counts.empty() ? std::uint16_t{0}
                                 : static_cast<std::uint16_t>(levels.counts.back().level + 1);
}

void LevelCounts::child_gone(const CvnOtlItem* item, std::uint16_t from) noexcept {
    if (table_ == nullptr) return;
    const auto entry = table_->items.find(item);
    if (entry == table_->items.end()) return;
    Levels& levels = entry->second;
    const auto at = levels.at(from);
    if (at == levels.counts.end() || at->level != from) {
        // Not as counted: counted afresh when next needed.
        table_->items.erase(entry);
        return;
    }
    if (--at->children == 0) levels.counts.erase(at);
}

void LevelCounts::child_moved(const CvnOtlItem* item, std::uint16_t from, std::uint16_t to) noexcept {
    if (table_ == nullptr) return;
    const auto entry = table_->items.find(item);
    if (entry == table_->items.end()) return;
    child_gone(item, from);
    const auto again = table_->items.find(item);
    if (again == table_->items.end()) return;
    Levels& levels = again->second;
    const auto at = levels.at(to);
    if (at != levels.counts.end() && at->level == to) {
        ++at->children;
        return;
    }
    try {
        levels.counts.insert(at, Levels::Count{to, 1});
    } catch (const std::bad_alloc&) {
        table_->items.erase(again);
    }
}

void LevelCounts::forget(const CvnOtlItem* item) noexcept {
    if (table_ != nullptr) table_->items.erase(item);
}

void unlink_item(CvnOtlItem* item, bool adjust_levels, LevelCounts* counts) noexcept {
    if (item == nullptr || item->queried != 0) return;
    CvnOtlItem* parent = parent_of(item);
    CvnOtlItem* prev = prev_sibling(item);
    CvnOtlItem* next = next_sibling(item);
    if (prev != nullptr) {
        prev->next.item = next;
    } else if (parent != nullptr && parent->child.item == item) {
        parent->child.item = next;
    }
    if (next != nullptr) {
        next->prev.item = prev;
    } else if (parent != nullptr && parent->last_child == item) {
        parent->last_child = prev;
    }
    item->next.item = nullptr;
    item->prev.item = nullptr;
    item->parent.item = nullptr;
    if (parent != nullptr && parent->level_holder == item) parent->level_holder = nullptr;
    if (counts != nullptr && parent != nullptr) counts->child_gone(parent, item->info.level);
    if (!adjust_levels) return;
    // Where in the list of `up`'s children the change is: around the
    // item's old place, then at the child whose level just fell.
    CvnOtlItem* before = prev;
    CvnOtlItem* after = next;
    for (CvnOtlItem* up = parent; up != nullptr; before = up, after = next_sibling(up), up = parent_of(up)) {
        // A level only falls, and not while a child still holds it up: the
        // child remembered as holding it, else the first one met near the
        // change, ends the search. A flat parent whose one group lies far
        // from its deleted leaves is not walked at each delete.
        if (holder_stands(up)) break;
        LevelCounts::Levels* levels = nullptr;
        if (counts == nullptr) {
            if (level_held_near(up, before, after)) break;
        } else if ((levels = counts->counted(up)) == nullptr) {
            // Not counted yet: a child near the first mostly holds the
            // level, and the parent is then not counted at all.
            const int held = level_held(up, kLookBeforeCounting);
            if (held == 1) break;
            if (held < 0) levels = counts->of(up);
            if (levels != nullptr && LevelCounts::holds(*levels, up->info.level)) break;
            if (held < 0 && levels == nullptr && level_held(up) == 1) break;
        } else if (LevelCounts::holds(*levels, up->info.level)) {
            break;
        }
        CvnOtlItem* top = nullptr;
        const std::uint16_t h = levels != nullptr ? LevelCounts::height(*levels) : height(up, &top);
        if (h == up->info.level) break;
        const std::uint16_t was = up->info.level;
        up->info.level = h;
        if (top != nullptr) up->level_holder = top;
        if (counts != nullptr) counts->child_moved(parent_of(up), was, h);
    }
}

}  // namespace cvn::outline

using namespace cvn::outline;

namespace cvn::outline {

void link_child(CvnOtlItem* parent, CvnOtlItem* item, bool adjust_levels, bool subtree_generations) noexcept {
    CvnOtlItem* first = first_child(parent);
    item->parent.item = parent;
    item->prev.item = nullptr;
    item->next.item = first;
    if (first != nullptr) {
        first->prev.item = item;
    } else {
        parent->last_child = item;
    }
    parent->child.item = item;
    item->info.generation = static_cast<std::uint16_t>(parent->info.generation + 1);
    if (subtree_generations) set_generations(item);
    if (adjust_levels) raise_levels(item);
}

void link_sibling(CvnOtlItem* prev_sibling, CvnOtlItem* item, bool adjust_levels,
                  bool subtree_generations) noexcept {
    CvnOtlItem* next = next_sibling(prev_sibling);
    item->parent.item = parent_of(prev_sibling);
    item->prev.item = prev_sibling;
    item->next.item = next;
    if (next != nullptr) {
        next->prev.item = item;
    } else if (CvnOtlItem* parent = parent_of(prev_sibling); parent != nullptr) {
        parent->last_child = item;
    }
    prev_sibling->next.item = item;
    item->info.generation = prev_sibling->info.generation;
    if (subtree_generations) set_generations(item);
    if (adjust_levels) raise_levels(item);
}

}  // namespace cvn::outline

CVNOUTSHR_API int32_t otlAddChildItem(CvnOtlItem* parent, CvnOtlItem* item, uint8_t adjust_levels) {
    if (parent == nullptr || item == nullptr || parent->queried != 0 || item->queried != 0) return 0;
    link_child(parent, item, adjust_levels != 0, true);
    return 0;
}

CVNOUTSHR_API int32_t otlAddSiblingItem(CvnOtlItem* prev_sibling, CvnOtlItem* item, uint8_t adjust_levels) {
    if (prev_sibling == nullptr || item == nullptr || prev_sibling->queried != 0 || item->queried != 0)
        return 0;
    link_sibling(prev_sibling, item, adjust_levels != 0, true);
    return 0;
}
