// The report script of a template-mode operation, built from the sheet
// text alone: the setup prefix, the currency and ROW commands, the member
// lists and the send text. Pure functions, no I/O; tested on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// What one call builds from. Positions are relative to the sheet range.
struct SheetInput {
    std::string_view text;                     // the sheet text
    std::int32_t range_rows = 0;               // rows of the sheet range
    CslRange origin{};                         // the data origin
    const CslRange* selection = nullptr;       // may be null
    const CslSheetOptions* options = nullptr;  // never null
    const char* condition = nullptr;           // may be null
    std::uint16_t code = 0;
};

// The outcome of building. Report: run text as a report script (the final
// " 0" is the runner's). Send: send text as an update. Refused: show
// string `refusal` and answer -1. Unsupported: answer -1 silently.
struct BuiltScript {
    enum class Kind { Report, Send, Refused, Unsupported };
    Kind kind = Kind::Unsupported;
    std::string text;
    std::uint16_t refusal = 0;
};

// The twelve-part setup prefix for the operation code; `symmetric` adds
// "<SYM ".
std::string setup_prefix(const CslSheetOptions& options, std::uint16_t code, bool symmetric);

// The zoom command word of the navigation operations, by the drill level
// (item 1) and include selection (item 2); `no_interface` for an instance
// without user interface (the grid API).
std::string zoom_command(const CslSheetOptions& options, bool no_interface);

// The currency commands from the sheet text's first cell and the sheet's
// currency name. A marker cell ("³Currency...") is blanked in `text`.
std::string currency_commands(std::string& text, const char* currency);

// The row and column member lists; both empty unless the origin's third
// field is 1.
struct MemberLists {
    std::string rows;
    std::string columns;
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

// Cell classes of the sheet text.
enum class CellKind { Empty, Numeric, Member, Other };
CellKind cell_kind(std::string_view cell) noexcept;

}  // namespace cvn::v2x
