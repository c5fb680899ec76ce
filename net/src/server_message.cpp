// Server message items on a session's connection.
#include "server_message.hpp"

#include "cvnnet_msg.h"

namespace cvn::net {

std::int32_t send_server_message(CvnSessionBlock& /*session*/, std::uint32_t number, std::uint16_t level,
                                 std::string_view /*text1*/, std::string_view /*text2*/) {
    // Session nodes carry no send buffer until packet framing is built on
    // them; until then every node is one without a send buffer.
    return level < CVN_MSG_ERROR ? 0 : static_cast<std::int32_t>(number);
}

}  // namespace cvn::net
