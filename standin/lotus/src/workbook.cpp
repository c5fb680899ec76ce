// Documents, sheets and cells of the stand-in 1-2-3: cell addresses, what a
// typed text makes of a cell, a small formula evaluator (numbers,
// references, + - * /, parentheses, strings, @SUM, @ERR; an error, a cycle
// or too deep a formula shows ERR), row and column insertion and deletion
// with the references of the document's formulas moved along, and the
// stand-in's own file format in the test folder.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "cvn/ole/general_number.hpp"
#include "app_impl.hpp"
#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// The deepest nesting of parentheses and references the evaluator follows.
constexpr int kMaxDepth = 200;
// The first line of a stand-in 1-2-3 file.
constexpr std::string_view kFileMagic = "CVN123 1";

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "B2" or "$B$2": row and column; nullopt when it is not a cell.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_cell(std::string_view t) {
    // The "$" marks are only stepped over here, so "B2" and "$B$2" give the same pair; callers
    // that care about the marks look at the text again.
    std::size_t p = 0;
    if (p < t.size() && t[p] == '$') ++p;
    std::int64_t col = 0;
    const std::size_t letters = p;
    while (p < t.size() && is_letter(t[p])) {
        // Letters are digits of a base 26 without a zero: "AB" gives 1, then 1 * 26 + 2 = 28,
        // which becomes the zero-based column 27 on return.
        col = col * 26 + (upper(t[p]) - 'A' + 1);
        // The limit is tested after each letter, not after the loop, so a long run of letters
        // stops early and cannot overflow the sum. The row loop below does the same with its
        // digits.
        if (col > kSheetColumns) return std::nullopt;
        ++p;
    }
    if (p == letters) return std::nullopt;
    if (p < t.size() && t[p] == '$') ++p;
    std::int64_t row = 0;
    const std::size_t digits = p;
    while (p < t.size() && is_digit(t[p])) {
        row = row * 10 + (t[p] - '0');
        if (row > kSheetRows) return std::nullopt;
        ++p;
    }
    // The whole text must be used up, so "B2x" is refused, and so is row 0, because typed rows
    // start at 1 while the returned row and column start at 0.
    if (p == digits || p != t.size() || row < 1) return std::nullopt;
    return std::make_pair(static_cast<std::int32_t>(row - 1), static_cast<std::int32_t>(col - 1));
}

// "A:B2" or "B2": sheet name and cell.
std::optional<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>> parse_sheet_cell(
    std::string_view t) {
    std::string sheet;
    const auto colon = t.find(':');
    // Without a colon the sheet name comes back empty, which callers read as the sheet the text
    // stands on. A colon with nothing before it is refused, so the two cases stay apart.
    if (colon != std::string_view::npos) {
        sheet = std::string(t.substr(0, colon));
        if (sheet.empty()) return std::nullopt;
        t.remove_prefix(colon + 1);
    }
    const auto cell = parse_cell(t);
    if (!cell) return std::nullopt;
    return std::make_pair(sheet, *cell);
}

// ---- the evaluator ----

struct Evaluator {
    // The evaluators are filled in by position, in cell_value and in Impl::evaluate, so a field
    // added or moved here has to be matched in both places.
    const Lotus123::Impl& app;
    const Document& doc;
    const Sheet* sheet;
    // Only a view of the cell's contents, so those contents must stay unchanged while the
    // evaluator runs.
    std::string_view text;
    std::size_t p = 0;
    int depth = 0;
    // The formula cells being worked out right now, by sheet id, row and column. Nested evaluators
    // share this one set by reference, which is how a cycle through several cells or sheets is
    // noticed.
    std::set<std::tuple<std::uint32_t, std::int32_t, std::int32_t>>& visiting;
    // Once set it is not cleared again in this evaluator: the loops of expression and term stop on
    // it, and whole turns the result into an error whatever was computed.
    bool failed = false;

    CellValue error() {
        failed = true;
        return {CellValue::Type::Error, 0, {}};
    }
    // Text counts as 0 in arithmetic, so adding a label to 5 gives 5 and not an error.
    static double as_number(const CellValue& v) { return v.type == CellValue::Type::Number ? v.number : 0; }

    void blanks() {
        while (p < text.size() && text[p] == ' ') ++p;
    }
    bool eat(char c) {
        blanks();
        if (p < text.size() && text[p] == c) {
            ++p;
            return true;
        }
        return false;
    }

    // Sums and differences are taken from left to right, so 10-3-2 is 5. Products bind tighter
    // because each operand is a complete term: 2+3*4 adds 2 and 12. The depth is given back only
    // on the normal way out; after an error the evaluation is over and the count no longer
    // matters.
    CellValue expression() {
        if (++depth > kMaxDepth) return error();
        CellValue v = term();
        for (;;) {
            if (failed) return error();
            if (eat('+')) {
                const CellValue r = term();
                v = {CellValue::Type::Number, as_number(v) + as_number(r), {}};
            } else if (eat('-')) {
                const CellValue r = term();
                v = {CellValue::Type::Number, as_number(v) - as_number(r), {}};
            } else {
                break;
            }
        }
        --depth;
        return failed ? error() : v;
    }

    CellValue term() {
        CellValue v = unary();
        for (;;) {
            if (failed) return error();
            if (eat('*')) {
                const CellValue r = unary();
                v = {CellValue::Type::Number, as_number(v) * as_number(r), {}};
            } else if (eat('/')) {
                const CellValue r = unary();
                // Text as the divisor counts as 0 too and so ends here as an error, before a
                // division could produce an infinity.
                if (as_number(r) == 0) return error();
                v = {CellValue::Type::Number, as_number(v) / as_number(r), {}};
            } else {
                break;
            }
        }
        return v;
    }

    // Signs nest by recursion, so 2--3 reads as 2 minus -3 and gives 5. Each sign costs one level
    // of depth, which keeps a long row of signs from exhausting the stack.
    CellValue unary() {
        if (++depth > kMaxDepth) return error();
        CellValue v;
        if (eat('+')) {
            // A leading plus passes the value on untouched, so the formula +B2 shows B2's text
            // when B2 holds a label. A leading minus makes a number of it instead.
            v = unary();
        } else if (eat('-')) {
            const CellValue r = unary();
            v = {CellValue::Type::Number, -as_number(r), {}};
        } else {
            v = primary();
        }
        --depth;
        return v;
    }

    // A reference "B2", "A:B2" or a range "B2..D5" at p; nullopt when none.
    std::optional<std::pair<const Sheet*, Extent>> reference() {
        blanks();
        // The longest run of characters that can stand in a reference is taken as one word and
        // must parse as a whole; a shorter match inside it is not tried.
        std::size_t e = p;
        while (e < text.size() && (is_letter(text[e]) || is_digit(text[e]) || text[e] == '$' ||
                                   text[e] == ':' || text[e] == '.')) {
            ++e;
        }
        std::string_view word = text.substr(p, e - p);
        // A trailing "." belongs to no address ("A1." is malformed anyway).
        const auto parsed = parse_address(word);
        if (!parsed) return std::nullopt;
        // A reference without a sheet name means the sheet of the formula being evaluated, not the
        // sheet the user has in front.
        const Sheet* s = sheet;
        if (!parsed->first.empty()) {
            s = nullptr;
            for (const auto& x : doc.sheets) {
                if (iequal(x->name, parsed->first)) s = x.get();
            }
            if (s == nullptr) return std::nullopt;
        }
        // The position moves only on success. @SUM relies on this: when its argument is no
        // reference, it reads the same text again as an expression.
        p = e;
        return std::make_pair(s, parsed->second);
    }

    CellValue cell_value(const Sheet& s, std::int32_t r, std::int32_t c) {
        const auto key = std::make_tuple(s.id, r, c);
        // With A1 holding +B1 and B1 holding +A1, working out A1 enters both cells in the set; the
        // reference back to A1 then finds its key there and yields an error instead of endless
        // recursion.
        if (visiting.count(key) != 0 || depth > kMaxDepth) return error();
        const auto it = s.cells.find({r, c});
        if (it == s.cells.end()) return {};
        const std::string& contents = it->second.contents;
        switch (kind_of(contents)) {
            case CellKind::Empty:
                return {};
            case CellKind::Label:
                // The first character is the label's prefix and is dropped. This relies on stored
                // labels having one, which typed_contents sees to.
                return {CellValue::Type::Text, 0, contents.substr(1)};
            case CellKind::Number:
                return {CellValue::Type::Number, parse_decimal(contents).value_or(0), {}};
            case CellKind::Formula: {
                visiting.insert(key);
                // The inner evaluator starts one level deeper, so chains of references share the
                // limit with parentheses. A chain of formulas like +A2 costs four levels a step:
                // one here, one in expression and two in unary. Fifty such formulas in a row still
                // evaluate; with a fifty-first the result is ERR.
                Evaluator inner{app, doc, &s, contents, 0, depth + 1, visiting};
                CellValue v = inner.whole();
                // The cell leaves the set as soon as it is done, so a formula may use the same
                // cell twice, as in +B2*B2, without this being taken for a cycle.
                visiting.erase(key);
                // The inner evaluator has its own failed flag, so its error must be carried over
                // to this one, or the outer formula would count it as 0 and go on.
                if (v.type == CellValue::Type::Error) failed = true;
                return v;
            }
        }
        return {};
    }

    CellValue primary() {
        blanks();
        if (p >= text.size()) return error();
        const char c = text[p];
        if (c == '(') {
            ++p;
            CellValue v = expression();
            if (!eat(')')) return error();
            return v;
        }
        if (c == '"') {
            // A string runs to the next quote; there is no way to write a quote inside one. A
            // string that is not closed is an error.
            const auto end = text.find('"', p + 1);
            if (end == std::string_view::npos) return error();
            CellValue v{CellValue::Type::Text, 0, std::string(text.substr(p + 1, end - p - 1))};
            p = end + 1;
            return v;
        }
        if (is_digit(c) || c == '.') {
            std::size_t e = p;
            // A sign belongs to the number only right after an E, so 1E+5 is read as one number,
            // while in 1+5 the scan stops before the plus.
            while (e < text.size() &&
                   (is_digit(text[e]) || text[e] == '.' || text[e] == 'E' || text[e] == 'e' ||
                    ((text[e] == '+' || text[e] == '-') && e > p &&
                     (text[e - 1] == 'E' || text[e - 1] == 'e')))) {
                ++e;
            }
            const auto d = parse_decimal(text.substr(p, e - p));
            if (!d) return error();
            p = e;
            return {CellValue::Type::Number, *d, {}};
        }
        if (c == '@') {
            ++p;
            std::size_t e = p;
            while (e < text.size() && is_letter(text[e])) ++e;
            std::string name(text.substr(p, e - p));
            // Function names match in any letter case. A name other than SUM ends as an error, as
            // does SUM without its opening parenthesis.
            for (char& ch : name) ch = upper(ch);
            p = e;
            if (name == "ERR") return error();
            if (name != "SUM" || !eat('(')) return error();
            double sum = 0;
            do {
                const auto ref = reference();
                if (ref) {
                    // The loop goes over the stored cells and not over the addresses of the range,
                    // so summing a huge, nearly empty range costs no more than the sheet has
                    // cells. Labels in the range add 0, and one cell in error makes the whole sum
                    // an error.
                    for (const auto& [at, cell] : ref->first->cells) {
                        if (!ref->second.contains(at.first, at.second)) continue;
                        const CellValue v = cell_value(*ref->first, at.first, at.second);
                        if (failed) return error();
                        sum += as_number(v);
                    }
                } else {
                    sum += as_number(expression());
                    if (failed) return error();
                }
            } while (eat(','));
            if (!eat(')')) return error();
            return {CellValue::Type::Number, sum, {}};
        }
        const auto ref = reference();
        // Outside @SUM a reference must be exactly one cell, so +B2..D5 is an error while +B2..B2
        // still works.
        if (!ref || ref->second.rows() != 1 || ref->second.columns() != 1) return error();
        return cell_value(*ref->first, ref->second.r0, ref->second.c0);
    }

    CellValue whole() {
        CellValue v = expression();
        blanks();
        // Text left over after a complete expression makes the formula an error, so a
        // half-understood formula never shows a plausible number.
        if (failed || p != text.size()) return error();
        // Overflow ends here: 1E308*10 becomes infinite in a double and is shown as an error.
        if (v.type == CellValue::Type::Number && !std::isfinite(v.number)) return error();
        return v;
    }
};

// ---- references moved by inserted and deleted rows or columns ----

// Lines (rows or columns) inserted or deleted on one sheet.
struct LineShift {
    bool rows = true;
    bool insert = true;
    // The first line touched, counted from 0, and how many lines are inserted or deleted from
    // there.
    std::int32_t at = 0, count = 0;
    std::int32_t limit = 0;  // the sheet's rows or columns
};

// Where the lines lo..hi of a reference go: an insertion at or before a
// line moves it (one inside a range widens it), a deletion drops the lines
// it covers and moves the later ones back. nullopt when nothing of the
// reference is left on the sheet.
std::optional<std::pair<std::int32_t, std::int32_t>> shifted_lines(std::int32_t lo, std::int32_t hi,
                                                                   const LineShift& s) {
    if (s.insert) {
        if (lo >= s.at) lo += s.count;
        if (hi >= s.at) hi += s.count;
        if (lo >= s.limit) return std::nullopt;
        // Only the end of a range is cut back to the last line; a start pushed past it has already
        // given nullopt. Inserting 2 lines at 3 turns 2..5 into 2..7 and 3..5 into 5..7.
        return std::make_pair(lo, std::min(hi, s.limit - 1));
    }
    const std::int32_t end = s.at + s.count;
    // A start inside the deleted lines moves to the first line after them, an end inside them to
    // the last line before. Deleting 2 lines at 3 turns 2..5 into 2..3. For the range 3..4 the
    // start becomes 3 and the end 2, and this crossing is the sign that nothing is left.
    lo = lo < s.at ? lo : lo < end ? s.at : lo - s.count;
    hi = hi < s.at ? hi : hi < end ? s.at - 1 : hi - s.count;
    if (hi < lo) return std::nullopt;
    return std::make_pair(lo, hi);
}

// A cell text ("C3", "$C$3", "A:C3") at another row and column, its sheet
// and "$" marks kept.
std::string moved_cell(std::string_view t, std::int32_t row, std::int32_t col) {
    std::string out;
    if (const auto colon = t.find(':'); colon != std::string_view::npos) {
        out.append(t.substr(0, colon + 1));
        t.remove_prefix(colon + 1);
    }
    std::size_t p = 0;
    if (p < t.size() && t[p] == '$') {
        out.push_back('$');
        ++p;
    }
    // The old letters are skipped and the new ones written in their place, so "A:$C$3" at row 4
    // and column 2, counted from 0, becomes "A:$C$5".
    out += column_letters(col);
    while (p < t.size() && is_letter(t[p])) ++p;
    if (p < t.size() && t[p] == '$') out.push_back('$');
    return out + std::to_string(row + 1);
}

bool reference_char(char c) {
    return is_letter(c) || is_digit(c) || c == '$' || c == ':' || c == '.';
}

// A word of a formula on sheet own after lines of sheet changed moved: the
// same word when it is no reference to that sheet, the moved reference, or
// @ERR when none of its cells is left. Relative and absolute ("$")
// references move alike.
std::string moved_reference(std::string_view word, std::string_view own, std::string_view changed,
                            const LineShift& s) {
    const auto parsed = parse_address(word);
    // A reference without a sheet name belongs to the formula's own sheet, so B2 in a formula on
    // sheet A moves only when sheet A itself changed.
    if (!parsed || !iequal(parsed->first.empty() ? own : std::string_view(parsed->first), changed))
        return std::string(word);
    const auto dots = word.find("..");
    const std::string_view first_text = word.substr(0, dots);
    const std::string_view last_text = dots == std::string_view::npos ? first_text : word.substr(dots + 2);
    const Extent e = parsed->second;
    const auto lines = s.rows ? shifted_lines(e.r0, e.r1, s) : shifted_lines(e.c0, e.c1, s);
    if (!lines) return "@ERR";
    // Each end keeps its own place: the written ends may be in any order.
    const auto end_of = [&](std::string_view text) {
        // The result is used without a test because parse_address above has already accepted both
        // ends. It would not hold for a word that has not passed that check.
        auto [row, col] = parse_sheet_cell(text)->second;
        std::int32_t& line = s.rows ? row : col;
        // In "B5..B2" the first written end is the larger row, so it takes the shifted upper line
        // and the text keeps its order. The other axis stays as parsed.
        line = line == (s.rows ? e.r0 : e.c0) ? lines->first : lines->second;
        return moved_cell(text, row, col);
    };
    std::string out = end_of(first_text);
    if (dots != std::string_view::npos) out += ".." + end_of(last_text);
    return out;
}

// A formula with each cell reference in it replaced by what change makes of
// it. Texts in quotes and @function names are no references.
template <class Change>
std::string with_references_changed(std::string_view f, Change&& change) {
    std::string out;
    std::size_t p = 0;
    while (p < f.size()) {
        std::size_t e = p + 1;
        if (f[p] == '"') {
            const auto close = f.find('"', p + 1);
            // A quote that is never closed takes the rest of the formula with it, copied
            // unchanged.
            e = close == std::string_view::npos ? f.size() : close + 1;
            out.append(f.substr(p, e - p));
        } else if (f[p] == '@') {
            while (e < f.size() && is_letter(f[e])) ++e;
            out.append(f.substr(p, e - p));
        } else if (reference_char(f[p])) {
            // The word is taken whole, so the number 1E5 arrives as one piece, fails to parse as
            // an address and stays as it is. Cut into parts, its E5 would pass for a cell.
            e = p;
            while (e < f.size() && reference_char(f[e])) ++e;
            out += change(f.substr(p, e - p));
        } else {
            out.push_back(f[p]);
        }
        p = e;
    }
    return out;
}

// A formula of sheet own with its references to sheet changed moved.
std::string moved_formula(std::string_view f, std::string_view own, std::string_view changed,
                          const LineShift& s) {
    return with_references_changed(
        f, [&](std::string_view reference) { return moved_reference(reference, own, changed, s); });
}

// ---- references of a copied formula ----

// A cell text ("C3", "$C3", "A:C$3") copied rows and columns away: its
// relative row and column move by the offset, a part marked "$" stays, the
// sheet part is kept. nullopt when the cell would leave the sheet.
std::optional<std::string> copied_cell(std::string_view t, std::int32_t rows, std::int32_t columns) {
    std::string_view c = t;
    if (const auto colon = c.find(':'); colon != std::string_view::npos) c.remove_prefix(colon + 1);
    const auto cell = parse_cell(c);
    if (!cell) return std::nullopt;
    const bool fixed_column = !c.empty() && c.front() == '$';
    // The search starts behind a leading "$", so any mark found belongs to the row. Copied 2 rows
    // down and 1 column right, "$C3" becomes "$C5" and "C$3" becomes "D$3".
    const bool fixed_row = c.find('$', fixed_column ? 1 : 0) != std::string_view::npos;
    // The sum is made in 64 bits, so a large offset cannot wrap around and slip through the range
    // check below.
    const std::int64_t row = cell->first + (fixed_row ? 0 : std::int64_t{rows});
    const std::int64_t column = cell->second + (fixed_column ? 0 : std::int64_t{columns});
    if (row < 0 || row >= kSheetRows || column < 0 || column >= kSheetColumns) return std::nullopt;
    return moved_cell(t, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column));
}

// A word of a copied formula: the same word when it is no reference, the
// copied reference (both ends of a range), or @ERR when an end leaves the
// sheet.
std::string copied_reference(std::string_view word, std::int32_t rows, std::int32_t columns) {
    if (!parse_address(word)) return std::string(word);
    const auto dots = word.find("..");
    const auto first = copied_cell(word.substr(0, dots), rows, columns);
    if (!first) return "@ERR";
    if (dots == std::string_view::npos) return *first;
    const auto last = copied_cell(word.substr(dots + 2), rows, columns);
    if (!last) return "@ERR";
    return *first + ".." + *last;
}

// Keeps the contents of a cell on one line of the file, since open reads it line by line. The
// backslash is doubled so that a typed backslash followed by n is not read back as a line break.
std::string escape(std::string_view t) {
    std::string out;
    for (const char c : t) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Undoes escape. A backslash before a character other than n gives that character, and one at the
// very end of the text is kept.
std::string unescape(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size()) {
            out.push_back(t[i + 1] == 'n' ? '\n' : t[i + 1]);
            ++i;
        } else {
            out.push_back(t[i]);
        }
    }
    return out;
}

}  // namespace

// The counterpart of moved_formula for copying: here the offset applies to relative parts on
// whatever sheet they name, and "$" holds a part in place.
std::string copied_formula(std::string_view f, std::int32_t rows, std::int32_t columns) {
    return with_references_changed(
        f, [&](std::string_view reference) { return copied_reference(reference, rows, columns); });
}

// ---- addresses ----

std::string column_letters(std::int32_t column) {
    std::string out;
    std::int64_t c = static_cast<std::int64_t>(column) + 1;
    while (c > 0) {
        // Subtracting 1 before each step makes up for the missing zero digit: column 27 starts as
        // 28, gives B, leaves 1, gives A, and the result is "AB". It is the inverse of the letter
        // loop in parse_cell.
        const auto rem = (c - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + rem));
        c = (c - 1) / 26;
    }
    return out;
}

std::string cell_address(std::string_view sheet, std::int32_t row, std::int32_t column) {
    std::string out;
    if (!sheet.empty()) out = std::string(sheet) + ":";
    return out + column_letters(column) + std::to_string(row + 1);
}

// The sheet name is written at both ends, as in "A:B2..A:D5", a form parse_address reads back.
std::string range_address(std::string_view sheet, const Extent& e) {
    return cell_address(sheet, e.r0, e.c0) + ".." + cell_address(sheet, e.r1, e.c1);
}

std::optional<std::pair<std::string, Extent>> parse_address(std::string_view text) {
    const auto dots = text.find("..");
    const auto first = parse_sheet_cell(text.substr(0, dots));
    if (!first) return std::nullopt;
    Extent e{first->second.first, first->second.second, first->second.first, first->second.second};
    if (dots != std::string_view::npos) {
        const auto last = parse_sheet_cell(text.substr(dots + 2));
        // The second end may leave out the sheet name or repeat the first one. A range across two
        // sheets is refused, and so is one that names the sheet only at its second end.
        if (!last || (!last->first.empty() && !iequal(last->first, first->first))) return std::nullopt;
        e.r1 = last->second.first;
        e.c1 = last->second.second;
        // Rows and columns are put in order separately, so "D2..B5" and "B5..D2" both become the
        // block B2..D5. Code using an Extent can count on r0 <= r1 and c0 <= c1.
        if (e.r1 < e.r0) std::swap(e.r0, e.r1);
        if (e.c1 < e.c0) std::swap(e.c0, e.c1);
    }
    return std::make_pair(first->first, e);
}

std::string format_number(double d) {
    // Negative zero also equals 0 and is caught here, so it is written "0" and not "-0".
    if (d == 0) return "0";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale, so a number survives being stored as contents.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// ---- typing ----

CellKind kind_of(std::string_view contents) {
    if (contents.empty()) return CellKind::Empty;
    const char c = contents.front();
    if (c == '\'' || c == '"' || c == '^' || c == '|') return CellKind::Label;
    // The number test has to come before the formula test, because a signed number starts with the
    // same characters as a formula.
    if (parse_decimal(contents)) return CellKind::Number;
    if (c == '+' || c == '-' || c == '@' || c == '(') return CellKind::Formula;
    return CellKind::Label;
}

std::string typed_contents(std::string_view text) {
    if (text.empty()) return {};
    const char c = text.front();
    const bool prefixed = c == '\'' || c == '"' || c == '^' || c == '|';
    // A plain word gets the apostrophe as its prefix, so Total is stored as 'Total. A text that
    // already starts with a prefix stays as typed, otherwise the prefix would become part of the
    // label.
    if (!prefixed && kind_of(text) == CellKind::Label) return "'" + std::string(text);
    return std::string(text);
}

// ---- cells ----

void Lotus123::Impl::enter(Sheet& s, std::int32_t row, std::int32_t col, std::string_view text) {
    std::string contents = typed_contents(text);
    if (contents.empty()) {
        const auto it = s.cells.find({row, col});
        if (it != s.cells.end()) {
            // Clearing a cell keeps its formats: an entry that has some stays in the map with
            // empty contents. Code walking the cells must therefore expect entries without
            // contents.
            if (it->second.formats.empty()) {
                s.cells.erase(it);
            } else {
                it->second.contents.clear();
            }
        }
        return;
    }
    s.cells[{row, col}].contents = std::move(contents);
}

void Lotus123::Impl::set_number(Sheet& s, std::int32_t row, std::int32_t col, double d) {
    s.cells[{row, col}].contents = format_number(d);
}

CellValue Lotus123::Impl::evaluate(const Document& d, const Sheet& s, std::int32_t row,
                                   std::int32_t col) const {
    // Each call starts with an empty set and works everything out again; no results are kept
    // between calls, so there is nothing to refresh after a change.
    std::set<std::tuple<std::uint32_t, std::int32_t, std::int32_t>> visiting;
    Evaluator e{*this, d, &s, {}, 0, 0, visiting};
    return e.cell_value(s, row, col);
}

std::string Lotus123::Impl::shown(const Document& d, const Sheet& s, std::int32_t row,
                                  std::int32_t col) const {
    const CellValue v = evaluate(d, s, row, col);
    switch (v.type) {
        case CellValue::Type::Error:
            return "ERR";
        case CellValue::Type::Text:
            return v.text;
        case CellValue::Type::Number:
            break;
    }
    const auto it = s.cells.find({row, col});
    // An empty cell shows as empty text and not as 0, while a formula that gives 0 does show its
    // number.
    if (it == s.cells.end() || it->second.contents.empty()) return {};
    // What the user sees is General format's text in a column of the
    // default width, as the spreadsheet stand-in shows it; the contents and
    // the value keep every digit.
    return cvn::ole::general_number_text(v.number, cvn::ole::kGeneralCharacters);
}

double Lotus123::Impl::numeric(const Document& d, const Sheet& s, std::int32_t row, std::int32_t col) const {
    const CellValue v = evaluate(d, s, row, col);
    return v.type == CellValue::Type::Number ? v.number : 0;
}

std::string Lotus123::Impl::view_text(const Document& d, const Sheet& s, std::int32_t row, std::int32_t col,
                                      std::int32_t kind) const {
    const auto it = s.cells.find({row, col});
    const std::string contents = it != s.cells.end() ? it->second.contents : std::string();
    const CellKind k = kind_of(contents);
    if (kind == kKindFormula) return k == CellKind::Formula ? contents : std::string();
    if (kind == kKindLabel) {
        if (k == CellKind::Empty) return {};
        if (k == CellKind::Label) return contents.substr(1);
        // Numbers and formulas asked for as a label give their displayed text, so a formula in
        // error gives ERR here.
        return shown(d, s, row, col);
    }
    // Any other kind is answered as a number with all its digits; labels, empty cells and errors
    // come out as "0".
    return format_number(numeric(d, s, row, col));
}

Extent Lotus123::Impl::used(const Sheet& s) const {
    // The block always starts at A1, so an empty sheet reports A1..A1, the same as a sheet with
    // only A1 filled. Cells with formats but no contents do not widen it.
    Extent e{0, 0, 0, 0};
    for (const auto& [at, cell] : s.cells) {
        if (cell.contents.empty()) continue;
        e.r1 = std::max(e.r1, at.first);
        e.c1 = std::max(e.c1, at.second);
    }
    return e;
}

void Lotus123::Impl::insert_delete(Document& d, Sheet& s, bool rows, bool insert, std::int32_t at,
                                   std::int32_t count) {
    const std::int32_t limit = rows ? kSheetRows : kSheetColumns;
    // The document's formulas follow the cells they refer to.
    const LineShift shift{rows, insert, at, count, limit};
    // All sheets are visited, not only the changed one, because a formula elsewhere may name this
    // sheet. Labels are left alone even when their text looks like a reference.
    for (const auto& sheet : d.sheets) {
        for (auto& [pos, cell] : sheet->cells) {
            if (kind_of(cell.contents) == CellKind::Formula)
                cell.contents = moved_formula(cell.contents, sheet->name, s.name, shift);
        }
    }
    std::map<std::pair<std::int32_t, std::int32_t>, Cell> moved;
    for (auto& [pos, cell] : s.cells) {
        std::int32_t line = rows ? pos.first : pos.second;
        if (line >= at) {
            if (insert) {
                line += count;
            } else if (line < at + count) {
                continue;  // deleted
            } else {
                line -= count;
            }
        }
        if (line >= limit) continue;  // pushed off the sheet
        moved[rows ? std::make_pair(line, pos.second) : std::make_pair(pos.first, line)] = std::move(cell);
    }
    s.cells = std::move(moved);
}

void Lotus123::Impl::select(Sheet& s, const Extent& e) {
    s.pointer_row = e.r0;
    s.pointer_col = e.c0;
    // The flag works once: this call moves only the pointer and leaves the selection as it was,
    // and the next call selects normally again.
    if (s.keep_selection) {
        s.keep_selection = false;
        return;
    }
    s.selection = e;
}

// ---- documents ----

Document* Lotus123::Impl::document(std::uint32_t id) {
    for (auto& d : documents) {
        if (d->id == id) return d.get();
    }
    return nullptr;
}

const Document* Lotus123::Impl::document(std::uint32_t id) const {
    for (const auto& d : documents) {
        if (d->id == id) return d.get();
    }
    return nullptr;
}

Document* Lotus123::Impl::document_named(std::string_view name) {
    for (auto& d : documents) {
        if (iequal(d->name, name)) return d.get();
    }
    return nullptr;
}

Document* Lotus123::Impl::active() {
    // Null when no document is open, since close sets the id to 0 after the last one.
    return document(active_document);
}

const Document* Lotus123::Impl::active() const {
    return document(active_document);
}

Sheet* Lotus123::Impl::sheet(Document& d, std::uint32_t id) {
    for (auto& s : d.sheets) {
        if (s->id == id) return s.get();
    }
    return nullptr;
}

Sheet* Lotus123::Impl::sheet_named(Document& d, std::string_view name) {
    for (auto& s : d.sheets) {
        if (iequal(s->name, name)) return s.get();
    }
    return nullptr;
}

Sheet& Lotus123::Impl::add_sheet(Document& d, std::size_t at) {
    // The first sheet name of A, B, ... Z, AA ... not taken.
    std::string name;
    for (std::int32_t i = 0;; ++i) {
        name = column_letters(i);
        if (sheet_named(d, name) == nullptr) break;
    }
    auto s = std::make_unique<Sheet>();
    // Documents and sheets draw their ids from the same counter, so sheet ids differ across
    // documents too.
    s->id = next_id++;
    s->name = name;
    // A position past the end means append. The clamped value is also the index used for the
    // returned reference.
    at = std::min(at, d.sheets.size());
    d.sheets.insert(d.sheets.begin() + static_cast<std::ptrdiff_t>(at), std::move(s));
    return *d.sheets[at];
}

Document& Lotus123::Impl::make_document(std::string name) {
    if (name.empty()) {
        do {
            // The counter is not turned back when a document closes, so names run on as Untitled,
            // Untitled2, Untitled3. The loop skips a name that an open document already has.
            ++untitled;
            name = untitled == 1 ? "Untitled" : "Untitled" + std::to_string(untitled);
        } while (document_named(name) != nullptr);
    }
    auto d = std::make_unique<Document>();
    d->id = next_id++;
    d->name = std::move(name);
    // A new document gets its first sheet right away, because locate indexes the sheet list
    // without checking whether it is empty.
    add_sheet(*d, 0);
    active_document = d->id;
    documents.push_back(std::move(d));
    return *documents.back();
}

bool Lotus123::Impl::close(std::uint32_t id) {
    for (auto it = documents.begin(); it != documents.end(); ++it) {
        if ((*it)->id != id) continue;
        documents.erase(it);
        // When the active document closes, the last one in the list takes over; closing another
        // document leaves the active one unchanged.
        if (active_document == id) active_document = documents.empty() ? 0 : documents.back()->id;
        return true;
    }
    return false;
}

std::string Lotus123::Impl::file_path(std::string_view file) const {
    // Only the base name counts: every file lives in the test folder.
    const auto slash = file.find_last_of("/\\:");
    const std::string base(slash == std::string_view::npos ? file : file.substr(slash + 1));
    if (base.empty() || base == "." || base == "..") return {};
    // File names are found whatever their letter case, as on the host's
    // file system.
    std::error_code ec;
    // A file with exactly this name wins over one that differs in letter case. When neither exists
    // the path is still returned, so that save can create the file.
    if (!std::filesystem::exists(folder + "/" + base, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (iequal(name, base)) return folder + "/" + name;
        }
    }
    return folder + "/" + base;
}

bool Lotus123::Impl::save(Document& d, std::string_view file) {
    const std::string path = file_path(file);
    if (path.empty()) {
        refuse("save as: no file name");
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kFileMagic << "\n";
    for (const auto& s : d.sheets) {
        out << "sheet " << escape(s->name) << "\n";
        for (const auto& [at, cell] : s->cells) {
            // Only contents are written. A cell that has nothing but formats leaves no line, and
            // formats are not part of the file.
            if (cell.contents.empty()) continue;
            out << "cell " << cell_address({}, at.first, at.second) << " " << escape(cell.contents) << "\n";
        }
    }
    // One check after the flush covers the opening and every write, as a stream that failed
    // earlier stays failed.
    if (!out.flush()) {
        refuse("save as: cannot write " + path);
        return false;
    }
    // The document takes the name found on disk, which may differ in letter case from the one
    // asked for.
    d.name = path.substr(folder.size() + 1);
    return true;
}

Document* Lotus123::Impl::open(std::string_view file) {
    const std::string path = file_path(file);
    const std::string base = path.empty() ? std::string() : path.substr(folder.size() + 1);
    // A document of this name that is already open is brought to the front as it stands, with its
    // unsaved changes, and the file is not read again.
    if (Document* d = document_named(base)) {
        active_document = d->id;
        return d;
    }
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (path.empty() || !in || !std::getline(in, line) || line != kFileMagic) {
        refuse("open: no stand-in 1-2-3 file " + std::string(file));
        return nullptr;
    }
    auto d = std::make_unique<Document>();
    d->id = next_id++;
    d->name = base;
    Sheet* current = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("sheet ", 0) == 0) {
            auto s = std::make_unique<Sheet>();
            s->id = next_id++;
            s->name = unescape(line.substr(6));
            current = s.get();
            d->sheets.push_back(std::move(s));
            continue;
        }
        // The search starts behind "cell ", so it finds the space after the address; in "cell B2
        // 'a b" that is position 7, and later spaces belong to the contents.
        const auto space = line.find(' ', 5);
        const auto cell = line.rfind("cell ", 0) == 0 && space != std::string::npos
                              ? parse_cell(std::string_view(line).substr(5, space - 5))
                              : std::nullopt;
        // A cell line needs a sheet line before it. On failure the half-read document is dropped,
        // and the list of documents and the active one stay as they were.
        if (current == nullptr || !cell) {
            refuse("open: malformed line in " + base);
            return nullptr;
        }
        current->cells[*cell].contents = unescape(line.substr(space + 1));
    }
    if (d->sheets.empty()) {
        refuse("open: no sheet in " + base);
        return nullptr;
    }
    active_document = d->id;
    documents.push_back(std::move(d));
    return documents.back().get();
}

std::optional<std::pair<Sheet*, Extent>> Lotus123::Impl::locate(std::string_view text) {
    Document* d = active();
    const auto parsed = parse_address(text);
    if (d == nullptr || !parsed) return std::nullopt;
    // Without a sheet name the address means the active sheet of the active document; a name must
    // match one of that document's sheets.
    Sheet* s = parsed->first.empty() ? d->sheets[d->active].get() : sheet_named(*d, parsed->first);
    if (s == nullptr) return std::nullopt;
    return std::make_pair(s, parsed->second);
}

std::optional<std::pair<const Sheet*, Extent>> Lotus123::Impl::locate(std::string_view text) const {
    // Casting const away is harmless as long as the other overload only looks things up, as it
    // does now; a change there that modifies the document would break this one's promise.
    const auto r = const_cast<Impl*>(this)->locate(text);
    if (!r) return std::nullopt;
    return std::make_pair(static_cast<const Sheet*>(r->first), r->second);
}

}  // namespace cvn::lotus
