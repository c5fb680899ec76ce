// Sending a server message item to the peer of a session's connection.
#pragma once

#include <cstdint>
#include <string_view>

#include "cvnsession.h"

namespace cvn::net {

// Appends a server message item (number, level, the two argument texts) to
// the message being written on the session's connection, under the node's
// send lock. Below level 4: the packet is sent first (more-packets flag set)
// when it has no room for the item; answers 0 or the send status. Level 4 and
// up: the packet header's status becomes the number, the item is appended,
// the packet is sent and an empty one started; answers the number. Without a
// send buffer the item is not written and the call answers 0 below level 4,
// else the number.
std::int32_t send_server_message(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level,
                                 std::string_view text1, std::string_view text2);

}  // namespace cvn::net
