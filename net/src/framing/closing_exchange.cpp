// The closing exchange that ends a connection politely: request 10040 with
// no items in one 28-byte packet, then the reply's leading server message
// items are read and dropped, following further packets of the reply.
#include "framing_internal.hpp"
#include "packet.hpp"
#include "transport_session.hpp"

namespace cvn::net {

Status closing_exchange(CvnSessionBlock& session, CvnNetSession& node) {
    // A connection whose peer is gone takes nothing more: the request would
    // only fail again and report a second message for the one failure.
    if (node.peer_gone != 0) return Status();
    // No time of its own: what is left of the call's, and little of it.
    const ClosingTime time(session, node);
    if (Status s = send_request(session, kCloseRequest, 0, 0); !s.ok()) return s;
    return drop_leading_server_messages(session, node);
}

}  // namespace cvn::net
