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

std::int32_t make_node(CvnSessionBlock& s, std::uint16_t kind, void* detail, CvnShrMbrTrans** out) noexcept {
    CvnShrMbrTrans* node = nullptr;
    SHR_TRY(alloc_zeroed(s, sizeof(CvnShrMbrTrans), &node));
    node->kind = kind;
    node->detail = detail;
    *out = node;
    return 0;
}

}  // namespace

std::int32_t make_add(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t dimension,
                      std::uint32_t flags, CvnShrMbrTrans** out) noexcept {
    CvnShrTransAdd* d = nullptr;
    SHR_TRY(alloc_zeroed(s, sizeof *d, &d));
    CvnShrMbrTrans* node = nullptr;
    std::int32_t rc = make_node(s, CVNSHR_TRANS_ADD, d, &node);
    char* text = nullptr;
    if (rc == 0 && (rc = copy_string(s, name, &text)) == 0) d->name = text;
    if (rc == 0 && (rc = copy_string(s, parent, &text)) == 0) d->parent = text;
    d->dimension = dimension;
    d->flags = flags;
    if (rc != 0) {
        if (node != nullptr) {
            (void)nxShrFreeMbrTrans(&s, node);
        } else {
            (void)release(s, d);
        }
        return rc;
    }
    *out = node;
    return 0;
}

std::int32_t make_move(CvnSessionBlock& s, const char* name, const char* parent, std::uint32_t dimension,
                       CvnShrMbrTrans** out) noexcept {
    CvnShrTransMove* d = nullptr;
    SHR_TRY(alloc_zeroed(s, sizeof *d, &d));
    CvnShrMbrTrans* node = nullptr;
    std::int32_t rc = make_node(s, CVNSHR_TRANS_MOVE, d, &node);
    char* text = nullptr;
    if (rc == 0 && (rc = copy_string(s, name, &text)) == 0) d->name = text;
    if (rc == 0 && (rc = copy_string(s, parent, &text)) == 0) d->new_parent = text;
    d->dimension = dimension;
    if (rc != 0) {
        if (node != nullptr) {
            (void)nxShrFreeMbrTrans(&s, node);
        } else {
            (void)release(s, d);
        }
        return rc;
    }
    *out = node;
    return 0;
}

}  // namespace cvn::share
