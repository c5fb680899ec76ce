// The connection a context keeps open between calls under a pending code:
// asking whether it is still connected, ending it cleanly or abruptly, and
// the block reads that the stream, table and process calls make on it
// outside any Call (call.hpp makes the requests).
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api {

// True while the session's node is connected.
bool session_connected(CvnSessionBlock& session) noexcept;

// Ends a kept exchange abruptly: the socket is closed without the closing
// request (the peer may be in the middle of a message) and the pending code
// set to 0. Nothing to close is not an error.
void drop_exchange(CvnContextRec& context) noexcept;

// Ends a finished exchange: pending code 0, the closing exchange and the
// close. The status of the close.
Status finish_exchange(CvnContextRec& context) noexcept;

// Reads the next item of `type` into a block from the session's allocator
// that the caller frees with CvnFree. At the end of the message, and for a
// zero-length item, *out is NULL and the status 0. A read on a session that
// is not connected answers -1, as the transport does on a closed connection.
// Strings are NUL-terminated even when the peer sent none. *length (may be
// NULL) gets the item's length.
Status receive_block(CvnSessionBlock& session, std::uint16_t type, void** out,
                     std::uint32_t* length = nullptr);

}  // namespace cvn::api
