// The item sink and item source the record marshaller writes its record
// items to and reads them from. The transport implements them over the open
// message of a session (its data item sending and receiving calls); tests
// implement them over byte buffers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cvn/status.hpp"

namespace cvn::net::records {

class ItemSink {
public:
    virtual ~ItemSink() = default;
    // Appends one data item {type, length, data} to the open message.
    // Returns 0 or the transport's status.
    virtual Status send_item(std::uint16_t type, std::span<const std::uint8_t> data) = 0;
    // Ends the open message: its last packet goes out. Returns 0 or the
    // transport's status.
    virtual Status end_message() = 0;
};

class ItemSource {
public:
    virtual ~ItemSource() = default;
    // Reads the next data item of the response, which must be of
    // expected_type, into data. At the end of the message (or for an empty
    // item) returns 0 with present false. Returns the transport's status on
    // failure (1040004 for an item of another type).
    virtual Status receive_item(std::uint16_t expected_type, std::vector<std::uint8_t>& data,
                                bool& present) = 0;
};

}  // namespace cvn::net::records
