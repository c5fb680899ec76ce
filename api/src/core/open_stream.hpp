// The connection a context keeps open between calls under a pending code:
// asking whether it is still connected, ending it cleanly or abruptly, and
// the item sends and reads that the stream, table and process calls make on
// it. Exchange (agent_exchange.hpp) serves calls whose exchange ends within
// the call; KeptConnection serves those whose exchange may outlive it.
#pragma once

#include <cstdint>
#include <span>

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

// A context's connection for one call. Made fresh with connect() or taken
// over with adopt() when the context kept it open; closed abruptly when the
// object goes unless keep() was called. The pending code is the caller's.
class KeptConnection {
public:
    explicit KeptConnection(CvnContextRec& context) noexcept : context_(context) {}
    ~KeptConnection();
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;

    // Connects to the context's active application service.
    Status connect_application() noexcept;
    // Connects to the agent.
    Status connect_agent() noexcept;
    // The connection is already open (kept by an earlier call).
    void adopt() noexcept { open_ = true; }
    // Leaves the connection open with `pending` as the context's code.
    void keep(std::uint16_t pending) noexcept;
    // Closes cleanly now (closing exchange); pending code 0.
    Status finish() noexcept;

private:
    CvnContextRec& context_;
    bool open_ = false;
};

// Opens a request of `code` with the context's login key; item_count -1
// opens it open-ended.
Status open_request(CvnContextRec& context, std::uint16_t code, std::int16_t item_count) noexcept;
// Appends one item of exactly data.size() bytes (0 is a zero-length item).
Status send_item(CvnSessionBlock& session, std::uint16_t type, std::span<const std::uint8_t> data);
// Appends a string item; NULL sends an empty string.
Status send_text(CvnSessionBlock& session, const char* text);
// Ends an open-ended message: its last packet goes out.
Status end_request(CvnSessionBlock& session);
// Reads the response's first packet (a server message of level 4 or more
// becomes the status).
Status read_response(CvnSessionBlock& session);

// Reads the next item of `type` into a block from the session's allocator
// that the caller frees with CvnFree. At the end of the message, and for a
// zero-length item, *out is NULL and the status 0. A read on a session that
// is not connected answers -1, as the transport does on a closed connection.
// Strings are NUL-terminated even when the peer sent none. *length (may be
// NULL) gets the item's length.
Status receive_block(CvnSessionBlock& session, std::uint16_t type, void** out,
                     std::uint32_t* length = nullptr);

}  // namespace cvn::api
