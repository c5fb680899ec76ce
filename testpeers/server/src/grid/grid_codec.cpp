// Table request reader and table answer writer of the grid engine.
#include "cvn/testserver/grid_codec.hpp"

#include <algorithm>
#include <bit>

#include "cvn/byte_fields.hpp"

namespace cvn::testserver::grid {

namespace {

// The request header is one u16 format and six i32 fields, so 2 + 6 * 4 = 26 bytes. The answer's
// header drops the two limits and is 18.
constexpr std::size_t kHeaderPayload = 26;
// A counted run keeps its count in a u16, so a longer stretch of equal cells has to be split over
// several records.
constexpr std::uint32_t kRunLimit = 0xFFFF;
constexpr std::size_t kPayloadLimit = 0xFFFF;
constexpr std::uint64_t kReserveCap = 64u << 20;  // the most room an answer takes up front

// Places the cells of one cell record at the grid cursor. False when the
// record holds more cells than the grid has left.
class CellPlacer {
public:
    // total is the grid's cell count. next_ starts at 0 and stays at or below it, which keeps the
    // subtraction in skip from wrapping.
    CellPlacer(TableRequest& out, std::uint64_t total) : out_(out), total_(total) {}

    // Moves the cursor without adding a RequestCell, so out.cells is sparse: a cell has to be
    // found by its index, not by its place in the vector.
    bool skip(std::uint64_t n) {
        if (n > total_ - next_) return false;
        next_ += n;
        return true;
    }
    // Overwrites whatever index the caller gave with the cursor, which counts row by row: in a
    // grid of 10 columns, index 32 is row 3, column 2.
    bool put(RequestCell cell) {
        if (next_ >= total_) return false;
        cell.index = static_cast<std::uint32_t>(next_++);
        out_.cells.push_back(std::move(cell));
        return true;
    }
    std::uint64_t placed() const { return next_; }

private:
    TableRequest& out_;
    std::uint64_t total_;
    std::uint64_t next_ = 0;
};

// On failure the comma expressions set error and yield false in one statement. Cells placed before
// the failure stay in the request.
bool read_cells(std::uint16_t type, std::span<const std::uint8_t> payload, CellPlacer& grid,
                std::string& error) {
    cvn::ByteReader r(payload);
    // A run's payload is just a u16 count. Empty cells move the cursor on; the other kinds add one
    // RequestCell per position, so a zero run of 5 starting at cell 3 fills indexes 3 to 7.
    auto counted = [&](CellKind kind) {
        const std::uint16_t n = r.u16();
        if (!r.ok() || r.remaining() != 0) {
            error = "run record " + std::to_string(type) + " is not two bytes";
            return false;
        }
        if (kind == CellKind::Empty) return grid.skip(n) || (error = "cells past the grid", false);
        for (std::uint16_t i = 0; i < n; ++i)
            if (!grid.put(RequestCell{0, kind, {}, 0})) return error = "cells past the grid", false;
        return true;
    };
    switch (type) {
        case kRecSkip:
            return counted(CellKind::Empty);
        case kRecZero:
            return counted(CellKind::Zero);
        case kRecMissing:
            return counted(CellKind::Missing);
        case kRecNoAccess:
            return counted(CellKind::NoAccess);
        case kRecNumber:
            // Checked before the loop so that every f64 read has its full 8 bytes.
            if (payload.size() % 8 != 0) return error = "number run not a multiple of 8 bytes", false;
            while (r.remaining() > 0) {
                RequestCell c{0, CellKind::Number, {}, r.f64()};
                if (!grid.put(std::move(c))) return error = "cells past the grid", false;
            }
            return true;
        case kRecString:
            // An entry is a length byte and that many bytes of text. A length of 0 still places a
            // String cell with empty text, which takes up a grid position.
            while (r.remaining() > 0) {
                const std::uint8_t n = r.u8();
                const auto text = r.take(n);
                if (!r.ok()) return error = "string entry past its record", false;
                RequestCell c{0, CellKind::String, std::string(text.begin(), text.end()), 0};
                if (!grid.put(std::move(c))) return error = "cells past the grid", false;
            }
            return true;
        // Leaves error unset, and the caller then supplies its own text. This switch and
        // is_cell_record must list the same types.
        default:
            return false;
    }
}

bool is_cell_record(std::uint16_t type) {
    return type == kRecSkip || type == kRecZero || type == kRecMissing || type == kRecNoAccess ||
           type == kRecNumber || type == kRecString;
}

}  // namespace

// The header must come first; the other records may follow in any order, with the cell records
// filling the grid in the order they arrive. out is reset at the start and may be partly filled
// when the result is false.
bool read_table_request(std::span<const std::uint8_t> bytes, TableRequest& out, std::string& error) {
    out = TableRequest{};
    cvn::ByteReader r(bytes);
    const std::uint16_t first = r.u16();
    const std::uint16_t first_len = r.u16();
    if (!r.ok() || first != kRecHeader) return error = "the request does not start with its header", false;
    if (first_len != kHeaderPayload || r.remaining() < kHeaderPayload)
        return error = "header of " + std::to_string(first_len) + " bytes", false;
    out.format = r.u16();
    out.first_column = r.i32();
    out.first_row = r.i32();
    out.columns = r.i32();
    out.rows = r.i32();
    out.answer_column_limit = r.i32();
    out.answer_row_limit = r.i32();
    if (out.format != kTableFormat) return error = "table format " + std::to_string(out.format), false;
    // The signs are tested before the casts, since a negative size would turn into a huge unsigned
    // one. The product is taken in 64 bits, where two i32 sizes cannot overflow.
    if (out.columns < 0 || out.rows < 0 ||
        static_cast<std::uint64_t>(out.columns) * static_cast<std::uint64_t>(out.rows) > kMaxGridCells)
        return error = "grid of " + std::to_string(out.rows) + " x " + std::to_string(out.columns), false;

    const std::uint64_t total =
        static_cast<std::uint64_t>(out.columns) * static_cast<std::uint64_t>(out.rows);
    // Lives outside the record loop, so the cells may be spread over many records with other
    // records between them.
    CellPlacer grid(out, total);
    bool command = false;
    // A record is a u16 type, a u16 payload length and the payload. Leftover bytes too few for
    // that make the reader fail and are reported as a record cut short.
    while (r.remaining() > 0) {
        const std::uint16_t type = r.u16();
        const std::uint16_t len = r.u16();
        const auto payload = r.take(len);
        if (!r.ok()) return error = "record " + std::to_string(type) + " cut short", false;
        cvn::ByteReader p(payload);
        auto exact = [&](std::size_t n) {
            if (payload.size() == n) return true;
            error = "record " + std::to_string(type) + " of " + std::to_string(payload.size()) + " bytes";
            return false;
        };
        // An empty payload passes this test, so an empty range or cascade record is accepted and
        // adds nothing.
        auto multiple = [&](std::size_t n) {
            if (payload.size() % n == 0) return true;
            error = "record " + std::to_string(type) + " of " + std::to_string(payload.size()) + " bytes";
            return false;
        };
        if (is_cell_record(type)) {
            if (!read_cells(type, payload, grid, error)) {
                if (error.empty()) error = "bad cell record";
                return false;
            }
            continue;
        }
        switch (type) {
            case kRecCommand:
                if (!exact(4)) return false;
                if (command) return error = "two command records", false;
                command = true;
                out.command = p.u16();
                out.command_options = p.u16();
                break;
            case kRecRanges:
                // A range is four i32 fields, 16 bytes. Several range records add to the same
                // list, and the first range of the list is the one selected_data_cell looks at.
                if (!multiple(16)) return false;
                while (p.remaining() > 0) {
                    GridRange g;
                    g.first_column = p.i32();
                    g.first_row = p.i32();
                    g.columns = p.i32();
                    g.rows = p.i32();
                    out.ranges.push_back(g);
                }
                break;
            case kRecOptions:
                // Four bytes are required but just the first two are used. If the record is
                // repeated, the last one counts.
                if (!exact(4)) return false;
                out.retrieval_options = p.u16();
                break;
            case kRecCurrency:
                out.currency.assign(payload.begin(), payload.end());
                break;
            case kRecLatest:
                out.latest.assign(payload.begin(), payload.end());
                break;
            case kRecCascade:
                // An entry is two i32 positions and a u16 level, 4 + 4 + 2 = 10 bytes.
                if (!multiple(10)) return false;
                while (p.remaining() > 0) {
                    CascadeEntry e;
                    e.first = p.i32();
                    e.second = p.i32();
                    e.kind = p.u16();
                    out.cascade.push_back(e);
                }
                break;
            case kRecLinkFlag:
                if (!exact(4)) return false;
                out.link_flag = p.i32();
                break;
            case kRecLinkKind: {
                if (!exact(6)) return false;
                // Read into a variable first: the order in which function arguments are evaluated
                // is not fixed, and the kind has to be read before the i32 that follows it.
                const std::uint16_t kind = p.u16();
                out.link_kinds.emplace_back(kind, p.i32());
                break;
            }
            case kRecNameBlock: {
                if (!exact(32)) return false;
                std::array<std::uint8_t, 32> block{};
                std::copy(payload.begin(), payload.end(), block.begin());
                out.name_blocks.push_back(block);
                break;
            }
            case kRecNote:
            case kRecFile:
            case kRecUrl:
                // The payload is kept whole under its record type and is not taken apart here; a
                // shorter one is refused.
                if (payload.size() < 38)
                    return error = "object record of " + std::to_string(len) + " bytes", false;
                out.objects.emplace_back(type, Bytes(payload.begin(), payload.end()));
                break;
            case kRecHeader:
                return error = "a second header", false;
            default:
                return error = "unknown record type " + std::to_string(type), false;
        }
    }
    if (!command) return error = "no command record", false;
    // Too many cells fail earlier, in CellPlacer, so this catches too few. A grid of 2 x 3 needs 6
    // positions covered, for example a skip of 4 and two strings; a grid of no cells needs no cell
    // records.
    if (grid.placed() != total)
        return error = "cell records cover " + std::to_string(grid.placed()) + " of " +
                       std::to_string(total) + " cells",
               false;
    return true;
}

// 255 is the largest length its one-byte count can hold. The cut is made in bytes.
std::string_view clip_counted(std::string_view text) {
    return text.substr(0, 255);
}

void AnswerWriter::header(std::int32_t first_column, std::int32_t first_row, std::int32_t columns,
                          std::int32_t rows) {
    end_run();
    // Room for the cells up front (most take a run's 8-byte value or less),
    // so that a large answer is not copied as it grows.
    const std::uint64_t cells =
        static_cast<std::uint64_t>(std::max(columns, 0)) * static_cast<std::uint64_t>(std::max(rows, 0));
    // Reserves about 9 bytes a cell: 100 x 50 cells give 45,000 bytes. The cap of 64 MiB limits
    // the reservation, not the answer, which can still grow past it.
    w_.reserve_more(static_cast<std::size_t>(std::min<std::uint64_t>(cells * 9, kReserveCap)));
    w_.u16(kRecHeader);
    w_.u16(18);
    w_.u16(kTableFormat);
    w_.u32(static_cast<std::uint32_t>(first_column));
    w_.u32(static_cast<std::uint32_t>(first_row));
    w_.u32(static_cast<std::uint32_t>(columns));
    w_.u32(static_cast<std::uint32_t>(rows));
}

void AnswerWriter::dimensions(const std::vector<std::pair<std::uint8_t, std::string>>& dims) {
    cvn::ByteWriter p;
    for (const auto& [tag, name] : dims) {
        const std::string_view n = clip_counted(name);
        // Stops at a whole entry, because record stores the payload's size in a u16 and a longer
        // payload would not fit it.
        if (p.size() + 2 + n.size() > kPayloadLimit) break;
        p.u8(tag);
        p.u8(static_cast<std::uint8_t>(n.size()));
        p.raw({reinterpret_cast<const std::uint8_t*>(n.data()), n.size()});
    }
    record(kRecDimensions, p.view());
}

// Writes the command, then the number of instructions, then one 12-byte record per instruction
// under that instruction's own type. With no instructions the count record is still written,
// holding 0.
void AnswerWriter::command_echo(std::uint16_t command, const std::vector<Instruction>& instructions) {
    std::uint8_t cmd[2];
    cvn::store_le(cmd, command);
    record(kRecCommand, cmd);
    std::uint8_t count[2];
    cvn::store_le(count, static_cast<std::uint16_t>(instructions.size()));
    record(kRecInstructionCount, count);
    for (const Instruction& in : instructions) {
        cvn::ByteWriter p;
        p.u32(static_cast<std::uint32_t>(in.position));
        p.u32(static_cast<std::uint32_t>(in.count));
        p.u32(static_cast<std::uint32_t>(in.third));
        record(in.type, p.view());
    }
}

// The open run is closed first; otherwise these bytes would be counted into the run's length when
// it is patched.
void AnswerWriter::record(std::uint16_t type, std::span<const std::uint8_t> payload) {
    end_run();
    w_.u16(type);
    w_.u16(static_cast<std::uint16_t>(payload.size()));
    w_.raw(payload);
}

void AnswerWriter::put16(std::size_t at, std::uint16_t v) {
    w_.patch_u16(at, v);
}

// Fills in what was unknown when the run began. A counted record has its count at offset 4; a byte
// run has its length at offset 2, without the 4-byte record head: three plain numbers make a
// record of 28 bytes and a length of 24. Calling it with no run open does nothing.
void AnswerWriter::end_run() {
    if (run_ == Run::Counted) put16(record_at_ + 4, static_cast<std::uint16_t>(count_));
    if (run_ == Run::Bytes) put16(record_at_ + 2, static_cast<std::uint16_t>(w_.size() - record_at_ - 4));
    run_ = Run::None;
}

// Opens a record with a length of 0 as a placeholder. record_at_ must be taken before the head is
// written, since the later patches are offsets from it.
void AnswerWriter::start(std::uint16_t code, Run kind) {
    end_run();
    run_ = kind;
    code_ = code;
    record_at_ = w_.size();
    count_ = 0;
    w_.u16(code);
    w_.u16(0);
}

// Equal neighbouring cells share a record: five cells of code 20 become one record with count 5. A
// different code or flag word starts a new one, as does a full count, so 70,000 equal cells become
// runs of 65,535 and 4,465.
void AnswerWriter::counted(std::uint16_t code, std::optional<std::uint16_t> flags) {
    if (run_ != Run::Counted || code_ != code || flags_ != flags || count_ >= kRunLimit) {
        start(code, Run::Counted);
        flags_ = flags;
        w_.u16(0);
        if (flags) w_.u16(*flags);
        // The length is settled at once, 2 bytes for the count or 4 with flags, which leaves just
        // the count for end_run.
        put16(record_at_ + 2, flags ? 4 : 2);
    }
    ++count_;
}

void AnswerWriter::empty() {
    counted(kRecEmptyRun);
}

// An entry is 8 bytes, or 10 with a flag word. Whether flags are present is not part of the run
// test, so one code must not be used both with and without them; write_value keeps to this by
// giving flag words to the several-objects codes.
void AnswerWriter::number(std::uint16_t code, double value, std::optional<std::uint16_t> flags) {
    const std::size_t entry = flags ? 10 : 8;
    if (run_ != Run::Bytes || code_ != code || w_.size() - record_at_ - 4 + entry > kPayloadLimit)
        start(code, Run::Bytes);
    w_.f64(value);
    if (flags) w_.u16(*flags);
}

// The limit test counts the length byte too. Texts of 255 bytes take 256 each, so 255 of them fill
// 65,280 bytes and the next one starts a new record.
void AnswerWriter::string(std::string_view text) {
    const std::string_view t = clip_counted(text);
    if (run_ != Run::Bytes || code_ != kRecString ||
        w_.size() - record_at_ - 4 + 1 + t.size() > kPayloadLimit)
        start(kRecString, Run::Bytes);
    w_.u8(static_cast<std::uint8_t>(t.size()));
    w_.raw({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
}

// An entry is attribute, kind, length and name, so 3 bytes more than the name. Names of
// neighbouring member cells share a record in the same way as texts.
void AnswerWriter::member(std::uint8_t attribute, std::uint8_t kind, std::string_view name) {
    const std::string_view t = clip_counted(name);
    if (run_ != Run::Bytes || code_ != kRecMember ||
        w_.size() - record_at_ - 4 + 3 + t.size() > kPayloadLimit)
        start(kRecMember, Run::Bytes);
    w_.u8(attribute);
    w_.u8(kind);
    w_.u8(static_cast<std::uint8_t>(t.size()));
    w_.raw({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
}

// Has to be the last call: until the open run is closed, its length or count is still the 0
// written as a placeholder.
Bytes AnswerWriter::finish() {
    end_run();
    return w_.take_bytes();
}

}  // namespace cvn::testserver::grid
