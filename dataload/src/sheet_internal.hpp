// What the spreadsheet reader's files share: buffered reading of the state's
// file by stream position, record heads, the cells the format readers hand
// to the row builder, and the work buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/byte_fields.hpp"
#include "cvn/status.hpp"
#include "cvnshare_sheet.h"
#include "file_reader.hpp"

namespace cvn::stg {
class Stream;
}

namespace cvn::share::sheet {

using cvn::Status;

// The largest cell text the work buffer grows to.
constexpr std::size_t kWorkLimit = CVNSHR_SHEET_RECORD_MAX;

// Internal answers: 0, or the message the public call reports.
constexpr std::int32_t kUnreadable = CVNSHR_SS_UNREADABLE;
constexpr std::int32_t kPassword = CVNSHR_SS_PASSWORD;

// Record types both BIFF readers (row blocks and workbook streams) meet.
constexpr std::uint16_t kBiffEof = 0x000A;
constexpr std::uint16_t kBiffContinue = 0x003C;

// A workbook's stream as a source of the buffered file reader. A failed
// stream call answers kUnreadable.
class StreamSource final : public ReadSource {
public:
    explicit StreamSource(cvn::stg::Stream* stream) noexcept : stream_(stream) {}
    Status seek(std::uint64_t to) noexcept override;
    Status read(std::uint8_t* into, std::size_t n, std::size_t& got) noexcept override;

private:
    cvn::stg::Stream* stream_;
};

// Reads the state's file (or its workbook stream) from its current position
// through the buffered file reader; every read is checked against the
// length. On destruction the position is put where reading stopped, so the
// next call goes on from there.
class Input {
public:
    explicit Input(const CvnShrSheetState& state) noexcept;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // 0 when the position and the length of the file are known.
    Status status() const noexcept { return status_; }
    std::uint64_t position() const noexcept { return reader_.position(); }
    std::uint64_t size() const noexcept { return reader_.size(); }
    std::uint64_t left() const noexcept { return reader_.left(); }

    // Each answers 0 or kUnreadable (fewer bytes left, a failed call).
    Status read(void* out, std::size_t n) noexcept { return answer(reader_.bytes(out, n)); }
    Status skip(std::uint64_t n) noexcept { return answer(reader_.skip(n)); }
    Status seek(std::uint64_t to) noexcept { return answer(reader_.seek(to)); }
    // One little-endian field of v's type.
    template <FileField T>
    Status read(T& v) noexcept {
        return answer(reader_.read(v));
    }

private:
    // Every failure is kUnreadable here: the reader's messages do not tell
    // a short file from a failed call.
    static Status answer(Status s) noexcept { return s.ok() ? Status{} : Status(kUnreadable); }

    DescriptorSource file_;
    StreamSource stream_;
    FileReader reader_;  // after its sources: it puts the source back first
    Status status_;
};

// A record head {u16 type, u16 length} and where it lies.
struct Record {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    std::uint64_t start = 0;  // position of the head
    std::uint64_t end() const { return start + 4 + length; }
};

// Reads the first n bytes of a record's body (kUnreadable when the body is
// shorter).
Status read_fixed(Input& in, const Record& rec, std::uint8_t* out, std::size_t n) noexcept;

// Reads a record head; kUnreadable when the head or the body it announces
// runs past the file.
Status read_head(Input& in, Record& rec) noexcept;

// What one record gives the row being built.
enum class CellKind {
    None,      // nothing for the row (a record passed over)
    Number,    // number
    Integer,   // integer ("%d")
    Text,      // text, text_length bytes in the file's code page
    Empty,     // an empty cell
    Pending,   // a formula whose text value follows (or that stays empty)
    Result,    // the text value of the pending formula
    BlockEnd,  // BIFF: the row block is over
    DataEnd    // the end of the sheet's data
};

struct Cell {
    CellKind kind = CellKind::None;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    double number = 0;
    std::int32_t integer = 0;
    const char* text = nullptr;
    std::size_t text_length = 0;
    bool utf8 = false;  // the text is UTF-8 already (BIFF8 strings)
};

// One read or open in progress.
struct Context {
    CvnSessionBlock& session;
    CvnShrSheetState& state;
    Input& in;
    // A record of several cells (MULRK, MULBLANK) being handed out one
    // cell at a time: its type, the cells left, their row and next column.
    std::uint16_t multi_type = 0;
    std::uint32_t multi_left = 0;
    std::uint32_t multi_row = 0;
    std::uint32_t multi_column = 0;
};

// Makes the work buffer hold at least n bytes (n <= kWorkLimit, else
// kUnreadable): 0 or kUnreadable when the allocation fails.
Status ensure_work(Context& c, std::size_t n) noexcept;

// Reads n text bytes of the record into the work buffer; the text is cut at
// its first NUL.
Status read_text(Context& c, std::size_t n, Cell& cell) noexcept;

// BIFF3 and BIFF4: after the BOF record, up to the first row block (the
// row-block index built, the code page known). 0, kPassword, kUnreadable.
Status biff_prepare(Context& c) noexcept;
// The next record of the row area as a cell.
Status biff_next(Context& c, Cell& cell) noexcept;
// Moves reading to the next row block; none left: DataEnd.
Status biff_next_block(Context& c, Cell& cell) noexcept;

// Workbooks (kind 3). Opens the compound document at the state's name and
// its "Book" or "Workbook" stream (the structured-storage pair opened
// first); kUnreadable when the document or the stream is not there. The
// storage layer takes memory from the heap: running out throws, and the
// throw reaches the export's guard (what was opened here is let go).
Status workbook_open(CvnShrSheetState& state);
// Whether the stream begins with the BOF of a workbook (position kept).
bool workbook_bof(Context& c) noexcept;
// The shared-string index of a BIFF8 stream (position kept).
Status workbook_strings(Context& c) noexcept;
// Moves to the next worksheet of the directory and prepares it (its row
// count from 0). 1 when no worksheet follows.
Status workbook_next_sheet(Context& c) noexcept;
// Releases stream, enumerator and storage, and the structured-storage pair.
void workbook_release(CvnShrSheetState& state) noexcept;
// A BIFF8 text of a LABEL or STRING record at the read position (count,
// option byte, runs and extension counts, characters) as UTF-8.
Status biff8_text(Context& c, const Record& rec, Cell& cell) noexcept;
// The shared string of that index as UTF-8.
Status shared_string(Context& c, std::uint32_t index, Cell& cell) noexcept;

// Lotus kinds: the next record as a cell (0, kPassword, kUnreadable).
Status wk1_next(Context& c, Cell& cell) noexcept;
Status wk3_next(Context& c, Cell& cell) noexcept;

// The WK3/WK4 10-byte real as a double: exponent rebiased, the upper 52
// fraction bits kept (truncated); outside the double's normal range 0.
// special is set for an all-ones exponent (a text, error or missing value).
double extended_to_double(const std::uint8_t b[10], bool& special) noexcept;
// The BIFF RK value.
double rk_to_double(std::uint32_t rk) noexcept;
// The WK3/WK4 SMALLNUMBER value.
double small_number(std::uint16_t raw) noexcept;

}  // namespace cvn::share::sheet
