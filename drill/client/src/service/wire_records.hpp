// The two fixed records of the drill-through service as raw little-endian
// bytes (the 100-byte report entry and the 456-byte column descriptor) and
// the 456-byte head of a data request, read and written field by field.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/status.hpp"

namespace cvn::dtapi {

inline constexpr std::size_t kEntryBytes = 100;
inline constexpr std::size_t kDescriptorBytes = 456;
// The bytes of a descriptor a data request sends back as received; the
// fields from here on are the caller's choices.
inline constexpr std::size_t kDescriptorFixedBytes = 184;
inline constexpr std::size_t kReportNameMax = 80;
inline constexpr std::size_t kConditionMax = 255;

// Report entry:
//   off size field
//     0    4 report id
//     4   84 report name, NUL-terminated, at most 80 characters, zero behind
//    88    4 customisation flag
//    92    4 opaque, returned unchanged
//    96    4 opaque, returned unchanged
struct WireEntry {
    std::uint32_t id = 0;
    std::string name;  // at most 80 characters
    std::uint32_t customisable = 0;
    std::uint32_t opaque1 = 0;
    std::uint32_t opaque2 = 0;
};

// Reads 100 bytes; a name without its terminator is cut to 80 characters.
// False for any other length.
bool decode_entry(std::span<const std::uint8_t> bytes, WireEntry& out);
// Exactly 100 bytes: the fields, every other byte zero.
std::vector<std::uint8_t> encode_entry(const WireEntry& entry);

// A column descriptor as received: kept whole, since its first 184 bytes go
// back to the service byte for byte.
using DescriptorBytes = std::array<std::uint8_t, kDescriptorBytes>;

// Column descriptor fields:
//   off size field
//     0   12 three opaque u32
//    12   81 table name
//    93   81 column name
//   174   10 data kind text ("<N>..." numeric, "<C>..." character)
//   184    4 display order (i32)
//   188    4 sort position (i32)
//   192    4 sort direction (i32)
//   196    4 filter-only flag (u32)
//   200  256 filter condition, at most 255 characters
struct DescriptorFields {
    std::string table;  // up to its terminator, at most 81 bytes
    std::string column;
    std::string kind_text;  // at most 10 bytes
    std::int32_t display_order = 0;
    std::int32_t sort_position = 0;
    std::int32_t sort_direction = 0;
    std::uint32_t filter_only = 0;
    std::string condition;  // at most 256 bytes
};

// False unless bytes holds exactly 456 bytes.
bool take_descriptor(std::span<const std::uint8_t> bytes, DescriptorBytes& out);
DescriptorFields descriptor_fields(const DescriptorBytes& d);

// The caller's choices that a data request sends from offset 184 on.
struct ColumnChoices {
    std::int32_t display_order = 0;
    std::int32_t sort_position = 0;
    std::int32_t sort_direction = 0;
    bool filter_only = false;
    std::string_view condition;  // cut to 255 characters
};

// The descriptor's first 184 bytes, then the choices.
DescriptorBytes with_choices(const DescriptorBytes& base, const ColumnChoices& choices);

// The head of a data request: the report id at offset 0, every other byte
// zero.
DescriptorBytes data_request_head(std::uint32_t report_id);

}  // namespace cvn::dtapi
