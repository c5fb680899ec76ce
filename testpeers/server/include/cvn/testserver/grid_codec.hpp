// The grid engine's table codec: the reader of a table request (records of
// u16 type, u16 payload length and payload, little-endian; the header, the
// command and option records, the records later commands use, and the cell
// runs and skips laid into a rows x columns grid) and the writer of a table
// answer (header, dimension list, layout instructions and cell runs).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/wire.hpp"

namespace cvn::testserver::grid {

// Record types of table requests and answers.
enum RecordType : std::uint16_t {
    kRecCommand = 3,
    kRecRanges = 4,
    kRecOptions = 5,
    kRecString = 8,
    kRecSkip = 9,      // request: cells that carry nothing
    kRecEmptyRun = 9,  // answer: empty-string cells
    kRecZero = 10,
    kRecMissing = 11,
    kRecMembers = 13,
    kRecCurrency = 14,
    kRecNumber = 16,
    kRecDimensions = 17,
    kRecMember = 18,
    kRecNoAccess = 22,
    kRecCascade = 25,
    kRecInstructionCount = 33,
    kRecLinkFlag = 48,
    kRecLinkKind = 49,
    kRecNameBlock = 51,
    kRecNote = 52,
    kRecFile = 53,
    kRecUrl = 54,
    kRecLatest = 80,
    kRecHeader = 20050,
};

inline constexpr std::uint16_t kTableFormat = 4;
// The largest grid a request may describe (rows x columns). Cells are kept
// sparsely, but the counts bound every walk over the grid.
inline constexpr std::uint64_t kMaxGridCells = 1u << 24;

// A range of the range list (record 4).
struct GridRange {
    std::int32_t first_column = 0;
    std::int32_t first_row = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
};

enum class CellKind : std::uint8_t { Empty, String, Number, Zero, Missing, NoAccess };

struct RequestCell {
    std::uint32_t index = 0;  // row * columns + column within the grid
    CellKind kind = CellKind::Empty;
    std::string text;  // String
    double value = 0;  // Number
};

// A cascade entry of record 25.
struct CascadeEntry {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::uint16_t kind = 0;
};

struct TableRequest {
    std::uint16_t format = 0;
    std::int32_t first_column = 0;
    std::int32_t first_row = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t answer_column_limit = 0;
    std::int32_t answer_row_limit = 0;
    std::uint16_t command = 0;
    std::uint16_t command_options = 0;
    std::vector<GridRange> ranges;
    std::uint16_t retrieval_options = 0;
    std::string currency;
    std::string latest;
    std::vector<CascadeEntry> cascade;
    std::optional<std::int32_t> link_flag;
    std::vector<std::pair<std::uint16_t, std::int32_t>> link_kinds;
    std::vector<std::array<std::uint8_t, 32>> name_blocks;
    std::vector<std::pair<std::uint16_t, Bytes>> objects;  // records 52 to 54, payload as sent
    // The non-empty cells in grid order.
    std::vector<RequestCell> cells;
};

// Reads a whole request. False, with `error` saying what was wrong, when a
// record does not fit, the header is missing or not format 4, there is no
// command, a record is of an unknown type or the cell records do not cover
// exactly rows x columns cells.
bool read_table_request(std::span<const std::uint8_t> bytes, TableRequest& out, std::string& error);

// A layout instruction record of a preserve-formulas answer.
struct Instruction {
    std::uint16_t type = 0;
    std::int32_t position = 0;
    std::int32_t count = 0;  // rows or columns
    std::int32_t third = 1;
};

// Writes an answer cell by cell, row by row, joining equal neighbours into
// runs; a run ends at 65535 cells or 65535 payload bytes.
class AnswerWriter {
public:
    void header(std::int32_t first_column, std::int32_t first_row, std::int32_t columns, std::int32_t rows);
    void dimensions(const std::vector<std::pair<std::uint8_t, std::string>>& dims);
    void command_echo(std::uint16_t command, const std::vector<Instruction>& instructions);
    // Any record written whole (ends the current run).
    void record(std::uint16_t type, std::span<const std::uint8_t> payload);

    void empty();
    void string(std::string_view text);
    void member(std::uint8_t attribute, std::uint8_t kind, std::string_view name);
    // Zero, missing and no-access runs ({u16 count}); with flags, the run
    // form {u16 count, u16 object flags}.
    void counted(std::uint16_t code, std::optional<std::uint16_t> flags = std::nullopt);
    // Number runs: 8-byte doubles, or doubles with a u16 of object flags.
    void number(std::uint16_t code, double value, std::optional<std::uint16_t> flags = std::nullopt);

    Bytes finish();

private:
    enum class Run { None, Counted, Bytes };
    void end_run();
    void start(std::uint16_t code, Run kind);
    void put16(std::size_t at, std::uint16_t v);

    cvn::ByteWriter w_;
    Run run_ = Run::None;
    std::uint16_t code_ = 0;
    std::size_t record_at_ = 0;  // offset of the current run's record
    std::uint32_t count_ = 0;
    std::optional<std::uint16_t> flags_;
};

// Text of a counted string entry: at most 255 bytes.
std::string_view clip_counted(std::string_view text);

}  // namespace cvn::testserver::grid
