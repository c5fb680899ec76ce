// The framing calls the transport keeps to itself: natural item lengths,
// the server side's request reading and server message items, and the
// closing exchange's reply. The exported ones are in cvn/net/item_messages.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "cvn/net/item_messages.hpp"
#include "cvn/session_node.hpp"
#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::net {

// The request code of the closing exchange.
inline constexpr std::uint16_t kCloseRequest = 10040;

// The length an item of `type` has when its caller passes length 0: 1, 2, 4
// or 8 by type, strlen + 1 for a string (type 10), 12 for a request block.
// False for a type without one (12, 13, 50, 200 and unknown types).
bool natural_length(std::uint16_t type, const void* data, std::uint32_t& length) noexcept;

// Server side: reads a request's first packet. With a request block first:
// its code, the header's items expected and the login key; the peer's
// packet size is adopted (up to the 2048 bytes of our buffers; a size below
// 64 refuses the packet as malformed); a node without a send buffer gets one. Any other first
// item: all three 0, status 0, the item left for receive_item.
Status receive_request(CvnSessionBlock& session, std::uint16_t& code, std::uint16_t& item_count,
                       std::uint32_t& login_key);

// The closing exchange's reply: reads it and drops its leading server
// message items unreported, following further packets while they are
// flagged; stops at the first other item or at the end.
Status drop_leading_server_messages(CvnSessionBlock& session, CvnNetSession& node);

// Server side of nxNetSendMessage: appends a server message item; see
// server_message.hpp.
Status append_server_message(CvnSessionBlock& session, CvnNetSession& node, std::uint32_t number,
                             std::uint16_t level, std::string_view text1, std::string_view text2);

}  // namespace cvn::net
