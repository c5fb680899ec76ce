// Kept connections of a context: see open_stream.hpp.
#include "open_stream.hpp"

#include <cstring>

#include "cvn/net/framing.hpp"
#include "cvn/net/items.hpp"
#include "cvnnet_framing.h"
#include "cvnnet_status.h"
#include "cvnnet_transport.h"

namespace cvn::api {

bool session_connected(CvnSessionBlock& session) noexcept {
    std::uint8_t connected = 0;
    (void)nxNetIsConnected(&session, &connected);
    return connected != 0;
}

void drop_exchange(CvnContextRec& context) noexcept {
    context.pending = CVN_PENDING_IDLE;
    if (session_connected(*context.session)) (void)nxNetAsyncDisconnect(context.session);
}

Status finish_exchange(CvnContextRec& context) noexcept {
    context.pending = CVN_PENDING_IDLE;
    if (!session_connected(*context.session)) return Status();
    return Status(nxNetDisconnect(context.session));
}

KeptConnection::~KeptConnection() {
    if (open_ && session_connected(*context_.session)) (void)nxNetAsyncDisconnect(context_.session);
}

Status KeptConnection::connect_application() noexcept {
    CvnSessionBlock& sb = *context_.session;
    // A connection left open by a caller that asked to keep it is not the
    // one this call wants: close it before making the new one.
    if (session_connected(sb)) (void)nxNetDisconnect(&sb);
    const std::string_view app = cvn::net::session_name(sb.application, CVN_SESS_APP_LEN);
    char service[CVN_SESS_APP_LEN + 1] = {};
    app.copy(service, CVN_SESS_APP_LEN);
    const std::int32_t rc = nxNetConnect(&sb, sb.server, service);
    open_ = rc == 0;
    return Status(rc);
}

Status KeptConnection::connect_agent() noexcept {
    CvnSessionBlock& sb = *context_.session;
    if (session_connected(sb)) (void)nxNetDisconnect(&sb);
    const std::int32_t rc = nxNetConnect(&sb, sb.server, "CORVANE0");
    open_ = rc == 0;
    return Status(rc);
}

void KeptConnection::keep(std::uint16_t pending) noexcept {
    context_.pending = pending;
    open_ = false;
}

Status KeptConnection::finish() noexcept {
    open_ = false;
    return finish_exchange(context_);
}

Status open_request(CvnContextRec& context, std::uint16_t code, std::int16_t item_count) noexcept {
    return Status(nxNetSendRequest(context.session, code, item_count, context.login_key));
}

Status send_item(CvnSessionBlock& session, std::uint16_t type, std::span<const std::uint8_t> data) {
    return cvn::net::send_item(session, type, data);
}

Status send_text(CvnSessionBlock& session, const char* text) {
    const char* s = text != nullptr ? text : "";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s);
    return cvn::net::send_item(session, wire(net::ItemType::String), std::span(bytes, std::strlen(s) + 1));
}

Status end_request(CvnSessionBlock& session) {
    return cvn::net::end_message(session);
}

Status read_response(CvnSessionBlock& session) {
    return cvn::net::receive_response(session);
}

Status receive_block(CvnSessionBlock& session, std::uint16_t type, void** out, std::uint32_t* length) {
    *out = nullptr;
    if (length != nullptr) *length = 0;
    if (!session_connected(session)) return Status(-1);
    cvn::net::SessionItemBuffer buffer(session);
    cvn::net::ReceivedItem got;
    if (Status s = cvn::net::receive_item(session, type, buffer, got); !s.ok()) return s;
    if (got.end || got.length == 0) return Status();
    if (type == 10 && buffer.data()[got.length - 1] != 0) {
        if (Status s = buffer.reserve(got.length + 1); !s.ok()) return s;
        buffer.data()[got.length] = 0;
    }
    if (length != nullptr) *length = got.length;
    *out = buffer.release();
    return Status();
}

}  // namespace cvn::api
