// The records of an outline file (an opcode file of file type 300) and the
// one rule every reader of it walks them by. The known sections are read by
// their own layout from the bytes up to the end of the file, and the next
// record head follows the last byte a section's contents take: their record
// lengths are written but never needed, so a reader does not believe them.
// Any other record (an unused opcode between the sections, or one a later
// writer adds) is skipped by its length, which cannot take the reader past
// the end of the file.
#pragma once

#include <cstdint>

namespace cvn::outline_records {

inline constexpr std::uint16_t kOutlineStart = 1500;  // no data
inline constexpr std::uint16_t kOutlineTree = 1505;   // outline head and member tree
inline constexpr std::uint16_t kEditLog = 1510;
inline constexpr std::uint16_t kTimeSeries = 1515;  // dynamic-time-series slots
inline constexpr std::uint16_t kMemberNotes = 1520;
inline constexpr std::uint16_t kComments = 1525;  // extended comments
inline constexpr std::uint16_t kOutlineEnd = 1950;

// Whether the record is a section read by its own contents.
constexpr bool read_by_contents(std::uint16_t opcode) noexcept {
    return opcode == kOutlineTree || opcode == kEditLog || opcode == kTimeSeries || opcode == kMemberNotes ||
           opcode == kComments;
}

// How far a record that is not read takes the reader: its length, but no
// further than the `left` bytes the file still holds after its head.
constexpr std::uint32_t skip_step(std::uint32_t length, std::uint64_t left) noexcept {
    return length < left ? length : static_cast<std::uint32_t>(left);
}

}  // namespace cvn::outline_records
