// The message path behind the exports: building a message's text in a block
// from the session's allocator, reporting it through the message callback,
// and the server side's report-and-send.
#pragma once

#include <cstdint>

#include "cvn/session.hpp"
#include "cvn/status.hpp"

namespace cvn::net {

// One message argument as the exports take it.
struct MessageArg {
    const void* ptr;
    std::uint16_t type;
};

// The message's text with its arguments, in a block from the session's
// allocator. Returns 0, -1 when the database could not be read, or the
// allocator's status; out is set only on success.
Status build_message(CvnSessionBlock& session, std::uint32_t number, MessageArg a1, MessageArg a2,
                     SessionPtr<char>& out);

// Reports a message; answers as nxNetLocalMessage.
std::int32_t local_message(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level, MessageArg a1,
                           MessageArg a2);

// Reports a message and sends it to the peer; answers as nxNetSendMessage.
std::int32_t send_message(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level, MessageArg a1,
                          MessageArg a2);

}  // namespace cvn::net
