// The sibling sort: a member's children (or the dimensions) reordered by
// name, ascending or descending, or by the caller's comparison; and the
// built-in name comparison that also orders the match tables.
#include "blocks.hpp"
#include "name_compare.hpp"
#include "sibling_sort.hpp"
#include "sort_routine.hpp"
#include "tree.hpp"

namespace cvn::outline {

namespace {

constexpr std::uint32_t kMaxSortChildren = 16383;

}  // namespace

int compare_member_names(const CvnOtlData& outline, const CvnOtlItem* a, const CvnOtlItem* b,
                         std::uint16_t direction) noexcept {
    const CvnOtlItem* x = direction == 1 ? b : a;
    const CvnOtlItem* y = direction == 1 ? a : b;
    const int c = outline.case_sensitive != 0 ? compare_exact(x->info.name, y->info.name)
                                              : compare_nocase(x->info.name, y->info.name);
    if (c != 0) return c;
    // Equal names: the shared member first.
    const bool xs = x->info.storage == 3;
    const bool ys = y->info.storage == 3;
    if (xs && !ys) return -1;
    if (ys && !xs) return 1;
    return 0;
}

int sort_items(const CvnOtlData& outline, CvnOtlItem** items, std::uint32_t count,
               std::uint16_t direction) noexcept {
    // Each item beside the first four bytes of its name (folded without
    // case), which order two names whenever they differ, so that most
    // comparisons never read the item. The same order as comparing the
    // items; without room for the keys, the items are sorted directly.
    struct Keyed {
        std::uint32_t key;
        CvnOtlItem* item;
    };
    const bool exact = outline.case_sensitive != 0;
    void* block = nullptr;
    if (outline.session == nullptr || count < 2 ||
        !alloc_zeroed(*outline.session, std::size_t{count} * sizeof(Keyed), &block).ok()) {
        return sort_elements(items, count, [&](const CvnOtlItem* a, const CvnOtlItem* b) {
            return compare_member_names(outline, a, b, direction);
        });
    }
    auto* keyed = static_cast<Keyed*>(block);
    for (std::uint32_t i = 0; i < count; ++i) {
        keyed[i] =
            Keyed{exact ? exact_prefix(items[i]->info.name) : folded_prefix(items[i]->info.name), items[i]};
    }
    const int result = sort_elements(keyed, count, [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return ((a.key < b.key) != (direction == 1)) ? -1 : 1;
        return compare_member_names(outline, a.item, b.item, direction);
    });
    for (std::uint32_t i = 0; i < count; ++i) items[i] = keyed[i].item;
    free_block(*outline.session, block);
    return result;
}

}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t compareMemberNames(CVN_HMEMBER a, CVN_HMEMBER b, void* outline) {
    if (a == nullptr || b == nullptr || outline == nullptr) return 0;
    const auto& o = *static_cast<const CvnOtlData*>(outline);
    return compare_member_names(o, a, b, o.sort_direction);
}

CVNOUTSHR_API int32_t nxShrOtlSortChildren(CVN_HOUTLINE outline, CVN_HMEMBER parent, uint16_t type,
                                           CvnOtlCompareFunc compare, void* user) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (type > 2) return CVNOTL_BAD_SORT_TYPE;
    if (type == 2 && compare == nullptr) return CVNOTL_NO_COMPARE;
    CvnOtlItem* under = parent != nullptr ? parent : outline->root;
    if (under == nullptr) return 0;
    std::uint32_t count = 0;
    for (const CvnOtlItem* c = first_child(under); c != nullptr; c = next_sibling(c)) {
        if (++count > kMaxSortChildren) return CVNOTL_TOO_MANY_CHILDREN;
    }
    if (count == 0) return 0;
    if (outline->session == nullptr) return CVNOTL_NULL_ARG;
    const CvnSessionBlock& session = *outline->session;
    Owned<CvnOtlItem*> array;
    if (Status s = alloc_record(session, array, count * sizeof(CvnOtlItem*)); !s.ok()) return s.code();
    CvnOtlItem** items = array.get();
    // Out of the tree, in sibling order; the set of children is the same
    // afterwards, so no level changes.
    std::uint32_t n = 0;
    for (CvnOtlItem* c = first_child(under); c != nullptr; c = next_sibling(c)) items[n++] = c;
    int result = 0;
    if (type == 2) {
        result =
            sort_elements(items, count, [&](CvnOtlItem* a, CvnOtlItem* b) { return compare(a, b, user); });
    } else {
        outline->sort_direction = type;
        result = sort_items(*outline, items, count, type);
    }
    // Relinked in array order whatever the sort answered; generations stay.
    under->child.item = items[0];
    under->last_child = items[count - 1];
    for (std::uint32_t i = 0; i < count; ++i) {
        items[i]->prev.item = i > 0 ? items[i - 1] : nullptr;
        items[i]->next.item = i + 1 < count ? items[i + 1] : nullptr;
    }
    return result;
}
