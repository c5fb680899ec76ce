// The template-mode report script: setup prefix, currency and ROW
// commands, member lists, send text, and the script of each operation.
#include "script_builder.hpp"

#include <cstdio>
#include <vector>

#include "mbtext32.h"
#include "navigation_script.hpp"

namespace cvn::v2x {

namespace {

// Sheet-option strings 1, 2, 3, 4 and 6 of the refused operations.
constexpr std::uint16_t kStrZoomIn = 1;
constexpr std::uint16_t kStrKeepOnly = 2;
constexpr std::uint16_t kStrPivot = 3;
constexpr std::uint16_t kStrZoomOut = 4;
constexpr std::uint16_t kStrRemoveOnly = 6;

// The length is taken from GCByteLength but kept between 1 and the bytes left in s. A result of 0,
// or a character cut off at the end, counts as one byte, so the loops that step by it always
// advance and never pass the end.
std::size_t char_length(std::string_view s, std::size_t at) noexcept {
    if (at >= s.size()) return 1;
    const auto n = static_cast<std::size_t>(GCByteLength(0, s.data() + at, 0));
    return n == 0 || n > s.size() - at ? 1 : n;
}

bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// Bytes of a currency marker at the start: 0xB3 alone or as UTF-8.
std::size_t currency_marker(std::string_view s) noexcept {
    if (!s.empty() && static_cast<unsigned char>(s[0]) == 0xB3) return 1;
    if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xC2 && static_cast<unsigned char>(s[1]) == 0xB3)
        return 2;
    return 0;
}

// Folds only A to Z, so the result does not depend on a locale and bytes above 0x7F must match
// exactly.
bool same_ascii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::vector<Row> split_rows(std::string_view text) {
    std::vector<Row> rows;
    std::size_t at = 0;
    // The rows are views into text, so text must outlive them. A line feed at the very end opens
    // no further row, and an empty text gives no rows: "a\r\nb" yields {"a", "\r\n"} and {"b",
    // ""}.
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) {
            rows.push_back({text.substr(at), {}});
            break;
        }
        // The test lf > at comes first because for an empty row text[lf - 1] lies before the row,
        // and before the text itself when at is 0.
        const std::size_t cells_end = lf > at && text[lf - 1] == '\r' ? lf - 1 : lf;
        rows.push_back({text.substr(at, cells_end - at), text.substr(cells_end, lf + 1 - cells_end)});
        at = lf + 1;
    }
    return rows;
}

// The cells of a row: split at tabs; the tab that ends the row's last cell
// leaves no cell behind it.
std::vector<std::string_view> split_cells(std::string_view row) {
    std::vector<std::string_view> cells;
    std::size_t at = 0;
    // Empty cells between tabs are kept, so positions still match sheet columns: "a\t\tb\t" gives
    // "a", "" and "b".
    while (at < row.size()) {
        const std::size_t tab = row.find('\t', at);
        if (tab == std::string_view::npos) {
            cells.push_back(row.substr(at));
            return cells;
        }
        cells.push_back(row.substr(at, tab - at));
        at = tab + 1;
    }
    return cells;
}

// Only the first character decides, and the ASCII cases are settled before the character tables
// are asked. A name that begins with a digit or one of the listed signs therefore counts as a
// member only when it is quoted.
CellKind cell_kind(std::string_view cell) noexcept {
    if (cell.empty()) return CellKind::Empty;
    const char c = cell[0];
    if (c == '"') return CellKind::Member;
    if ((c >= '0' && c <= '9') || c == '#' || c == '$' || c == '(' || c == '-' || c == '.')
        return CellKind::Numeric;
    // The classes of the whole character; a multi-byte character is never
    // read as one of its bytes.
    const std::string first(cell.substr(0, char_length(cell, 0)));
    const std::uint32_t type = GCGetCharType(0, first.c_str(), GC_CTYPE_CLASSES);
    if ((type & GC_CT_LETTER) != 0) return CellKind::Member;
    if ((type & GC_CT_DIGIT) != 0) return CellKind::Numeric;
    return CellKind::Other;
}

std::string setup_prefix(const CslSheetOptions& o, std::uint16_t code, bool symmetric) {
    std::string s = "<SETUP { Tabdelimit } <QuoteMbrNames ";
    // The IndentGen command is written in every case: option 2 gives 5, option 3 gives -5, and any
    // other value gives 0.
    int indent = 0;
    if (o.indent == 2) indent = 5;
    if (o.indent == 3) indent = -5;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "{ IndentGen %d } ", indent);
    s += buffer;
    s += "{ deci 13 } ";
    // Lock only asks for no data, and it also leaves out the underscore command below, whatever
    // the option says.
    if (code == kLockOnly) s += "<NODATA ";
    if (o.suppress_underscore != 0 && code != kLockOnly) s += "{ unders \" \" } ";
    if (o.sort_rows != 0) s += "<SORTROWS ";
    if (o.template_retrieval == 0) s += "<ACCON ";
    if (symmetric) s += "<SYM ";
    if (o.use_aliases != 0) s += "{ OUTALTNAMES } ";
    if (o.suppress_zero != 0) s += "{ SUPZERO } ";
    if (o.suppress_missing != 0) s += "{ SUPMISSING } ";
    s += "<END  ";
    return s;
}

std::string zoom_command(const CslSheetOptions& o, bool no_interface) {
    const bool include = o.include_selection != 0;
    if (o.zoom_level == 2) return include ? " <IZOOMIND " : " <ZOOMIND ";
    // Level 3 takes effect only without a user interface, and then the include option plays no
    // part. With an interface it falls through to the zoom-in words below.
    if (o.zoom_level == 3 && no_interface) return " <DIMBOTTOM ";
    return include ? " <IZOOMIN " : " <ZOOMIN ";
}

// Works on the first cell alone, which ends at the first tab or line end. A marker cell takes
// precedence over the sheet's currency name. Because text may be changed here, callers must go on
// with the changed text when they build the rest of the script.
std::string currency_commands(std::string& text, const char* currency, bool* currency_row) {
    if (currency_row != nullptr) *currency_row = false;
    const std::size_t cell_end = text.find_first_of("\t\r\n");
    const std::size_t length = cell_end == std::string::npos ? text.size() : cell_end;
    const std::string_view cell(text.data(), length);
    // The layer quotes a text cell that begins with the marker.
    const std::size_t quote = !cell.empty() && cell[0] == '"' ? 1 : 0;
    const std::size_t marker = currency_marker(cell.substr(quote));
    const std::size_t word = quote + marker;
    if (marker != 0 && cell.size() >= word + 8 && same_ascii(cell.substr(word, 8), "Currency")) {
        std::string command = "<";
        bool after_colon = false;
        // Copies the cell without its double quotes, and the one character that follows a colon
        // gives way to a blank. Quotes are skipped without clearing after_colon, so a quote
        // directly after the colon does not use up that blank.
        for (std::size_t at = 0; at < cell.size();) {
            const std::size_t n = char_length(cell, at);
            if (cell[at] == '"') {
                ++at;
                continue;
            }
            if (after_colon)
                command += ' ';
            else
                command.append(cell.substr(at, n));
            after_colon = n == 1 && cell[at] == ':';
            at += n;
        }
        command += ' ';
        // Blanks of the same byte count keep every later tab and line end in place. The cell is a
        // view into text, so the command has to be complete before this line overwrites it.
        text.replace(0, length, length, ' ');
        if (currency_row != nullptr) *currency_row = true;
        return command;
    }
    if (currency == nullptr || currency[0] == '\0') return {};
    // The name is quoted only when the first cell is empty: USD gives <NCurrency: "USD" in that
    // case and <NCurrency: USD otherwise.
    if (length == 0) return std::string("<NCurrency: \"") + currency + "\" ";
    return std::string("<NCurrency: ") + currency + " ";
}

// Reads from row 1 down to the first data row. With first_row 2, rows "Revenue, Tools, Actual",
// "Jan, Feb" and "Boston" give the columns Revenue, Tools, Actual, Jan and the row name Boston.
MemberLists member_lists(std::string_view text, const CslRange& origin) {
    MemberLists lists;
    if (origin.rows != 1) return lists;
    const std::int64_t data_row = std::int64_t{origin.first_row} + 1;
    std::int64_t number = 0;
    for (const Row& row : split_rows(text)) {
        ++number;
        // Row 1 is read even if the origin gives a data row below 1.
        if (number > data_row && number > 1) break;
        bool first_member = true;
        std::int64_t column = 0;
        for (std::string_view cell : split_cells(row.cells)) {
            ++column;
            if (cell_kind(cell) != CellKind::Member) continue;
            if (number == data_row) {
                lists.rows += ',';
                lists.rows.append(cell);
                lists.row_entries.push_back({number, column, std::string(cell)});
            }
            // Row 1 gives all its members, while a later row above the data row gives only its
            // first. When the data row is row 1, its members go into both lists.
            if (number == 1 || (number < data_row && first_member)) {
                lists.columns += ',';
                lists.columns.append(cell);
                lists.column_entries.push_back({number, column, std::string(cell)});
            }
            first_member = false;
        }
        // While no column name has been found, each row read leaves a comma, so the list holds
        // empty places ahead of a name found later.
        if (lists.columns.empty()) lists.columns += ',';
    }
    // The tab is appended first so that element 0 exists even in an empty list, which becomes a
    // single blank. In other lists the blank replaces the leading comma.
    for (std::string* list : {&lists.rows, &lists.columns}) {
        *list += '\t';
        (*list)[0] = ' ';
    }
    return lists;
}

// Works in two passes over a copy: the first blanks out commands and separators, the second joins
// what remains. The list <SYM Boston,"New York" becomes <ROW(Boston,"New York") with a blank after
// it.
std::string row_command(std::string_view list) {
    // Outside double quotes: "<" words and list separators become blanks.
    std::string s(list);
    bool quoted = false;
    bool in_command = false;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = char_length(s, at);
        const char c = s[at];
        if (c == '"') {
            quoted = !quoted;
            in_command = false;
        } else if (!quoted) {
            if (c == '<') {
                in_command = true;
            } else if (c == ',' || c == '\r' || c == '\n' || is_blank(c)) {
                in_command = false;
                s[at] = ' ';
            }
            // Blanks all n bytes of the character, so the length of s stays the same and the step
            // below still lands on the next character.
            if (in_command) s.replace(at, n, n, ' ');
        }
        at += n;
    }
    // Runs of blanks outside quotes separate names; the names joined by
    // commas.
    std::string names;
    quoted = false;
    bool pending = false;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = char_length(s, at);
        const char c = s[at];
        if (!quoted && is_blank(c)) {
            // A comma is only owed once a name has been written, and it is added when the next one
            // starts. Leading and trailing blanks therefore produce none.
            pending = !names.empty();
            at += n;
            continue;
        }
        if (pending) names += ',';
        pending = false;
        if (c == '"') quoted = !quoted;
        names.append(s, at, n);
        at += n;
    }
    if (names.empty()) return {};
    return "<ROW(" + names + ") ";
}

std::string send_text(std::string_view text, std::int32_t range_rows, const CslRange& origin) {
    if (range_rows <= 0) return std::string(text);
    std::string out;
    std::int64_t number = 0;
    for (const Row& row : split_rows(text)) {
        // Rows count from 0 here, as first_row does: with first_row 2, the first two rows pass
        // through with their own line ends.
        if (number++ < origin.first_row) {
            out.append(row.cells);
            out.append(row.end);
            continue;
        }
        bool member_seen = false;
        std::int64_t column = 0;
        const std::vector<std::string_view> cells = split_cells(row.cells);
        for (std::string_view cell : cells) {
            if (column > 0) out += '\t';
            const CellKind kind = cell_kind(cell);
            // Empty cells ahead of the row's first member stay empty, as do those left of the
            // origin's column. With first_column 1, "Boston\t120\t\t" is sent as
            // "Boston\t120\t#MI\t".
            if (kind == CellKind::Empty && member_seen && column >= origin.first_column)
                out += "#MI";
            else
                out.append(cell);
            if (kind == CellKind::Member) member_seen = true;
            ++column;
        }
        // split_cells drops the tab that ends the last cell, so it is put back here.
        if (!row.cells.empty() && row.cells.back() == '\t') out += '\t';
        out += '\n';
    }
    return out;
}

void append_condition(std::string& script, const char* condition) {
    if (condition == nullptr || condition[0] == '\0') return;
    script += ' ';
    script += condition;
}

// Refusals are settled before any text is built. The options are dereferenced at once and must not
// be null.
BuiltScript build_script(const SheetInput& in) {
    BuiltScript out;
    const CslSheetOptions& o = *in.options;
    switch (in.code) {
        case kRetrieve:
        case kRetrieveLock:
        case kLockOnly:
        case kSend:
            break;
        case kZoomIn:
        case kZoomAcross:
        case kKeepOnly:
        case kRemoveOnly:
        case kPivot:
        case kZoomOut:
            if (o.template_retrieval != 0) {
                out.kind = BuiltScript::Kind::Refused;
                out.refusal = in.code == kKeepOnly     ? kStrKeepOnly
                              : in.code == kRemoveOnly ? kStrRemoveOnly
                              : in.code == kPivot      ? kStrPivot
                              : in.code == kZoomOut    ? kStrZoomOut
                                                       : kStrZoomIn;
                return out;
            }
            break;
        default:
            // An unknown code leaves with the default kind, Unsupported.
            return out;
    }
    // A copy, because currency_commands may blank the marker cell and in.text is only a view.
    std::string text(in.text);
    bool currency_row = false;
    const std::string currency = currency_commands(text, o.currency, &currency_row);
    if (in.code == kSend) {
        out.kind = BuiltScript::Kind::Send;
        // The currency command is not part of a send, but a marker cell has already been blanked
        // in the text that goes out.
        out.text = send_text(text, in.range_rows, in.origin);
        return out;
    }
    // Template retrieval leaves both lists empty, so row_command adds no ROW command to the report
    // below.
    const MemberLists lists = o.template_retrieval != 0 ? MemberLists{} : member_lists(text, in.origin);
    NavigationInput nav{in, text, currency, currency_row, lists};
    // The retrieve and lock codes never reach navigation_script. For the others, true means out is
    // returned as it stands, and false falls back to the plain report.
    if (in.code != kRetrieve && in.code != kRetrieveLock && in.code != kLockOnly &&
        navigation_script(nav, out))
        return out;
    out.kind = BuiltScript::Kind::Report;
    // The pieces are joined in a fixed order: setup, currency, ROW names, sheet text and last the
    // condition.
    out.text = setup_prefix(o, in.code, false);
    out.text += currency;
    out.text += row_command(lists.rows);
    out.text += text;
    append_condition(out.text, in.condition);
    return out;
}

}  // namespace cvn::v2x
