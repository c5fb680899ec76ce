// The record marshaller's item sink and item source over the open message
// of a session: what the record exports (nxNetSendStruct,
// nxNetReceiveStruct) hand to send_struct and receive_struct.
#pragma once

#include "cvnnet_base.h"
#include "cvnsession.h"
#include "cvn/net/record_io.hpp"

namespace cvn::net {

// Appends record items to the session's open message (send_item: the
// item's exact length, zero-length items included) and ends it
// (end_message). Statuses are the transport's. Only the constructor and
// the destructor are exported: the object's calls are reached through the
// sink it is. The destructor is out of line so that a caller built without
// optimization does not reach for the table of calls, which stays inside.
class TransportItemSink final : public records::ItemSink {
public:
    CVNNET_EXPORT explicit TransportItemSink(CvnSessionBlock& session) noexcept;
    CVNNET_EXPORT ~TransportItemSink() override;
    Status send_item(std::uint16_t type, std::span<const std::uint8_t> data) override;
    Status end_message() override;

private:
    CvnSessionBlock& session_;
};

// Reads the next item of the session's message (receive_item) into a byte
// vector. present is false at the end of the message and for a zero-length
// item; an item of another type than expected_type is refused with 1040004
// and stays unread. Exported as the sink is.
class TransportItemSource final : public records::ItemSource {
public:
    CVNNET_EXPORT explicit TransportItemSource(CvnSessionBlock& session) noexcept;
    CVNNET_EXPORT ~TransportItemSource() override;
    Status receive_item(std::uint16_t expected_type, std::vector<std::uint8_t>& data, bool& present) override;

private:
    CvnSessionBlock& session_;
};

}  // namespace cvn::net
