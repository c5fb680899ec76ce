// The two fixed records of the drill-through protocol, which travel as raw
// little-endian bytes in type-50 items: the report entry (100 bytes) and the
// column descriptor (456 bytes), with their encoders and decoders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cvn/testserver/wire.hpp"

namespace cvn::drillsvc {

using testserver::Bytes;

inline constexpr std::size_t kReportEntryBytes = 100;
inline constexpr std::size_t kDescriptorBytes = 456;
// The part of a descriptor the client hands back unchanged in a data
// request; the fields from here on are the client's choices.
inline constexpr std::size_t kDescriptorFixedBytes = 184;

inline constexpr std::size_t kReportNameMax = 80;
inline constexpr std::size_t kNameFieldMax = 80;  // table and column names
inline constexpr std::size_t kKindTextMax = 9;
inline constexpr std::size_t kConditionMax = 255;

// Report entry, 100 bytes:
//   off size field
//     0    4 report id
//     4   84 report name, NUL-terminated, at most 80 characters, zero behind
//    88    4 customisation flag: non-zero when the report may be customised
//    92    4 opaque, returned unchanged
//    96    4 opaque, returned unchanged
struct ReportEntry {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t customisable = 0;
    std::uint32_t opaque1 = 0;
    std::uint32_t opaque2 = 0;
};

// Encodes exactly 100 bytes; a name longer than 80 characters is cut.
Bytes encode_entry(const ReportEntry& e);
// False when the bytes are not 100 or the name has no terminator.
bool decode_entry(std::span<const std::uint8_t> bytes, ReportEntry& out);

// Column descriptor, 456 bytes:
//   off size field
//     0   12 three opaque u32, returned unchanged
//    12   81 table name, NUL-terminated
//    93   81 column name, NUL-terminated
//   174   10 data kind text: "<N>..." numeric, "<C>..." character
//   184    4 display order (i32): 1-based output position; 0 or less: hidden
//   188    4 sort position (i32): 1-based among the sort columns; 0: unsorted
//   192    4 sort direction (i32): 1 ascending, 2 descending
//   196    4 filter-only flag (u32)
//   200  256 filter condition, NUL-terminated, at most 255 characters
struct ColumnDescriptor {
    std::uint32_t opaque[3] = {0, 0, 0};
    std::string table;
    std::string column;
    std::string kind;
    std::int32_t display_order = 0;
    std::int32_t sort_position = 0;
    std::int32_t sort_direction = 1;
    std::uint32_t filter_only = 0;
    std::string condition;

    bool numeric() const { return kind.starts_with("<N>"); }
};

// Encodes exactly 456 bytes, every byte behind a terminator zero; texts
// longer than their fields are cut.
Bytes encode_descriptor(const ColumnDescriptor& d);
// False when the bytes are not 456 or a text has no terminator in its field.
bool decode_descriptor(std::span<const std::uint8_t> bytes, ColumnDescriptor& out);

}  // namespace cvn::drillsvc
