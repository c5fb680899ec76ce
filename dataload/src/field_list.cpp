// Field list nodes.
#include "field_list.hpp"

#include <cstring>

#include "cvn/session.hpp"
#include "apply.hpp"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

// A copy of n bytes and a NUL in a new block of n + 1 bytes.
cvn::Status copy_text(CvnSessionBlock& session, const char* text, std::size_t n, Block<char>& out) noexcept {
    // Keeps n + 1 within 32 bits: 0xFFFFFFFE still passes and gives a block of 0xFFFFFFFF bytes,
    // while one more would need 2^32.
    if (n >= 0xFFFFFFFFu) return CVNSD_BAD_ARG;
    if (Status s = alloc_raw(session, n + 1, out); !s.ok()) return s;
    // With n = 0 text may be null, which memcpy must not be given.
    if (n != 0) std::memcpy(out.get(), text, n);
    out.get()[n] = '\0';
    return 0;
}

}  // namespace

cvn::Status new_field(CvnSessionBlock& session, const char* text, std::size_t n, CvnShrField** out) noexcept {
    Block<char> copy;
    if (Status s = copy_text(session, text, n, copy); !s.ok()) return s;
    Block<CvnShrField> node;
    // The zeroed node starts with null links, ready for the insert functions. If this allocation
    // fails, the text copy is still held by its block and *out is left untouched.
    if (Status s = alloc_zeroed(session, sizeof(CvnShrField), node); !s.ok()) return s;
    node->text = copy.release();
    *out = node.release();
    return 0;
}

cvn::Status free_field(CvnSessionBlock& session, CvnShrField* field) noexcept {
    if (field == nullptr) return 0;
    if (Status s = free_block(session, field->text); !s.ok()) return s;
    return free_block(session, field);
}

cvn::Status free_fields(CvnSessionBlock& session, CvnShrField* head) noexcept {
    while (head != nullptr) {
        // Read before the node is freed. A failure stops the walk, leaving the later nodes
        // allocated.
        CvnShrField* next = head->next;
        if (Status s = free_field(session, head); !s.ok()) return s;
        head = next;
    }
    return 0;
}

CvnShrField* field_at(CvnShrField* head, std::int32_t position) noexcept {
    CvnShrField* f = head;
    // Position 3 takes two steps, for i = 1 and 2; positions of 1 and below take none and give the
    // head.
    for (std::int32_t i = 1; f != nullptr && i < position; ++i) f = f->next;
    return f;
}

void insert_before(CvnShrField*& head, CvnShrField* at, CvnShrField* node) noexcept {
    if (at == nullptr) {
        CvnShrField* last = head;
        while (last != nullptr && last->next != nullptr) last = last->next;
        node->prev = last;
        node->next = nullptr;
        if (last == nullptr) {
            head = node;
        } else {
            last->next = node;
        }
        return;
    }
    node->next = at;
    // Must come before at->prev is overwritten below, since the old predecessor is needed both
    // here and to link it forward to the node.
    node->prev = at->prev;
    if (at->prev == nullptr) {
        head = node;
    } else {
        at->prev->next = node;
    }
    at->prev = node;
}

// Needs no head parameter, because a node placed after another never becomes the first.
void insert_after(CvnShrField* at, CvnShrField* node) noexcept {
    node->prev = at;
    node->next = at->next;
    if (at->next != nullptr) at->next->prev = node;
    at->next = node;
}

void unlink(CvnShrField*& head, CvnShrField* node) noexcept {
    if (node->prev == nullptr) {
        head = node->next;
    } else {
        node->prev->next = node->next;
    }
    if (node->next != nullptr) node->next->prev = node->prev;
    // Cleared last, as both neighbours are joined through these links above.
    node->next = node->prev = nullptr;
}

cvn::Status set_text(CvnSessionBlock& session, CvnShrField* field, const char* text, std::size_t n) noexcept {
    Block<char> copy;
    if (Status s = copy_text(session, text, n, copy); !s.ok()) return s;
    // The old text goes only after the new copy exists, so a failed allocation leaves the field
    // unchanged and text may even point into the old one. A status from the free comes back with
    // the new text already in place.
    char* old = field->text;
    field->text = copy.release();
    return free_block(session, old);
}

}  // namespace cvn::share
