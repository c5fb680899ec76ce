// Reply items of the outline queries: counts, numbers and texts read from
// the open response, and the cut of a text into a name field.
#include "srv_outline_reply.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent_exchange.hpp"
#include "cvn/net/items.hpp"
#include "cvnnet_status.h"
#include "cvn/net/framing.hpp"
#include "mbtext32.h"

namespace cvn::api {

namespace {

template <class T>
Status receive_number(CvnSessionBlock& session, std::uint16_t type, T& value) {
    std::vector<std::uint8_t> data;
    cvn::net::VectorItemBuffer buffer(data);
    cvn::net::ReceivedItem got;
    if (Status s = cvn::net::receive_item(session, type, buffer, got); !s.ok()) return s;
    if (got.end || got.length < sizeof value) return Status(CVNNET_UNEXPECTED_ITEM);
    std::memcpy(&value, data.data(), sizeof value);
    return Status();
}

}  // namespace

Status receive_u32(CvnSessionBlock& session, std::uint32_t& value) {
    value = 0;
    return receive_number(session, wire(net::ItemType::U32), value);
}

Status receive_u16(CvnSessionBlock& session, std::uint16_t& value) {
    value = 0;
    return receive_number(session, wire(net::ItemType::U16), value);
}

Status receive_u8(CvnSessionBlock& session, std::uint8_t& value) {
    value = 0;
    return receive_number(session, wire(net::ItemType::Flag), value);
}

Status receive_text(CvnSessionBlock& session, cvn::net::SessionPtr<char>& out) {
    out.reset();
    std::vector<std::uint8_t> data;
    cvn::net::VectorItemBuffer buffer(data);
    cvn::net::ReceivedItem got;
    if (Status s = cvn::net::receive_item(session, wire(net::ItemType::String), buffer, got); !s.ok()) return s;
    if (got.end) return Status(CVNNET_UNEXPECTED_ITEM);
    const auto* text = reinterpret_cast<const char*>(data.data());
    const std::size_t size = got.length == 0 ? 0 : ::strnlen(text, got.length);
    if (size == 0) return Status();  // an empty text is kept as NULL
    void* block = nullptr;
    if (Status s = cvn::net::session_alloc(session, static_cast<std::uint32_t>(size + 1), &block); !s.ok())
        return s;
    std::memcpy(block, text, size);
    static_cast<char*>(block)[size] = '\0';
    out = cvn::net::SessionPtr<char>(static_cast<char*>(block), cvn::net::SessionFree{&session});
    return Status();
}

void copy_name_field(const CvnSessionBlock& session, char* field, std::size_t width, const char* text) noexcept {
    std::memset(field, 0, width);
    if (text == nullptr || width == 0) return;
    const std::size_t length = std::strlen(text);
    std::size_t end = 0;
    while (end < length) {
        const std::int32_t n = GCByteLength(session.locale_handle, text + end, 0);
        // A broken sequence at the end never steps past the NUL.
        const std::size_t step = n > 0 ? std::min(static_cast<std::size_t>(n), length - end) : 1;
        if (end + step > width - 1) break;
        end += step;
    }
    std::memcpy(field, text, end);
}

}  // namespace cvn::api
