// The outline behind the control: the query outline opened at setup, the
// dimension nodes and their items, children fetched on first expansion,
// and the release of everything a setup built.
#include <atomic>
#include <cstring>

#include "outline_list.hpp"

namespace cvn::olb {
namespace {

// Builds and frees the tree behind the control. setup opens the query outline, makes one node and
// item for each dimension, picks the root by name and then fills the list. Deeper items appear
// only when fetch_children is called on an item, and each item with children keeps the handle
// array its children's members came from. release_all undoes it in reverse, items and handles
// first and the outline last, because freeing member handles needs the open outline.
std::atomic<AllocHook> g_alloc_hook{nullptr};

// A text copied into a fixed field, always terminated.
void copy_bounded(char* dst, std::size_t size, const char* src) {
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    // At most size - 1 bytes are taken: with a field of 81, a text of 100 bytes gives n = 80 and
    // the terminator lands in dst[80].
    const std::size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Folds ASCII capitals only, 'E' (69) to 'e' (101); bytes from 128 up stay as they are, so
// accented letters compare exactly.
unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Name, level, generation and child count from the member's information record.
std::int32_t read_member(Instance& in, Item& it) {
    CvnMemberInfo* info = nullptr;
    const std::int32_t rc = CvnOtlGetMemberInfo(in.outline, it.member, &info);
    // Success without a record counts as failure too, so a caller that sees 0 can rely on the name
    // and level being set.
    if (rc != 0 || info == nullptr) return rc != 0 ? rc : 1;
    copy_bounded(it.name, sizeof it.name, info->head.name);
    it.level = info->head.level;
    it.generation = info->head.generation;
    if (it.level != 0) it.child_count = info->child_count;
    (void)CvnFree(in.api, info);
    return 0;
}

// The record arrays go back through CvnFree, while the entry arrays are freed with delete[] and so
// must come from make_array.
void release_node(Instance& in, DimNode* n) {
    if (n->gens != nullptr) (void)CvnFree(in.api, n->gens);
    if (n->levs != nullptr) (void)CvnFree(in.api, n->levs);
    if (n->dts != nullptr) (void)CvnFree(in.api, n->dts);
    delete[] n->gen_entries;
    delete[] n->lev_entries;
    delete[] n->dts_entries;
    release_items(in, n->item);
    delete n;
}

}  // namespace

void set_alloc_hook(AllocHook hook) {
    g_alloc_hook.store(hook);
}

bool alloc_refused(std::size_t size) {
    // Loaded once, so the null test and the call use the same hook even if another thread replaces
    // it in between.
    const AllocHook hook = g_alloc_hook.load();
    return hook != nullptr && hook(size);
}

bool same_name(const Instance& in, const char* a, const char* b) {
    if (in.case_sensitive) return std::strcmp(a, b) == 0;
    for (;; ++a, ++b) {
        // If one text is shorter, its terminator differs from the other's character and the loop
        // ends here, so neither is read past its end.
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
        if (*a == '\0') return true;
    }
}

bool has_children(const Item& it) {
    return it.level != 0;
}

// Returns 0 when the children are in place or there are none, 1 on failure. The new chain is
// attached to the item only once every child has been read, so a failed call can be repeated.
std::int32_t fetch_children(Instance& in, Item& it) {
    if (it.first_child != nullptr || !has_children(it)) return 0;
    if (it.children != nullptr) {  // fetched before and found none
        return 0;
    }
    CvnMemberQueryRec q{1, 0, nullptr, nullptr, nullptr};
    CvnMemberQueryCounts counts{};
    CVN_HMEMBER* handles = nullptr;
    const std::int32_t rc = CvnOtlQueryMembers(in.outline, it.member, &q, &counts, &handles);
    if (rc != 0) return 1;
    Item* first = nullptr;
    Item* last = nullptr;
    for (std::uint32_t i = 0; i < counts.returned; ++i) {
        Item* child = make<Item>();
        bool ok = child != nullptr;
        if (ok) {
            child->member = handles[i];
            ok = read_member(in, *child) == 0;
        }
        if (!ok) {
            // Nothing of this fetch stays: the item keeps no children.
            delete child;
            // These items were made in this call and have no children yet, so plain deletes are
            // enough.
            for (Item* c = first; c != nullptr;) {
                Item* next = c->next;
                delete c;
                c = next;
            }
            (void)CvnOtlFreeMembers(in.outline, counts.returned, handles);
            return 1;
        }
        (last != nullptr ? last->next : first) = child;
        last = child;
    }
    if (counts.returned == 0) {
        if (handles != nullptr) (void)CvnOtlFreeMembers(in.outline, 0, handles);
        it.child_count = 0;
        // With level 0, has_children turns false and later calls return before querying again.
        it.level = 0;  // nothing to expand after all
        return 0;
    }
    it.children = handles;
    it.fetched = counts.returned;
    it.first_child = first;
    it.child_count = counts.returned;
    return 0;
}

// Recurses into children but loops over siblings, so stack depth follows the depth of the tree,
// not its width.
void release_items(Instance& in, Item* first) {
    while (first != nullptr) {
        Item* next = first->next;
        release_items(in, first->first_child);
        if (first->children != nullptr) (void)CvnOtlFreeMembers(in.outline, first->fetched, first->children);
        delete first;
        first = next;
    }
}

void release_all(Instance& in) {
    // The dimension items are chained as siblings: release them through the
    // nodes one by one, never as a chain.
    for (DimNode* n = in.nodes; n != nullptr;) {
        DimNode* next = n->next;
        // release_items follows next, so with dimensions A, B and C the first node would delete
        // all three items and B's node would delete its own again. Cutting the link keeps each
        // release to one dimension.
        if (n->item != nullptr) n->item->next = nullptr;
        release_node(in, n);
        n = next;
    }
    in.nodes = nullptr;
    in.root = nullptr;
    if (in.dims != nullptr)
        (void)CvnOtlFreeMembers(in.outline, static_cast<std::uint32_t>(in.dim_count), in.dims);
    in.dims = nullptr;
    in.dim_count = 0;
    if (in.outline != nullptr) (void)CvnOtlCloseOutline(in.outline);
    in.outline = nullptr;
    in.visible.clear();
    in.visible_count = 0;
    in.total_selected = 0;
}

DimNode* find_root(const Instance& in, const char* name) {
    if (name == nullptr) return nullptr;
    for (DimNode* n = in.nodes; n != nullptr; n = n->next)
        if (same_name(in, n->item->name, name)) return n;
    return nullptr;
}

// Each result is stored in the instance as soon as it exists, so an early return leaves the
// outline, the handles and the linked nodes where release_all finds them.
std::int32_t setup(Instance& in, const CvnOlbSetup& rec) {
    // A second setup starts over: the list's lines point at the old items.
    if (in.outline != nullptr || in.nodes != nullptr) {
        empty_list(in);
        release_all(in);
    }
    // Set only after release_all, which still frees the old records through the old instance.
    in.api = rec.instance;
    in.mode = rec.mode <= 3 ? static_cast<std::int32_t>(rec.mode) : 0;
    in.use_aliases = rec.use_aliases != 0;
    in.multiple = rec.multiple != 0;
    in.indent = rec.indent != 0;
    in.head.widest = 0;
    // A name that does not fit the field is ignored, as OLB_SETALIASTABLE does.
    const char* table = rec.alias_table;
    // The field holds 30 characters and the NUL: a name of 30 is kept, one of 31 falls back to
    // "Default".
    if (table == nullptr || std::strlen(table) >= kTableNameSize) table = "Default";
    copy_bounded(in.alias_table, sizeof in.alias_table, table);

    const CvnObjectDef def{rec.context, CVN_OTL_OBJECT_TYPE, nullptr, nullptr, nullptr};
    if (CvnOtlOpenOutlineQuery(rec.context, &def, &in.outline) != 0 || in.outline == nullptr) {
        in.outline = nullptr;
        return 0;
    }
    CvnOutlineInfo* info = nullptr;
    if (CvnOtlGetOutlineInfo(in.outline, &info) != 0 || info == nullptr) return 0;
    in.case_sensitive = info->case_sensitive;
    (void)CvnFree(in.api, info);

    CvnMemberQueryRec q{1, 0, nullptr, nullptr, nullptr};
    CvnMemberQueryCounts counts{};
    if (CvnOtlQueryMembers(in.outline, nullptr, &q, &counts, &in.dims) != 0) return 0;
    in.dim_count = static_cast<std::int32_t>(counts.returned);
    DimNode* last = nullptr;
    for (std::int32_t i = 0; i < in.dim_count; ++i) {
        DimNode* node = make<DimNode>();
        Item* item = node != nullptr ? make<Item>() : nullptr;
        if (item == nullptr) {
            delete node;
            return 0;
        }
        node->item = item;
        item->member = in.dims[i];
        const bool ok = read_member(in, *item) == 0;
        item->generation = 1;
        (last != nullptr ? last->next : in.nodes) = node;
        if (last != nullptr) last->item->next = item;
        last = node;
        // Tested only after linking, so a node whose member could not be read is still released
        // with the others.
        if (!ok) return 0;
    }
    // A missing, overlong or unknown name leaves root null, and for_each_shown_dim then visits
    // every dimension. The comparison needs case_sensitive, read from the outline above.
    in.root = find_root(in, rec.root != nullptr && std::strlen(rec.root) < kNameSize ? rec.root : nullptr);
    (void)fill(in, true);
    in.total_selected = 0;
    in.visible.clear();
    in.visible_count = 0;
    return 0;
}

}  // namespace cvn::olb
