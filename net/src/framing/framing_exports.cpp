// The exports of cvnnet_framing.h: thin shells over the message calls of
// item_messages.hpp.
#include "cvnnet_framing.h"

#include "cvnnet_msg.h"
#include "export_guard.hpp"
#include "framing_internal.hpp"

namespace {

using cvn::net::guarded;

// A NULL data pointer closes the open message whatever type and length say; otherwise the item
// goes to send_item, which decides by its size whether to split it into fragments.
std::int32_t send_data(CvnSessionBlock* session, const void* data, std::uint16_t type, std::uint32_t length) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST, [&] {
        if (data == nullptr) return cvn::net::end_message(*session).code();
        // Length 0 asks for the type's own length, so a string "abc" passed with 0 travels as 4
        // bytes, NUL included. This must stay after the NULL check, since a string's length is
        // found by reading data. A type without such a length is reported and refused before
        // send_item, so the message's count of items still due does not change.
        if (length == 0 && !cvn::net::natural_length(type, data, length))
            return nxNetLocalMessage(session, CVNNET_BAD_ITEM_TYPE, CVN_MSG_INTERNAL, nullptr, 0, nullptr, 0);
        return cvn::net::send_item(*session, type, {static_cast<const std::uint8_t*>(data), length}).code();
    });
}

std::int32_t receive_data(CvnSessionBlock* session, void** data, std::uint16_t expected_type) {
    // Cleared before the session check, so that every failure leaves the caller a NULL pointer.
    if (data != nullptr) *data = nullptr;
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST, [&] {
        cvn::net::SessionItemBuffer buffer(*session);
        cvn::net::ReceivedItem item;
        if (cvn::Status s = cvn::net::receive_item(*session, expected_type, buffer, item); !s.ok())
            return s.code();
        // Both an empty item and the end of the message return 0 with *data still NULL. Only an
        // item with bytes hands its buffer over to the caller.
        if (data != nullptr && item.length > 0) *data = buffer.release();
        return 0;
    });
}

}  // namespace

// With item_count 0 the request is sent at once. A positive count holds the message open until
// that many items have followed, and -1 until nxNetSendData gets NULL data.
CVNNET_API int32_t nxNetSendRequest(CvnSessionBlock* session, uint16_t code, int16_t item_count,
                                    uint32_t login_key) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST,
                   [&] { return cvn::net::send_request(*session, code, item_count, login_key).code(); });
}

CVNNET_API int32_t nxNetSendResponse(CvnSessionBlock* session, uint16_t status, int16_t item_count) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST,
                   [&] { return cvn::net::send_response(*session, status, item_count).code(); });
}

CVNNET_API int32_t nxNetSendData(CvnSessionBlock* session, const void* data, uint16_t type, uint32_t length) {
    return send_data(session, data, type, length);
}

CVNNET_API int32_t nxNetSendHugeData(CvnSessionBlock* session, const void* data, uint16_t type,
                                     uint32_t length) {
    return send_data(session, data, type, length);
}

CVNNET_API int32_t nxNetReceiveResponse(CvnSessionBlock* session) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST, [&] { return cvn::net::receive_response(*session).code(); });
}

CVNNET_API int32_t nxNetReceiveData(CvnSessionBlock* session, void** data, uint16_t expected_type) {
    return receive_data(session, data, expected_type);
}

CVNNET_API int32_t nxNetReceiveHugeData(CvnSessionBlock* session, void** data, uint16_t expected_type) {
    return receive_data(session, data, expected_type);
}

CVNNET_API int32_t nxNetReceiveRequest(CvnSessionBlock* session, uint16_t* code, uint16_t* item_count,
                                       uint32_t* login_key) {
    if (code != nullptr) *code = 0;
    if (item_count != nullptr) *item_count = 0;
    if (login_key != nullptr) *login_key = 0;
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST, [&] {
        std::uint16_t c = 0, n = 0;
        std::uint32_t key = 0;
        const cvn::Status s = cvn::net::receive_request(*session, c, n, key);
        // Copied on failure too: receive_request zeroes its outputs first and fills them only on
        // success. A first item other than a request block gives status 0 with three zeros.
        if (code != nullptr) *code = c;
        if (item_count != nullptr) *item_count = n;
        if (login_key != nullptr) *login_key = key;
        return s.code();
    });
}
