// Exports of the message path: argument checks and the guard that keeps
// exceptions inside the library, over the C++ core.
#include <new>

#include "cvnnet_msg.h"
#include "export_guard.hpp"
#include "message_report.hpp"

using cvn::net::guarded;

// On success the caller gets the text block and owns it. On failure *text is left as it was, so a
// caller must look at the answer before using it.
CVNNET_API int32_t nxBuildMessage(CvnSessionBlock* session, uint32_t number, const void* arg1, uint16_t type1,
                                  const void* arg2, uint16_t type2, char** text) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    if (text == nullptr) return -1;
    return guarded(-1, [&] {
        cvn::net::SessionPtr<char> out;
        const cvn::Status s = cvn::net::build_message(*session, number, {arg1, type1}, {arg2, type2}, out);
        // release() gives up ownership. Without it the SessionPtr would free the block on leaving
        // the lambda and the caller would hold a dangling pointer.
        if (s.ok()) *text = out.release();
        return s.code();
    });
}

// A null session is refused before the guard, because the lambda dereferences it to form a
// reference.
CVNNET_API int32_t nxNetLocalMessage(CvnSessionBlock* session, uint32_t number, uint16_t level,
                                     const void* arg1, uint16_t type1, const void* arg2, uint16_t type2) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(static_cast<std::int32_t>(number), [&] {
        return cvn::net::local_message(*session, number, level, {arg1, type1}, {arg2, type2});
    });
}

CVNNET_API int32_t nxNetSendMessage(CvnSessionBlock* session, uint32_t number, uint16_t level,
                                    const void* arg1, uint16_t type1, const void* arg2, uint16_t type2) {
    // The answer is -1, the same one send_message gives for a session without a transport.
    if (session == nullptr) return -1;
    return guarded(static_cast<std::int32_t>(number), [&] {
        return cvn::net::send_message(*session, number, level, {arg1, type1}, {arg2, type2});
    });
}
