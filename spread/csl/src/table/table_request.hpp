// Table requests: the per-instance builder that turns an operation, the
// sheet's settings and a cell table into the byte buffer the server reads
// (records of u16 type, u16 payload length and payload, little-endian and
// packed), and the one exchange that sends it and receives the answer.
// Exported (C++ names) for the layer's tests and benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnsheet.h"

// The builder of an instance (CslInstance::builder): made zero-filled at the
// instance's first request and kept until the instance ends. The buffer
// lives from begin_request to the send (or a failed append). Positions in
// the buffer are kept as offsets because growing may move it.
struct CslRequestBuilder {
    std::int32_t current_row;  // sheet position of the last encoded cell
    std::int32_t current_column;
    std::uint8_t* buffer;        // CSLHAlloc; NULL outside a request
    std::int32_t record_offset;  // start of the newest record
    std::int32_t capacity;
    std::int32_t used;       // also the write cursor's offset
    std::int32_t first_row;  // of the encoded range
    std::int32_t first_column;
    std::int32_t columns;        // the walk's row stride
    double last_number;          // the newest number encoded (never read back)
    std::uint16_t record_type;   // type of the record that may still grow; 0 none
    std::uint32_t answer_bytes;  // the most bytes the request's answer can hold
};

namespace cvn::sheet {

// Capacity steps of the request buffer.
inline constexpr std::int32_t kRequestChunk = 1024;
// Most cells of one zero, missing, no-access or skip run.
inline constexpr std::uint32_t kRunCells = 64000;
// Payload bound of number and string runs (payload + entry stays below).
inline constexpr std::uint32_t kRunBytes = 64000;

// Starts a request: the builder made if the instance has none, a buffer of
// 1024 bytes, the header record (range, answer limits), the walk reset, and
// the bound of the answer the limits allow (answer_bound). 0 or -13
// (message 29 shown).
CVNSHEET_EXPORT Status begin_request(CslInstance& instance, const CslRange& range, std::int32_t answer_rows,
                                     std::int32_t answer_columns) noexcept;

// Record 3.
CVNSHEET_EXPORT Status add_command(CslInstance& instance, std::uint16_t command,
                                   std::uint16_t options) noexcept;
// Record 4 from ranges up to (not with) the first entry of 0 rows; each
// entry is written first column, first row, columns, rows.
CVNSHEET_EXPORT Status add_ranges(CslInstance& instance, const CslRange* ranges) noexcept;
// Record 5 with the bits and the second word 5.
CVNSHEET_EXPORT Status add_options(CslInstance& instance, std::uint16_t bits) noexcept;
// Record 5 from the sheet's and the global options, then record 14 when the
// currency text is set and record 80 when the latest-period member is on
// and named.
CVNSHEET_EXPORT Status add_sheet_settings(CslInstance& instance, const CslSheetOptions& options) noexcept;
// Records 14 and 80: the text without its NUL.
CVNSHEET_EXPORT Status add_text(CslInstance& instance, std::uint16_t type, std::string_view text) noexcept;
// Record 25: one entry per member (first row and column of its cell, its
// level as the wire's cascade kind).
CVNSHEET_EXPORT Status add_cascade_members(CslInstance& instance, std::uint16_t count,
                                           const CslCascadeMember* first) noexcept;
// Records 48, 49 and 51.
CVNSHEET_EXPORT Status add_link_flag(CslInstance& instance, std::int32_t value) noexcept;
CVNSHEET_EXPORT Status add_link_kind(CslInstance& instance, std::uint16_t kind, std::int32_t value) noexcept;
CVNSHEET_EXPORT Status add_name_block(CslInstance& instance, const std::uint8_t* block) noexcept;

// The texts and values of an attached-object record (52 note, 53 file, 54
// URL): the 32-byte cell address block (NULL: zeros), the object value,
// the note's i32 (0 for files and URLs), the short strings in order and
// the long string.
struct ObjectRecordParts {
    const std::uint8_t* address;
    std::uint16_t value;
    std::int32_t note_value;
    std::string_view shorts[2];
    std::uint8_t short_count;
    std::string_view long_text;
};
CVNSHEET_EXPORT Status add_object_parts(CslInstance& instance, std::uint16_t type,
                                        const ObjectRecordParts& parts) noexcept;
// Record 52, 53 or 54 from a cell link entry of kind note, file or URL
// (texts taken up to their NUL within their fields). -15 for another kind
// or a missing record.
CVNSHEET_EXPORT Status add_object(CslInstance& instance, const CslLinkEntry& entry) noexcept;

// Walks the range row by row and appends its cells as runs and skips; the
// records always account for rows x columns cells. On failure the buffer
// is freed and the error returned.
CVNSHEET_EXPORT Status encode_cells(CslInstance& instance, const CslRange& range,
                                    CslCellTable table) noexcept;

// Retrieval option bits of record 5 from the sheet and global options.
CVNSHEET_EXPORT std::uint16_t retrieval_options(const CslSheetOptions& options,
                                                const CslGlobalOptions& global) noexcept;
// The command options that do not depend on the operation, added to
// `options`: update mode, and the attribute and style bits of the mode and
// of the instance's newest database record.
CVNSHEET_EXPORT std::uint16_t common_attributes(const CslInstance& instance, const CslSheetConnection& sheet,
                                                std::uint16_t options) noexcept;

// The request built so far (empty outside a request).
CVNSHEET_EXPORT std::span<const std::uint8_t> request_bytes(const CslInstance& instance) noexcept;
// Frees the request buffer (nothing when there is none).
CVNSHEET_EXPORT void discard_request(CslInstance& instance) noexcept;
// Frees the builder with any buffer (the instance's end).
void free_builder(CslInstance& instance) noexcept;

// An answer block with its length; the caller frees it with CSLHFree.
struct AnswerBlock {
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
};
// The road of an exchange: the table road (cVNSendTable with the global
// persistent-connection setting, cVNGetTable), the cell road
// (cVNSendCellTable, cVNGetCellTable: the transfer stays open for another
// cell request) and the cascade road (cVNSendTable, then one
// cVNGetCascadeTable per result).
enum class AnswerRoad : std::uint8_t { Table, Cell, Cascade };

// The table exchange of the request built: sends it on the sheet's context
// by the road's send and frees the request buffer whatever the outcome;
// once the request is out, calls `sent` (when given: the caller's steps
// between the send and the answer) and receives the road's answer into
// out. A failed send is answered with nothing received; a failure `sent`
// answers is answered with the answer left unread, the transfer still
// open for the caller to end. An answer larger than the request can
// produce (its answer_bytes) is refused unread with the transport's status
// for an item larger than its reader takes (1040000). Otherwise the client
// API's status; out holds a block only on success. What `sent` throws
// passes through, the request already sent.
CVNSHEET_EXPORT Status exchange_table(CslInstance& instance, CslSheetConnection& sheet, AnswerRoad road,
                                      AnswerBlock& out, const std::function<Status()>& sent = {});
// The cascade's next result table, after the first that exchange_table
// received; bounded as there.
CVNSHEET_EXPORT Status receive_next_table(CslInstance& instance, CslSheetConnection& sheet,
                                          AnswerBlock& out) noexcept;

// Shows the layer's message 29 (out of memory) at level 4 for the instance.
// The one place the request builder reports through; it goes through the
// layer's message callback.
void show_no_memory(CslInstance& instance) noexcept;

}  // namespace cvn::sheet
