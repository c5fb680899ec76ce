// Blocks of the outline engine: every record, item, node and text comes
// from the session block's allocator and goes back through its free
// function. Zeroed allocation, text copies and an owning pointer that frees
// through the session.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace cvn::outline
