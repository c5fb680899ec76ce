// Kept connections of a context: see open_stream.hpp.
#include "open_stream.hpp"

#include <cstring>

#include "cvn/net/framing.hpp"
#include "cvn/net/items.hpp"
#include "cvnnet_framing.h"
#include "cvnnet_status.h"
#include "cvnnet_transport.h"

namespace cvn::api {

bool session_connected(CvnSessionBlock& session) noexcept {
    // The status of the query is dropped, so a query that fails without writing its answer leaves
    // this 0 and the session counts as not connected.
    std::uint8_t connected = 0;
    (void)nxNetIsConnected(&session, &connected);
    return connected != 0;
}

void drop_exchange(CvnContextRec& context) noexcept {
    context.pending = CVN_PENDING_IDLE;
    if (session_connected(*context.session)) (void)nxNetAsyncDisconnect(context.session);
}

Status finish_exchange(CvnContextRec& context) noexcept {
    // The code is cleared first, so the context is idle even when the disconnect below fails.
    context.pending = CVN_PENDING_IDLE;
    if (!session_connected(*context.session)) return Status();
    return Status(nxNetDisconnect(context.session));
}

Status receive_block(CvnSessionBlock& session, std::uint16_t type, void** out, std::uint32_t* length) {
    *out = nullptr;
    if (length != nullptr) *length = 0;
    if (!session_connected(session)) return Status(-1);
    cvn::net::SessionItemBuffer buffer(session);
    cvn::net::ReceivedItem got;
    if (Status s = cvn::net::receive_item(session, type, buffer, got); !s.ok()) return s;
    // Stopping at length 0 also keeps got.length - 1 below from wrapping round.
    if (got.end || got.length == 0) return Status();
    // For example, a String item of the 3 bytes "abc" without a NUL gets room for 4 and a 0 at
    // index 3, while *length still says 3.
    if (type == wire(net::ItemType::String) && buffer.data()[got.length - 1] != 0) {
        if (Status s = buffer.reserve(got.length + 1); !s.ok()) return s;
        buffer.data()[got.length] = 0;
    }
    if (length != nullptr) *length = got.length;
    *out = buffer.release();
    return Status();
}

}  // namespace cvn::api
