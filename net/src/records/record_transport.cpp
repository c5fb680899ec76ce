// The record marshaller's item sink and item source over a session's
// message: thin adapters over send_item, end_message and receive_item.
#include "cvn/net/record_transport.hpp"

#include "cvn/net/item_messages.hpp"

namespace cvn::net {

TransportItemSink::TransportItemSink(CvnSessionBlock& session) noexcept : session_(session) {}

TransportItemSink::~TransportItemSink() = default;

Status TransportItemSink::send_item(std::uint16_t type, std::span<const std::uint8_t> data) {
    // The full qualification is needed: inside the class a bare send_item would find this member,
    // not the free function.
    return cvn::net::send_item(session_, type, data);
}

Status TransportItemSink::end_message() {
    return cvn::net::end_message(session_);
}

TransportItemSource::TransportItemSource(CvnSessionBlock& session) noexcept : session_(session) {}

TransportItemSource::~TransportItemSource() = default;

Status TransportItemSource::receive_item(std::uint16_t expected_type, std::vector<std::uint8_t>& data,
                                         bool& present) {
    // Cleared first, so that a failed receive also reports no item.
    present = false;
    VectorItemBuffer buffer(data);
    ReceivedItem item;
    const Status s = cvn::net::receive_item(session_, expected_type, buffer, item);
    if (!s.ok()) {
        // Bytes of a partly received item must not reach the caller.
        data.clear();
        return s;
    }
    // The item's length, not the size the buffer was left with, decides what the caller sees. An
    // item of length 0 succeeds with empty data and present false.
    data.resize(item.length);
    present = item.length > 0;
    return Status();
}

}  // namespace cvn::net
