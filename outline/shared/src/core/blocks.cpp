// Zeroed blocks and text copies through the session block's allocator.
#include "blocks.hpp"

#include <cstring>
#include <limits>

namespace cvn::outline {

Status alloc_zeroed(const CvnSessionBlock& session, std::size_t size, void** block) noexcept {
    // The session allocator takes a 32-bit size, so a larger request is refused here; cast
    // unchecked, 4294967297 would become a request for 1 byte.
    if (size == 0 || size > std::numeric_limits<std::uint32_t>::max()) return Status(CVNSD_BAD_ARG);
    void* out = nullptr;
    if (Status s = cvn::net::session_alloc(session, static_cast<std::uint32_t>(size), &out); !s.ok())
        return s;
    std::memset(out, 0, size);
    *block = out;
    return Status();
}

// The terminator is never copied: for "abc" the block has 4 zeroed bytes, 3 are overwritten and
// the last stays 0.
Status copy_text(const CvnSessionBlock& session, const char* text, char** copy) noexcept {
    *copy = nullptr;
    if (text == nullptr || text[0] == '\0') return Status();
    const std::size_t length = std::strlen(text);
    void* block = nullptr;
    if (Status s = alloc_zeroed(session, length + 1, &block); !s.ok()) return s;
    std::memcpy(block, text, length);
    *copy = static_cast<char*>(block);
    return Status();
}

}  // namespace cvn::outline
