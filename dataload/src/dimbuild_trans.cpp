// The member transaction list of a dimension build record.
#include "dimbuild_trans.hpp"

#include <cstring>
#include <memory>

#include "cvn/session.hpp"
#include "share_internal.hpp"

namespace cvn::share {

// Builds transaction nodes and keeps them in a singly linked list with a head, a tail and an
// insertion point. The make functions go through make_trans, which copies the texts through the
// session and hands out a node only once it is complete. The caller then links the node with
// place_trans or place_trans_after, and cut_trans drops everything behind a chosen node. The tail
// must stay on the last node, and be null when the list is empty, because appending relies on it
// without walking the list.
void place_trans(TransList& list, CvnShrMbrTrans* node, std::uint16_t position) noexcept {
    node->next = nullptr;
    if (position == kInsertAfterPoint) {
        if (list.insertion == nullptr) {
            node->next = list.head;
            list.head = node;
        } else {
            // The insertion point itself does not move, so a later node lands in front of an
            // earlier one: with A, B and the point at A, placing X and then Y gives A, Y, X, B.
            node->next = list.insertion->next;
            list.insertion->next = node;
        }
        // A null next means the node went in last, so the tail must follow; otherwise the next
        // append would overwrite the link to it.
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
    // The mark is the tail from before this append. With A, B in the list, appending C marks B,
    // and a position 3 node then goes between B and C. In an empty list the mark is null, so that
    // node goes to the head.
    if (position == kAppendMarkPoint) list.insertion = previous;
}

void place_trans_after(TransList& list, CvnShrMbrTrans* after, CvnShrMbrTrans* node) noexcept {
    node->next = after->next;
    after->next = node;
    if (list.tail == after) list.tail = node;
}

Status cut_trans(CvnSessionBlock& s, TransList& list, CvnShrMbrTrans* keep) noexcept {
    // The rest is detached before it is freed, so the list holds no pointer into it even when
    // freeing fails.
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
    // Counts the NUL, so the copy below carries its own terminator: "abc" takes 4 bytes, an empty
    // string 1.
    const std::size_t n = std::strlen(text) + 1;
    Block<char> p;
    if (Status st = alloc_raw(s, n, p); !st.ok()) return st;
    std::memcpy(p.get(), text, n);
    *out = p.release();
    return 0;
}

namespace {

// Frees a transaction node that is not in a list yet, with its detail.
struct TransFree {
    CvnSessionBlock* session = nullptr;
    void operator()(CvnShrMbrTrans* node) const noexcept { (void)nxShrFreeMbrTrans(session, node); }
};
using OwnedTrans = std::unique_ptr<CvnShrMbrTrans, TransFree>;

// A node of the kind with a new detail record whose name is a copy of
// name; `store_parent` is handed a copy of the parent and assigns it to its
// field, `fill` sets the rest. The detail records are packed, so the parent
// field is assigned by name, by value, never through a pointer to it.
template <class Detail, class StoreParent, class Fill>
Status make_trans(CvnSessionBlock& s, std::uint16_t kind, const char* name, const char* parent,
                  StoreParent store_parent, Fill fill, CvnShrMbrTrans** out) {
    Block<CvnShrMbrTrans> made;
    if (Status st = alloc_zeroed(s, sizeof(CvnShrMbrTrans), made); !st.ok()) return st;
    OwnedTrans node(made.release(), TransFree{&s});
    Block<Detail> held;
    if (Status st = alloc_zeroed(s, sizeof(Detail), held); !st.ok()) return st;
    // The node frees the detail, and what fill hands it, from here.
    Detail* d = held.release();
    // Kind and detail are both set before the next step that can fail, so the deleter gets a
    // complete node.
    node->kind = kind;
    node->detail = d;
    // Runs ahead of the two copies below, so a text that fill moves into the detail is already
    // owned by the node if one of them fails.
    fill(*d);
    char* text = nullptr;
    if (Status st = copy_string(s, name, &text); !st.ok()) return st;
    d->name = text;
    // The name pointer is stored by now, so text can be reused. For a NULL parent copy_string sets
    // it to null, and that null is what the parent field gets.
    if (Status st = copy_string(s, parent, &text); !st.ok()) return st;
    store_parent(*d, text);
    *out = node.release();
    return 0;
}

}  // namespace

Status make_add(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t dimension,
                std::uint32_t flags, CvnShrMbrTrans** out) {
    return make_trans<CvnShrTransAdd>(
        s, CVNSHR_TRANS_ADD, name, parent, [](CvnShrTransAdd& d, char* t) { d.parent = t; },
        [&](CvnShrTransAdd& d) {
            d.dimension = dimension;
            d.flags = flags;
        },
        out);
}

Status make_move(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t dimension,
                 CvnShrMbrTrans** out) {
    return make_trans<CvnShrTransMove>(
        s, CVNSHR_TRANS_MOVE, name, parent, [](CvnShrTransMove& d, char* t) { d.new_parent = t; },
        [&](CvnShrTransMove& d) { d.dimension = dimension; }, out);
}

Status make_alias(CvnSessionBlock& s, const char* alias, const char* name, const char* parent,
                  std::uint32_t dimension, CvnShrMbrTrans** out) {
    char* text = nullptr;
    if (Status st = copy_string(s, alias, &text); !st.ok()) return st;
    // Owns the alias copy until fill releases it into the detail, so it is freed when make_trans
    // fails to allocate the node or its detail.
    cvn::net::SessionPtr<char> copy(text, cvn::net::SessionFree{&s});
    return make_trans<CvnShrTransAlias>(
        s, CVNSHR_TRANS_ALIAS, name, parent, [](CvnShrTransAlias& d, char* t) { d.parent = t; },
        [&](CvnShrTransAlias& d) {
            d.alias = copy.release();
            d.dimension = dimension;
        },
        out);
}

Status make_properties(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t properties,
                       CvnShrMbrTrans** out) {
    return make_trans<CvnShrTransProperties>(
        s, CVNSHR_TRANS_PROPERTIES, name, parent, [](CvnShrTransProperties& d, char* t) { d.parent = t; },
        [&](CvnShrTransProperties& d) { d.properties = properties; }, out);
}

Status make_text(CvnSessionBlock& s, std::uint16_t kind, const char* name, const char* parent,
                 const char* text, CvnShrMbrTrans** out) {
    char* made = nullptr;
    if (Status st = copy_string(s, text, &made); !st.ok()) return st;
    cvn::net::SessionPtr<char> copy(made, cvn::net::SessionFree{&s});
    // The kind is stored unchecked and the detail is a CvnShrTransText whatever its value, so
    // callers must pass only kinds that use this record.
    return make_trans<CvnShrTransText>(
        s, kind, name, parent, [](CvnShrTransText& d, char* t) { d.parent = t; },
        [&](CvnShrTransText& d) { d.text = copy.release(); }, out);
}

}  // namespace cvn::share
