// The member transaction list of a dimension build record.
#include "dimbuild_trans.hpp"

#include <cstring>

#include "share_internal.hpp"

namespace cvn::share {

void place_trans(TransList& list, CvnShrMbrTrans* node, std::uint16_t position) noexcept {
    node->next = nullptr;
    if (position == kInsertAfterPoint) {
        if (list.insertion == nullptr) {
            node->next = list.head;
            list.head = node;
        } else {
            node->next = list.insertion->next;
            list.insertion->next = node;
        }
        if (node->next == nullptr) list.tail = node;
        return;
    }
    CvnShrMbrTrans* previous = list.tail;
    if (previous == nullptr) {
        list.head = node;
    } else {
        previous->next = node;
    }
    list.tail = node;
    if (position == kAppendMarkPoint) list.insertion = previous;
}

std::int32_t cut_trans(CvnSessionBlock& s, TransList& list, CvnShrMbrTrans* keep) noexcept {
    CvnShrMbrTrans* rest = keep != nullptr ? keep->next : list.head;
    if (keep != nullptr) {
        keep->next = nullptr;
    } else {
        list.head = nullptr;
    }
    list.tail = keep;
    list.insertion = nullptr;
    return nxShrFreeMbrTrans(&s, rest);
}

std::int32_t copy_string(CvnSessionBlock& s, const char* text, char** out) noexcept {
    *out = nullptr;
    if (text == nullptr) return 0;
    const std::size_t n = std::strlen(text) + 1;
    char* p = nullptr;
    SHR_TRY(alloc_raw(s, n, &p));
    std::memcpy(p, text, n);
    *out = p;
    return 0;
}

namespace {

// A node of the kind with a new detail record whose first two texts are
// copies of name and the parent; `fill` sets the rest.
template <class Detail, class Fill>
std::int32_t make_trans(CvnSessionBlock& s, std::uint16_t kind, const char* name, const char* parent,
                        char* Detail::*parent_field, Fill fill, CvnShrMbrTrans** out) noexcept {
    Detail* d = nullptr;
    SHR_TRY(alloc_zeroed(s, sizeof *d, &d));
    fill(*d);
    CvnShrMbrTrans* node = nullptr;
    if (const std::int32_t rc = alloc_zeroed(s, sizeof(CvnShrMbrTrans), &node); rc != 0) {
        (void)release(s, d);
        return rc;
    }
    node->kind = kind;
    node->detail = d;
    char* text = nullptr;
    std::int32_t rc = copy_string(s, name, &text);
    if (rc == 0) {
        d->name = text;
        rc = copy_string(s, parent, &text);
    }
    if (rc == 0) d->*parent_field = text;
    if (rc != 0) {
        (void)nxShrFreeMbrTrans(&s, node);
        return rc;
    }
    *out = node;
    return 0;
}

}  // namespace

std::int32_t make_add(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t dimension,
                      std::uint32_t flags, CvnShrMbrTrans** out) noexcept {
    return make_trans<CvnShrTransAdd>(
        s, CVNSHR_TRANS_ADD, name, parent, &CvnShrTransAdd::parent,
        [&](CvnShrTransAdd& d) {
            d.dimension = dimension;
            d.flags = flags;
        },
        out);
}

std::int32_t make_move(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t dimension,
                       CvnShrMbrTrans** out) noexcept {
    return make_trans<CvnShrTransMove>(
        s, CVNSHR_TRANS_MOVE, name, parent, &CvnShrTransMove::new_parent,
        [&](CvnShrTransMove& d) { d.dimension = dimension; }, out);
}

}  // namespace cvn::share
