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

void place_trans_after(TransList& list, CvnShrMbrTrans* after, CvnShrMbrTrans* node) noexcept {
    node->next = after->next;
    after->next = node;
    if (list.tail == after) list.tail = node;
}

Status cut_trans(CvnSessionBlock& s, TransList& list, CvnShrMbrTrans* keep) noexcept {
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

Status copy_string(CvnSessionBlock& s, const char* text, char** out) {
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
Status make_trans(CvnSessionBlock& s, std::uint16_t kind, const char* name, const char* parent,
                  char* Detail::*parent_field, Fill fill, CvnShrMbrTrans** out) {
    CvnShrMbrTrans* node = nullptr;
    SHR_TRY(alloc_zeroed(s, sizeof(CvnShrMbrTrans), &node));
    Detail* d = nullptr;
    if (const std::int32_t rc = alloc_zeroed(s, sizeof *d, &d); rc != 0) {
        (void)release(s, node);
        return rc;
    }
    fill(*d);
    node->kind = kind;
    node->detail = d;
    char* text = nullptr;
    Status rc = copy_string(s, name, &text);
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

Status make_add(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t dimension,
                std::uint32_t flags, CvnShrMbrTrans** out) {
    return make_trans<CvnShrTransAdd>(
        s, CVNSHR_TRANS_ADD, name, parent, &CvnShrTransAdd::parent,
        [&](CvnShrTransAdd& d) {
            d.dimension = dimension;
            d.flags = flags;
        },
        out);
}

Status make_move(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t dimension,
                 CvnShrMbrTrans** out) {
    return make_trans<CvnShrTransMove>(
        s, CVNSHR_TRANS_MOVE, name, parent, &CvnShrTransMove::new_parent,
        [&](CvnShrTransMove& d) { d.dimension = dimension; }, out);
}

Status make_alias(CvnSessionBlock& s, const char* alias, const char* name, const char* parent,
                  std::uint32_t dimension, CvnShrMbrTrans** out) {
    char* copy = nullptr;
    SHR_TRY(copy_string(s, alias, &copy));
    bool taken = false;
    const Status rc = make_trans<CvnShrTransAlias>(
        s, CVNSHR_TRANS_ALIAS, name, parent, &CvnShrTransAlias::parent,
        [&](CvnShrTransAlias& d) {
            d.alias = copy;
            d.dimension = dimension;
            taken = true;
        },
        out);
    if (rc != 0 && !taken) (void)release(s, copy);
    return rc;
}

Status make_properties(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t properties,
                       CvnShrMbrTrans** out) {
    return make_trans<CvnShrTransProperties>(
        s, CVNSHR_TRANS_PROPERTIES, name, parent, &CvnShrTransProperties::parent,
        [&](CvnShrTransProperties& d) { d.properties = properties; }, out);
}

Status make_text(CvnSessionBlock& s, std::uint16_t kind, const char* name, const char* parent,
                 const char* text, CvnShrMbrTrans** out) {
    char* copy = nullptr;
    SHR_TRY(copy_string(s, text, &copy));
    bool taken = false;
    const Status rc = make_trans<CvnShrTransText>(
        s, kind, name, parent, &CvnShrTransText::parent,
        [&](CvnShrTransText& d) {
            d.text = copy;
            taken = true;
        },
        out);
    if (rc != 0 && !taken) (void)release(s, copy);
    return rc;
}

}  // namespace cvn::share
