// One exchange of a context with a server service: connect, request block
// with the context's login key, items, response, reply items, close. Every
// server call of the API makes its exchange through this class; the
// connection is closed when the object goes unless the call keeps it open
// under a pending code (keep()).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "cvn/net/items.hpp"
#include "call.hpp"
#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnnet_framing.h"
#include "cvn/net/framing.hpp"
#include "cvnnet_status.h"
#include "cvnnet_transport.h"

namespace cvn::api {

class Exchange {
public:
    explicit Exchange(CvnSessionBlock& session) noexcept : session_(session) {}
    ~Exchange() {
        if (open_) (void)(async_ ? nxNetAsyncDisconnect(&session_) : nxNetDisconnect(&session_));
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Connects to service on the session's server (or on host).
    Status connect(const char* service, const char* host = nullptr) noexcept {
        const std::int32_t rc = nxNetConnect(&session_, host != nullptr ? host : session_.server, service);
        open_ = rc == 0;
        return Status(rc);
    }
    // Closing without the transport's closing request.
    void close_async() noexcept { async_ = true; }
    // Closes now; the status of the close.
    Status close() noexcept {
        if (!open_) return Status();
        open_ = false;
        return Status(async_ ? nxNetAsyncDisconnect(&session_) : nxNetDisconnect(&session_));
    }

    Status request(std::uint16_t code, std::int16_t items, std::uint32_t login_key) noexcept {
        return Status(nxNetSendRequest(&session_, code, items, login_key));
    }
    Status send(std::uint16_t type, const void* data, std::uint32_t length) noexcept {
        return Status(nxNetSendData(&session_, data, type, length));
    }
    Status send_string(const char* text) noexcept { return send(wire(net::ItemType::String), text, 0); }
    Status send_u32(std::uint16_t type, std::uint32_t value) noexcept {
        return send(type, &value, sizeof value);
    }
    Status send_u8(std::uint16_t type, std::uint8_t value) noexcept {
        return send(type, &value, sizeof value);
    }

    // The response: a server message of level 4 or more becomes the status.
    Status response() noexcept { return Status(nxNetReceiveResponse(&session_)); }

    // The next reply item, which must be of type and hold at least `bytes`
    // bytes; its first `bytes` bytes are copied to out and the buffer freed.
    // A missing or shorter item gives 1040004.
    Status receive(std::uint16_t type, void* out, std::size_t bytes) {
        std::vector<std::uint8_t> data;
        cvn::net::VectorItemBuffer buffer(data);
        cvn::net::ReceivedItem got;
        if (Status s = cvn::net::receive_item(session_, type, buffer, got); !s.ok()) return s;
        if (got.end || got.length < bytes) return Status(CVNNET_UNEXPECTED_ITEM);
        std::memcpy(out, buffer.data(), bytes);
        return Status();
    }

private:
    CvnSessionBlock& session_;
    bool open_ = false;
    bool async_ = false;
};

}  // namespace cvn::api
