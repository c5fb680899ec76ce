// The report script of a template-mode operation, built from the sheet
// text alone: the setup prefix, the currency and ROW commands, the member
// lists and the send text. Pure functions, no I/O; tested on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvnsheet_records.h"

namespace cvn::v2x {

enum Code : std::uint16_t {
    kRetrieve = 1,
    kZoomIn = 2,
    kZoomAcross = 3,
    kKeepOnly = 4,
    kRemoveOnly = 5,
    kSend = 6,
    kPivot = 7,
    kRetrieveLock = 8,
    kLockOnly = 9,
    kZoomOut = 10,
};

// What one call builds from. Positions are relative to the sheet range
// (row and column 0 are its first).
struct SheetInput {
    std::string_view text;                     // the sheet text
    std::int32_t range_rows = 0;               // rows of the sheet range
    CslRange origin{};                         // the data origin
    bool has_selection = false;                // selection holds the first range
    CslRange selection{};                      // the selected cells
    bool has_target = false;                   // target holds a pivot's target
    CslRange target{};                         // the pivot's target cell
    const CslSheetOptions* options = nullptr;  // never null
    const char* condition = nullptr;           // may be null
    std::uint16_t code = 0;
    char** remove = nullptr;  // the member names of a remove only
    std::int32_t remove_count = 0;
    bool no_interface = false;  // the instance has no user interface
};

// The outcome of building. Report: run text as a report script (the final
// " 0" is the runner's). Send: send text as an update. Refused: show
// string `refusal` at `refusal_level` and answer `refusal_result`.
// Unsupported: answer -1 silently.
struct BuiltScript {
    enum class Kind { Report, Send, Refused, Unsupported };
    Kind kind = Kind::Unsupported;
    std::string text;
    std::uint16_t refusal = 0;
    std::uint16_t refusal_level = 4;
    std::int32_t refusal_result = -1;
};

// The twelve-part setup prefix for the operation code; `symmetric` adds
// "<SYM ".
std::string setup_prefix(const CslSheetOptions& options, std::uint16_t code, bool symmetric);

// The zoom command word of the navigation operations, by the drill level
// (item 1) and include selection (item 2); `no_interface` for an instance
// without user interface (the grid API).
std::string zoom_command(const CslSheetOptions& options, bool no_interface);

// The currency commands from the sheet text's first cell and the sheet's
// currency name. A marker cell ("³Currency...") is blanked in `text`, and
// `currency_row` (may be null) says whether there was one.
std::string currency_commands(std::string& text, const char* currency, bool* currency_row = nullptr);

// A name of a member list and the cell of the sheet text it was taken
// from (row and column from 1).
struct ListEntry {
    std::int64_t row = 0;
    std::int64_t column = 0;
    std::string name;
};

// The row and column member lists; both empty unless the origin's third
// field is 1. The entries are the lists' names in order, each with its
// cell, so that an operation finds a list's name by a cell's position.
struct MemberLists {
    std::string rows;
    std::string columns;
    std::vector<ListEntry> row_entries;
    std::vector<ListEntry> column_entries;
};
MemberLists member_lists(std::string_view text, const CslRange& origin);

// "<ROW(names) " from a member list, or "" when no name remains.
std::string row_command(std::string_view list);

// The send text: rows above the data origin as they are; later rows from
// the origin's column on with every empty cell after a member name sent as
// "#MI", each ended by a line feed. The text unchanged without rows.
std::string send_text(std::string_view text, std::int32_t range_rows, const CslRange& origin);

// Builds the operation's script. Throws std::bad_alloc when memory fails.
BuiltScript build_script(const SheetInput& in);

// The rows of a sheet text: each row's cells without its line end, and
// the line end ("\r\n", "\n" or none for a last row without one).
struct Row {
    std::string_view cells;
    std::string_view end;
};
std::vector<Row> split_rows(std::string_view text);

// The cells of a row: split at tabs; the tab that ends the row's last cell
// leaves no cell behind it.
std::vector<std::string_view> split_cells(std::string_view row);

// Appends " " and the condition (nothing for none).
void append_condition(std::string& script, const char* condition);

// Cell classes of the sheet text.
enum class CellKind { Empty, Numeric, Member, Other };
CellKind cell_kind(std::string_view cell) noexcept;

}  // namespace cvn::v2x
