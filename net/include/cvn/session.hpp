// C++ helpers over the session block for every library that is handed one:
// allocation through the session's allocator in either style, an owning
// pointer that frees through it, name fields, and the per-context copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnnet_base.h"
#include "cvnsession.h"

namespace cvn::net {

// Allocates size bytes through the session block's allocate function in the
// form its style byte names (the built-in form gets the block's status
// pair). Returns 0 or the allocator's status; *block is written only on
// success. A size of 0 or a missing function gives 1130001.
CVNNET_EXPORT Status session_alloc(const CvnSessionBlock& session, std::uint32_t size, void** block) noexcept;

// Resizes *block (or allocates when it is NULL) through the reallocate
// function. On failure *block still holds the old, valid block.
CVNNET_EXPORT Status session_realloc(const CvnSessionBlock& session, std::uint32_t size,
                                     void** block) noexcept;

// Frees a block through the free function. NULL is accepted and answers 0.
CVNNET_EXPORT Status session_free(const CvnSessionBlock& session, void* block) noexcept;

// Deleter of blocks from the session's allocator.
struct SessionFree {
    const CvnSessionBlock* session = nullptr;
    void operator()(void* block) const noexcept {
        if (session != nullptr && block != nullptr) (void)session_free(*session, block);
    }
};
template <class T>
using SessionPtr = std::unique_ptr<T, SessionFree>;

// Allocates count objects of the trivially-constructible T (zero-filled)
// through the session; out stays empty on failure, and the status is
// returned.
template <class T>
Status session_alloc_array(const CvnSessionBlock& session, std::size_t count, SessionPtr<T>& out) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (count == 0 || count > 0xFFFFFFFFu / sizeof(T)) return Status(CVNSD_BAD_ARG);
    void* block = nullptr;
    if (Status s = session_alloc(session, static_cast<std::uint32_t>(bytes), &block); !s.ok()) return s;
    std::memset(block, 0, bytes);
    out = SessionPtr<T>(static_cast<T*>(block), SessionFree{&session});
    return Status();
}

// A name field's text: up to its first NUL, never past its width.
inline std::string_view session_name(const char* field, std::size_t width) noexcept {
    std::size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return std::string_view(field, n);
}

// Writes text into a name field of `width` bytes with its NUL. Text that
// does not fit leaves the field empty and answers false.
CVNNET_EXPORT bool set_session_name(char* field, std::size_t width, std::string_view text) noexcept;

// A context's session block: a byte copy of the template with the session
// node cleared, so that the transport makes the context its own.
CVNNET_EXPORT void copy_session_block(const CvnSessionBlock& from, CvnSessionBlock& to) noexcept;

// Fills the three allocator slots with the system layer's heap calls
// (CvnSdMemAlloc, CvnSdMemRealloc, CvnSdMemFree; styles 1).
CVNNET_EXPORT void use_builtin_allocator(CvnSessionBlock& session) noexcept;

}  // namespace cvn::net
