// Blocks of the outline engine: every record, item, node and text comes
// from the session block's allocator and goes back through its free
// function. Zeroed allocation, text copies and owning pointers that free
// through the session (edit records with their texts, whole outlines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "cvnoutshr.h"

namespace cvn::outline {

template <class T>
using Owned = cvn::net::SessionPtr<T>;

// Allocates size bytes, zeroed, into *block (untouched on failure). Returns
// 0 or the allocator's status.
Status alloc_zeroed(const CvnSessionBlock& session, std::size_t size, void** block) noexcept;

// One zeroed T, owned until released.
template <class T>
Status alloc_record(const CvnSessionBlock& session, Owned<T>& out, std::size_t size = sizeof(T)) noexcept {
    void* block = nullptr;
    if (Status s = alloc_zeroed(session, size, &block); !s.ok()) return s;
    out = Owned<T>(static_cast<T*>(block), cvn::net::SessionFree{&session});
    return Status();
}

// A copy of text (length + 1 bytes) into *copy; a missing or empty text
// gives NULL and status 0. *copy is NULL after a failure.
Status copy_text(const CvnSessionBlock& session, const char* text, char** copy) noexcept;

// Frees a block (NULL accepted); remembers the first failing status in
// *first when given.
inline void free_block(const CvnSessionBlock& session, void* block, Status* first = nullptr) noexcept {
    Status s = cvn::net::session_free(session, block);
    if (first != nullptr && first->ok() && !s.ok()) *first = s;
}

// Frees an edit record and its texts through the session.
struct EditFree {
    const CvnSessionBlock* session = nullptr;
    void operator()(CvnOtlEdit* edit) const noexcept {
        if (session == nullptr || edit == nullptr) return;
        for (char* text : edit->texts) free_block(*session, text);
        free_block(*session, edit);
    }
};
// An edit record owned until it joins the outline's edit log.
using OwnedEdit = std::unique_ptr<CvnOtlEdit, EditFree>;

// Frees an outline that is not handed out yet, with everything it holds.
struct OutlineFree {
    CvnSessionBlock* session = nullptr;
    void operator()(CvnOtlData* data) const noexcept { (void)otlFreeOutlineData(session, data); }
};
// An outline made here, owned until it is handed to the caller.
using OwnedOutline = std::unique_ptr<CvnOtlData, OutlineFree>;

// A zeroed edit record of the kind, owned; out stays empty on failure.
inline Status alloc_edit(const CvnSessionBlock& session, std::uint16_t kind, std::uint16_t generation1,
                         OwnedEdit& out) noexcept {
    void* block = nullptr;
    if (Status s = alloc_zeroed(session, sizeof(CvnOtlEdit), &block); !s.ok()) return s;
    out = OwnedEdit(static_cast<CvnOtlEdit*>(block), EditFree{&session});
    out->kind = kind;
    out->generation1 = generation1;
    return Status();
}

// Appends the record to the outline's edit log, which owns it from then on.
inline void append_edit(CvnOtlData& outline, OwnedEdit edit) noexcept {
    CvnOtlEdit* const linked = edit.release();
    linked->prev = outline.last_edit;
    linked->next = nullptr;
    if (outline.last_edit != nullptr) {
        outline.last_edit->next = linked;
    } else {
        outline.first_edit = linked;
    }
    outline.last_edit = linked;
}

}  // namespace cvn::outline
