// The transport's lifetime and its session nodes: start and end, making and
// freeing nodes, connecting, disconnecting and the server side's listening.
// The exports of cvnnet_transport.h are thin shells over these.
#pragma once

#include <cstdint>

#include "cvn/session_node.hpp"
#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::net {

Status net_init(CvnSessionBlock& session, const char* file_name);
void net_term(CvnSessionBlock& session) noexcept;

// Makes a node (cleared, send lock, receive buffer, and a send buffer unless
// listening), owner = session, packet size 2048, and puts it at the head of
// the session list under the node-list lock. On failure nothing is left.
Status make_node(CvnSessionBlock& session, bool listening, CvnNetSession*& out);

// The session block's node, made when it has none (nxNetNewSession).
Status new_session(CvnSessionBlock& session);
Status free_session(CvnSessionBlock& session) noexcept;

Status connect_session(CvnSessionBlock& session, const char* host, const char* service);

// Disconnects: the closing exchange first when closing_exchange is true (its
// failure ignored), then the socket is closed and the connected flag
// cleared. 0 without a node; 1042011 when the close fails.
Status disconnect_session(CvnSessionBlock& session, bool closing_exchange);

// The closing exchange on a connected node: request 10040 with no items,
// then the reply's leading server messages are read and dropped. Nothing is
// sent (0) on a connection whose peer is known gone (a send or receive on
// it failed).
Status closing_exchange(CvnSessionBlock& session, CvnNetSession& node);

Status listen_session(CvnSessionBlock& session, const char* service);
Status stop_listen(CvnSessionBlock& session);

}  // namespace cvn::net
