// Table answers: the reader over the server's answer block (header,
// dimension list, the layout instructions of preserve-formulas answers and
// the cell runs), the decoding of the cells into a new cell table with
// their styles or attribute flags, and the common step that writes the
// table to the sheet. The answer is outside input: every record is read
// within the block's length. Exported (C++ names) for the layer's tests,
// its fuzz target and benchmarks.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

// The reader of one answer: where the next record starts, the state of the
// record being decoded, the answer range and record 17's payload.
struct AnswerReader {
    const std::uint8_t* answer = nullptr;
    std::uint32_t length = 0;
    std::uint32_t record = 0;  // offset of the current record
    std::int32_t first_row = 0;
    std::int32_t first_column = 0;
    std::int32_t last_row = 0;
    std::int32_t last_column = 0;
    std::uint16_t left = 0;        // cells (or payload bytes) left in the current record
    std::uint16_t entry = 0;       // position of the next entry in its payload
    std::uint32_t dimensions = 0;  // offset of record 17's payload
    std::uint16_t dimensions_length = 0;
};

// The most bytes a table answer of at most rows x columns cells can hold:
// the header, the dimension list, the command and instruction-count records
// at a full payload each, 65535 layout instructions, every cell in a record
// of its own at the largest entry (a member name of 255 bytes), and one more
// full record, the last cell record, that may run past the last cell.
// Saturates at UINT32_MAX; a non-positive limit counts as no cells.
std::uint32_t answer_bound(std::int32_t rows, std::int32_t columns) noexcept;

// Checks the header record (payload of at least 18 bytes) and the
// dimension list that must follow it, and fills the reader and the answer
// range. -6 when either is missing or malformed, when the range has no
// rows or columns or more than the limits, or when a record runs past the
// block.
CVNSHEET_EXPORT Status start_answer(const std::uint8_t* answer, std::uint32_t length, std::int32_t row_limit,
                                    std::int32_t column_limit, AnswerReader& reader,
                                    CslRange& answer_range) noexcept;

// Reads record 3 (the echoed command), record 33 (the count) and that many
// instruction records into new 26-byte instructions, adjusted for each
// other. -6 when a record is missing, short or of another type; -13 when
// out of memory. Nothing is left allocated on failure.
CVNSHEET_EXPORT Status read_layout_instructions(AnswerReader& reader, std::uint16_t* command,
                                                std::uint16_t* count,
                                                CslLayoutInstruction*** instructions) noexcept;
// Frees an instruction array from read_layout_instructions.
CVNSHEET_EXPORT void free_instructions(CslLayoutInstruction** instructions, std::uint16_t count) noexcept;

// Decodes the cells into a new table of the answer's size, filling the
// sheet's dimension list first. 0 all cells decoded; 1 the records ended
// early (the cells not reached keep type 0); -9 user break (cancel_text is
// the status text), -13 out of memory and -6 a malformed record, each with
// no table. `flags` are the operation's flags.
CVNSHEET_EXPORT Status decode_answer(CslInstance& instance, CslSheetConnection& sheet, AnswerReader& reader,
                                     const CslRange& answer_range, CslCellTable* table,
                                     std::uint16_t cancel_text, std::uint32_t flags) noexcept;

// How much of an answer is written. Only a retrieval over a range its
// caller gave (operation flag 0x8) is held to that range; an answer that
// reshapes the grid (zoom, keep only, remove only, pivot) grows or shrinks
// it and is written whole, whatever range its caller named.
enum class AnswerFit : std::uint8_t {
    Whole,      // the answer range as it stands
    Requested,  // the requested first row and column, at most its rows and columns
};

// The fit of a retrieval's answer: held to the range with flag 0x8.
constexpr AnswerFit retrieval_fit(std::uint32_t flags) noexcept {
    return (flags & CSL_OP_RANGE_GIVEN) != 0 ? AnswerFit::Requested : AnswerFit::Whole;
}

// Writes a decoded table to the sheet: fitted as `fit` says, screen
// updating off around it, the requested cells the answer does not cover
// blanked (interactive mode 0), the table freed or, without user
// interface, handed to the adapter. 0, or -13 when a blank strip cannot be
// made.
CVNSHEET_EXPORT Status write_answer(CslInstance& instance, const char* sheet_name, CslSheetConnection& sheet,
                                    const CslRange& requested, const CslRange& answer, CslCellTable table,
                                    std::int32_t mode, std::int32_t count,
                                    CslLayoutInstruction** instructions, AnswerFit fit) noexcept;

// Writes empty strings over the strip of the sheet (the sheet's style and
// column settings, no instructions). 0, or -13 when the strip's table
// cannot be made.
CVNSHEET_EXPORT Status blank_strip(CslInstance& instance, const char* sheet_name,
                                   const CslSheetConnection& sheet, CslRange strip,
                                   std::int32_t mode) noexcept;

}  // namespace cvn::sheet
