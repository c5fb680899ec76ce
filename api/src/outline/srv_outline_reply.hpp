// Reply items of the outline queries read on a call: a text kept in a block
// of the session's allocator (NULL when empty), and the cut of a text to an
// 81-byte name field. A reply that ends before an item the caller needs
// gives 1040004; nothing here is sized by a count the peer announces.
#pragma once

#include <cstddef>

#include "cvn/api/call.hpp"
#include "cvn/session.hpp"
#include "cvnsession.h"

namespace cvn::api {

// The next item as a text (type 10): up to its first NUL, in a new block of
// the session's allocator. An empty text (a zero-length item or a lone NUL)
// leaves out empty. A missing item gives 1040004.
Call& read_text_block(Call& call, cvn::net::SessionPtr<char>& out);

// Copies text into a field of `width` bytes (zero-filled first), cut to at
// most width - 1 bytes and never inside a character of the session's
// locale. NULL text leaves the field empty.
void copy_name_field(const CvnSessionBlock& session, char* field, std::size_t width,
                     const char* text) noexcept;

}  // namespace cvn::api
