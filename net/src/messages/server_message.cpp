// Server message items on a session's connection.
#include "server_message.hpp"

#include "cvnnet_msg.h"
#include "framing_internal.hpp"

namespace cvn::net {

// Settles the answer before looking at the connection, so that a session without a node or send
// buffer still gets one; append_server_message does the writing.
std::int32_t send_server_message(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level,
                                 std::string_view text1, std::string_view text2) {
    const std::int32_t answer = level < CVN_MSG_ERROR ? 0 : static_cast<std::int32_t>(number);
    CvnNetSession* node = session.session_node;
    if (node == nullptr || node->send_buffer == nullptr) return answer;
    const Status s = append_server_message(session, *node, number, level, text1, text2);
    // From CVN_MSG_ERROR up, s is dropped: a failed send still answers the number.
    return level < CVN_MSG_ERROR ? s.code() : answer;
}

}  // namespace cvn::net
