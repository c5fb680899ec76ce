// Table request encoding: the instance's builder, the records every
// operation writes and the walk that turns a cell table into string,
// number, zero, missing and no-access runs separated by skips, then the
// send and receive steps on the sheet's context.
#include "cvn/byte_fields.hpp"
#include "table_request.hpp"

#include <cstring>
#include <string>

#include "cvn/table_blocks.hpp"
#include "cvnapi_table.h"
#include "instance_hooks.hpp"
#include "layer_state.hpp"
#include "messages.hpp"
#include "strings.hpp"
#include "table_answer.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kHeaderFormat = 4;
// The header record's four bytes of type and length, then a 26-byte payload: a two-byte format and
// six four-byte fields. begin_request writes at fixed offsets, so a change to the layout there
// must change this sum too.
constexpr std::int32_t kHeaderBytes = 4 + 26;

// Appends to the instance's request; every append goes through one of
// these, so that the capacity rule and the message hold everywhere.
class Writer {
public:
    // Dereferences the builder at once, so callers test in_request before they construct a Writer.
    explicit Writer(CslInstance& instance) : inst_(instance), b_(*instance.builder) {}

    // Room for n more bytes: the capacity grows by 1024 until used + n
    // stays below it. -13 (message 29 shown) when the buffer cannot grow;
    // nothing is written then.
    Status reserve(std::int64_t n) noexcept {
        // Counted in 64 bits so that neither the sum nor the growth can overflow before the
        // INT32_MAX test. The comparison is strict: with 1000 bytes used of 1024, 23 more fit, but
        // 24 more raise the capacity to 2048.
        std::int64_t capacity = b_.capacity;
        while (b_.used + n >= capacity) capacity += kRequestChunk;
        if (capacity == b_.capacity) return 0;
        if (capacity > INT32_MAX) return fail();
        void* block = b_.buffer;
        // The reallocation may move the block, so a payload pointer obtained before an append must
        // not be used after it. The builder keeps its old pointer and capacity until the call has
        // succeeded.
        if (CSLHRealloc(static_cast<std::int32_t>(capacity), &block) != 0) return fail();
        b_.buffer = static_cast<std::uint8_t*>(block);
        b_.capacity = static_cast<std::int32_t>(capacity);
        return 0;
    }

    // A new record of `type` with room for its payload; *payload points at
    // it. The record becomes the current record.
    Status record(std::uint16_t type, std::uint16_t length, std::uint8_t** payload) noexcept {
        if (Status rc = reserve(4 + static_cast<std::int64_t>(length)); !rc.ok()) return rc;
        std::uint8_t* at = b_.buffer + b_.used;
        store_le<std::uint16_t>(at, type);
        store_le<std::uint16_t>(at + 2, length);
        // The offset is kept instead of a pointer because the buffer may move. extend,
        // current_length and current_payload all find the record through it.
        b_.record_offset = b_.used;
        b_.record_type = type;
        b_.used += 4 + length;
        *payload = at + 4;
        return 0;
    }

    // n more payload bytes of the current record; *at points at them.
    Status extend(std::uint16_t n, std::uint8_t** at) noexcept {
        if (Status rc = reserve(n); !rc.ok()) return rc;
        // The head is computed after reserve, which may have moved the buffer. The stored length
        // has 16 bits and would wrap, so callers bound the record's total size before they extend
        // it.
        std::uint8_t* head = b_.buffer + b_.record_offset;
        store_le<std::uint16_t>(head + 2, static_cast<std::uint16_t>(load_le<std::uint16_t>(head + 2) + n));
        *at = b_.buffer + b_.used;
        b_.used += n;
        return 0;
    }

    // The length field inside the record is the only count of its payload. The run limits are
    // tested against it, so it has to be right after every append.
    std::uint16_t current_length() const noexcept {
        return load_le<std::uint16_t>(b_.buffer + b_.record_offset + 2);
    }
    std::uint8_t* current_payload() const noexcept { return b_.buffer + b_.record_offset + 4; }

    // A record that is not a run: it ends any run.
    Status plain(std::uint16_t type, const void* bytes, std::uint16_t length) noexcept {
        std::uint8_t* p = nullptr;
        if (Status rc = record(type, length, &p); !rc.ok()) return rc;
        // The pointer may be null when length is 0, as with an empty text, hence the test before
        // the copy.
        if (length != 0) std::memcpy(p, bytes, length);
        // Type 0 matches no run, so the next cell starts a record of its own instead of growing
        // this one.
        b_.record_type = 0;
        return 0;
    }

    CslRequestBuilder& builder() noexcept { return b_; }

private:
    Status fail() noexcept {
        show_no_memory(inst_);
        return CSL_NO_MEMORY;
    }
    CslInstance& inst_;
    CslRequestBuilder& b_;
};

// The builder outlives its requests but the buffer does not. A request is therefore open from
// begin_request until discard_request, and the add functions return CSL_BAD_ITEM outside that
// span.
bool in_request(const CslInstance& inst) noexcept {
    return inst.builder != nullptr && inst.builder->buffer != nullptr;
}

// One counted-run cell: the run of `type` grows by one while below 64000
// cells, else a new run of one cell starts.
Status counted_cell(Writer& w, std::uint16_t type) noexcept {
    CslRequestBuilder& b = w.builder();
    // A skip or a cell of another kind would have changed record_type, so a match means the
    // previous cell directly precedes this one and raising the count keeps the positions right.
    if (b.record_type == type) {
        std::uint8_t* count = w.current_payload();
        const std::uint16_t n = load_le<std::uint16_t>(count);
        if (n < kRunCells) {
            store_le<std::uint16_t>(count, static_cast<std::uint16_t>(n + 1));
            return 0;
        }
    }
    std::uint8_t* p = nullptr;
    if (Status rc = w.record(type, 2, &p); !rc.ok()) return rc;
    store_le<std::uint16_t>(p, 1);
    return 0;
}

Status number_cell(Writer& w, double value) noexcept {
    CslRequestBuilder& b = w.builder();
    std::uint8_t* p = nullptr;
    // A number joins the current run only while the payload stays below kRunBytes with its 8 bytes
    // added; otherwise a new numbers record begins with it. The type is tested first because
    // current_length describes whatever record is current.
    if (b.record_type == CSL_REQ_NUMBERS && w.current_length() + 8u < kRunBytes) {
        if (Status rc = w.extend(8, &p); !rc.ok()) return rc;
    } else if (Status rc = w.record(CSL_REQ_NUMBERS, 8, &p); !rc.ok()) {
        return rc;
    }
    store_le<double>(p, value);
    w.builder().last_number = value;
    return 0;
}

// A counted string entry: the length byte and the text (no NUL).
Status string_cell(Writer& w, const unsigned char* counted) noexcept {
    // A null string is sent as an entry of length 0, one byte in all. The cell still takes its
    // place in the run, so the cells after it do not shift.
    const std::uint8_t n = counted != nullptr ? counted[0] : 0;
    CslRequestBuilder& b = w.builder();
    std::uint8_t* p = nullptr;
    const auto entry = static_cast<std::uint16_t>(n + 1);
    // An entry is never split between records: if the length byte and text would bring the payload
    // to kRunBytes or more, the whole string opens a new record.
    if (b.record_type == CSL_REQ_STRINGS && w.current_length() + n + 1u < kRunBytes) {
        if (Status rc = w.extend(entry, &p); !rc.ok()) return rc;
    } else if (Status rc = w.record(CSL_REQ_STRINGS, entry, &p); !rc.ok()) {
        return rc;
    }
    p[0] = n;
    if (n != 0) std::memcpy(p + 1, counted + 1, n);
    return 0;
}

// s cells that carry nothing.
Status skip(Writer& w, std::int64_t s) noexcept {
    CslRequestBuilder& b = w.builder();
    if (b.record_type == CSL_REQ_SKIP) {
        std::uint8_t* count = w.current_payload();
        const std::uint16_t n = load_le<std::uint16_t>(count);
        // Adds to an existing skip only if the sum stays below the limit, which also keeps it
        // within the 16-bit count. Otherwise that skip is left as it is and the loop below writes
        // all s cells in new records.
        if (n < kRunCells && n + s < kRunCells) {
            store_le<std::uint16_t>(count, static_cast<std::uint16_t>(n + s));
            return 0;
        }
    }
    // A long gap is cut into full records and a rest: 130000 cells become skips of 64000, 64000
    // and 2000.
    while (s > 0) {
        const auto part = static_cast<std::uint16_t>(s > kRunCells ? kRunCells : s);
        std::uint8_t* p = nullptr;
        if (Status rc = w.record(CSL_REQ_SKIP, 2, &p); !rc.ok()) return rc;
        store_le<std::uint16_t>(p, part);
        s -= part;
    }
    return 0;
}

// Moves the walk to (row, column), the cells between becoming a skip.
Status move_to(Writer& w, std::int32_t row, std::int32_t column) noexcept {
    CslRequestBuilder& b = w.builder();
    // Counts the cells strictly between the last position and the new one in row order, with the
    // width stored by begin_request. With columns 1 to 4, going from row 1, column 3 to row 3,
    // column 2 gives 2 * 4 - 1 - 1 = 6: one cell in row 1, four in row 2 and one in row 3.
    // Neighbouring cells give 0 and no skip. The 64-bit product cannot overflow on large grids.
    const std::int64_t s = (static_cast<std::int64_t>(row) - b.current_row) * b.columns +
                           (static_cast<std::int64_t>(column) - b.current_column) - 1;
    if (s > 0) {
        if (Status rc = skip(w, s); !rc.ok()) return rc;
    }
    b.current_row = row;
    b.current_column = column;
    return 0;
}

// The record a cell goes into (0: none, the cell falls into the next skip).
std::uint16_t record_of(const CslCell& cell) noexcept {
    // The CSL_CELL_F_ types share the records of their plain counterparts; only where the value is
    // stored differs, which encode_cell sorts out.
    switch (cell.type) {
        case CSL_CELL_STRING:
        case CSL_CELL_MEMBER:
        case CSL_CELL_F_STRING:
            return CSL_REQ_STRINGS;
        case CSL_CELL_NUMBER:
        case CSL_CELL_F_NUMBER:
            return CSL_REQ_NUMBERS;
        case CSL_CELL_ZERO:
        case CSL_CELL_F_ZERO:
            return CSL_REQ_ZEROS;
        case CSL_CELL_MISSING:
        case CSL_CELL_F_MISSING:
            return CSL_REQ_MISSING;
        case CSL_CELL_NOACCESS:
        case CSL_CELL_F_NOACCESS:
            return CSL_REQ_NOACCESS;
        default:
            return 0;
    }
}

// Expects the nonzero result of record_of for the same cell, since the record type decides which
// member of the value is read. Zero, missing and no-access cells have no value to send and end in
// the default branch as counts.
Status encode_cell(Writer& w, const CslCell& cell, std::uint16_t record) noexcept {
    switch (record) {
        case CSL_REQ_STRINGS:
            return string_cell(
                w, static_cast<const unsigned char*>(cell.type == CSL_CELL_F_STRING ? cell.value.block
                                                                                    : cell.value.counted));
        case CSL_REQ_NUMBERS: {
            double v = cell.value.number;
            if (cell.type == CSL_CELL_F_NUMBER) {
                v = 0;
                // The block holds the number as its first 8 bytes, and memcpy reads them without
                // needing alignment. A cell with no block is sent as 0.
                if (cell.value.block != nullptr) std::memcpy(&v, cell.value.block, 8);
            }
            return number_cell(w, v);
        }
        default:
            return counted_cell(w, record);
    }
}

// The codes do not follow the level order: levels 3, 4 and 5 become 4, 5 and 6, while level 6
// becomes 3. The table cannot be replaced by arithmetic. Levels outside 1 to 6 give 0.
std::uint16_t cascade_kind(std::int32_t level) noexcept {
    switch (level) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        case 4:
            return 5;
        case 5:
            return 6;
        case 6:
            return 3;
        default:
            return 0;
    }
}

// Views a fixed-size character field up to its NUL, or in full when it has none, so the read stays
// within the field. The view borrows the field's memory and must not outlive it.
std::string_view field_text(const char* field, std::size_t size) noexcept {
    return {field, strnlen(field, size)};
}

}  // namespace

void show_no_memory(CslInstance& instance) noexcept {
    show_layer_text(&instance, kStrNoMemory, 4);
}

// Opens a request and must come before the add functions and encode_cells. It stores the range's
// origin and width, which the cell walk counts with, and the bound for the answer, which the
// receive step uses later.
Status begin_request(CslInstance& inst, const CslRange& range, std::int32_t answer_rows,
                     std::int32_t answer_columns) noexcept {
    if (inst.builder == nullptr) {
        void* block = nullptr;
        if (CSLAlloc(sizeof(CslRequestBuilder), &block) != 0) {
            show_no_memory(inst);
            return CSL_NO_MEMORY;
        }
        inst.builder = static_cast<CslRequestBuilder*>(block);
    }
    CslRequestBuilder& b = *inst.builder;
    // Frees a request that was left open, whose buffer would be lost when the pointer is replaced
    // below.
    discard_request(inst);
    void* block = nullptr;
    if (CSLHAlloc(kRequestChunk, &block) != 0) {
        show_no_memory(inst);
        return CSL_NO_MEMORY;
    }
    b.buffer = static_cast<std::uint8_t*>(block);
    b.capacity = kRequestChunk;
    // The header is written directly, without a Writer: its 30 bytes fit in the first chunk. On
    // the wire columns come before rows in each pair, the reverse of the parameter order.
    std::uint8_t* p = b.buffer;
    store_le<std::uint16_t>(p, CSL_REQ_HEADER);
    store_le<std::uint16_t>(p + 2, kHeaderBytes - 4);
    store_le<std::uint16_t>(p + 4, kHeaderFormat);
    store_le<std::int32_t>(p + 6, range.first_column);
    store_le<std::int32_t>(p + 10, range.first_row);
    store_le<std::int32_t>(p + 14, range.columns);
    store_le<std::int32_t>(p + 18, range.rows);
    store_le<std::int32_t>(p + 22, answer_columns);
    store_le<std::int32_t>(p + 26, answer_rows);
    b.used = kHeaderBytes;
    b.record_offset = 0;
    b.record_type = 0;
    b.current_row = range.first_row;
    // One column before the first cell, so that move_to finds a gap of 0 when the first cell is
    // filled and a gap of 1 when only the second one is.
    b.current_column = range.first_column - 1;
    b.first_row = range.first_row;
    b.first_column = range.first_column;
    b.columns = range.columns;
    // Computed now because the answer's limits are not kept anywhere else in the builder.
    // discard_request leaves this field alone, so it is still there when the answer is read after
    // the send.
    b.answer_bytes = answer_bound(answer_rows, answer_columns);
    return 0;
}

// On failure this and the other add functions leave the request open with the records already
// written. The caller discards it, or the next begin_request does.
Status add_command(CslInstance& inst, std::uint16_t command, std::uint16_t options) noexcept {
    if (!in_request(inst)) return CSL_BAD_ITEM;
    std::uint8_t p[4];
    store_le<std::uint16_t>(p, command);
    store_le<std::uint16_t>(p + 2, options);
    return Writer(inst).plain(CSL_REQ_COMMAND, p, 4);
}

// The list ends at the first range with 0 rows, so the caller must supply that terminator. An
// empty list still writes a record, with no payload.
Status add_ranges(CslInstance& inst, const CslRange* ranges) noexcept {
    if (!in_request(inst) || ranges == nullptr) return CSL_BAD_ITEM;
    std::size_t n = 0;
    while (ranges[n].rows != 0) ++n;
    // The record length has 16 bits, which allows 4095 ranges of 16 bytes (65520); 4096 would need
    // 65536 and are refused before anything is written.
    if (n * 16 > 0xFFFF) return CSL_BAD_ITEM;
    Writer w(inst);
    std::uint8_t* p = nullptr;
    if (Status rc = w.record(CSL_REQ_RANGES, static_cast<std::uint16_t>(n * 16), &p); !rc.ok()) return rc;
    for (std::size_t i = 0; i < n; ++i, p += 16) {
        store_le<std::int32_t>(p, ranges[i].first_column);
        store_le<std::int32_t>(p + 4, ranges[i].first_row);
        store_le<std::int32_t>(p + 8, ranges[i].columns);
        store_le<std::int32_t>(p + 12, ranges[i].rows);
    }
    w.builder().record_type = 0;
    return 0;
}

Status add_options(CslInstance& inst, std::uint16_t bits) noexcept {
    if (!in_request(inst)) return CSL_BAD_ITEM;
    std::uint8_t p[4];
    store_le<std::uint16_t>(p, bits);
    store_le<std::uint16_t>(p + 2, 5);
    return Writer(inst).plain(CSL_REQ_OPTIONS, p, 4);
}

// Builds the bit set from the sheet's options and the last three bits from the global ones. The
// two indent bits exclude each other, since they come from different values of one field; other
// indent values set neither.
std::uint16_t retrieval_options(const CslSheetOptions& o, const CslGlobalOptions& g) noexcept {
    std::uint16_t bits = 0;
    if (o.suppress_missing != 0) bits |= CSL_RET_SUPPRESS_MISSING;
    if (o.suppress_zero != 0) bits |= CSL_RET_SUPPRESS_ZERO;
    if (o.suppress_underscore != 0) bits |= CSL_RET_SUPPRESS_UNDERSCORE;
    if (o.indent == 2) bits |= CSL_RET_INDENT_SUBITEMS;
    if (o.indent == 3) bits |= CSL_RET_INDENT_TOTALS;
    if (o.use_aliases != 0) bits |= CSL_RET_ALIASES;
    if (o.repeat_labels != 0) bits |= CSL_RET_REPEAT_LABELS;
    if (o.name_and_alias != 0) bits |= CSL_RET_NAME_AND_ALIAS;
    if (g.dataless_nav != 0) bits |= CSL_RET_DATALESS;
    if (g.first_retrieval_option != 0) bits |= CSL_RET_FIRST_OPTION;
    if (g.second_retrieval_option != 0) bits |= CSL_RET_SECOND_OPTION;
    return bits;
}

Status add_sheet_settings(CslInstance& inst, const CslSheetOptions& o) noexcept {
    if (!in_request(inst)) return CSL_BAD_ITEM;
    // Without global state a zeroed set stands in, so the three global bits stay clear and the
    // sheet's own options are still sent.
    const GlobalState* g = global_state();
    CslGlobalOptions none{};
    if (Status rc = add_options(inst, retrieval_options(o, g != nullptr ? g->options : none)); !rc.ok())
        return rc;
    const std::string_view currency = field_text(o.currency, sizeof o.currency);
    if (!currency.empty()) {
        if (Status rc = add_text(inst, CSL_REQ_CURRENCY, currency); !rc.ok()) return rc;
    }
    const std::string_view latest = field_text(o.latest_member, sizeof o.latest_member);
    // The latest member needs both its switch and a name; a name stored with the switch off is not
    // sent. The currency record above depends on its text alone.
    if (o.latest_on != 0 && !latest.empty()) {
        if (Status rc = add_text(inst, CSL_REQ_LATEST, latest); !rc.ok()) return rc;
    }
    return 0;
}

// The text goes out without a NUL, its size given by the record length, so a view into a larger
// buffer is fine. Empty text writes a record with no payload.
Status add_text(CslInstance& inst, std::uint16_t type, std::string_view text) noexcept {
    if (!in_request(inst) || text.size() > 0xFFFF) return CSL_BAD_ITEM;
    return Writer(inst).plain(type, text.data(), static_cast<std::uint16_t>(text.size()));
}

Status add_cascade_members(CslInstance& inst, std::uint16_t count, const CslCascadeMember* first) noexcept {
    // At 10 bytes a member the 16-bit length allows 6553 members, 65530 bytes.
    if (!in_request(inst) || count > 0xFFFF / 10) return CSL_BAD_ITEM;
    std::uint16_t n = 0;
    // Takes the smaller of count and the list's real length. The record is sized from n, so a list
    // shorter than count neither leaves unfilled entries nor sends the loop below past its end.
    for (const CslCascadeMember* m = first; m != nullptr && n < count; m = m->next) ++n;
    Writer w(inst);
    std::uint8_t* p = nullptr;
    if (Status rc = w.record(CSL_REQ_CASCADE_MEMBERS, static_cast<std::uint16_t>(n * 10), &p); !rc.ok())
        return rc;
    const CslCascadeMember* m = first;
    for (std::uint16_t i = 0; i < n; ++i, m = m->next, p += 10) {
        // Here the row comes before the column, unlike in the header and range records. A member
        // without a cell is sent as position 0, 0 and keeps its place in the list.
        store_le<std::int32_t>(p, m->cell != nullptr ? m->cell->first_row : 0);
        store_le<std::int32_t>(p + 4, m->cell != nullptr ? m->cell->first_column : 0);
        store_le<std::uint16_t>(p + 8, cascade_kind(m->level_code));
    }
    w.builder().record_type = 0;
    return 0;
}

Status add_link_flag(CslInstance& inst, std::int32_t value) noexcept {
    if (!in_request(inst)) return CSL_BAD_ITEM;
    std::uint8_t p[4];
    store_le<std::int32_t>(p, value);
    return Writer(inst).plain(CSL_REQ_LINK_FLAG, p, 4);
}

Status add_link_kind(CslInstance& inst, std::uint16_t kind, std::int32_t value) noexcept {
    if (!in_request(inst)) return CSL_BAD_ITEM;
    std::uint8_t p[6];
    store_le<std::uint16_t>(p, kind);
    store_le<std::int32_t>(p + 2, value);
    return Writer(inst).plain(CSL_REQ_LINK_KIND, p, 6);
}

// Copies exactly 32 bytes, so the block must be at least that long.
Status add_name_block(CslInstance& inst, const std::uint8_t* block) noexcept {
    if (!in_request(inst) || block == nullptr) return CSL_BAD_ITEM;
    return Writer(inst).plain(CSL_REQ_NAME_BLOCK, block, 32);
}

// Writes one object record in steps: a fixed part of 38 bytes (32 of address, 2 of value, 4 of
// note value), up to two short texts with a one-byte length each, and the long text with a
// two-byte length. record makes the fixed part and extend adds the rest to the same record.
Status add_object_parts(CslInstance& inst, std::uint16_t type, const ObjectRecordParts& parts) noexcept {
    if (!in_request(inst) || parts.short_count > 2) return CSL_BAD_ITEM;
    std::size_t total = 38 + 2 + parts.long_text.size();
    for (std::uint8_t i = 0; i < parts.short_count; ++i) total += 1 + parts.shorts[i].size();
    // Tested before the first byte is written, because extend adds to a 16-bit length without a
    // check of its own. Short texts of 5 and 10 bytes with a long text of 100 give 40 + 100 + 6 +
    // 11 = 157.
    if (total > 0xFFFF || parts.long_text.size() > 0xFFFF) return CSL_BAD_ITEM;
    Writer w(inst);
    std::uint8_t* p = nullptr;
    if (Status rc = w.record(type, 38, &p); !rc.ok()) return rc;
    if (parts.address != nullptr) {
        std::memcpy(p, parts.address, 32);
    } else {
        std::memset(p, 0, 32);
    }
    store_le<std::uint16_t>(p + 32, parts.value);
    store_le<std::int32_t>(p + 34, type == CSL_REQ_NOTE ? parts.note_value : 0);
    for (std::uint8_t i = 0; i < parts.short_count; ++i) {
        const std::string_view s = parts.shorts[i];
        // extend points p at the new bytes, so the fixed part must be filled before this loop. The
        // order of the short texts is the order on the wire.
        if (Status rc = w.extend(static_cast<std::uint16_t>(1 + s.size()), &p); !rc.ok()) return rc;
        p[0] = static_cast<std::uint8_t>(s.size() % 256);
        if (!s.empty()) std::memcpy(p + 1, s.data(), s.size());
    }
    const std::string_view l = parts.long_text;
    if (Status rc = w.extend(static_cast<std::uint16_t>(2 + l.size()), &p); !rc.ok()) return rc;
    store_le<std::uint16_t>(p, static_cast<std::uint16_t>(l.size()));
    if (!l.empty()) std::memcpy(p + 2, l.data(), l.size());
    w.builder().record_type = 0;
    return 0;
}

// Turns a link entry into the parts of an object record. The kind decides which structure
// entry.record is cast to, so the two must agree. The texts are views into that structure, and
// add_object_parts copies them before this call returns.
Status add_object(CslInstance& inst, const CslLinkEntry& entry) noexcept {
    if (entry.record == nullptr) return CSL_BAD_ITEM;
    ObjectRecordParts parts{};
    parts.address = entry.address_block;
    std::uint16_t type = 0;
    if (entry.kind == CSL_LINK_NOTE) {
        const auto& note = *static_cast<const CslLinkNote*>(entry.record);
        type = CSL_REQ_NOTE;
        parts.value = static_cast<std::uint16_t>(note.header4);
        parts.note_value = note.header0;
        parts.shorts[0] = field_text(note.creator, sizeof note.creator);
        parts.short_count = 1;
        parts.long_text = field_text(note.note, sizeof note.note);
    } else if (entry.kind == CSL_LINK_FILE || entry.kind == CSL_LINK_URL) {
        const auto& file = *static_cast<const CslLinkFile*>(entry.record);
        type = entry.kind == CSL_LINK_FILE ? CSL_REQ_FILE : CSL_REQ_URL;
        parts.value = static_cast<std::uint16_t>(file.header4);
        parts.shorts[0] = field_text(file.description, sizeof file.description);
        parts.shorts[1] = field_text(file.creator, sizeof file.creator);
        // Files and URLs share one structure and send the description before the creator, while a
        // note sends its creator alone. Their long text is the path, where a note has its body.
        parts.short_count = 2;
        parts.long_text = field_text(file.path, sizeof file.path);
    } else {
        return CSL_BAD_ITEM;
    }
    return add_object_parts(inst, type, parts);
}

// Walks the table row by row and writes only cells that have a record; the gaps come from move_to.
// A row of 1.5, 2, empty, zero, zero becomes a numbers record of 16 bytes, a skip of 1 and a zeros
// record with count 2. The range must have the width given to begin_request, because skips are
// counted with that stored width.
Status encode_cells(CslInstance& inst, const CslRange& range, CslCellTable table) noexcept {
    if (!in_request(inst)) return CSL_BAD_ITEM;
    Writer w(inst);
    Status rc;
    for (std::int32_t r = 0; rc.ok() && r < range.rows; ++r) {
        const CslCell* row = table != nullptr ? table[r] : nullptr;
        // A missing row needs no record here: the position stays where it was, so its cells are
        // counted in the next skip. A null table thus becomes skips over the whole range.
        if (row == nullptr) continue;
        for (std::int32_t c = 0; c < range.columns; ++c) {
            const CslCell& cell = row[c];
            const std::uint16_t record = record_of(cell);
            if (record == 0) continue;
            rc = move_to(w, range.first_row + r, range.first_column + c);
            if (rc.ok()) rc = encode_cell(w, cell, record);
            if (!rc.ok()) break;
        }
    }
    // Trailing empty cells: the walk ends one column past the last row.
    if (rc.ok() && range.rows > 0 && range.columns > 0)
        rc = move_to(w, range.first_row + range.rows - 1, range.first_column + range.columns);
    // Cells written only in part must not be sent. After this the request is closed, and
    // exchange_table returns CSL_BAD_ITEM until a new one is begun.
    if (!rc.ok()) discard_request(inst);
    return rc;
}

// Adds the attribute bits that depend on the instance and sheet to the caller's own. With update
// mode on, a style mask of 0x8001 and styles in use, options of 0 become 0x2 + 0x4c4 + 0x8 =
// 0x4ce.
std::uint16_t common_attributes(const CslInstance& inst, const CslSheetConnection& sheet,
                                std::uint16_t options) noexcept {
    if (sheet.options.update_mode != 0) options |= 0x2;
    // Without user interface bit 0x8 is part of the fixed set, and neither the database's styles
    // nor the sheet's style option is looked at.
    if (inst.adapterMode == CSL_MODE_NO_UI) return options | 0x4cc;
    // Only the head of the database list is examined. If it has no styles, the 0x4c4 bits stay as
    // the caller passed them, even when a later database has some.
    const CslDatabaseRecord* newest = inst.databases;
    if (newest != nullptr && newest->styles != nullptr) {
        options |= 0x4c4;
        // The style set starts with its mask of enabled style kinds.
        std::uint16_t enabled = 0;
        std::memcpy(&enabled, newest->styles, sizeof enabled);
        if (sheet.options.use_styles != 0 && (enabled & 0x8000) != 0) options |= 0x8;
    }
    return options;
}

// The span points into the live buffer: any further append may move it, and discard_request frees
// it. It is empty when no request is open.
std::span<const std::uint8_t> request_bytes(const CslInstance& inst) noexcept {
    if (!in_request(inst)) return {};
    return {inst.builder->buffer, static_cast<std::size_t>(inst.builder->used)};
}

void discard_request(CslInstance& inst) noexcept {
    // A second call does nothing, so error paths and exchange_table may discard without knowing
    // whether the request is still open.
    if (inst.builder == nullptr || inst.builder->buffer == nullptr) return;
    (void)CSLHFree(inst.builder->buffer);
    inst.builder->buffer = nullptr;
    inst.builder->used = 0;
    inst.builder->capacity = 0;
    inst.builder->record_type = 0;
}

void free_builder(CslInstance& inst) noexcept {
    // The buffer is reachable only through the builder, so it has to be freed first.
    discard_request(inst);
    (void)CSLFree(inst.builder);
    inst.builder = nullptr;
}

namespace {

bool keep_connection() noexcept {
    const GlobalState* g = global_state();
    return g != nullptr && g->options.persistent_connection != 0;
}

Status receive_on(CslInstance& inst, CslSheetConnection& sheet, AnswerRoad road, AnswerBlock& out) noexcept {
    out = AnswerBlock{};
    // Works after the request was discarded, since the builder and its answer_bytes remain. An
    // instance that has no builder falls back to its own row and column limits.
    const std::uint32_t bound =
        inst.builder != nullptr ? inst.builder->answer_bytes : answer_bound(inst.maxRows, inst.maxColumns);
    void* block = nullptr;
    std::uint32_t length = 0;
    Status rc;
    switch (road) {
        case AnswerRoad::Table:
            rc = cvn::api::get_table_block(sheet.context, &block, &length, keep_connection(), bound);
            break;
        case AnswerRoad::Cell:
            rc = cvn::api::get_cell_table_block(sheet.context, &block, &length, bound);
            break;
        case AnswerRoad::Cascade:
            rc = cvn::api::get_cascade_table_block(sheet.context, &block, &length, bound);
            break;
    }
    // The block is passed on whatever rc says, so one that came with an error is not lost. Without
    // a block the length is forced to 0, and the pair stays consistent.
    out.bytes = static_cast<std::uint8_t*>(block);
    out.length = block != nullptr ? length : 0;
    return rc;
}

}  // namespace

// Sends the open request, runs the optional callback and receives the first answer on the same
// context. It is not noexcept, because the callback may throw.
Status exchange_table(CslInstance& inst, CslSheetConnection& sheet, AnswerRoad road, AnswerBlock& out,
                      const std::function<Status()>& sent) {
    out = AnswerBlock{};
    if (!in_request(inst)) return CSL_BAD_ITEM;
    const CslRequestBuilder& b = *inst.builder;
    const auto length = static_cast<std::uint32_t>(b.used);
    const Status rc = road == AnswerRoad::Cell
                          ? cVNSendCellTable(sheet.context, b.buffer, length)
                          : cVNSendTable(sheet.context, b.buffer, length, keep_connection() ? 1 : 0);
    // The request is dropped whether or not the send succeeded, so a retry has to encode it again
    // from begin_request. The builder's buffer must not be used below this line.
    discard_request(inst);
    if (!rc.ok()) return rc;
    // Runs after a successful send and before the receive. A failing callback ends the exchange
    // with its status, and out stays empty.
    if (sent) {
        if (Status s = sent(); !s.ok()) return s;
    }
    return receive_on(inst, sheet, road, out);
}

// Reads a further table of a cascade without sending anything. The size bound is still the one
// from the last begin_request, so beginning another request between two tables would change it.
Status receive_next_table(CslInstance& inst, CslSheetConnection& sheet, AnswerBlock& out) noexcept {
    return receive_on(inst, sheet, AnswerRoad::Cascade, out);
}

namespace {

// An instance that ends frees its request builder with any buffer.
const bool kHooked = register_instance_hook(InstanceEvent::Freeing,
                                            [](CslInstance* inst, std::int32_t) { free_builder(*inst); });

}  // namespace

}  // namespace cvn::sheet
