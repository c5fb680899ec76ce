// Link answers: the records a drill, a drill to a linked region or an
// attach brings back for one data cell (its linked partitions, notes,
// files, URLs and drill-through report) read into cell link entries, and
// the member-context list of a drill-through report. The answer is outside
// input: every read stays within the answer and within each record's
// payload. Each reader starts at the reader's current record and, when it
// accepts it, moves past it (4 + payload length); a record of another type
// gives -6 and leaves the reader where it was. Exported (C++ names) for the
// layer's tests and its fuzz target.
#pragma once

#include <cstdint>
#include <memory>

#include "cvn/status.hpp"
#include "memory.hpp"
#include "cvnsheet.h"
#include "table_answer.hpp"

namespace cvn::sheet {

// Answer records of the links.
inline constexpr std::uint16_t kAnsContextCount = 4;
inline constexpr std::uint16_t kAnsLinkCount = 48;
inline constexpr std::uint16_t kAnsLinkKind = 49;
inline constexpr std::uint16_t kAnsPartitions = 50;
inline constexpr std::uint16_t kAnsNameBlock = 51;
inline constexpr std::uint16_t kAnsNotes = 52;
inline constexpr std::uint16_t kAnsFiles = 53;
inline constexpr std::uint16_t kAnsUrls = 54;
inline constexpr std::uint16_t kAnsPair = 85;
inline constexpr std::uint16_t kAnsMemberName = 86;
inline constexpr std::uint16_t kAnsNameCount = 87;
inline constexpr std::uint16_t kAnsEntryValue = 88;
inline constexpr std::uint16_t kAnsObjectNumber = 89;
inline constexpr std::uint16_t kAnsText = 256;

// The drill command, whose echo announces a data cell with links.
inline constexpr std::uint16_t kCmdDrill = 176;

// Checks the header record (payload of at least 18 bytes; a link answer
// carries no cells, so its range may be empty) and the dimension list that
// must follow it, and leaves the reader on the record after the list. -6
// when either is missing, malformed or runs past the answer.
[[nodiscard]] CVNSHEET_EXPORT Status start_link_answer(const std::uint8_t* answer, std::uint32_t length,
                                                       AnswerReader& reader);

// Record 3: with 176, has_links 1 and the command's low byte; another
// command: the record is skipped, has_links unchanged; another record (or
// the end of the answer): has_links 0, nothing read. Always 0 unless the
// record runs past the answer (-6).
[[nodiscard]] CVNSHEET_EXPORT Status read_command_echo(AnswerReader& reader, std::int16_t* has_links,
                                                       std::uint8_t* command);
// Record 85 {i32, i32}.
[[nodiscard]] CVNSHEET_EXPORT Status read_pair(AnswerReader& reader, std::int32_t* first,
                                               std::int32_t* second);
// Record 48 {i32}: the number of links; another record gives 0 and -6.
[[nodiscard]] CVNSHEET_EXPORT Status read_link_count(AnswerReader& reader, std::uint32_t* count);
// Record 51: its payload into the caller's 32-byte block (at most 32 bytes
// are copied; a longer payload is not let past the block).
[[nodiscard]] CVNSHEET_EXPORT Status read_name_block(AnswerReader& reader, std::uint8_t* block);
// Record 89 {i32}: the new object's identifier.
[[nodiscard]] CVNSHEET_EXPORT Status read_object_number(AnswerReader& reader, std::int32_t* number);
// Record 49 {u16 kind, i32 count} alone.
[[nodiscard]] CVNSHEET_EXPORT Status read_link_kind(AnswerReader& reader, std::uint16_t* kind,
                                                    std::int32_t* count);

// Record 49, then, when its count is not 0, the kind's record (50 linked
// partitions, 52 notes, 53 files, 54 URLs): entries from `filled` on, which
// grows with every entry made. -35 when the count is above the entries
// left of `capacity`, -6 for a malformed record, -13 out of memory; the
// entry being filled when a failure comes is left empty (kind 0, nothing
// allocated), those made before stay for free_link_entries.
[[nodiscard]] CVNSHEET_EXPORT Status read_linked_partitions(AnswerReader& reader, CslLinkEntry* entries,
                                                            std::uint32_t capacity, std::uint32_t& filled);
[[nodiscard]] CVNSHEET_EXPORT Status read_attached_objects(AnswerReader& reader, std::uint16_t kind,
                                                           CslLinkEntry* entries, std::uint32_t capacity,
                                                           std::uint32_t& filled);
// Record 49 with the number of member-context strings, that many records
// 256 {u16 length, text} and one more with the connection string: the
// entry at `position` (from 1, at most `capacity`) as kind 5.
[[nodiscard]] CVNSHEET_EXPORT Status read_drill_report(AnswerReader& reader, CslLinkEntry* entries,
                                                       std::uint32_t capacity, std::uint32_t position);
// `name_count` records 86 {byte length, text} into a new array of C
// strings (none for a count of 0), hung on every entry of kinds 1 to 4. On
// failure nothing read stays allocated and no entry is changed.
[[nodiscard]] CVNSHEET_EXPORT Status read_member_names(AnswerReader& reader, CslLinkEntry* entries,
                                                       std::uint32_t count, std::int32_t name_count,
                                                       char*** names);
// Record 88 {i32}: the value stored in every entry of kinds 1 to 4.
[[nodiscard]] CVNSHEET_EXPORT Status read_entry_value(AnswerReader& reader, CslLinkEntry* entries,
                                                      std::uint32_t count);
// Record 4 {i32 count}, that many records 256 and one more: the member
// contexts and the connection string of a drill-through report, each the
// whole u16 length long. Nothing stays allocated on failure.
[[nodiscard]] CVNSHEET_EXPORT Status read_context_list(AnswerReader& reader, std::int32_t* count,
                                                       char*** strings, char** connection);

// Frees what every entry's two pointers hold (the kind's strings with the
// record), then the array; the member names are shared and not freed here.
CVNSHEET_EXPORT void free_link_entries(CslLinkEntry* entries, std::uint32_t count);
// Frees an array of `count` C strings (NULL accepted).
CVNSHEET_EXPORT void free_string_array(char** strings, std::int32_t count);

// The links of one data cell, read after the command echo of a drill.
struct LinkAnswer {
    CslLinkEntry* entries = nullptr;
    std::uint32_t count = 0;  // entries filled
    std::int32_t pair[2] = {};
    std::int32_t member_count = 0;
    char** members = nullptr;
};
// Reads 85, 48, the four kinds, the drill-through report when record 48
// announced more links than they filled, 87 with its names and 88. On
// failure everything read is freed and `out` is left empty.
[[nodiscard]] CVNSHEET_EXPORT Status read_link_records(AnswerReader& reader, LinkAnswer& out);
// Frees the entries and the member names.
CVNSHEET_EXPORT void free_link_answer(LinkAnswer& links);

// Frees a link answer's blocks when it goes out of scope, unless release()
// hands them on.
class LinkAnswerHold {
public:
    explicit LinkAnswerHold(LinkAnswer& links) : links_(links) {}
    ~LinkAnswerHold() { free_link_answer(links_); }
    LinkAnswerHold(const LinkAnswerHold&) = delete;
    LinkAnswerHold& operator=(const LinkAnswerHold&) = delete;
    LinkAnswer release() {
        const LinkAnswer out = links_;
        links_ = LinkAnswer{};
        return out;
    }

private:
    LinkAnswer& links_;
};

}  // namespace cvn::sheet
