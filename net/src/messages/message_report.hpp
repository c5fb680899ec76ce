// The message path behind the exports: building a message's text in a block
// from the session's allocator, reporting it through the message callback,
// and the server side's report-and-send.
#pragma once

#include <cstdint>
#include <mutex>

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

// Reports a message; answers as nxNetLocalMessage. A nonzero text_number
// takes the text from that entry of the message database instead of the
// number's own: one status, told apart in its text (a time-out from a close).
std::int32_t local_message(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level, MessageArg a1,
                           MessageArg a2, std::uint32_t text_number = 0);

// A session node's send lock, taken for the scope. Messages reported on this
// thread while it holds a send lock (the socket errors of the sends made
// under it) are kept and reach the message callback once the lock is
// released, each with the answer it would have had: a callback may then send
// on the same session without waiting on the lock its own thread holds.
class SendLockHold {
public:
    explicit SendLockHold(std::mutex& lock);
    ~SendLockHold();
    SendLockHold(const SendLockHold&) = delete;
    SendLockHold& operator=(const SendLockHold&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

// Reports a message and sends it to the peer; answers as nxNetSendMessage.
std::int32_t send_message(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level, MessageArg a1,
                          MessageArg a2);

}  // namespace cvn::net
