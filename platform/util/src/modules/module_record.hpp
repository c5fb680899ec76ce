// The 247-byte module record and the machine's two lists in the shared
// segment "MODSHMEM": field access, list walks that check every record
// number, the structural check and the reset that recovers a bad segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cvn/byte_fields.hpp"
#include "cvnutil_module.h"

namespace cvn::util {

// Module record, 247 bytes:
//   off size field
//     0    4 i32 next link
//     4    4 i32 previous link
//     8    1 link kind (0 record numbers, 1 process list)
//     9  121 path, upper-cased, NUL-terminated
//   130  109 version record
//   239    4 marker word
//   243    4 i32 count (list head: records in the list; module: use count)
inline constexpr std::size_t kRecordBytes = 247;
inline constexpr std::size_t kOffNext = 0;
inline constexpr std::size_t kOffPrev = 4;
inline constexpr std::size_t kOffLinkKind = 8;
inline constexpr std::size_t kOffPath = 9;
inline constexpr std::size_t kOffVersion = 130;
inline constexpr std::size_t kOffMarker = 239;
inline constexpr std::size_t kOffCount = 243;
inline constexpr std::size_t kInfoBytes = kRecordBytes - kOffPath;  // 238
inline constexpr std::size_t kPathBytes = NX_MODULE_PATH_SIZE;
inline constexpr std::size_t kVersionBytes = 109;
inline constexpr std::int32_t kSegmentRecords = NX_MODULE_SEGMENT_RECORDS;
inline constexpr std::size_t kSegmentBytes = kRecordBytes * kSegmentRecords;  // 7904
inline constexpr std::int32_t kUsedHead = 0;
inline constexpr std::int32_t kFreeHead = 1;
inline constexpr std::uint32_t kMarkerWord = NX_MODULE_MARKER_WORD;
inline constexpr std::string_view kHeadPath = "MODDUMMY";

// The path of a record (up to its NUL within the field).
std::string_view record_path(const std::uint8_t* rec);
// Writes a list head: link kind, path "MODDUMMY", marker word, count.
void write_head(std::uint8_t* rec, std::uint8_t link_kind, std::int32_t count);

// The entry part (bytes 9 to 246) of a record about to be entered.
struct WorkRecord {
    std::uint8_t info[kInfoBytes] = {};
};
// Path cut to 120 bytes, version record bytes, marker word, use count 1.
WorkRecord make_work_record(std::string_view path, const NxVersionRecord& version, std::uint32_t marker);
// Encodes a version record into its 109 bytes.
void encode_version(const NxVersionRecord& v, std::uint8_t* out);

// The machine's lists over a mapped segment of kSegmentBytes. Every call is
// made under the machine lock. Every record number read from the segment is
// checked against 0..31 before it is used, and walks never take more steps
// than there are records, so a damaged segment can neither send a read or
// a write outside the mapping nor round a loop for ever.
class SharedLists {
public:
    explicit SharedLists(std::uint8_t* base) noexcept : base_(base) {}

    std::uint8_t* record(std::int32_t n) const noexcept {
        return base_ + static_cast<std::size_t>(n) * kRecordBytes;
    }

    // Fills the heads of a fresh (zero-filled) segment: record 0 an empty
    // list, records 1 to 31 the free ring. A head that already carries the
    // marker word is kept.
    void init_if_fresh() noexcept;
    // Lays out both lists from scratch, forgetting every module.
    void reset() noexcept;
    // True when both lists are sound rings over exactly the 32 records, with
    // counts that match, heads that look like heads and used records that
    // hold a path and a use count of at least 1.
    bool sound() const noexcept;

    std::int32_t used_count() const noexcept { return load_le<std::int32_t>(record(kUsedHead) + kOffCount); }

    // Record number holding the path in the used list, or -1.
    std::int32_t find(std::string_view path) const noexcept;
    // Takes the free list's last record out, zero-filled; -1 when none is free.
    std::int32_t take_free() noexcept;
    // Appends record n to the list of head h. False, changing nothing, when
    // a record number given or read on the way lies outside 0..31.
    bool append(std::int32_t head, std::int32_t n) noexcept;
    // Unlinks record n from the list of head h (which it must be on). False,
    // changing nothing, when a record number given or read lies outside 0..31.
    bool unlink(std::int32_t head, std::int32_t n) noexcept;
    // Copies up to max entries (238 bytes each) of the used list; gives how many.
    std::size_t copy_entries(std::size_t max, std::uint8_t* out) const noexcept;

private:
    static bool in_range(std::int32_t n) noexcept { return n >= 0 && n < kSegmentRecords; }
    std::int32_t next(std::int32_t n) const noexcept { return load_le<std::int32_t>(record(n) + kOffNext); }
    std::int32_t prev(std::int32_t n) const noexcept { return load_le<std::int32_t>(record(n) + kOffPrev); }
    void init_list(std::int32_t head, std::int32_t extra) noexcept;
    bool ring_sound(std::int32_t head, std::uint32_t& seen) const noexcept;

    std::uint8_t* base_;
};

}  // namespace cvn::util
