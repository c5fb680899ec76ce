// Structure edits of a sheet: inserting and deleting whole rows and
// columns and shifting cells. Values, formats, formulas and the cell
// references in names and formulas move with the cells; a reference to a
// deleted cell becomes #REF!.
#include <cctype>

#include "host_impl.hpp"

namespace cvn::excel {

namespace {

using Move = std::function<std::optional<std::pair<int, int>>(int, int)>;

// The characters that hold a token together. Brackets keep a prefix such as [Book1]Sheet1 in one
// piece and the dollar sign does the same for $B$3. The cast is needed because isalnum is
// undefined for negative char values.
bool ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '$' || c == '[' ||
           c == ']';
}

// The cell reference a token spells ("$B$3"), if it is one.
std::optional<std::pair<int, int>> as_cell(std::string_view tok, bool& abs_col, bool& abs_row) {
    // The whole token must fit: one to three letters, then digits, each part with an optional
    // dollar sign. TOTAL and B3X are therefore no cells. $B$3 gives row 2, column 1 with both
    // flags set; the flags mean something only when a cell is returned.
    std::size_t p = 0;
    abs_col = p < tok.size() && tok[p] == '$';
    if (abs_col) ++p;
    const std::size_t letters_at = p;
    while (p < tok.size() && std::isalpha(static_cast<unsigned char>(tok[p]))) ++p;
    if (p == letters_at || p - letters_at > 3) return std::nullopt;
    abs_row = p < tok.size() && tok[p] == '$';
    if (abs_row) ++p;
    const std::size_t digits_at = p;
    while (p < tok.size() && std::isdigit(static_cast<unsigned char>(tok[p]))) ++p;
    if (p == digits_at || p != tok.size()) return std::nullopt;
    std::string plain;
    for (char c : tok) {
        if (c != '$') plain.push_back(c);
    }
    const auto a = parse_area(plain);
    if (!a) return std::nullopt;
    return std::make_pair(a->first_row, a->first_col);
}

// The reverse of as_cell: row 2, column 1 with only abs_row set gives B$3.
std::string cell_token(int row, int col, bool abs_col, bool abs_row) {
    return std::string(abs_col ? "$" : "") + column_letters(col) + (abs_row ? "$" : "") +
           std::to_string(row + 1);
}

// A reference token rewritten: the new token, or nullopt for #REF!.
using Rewrite = std::function<std::optional<std::string>(int row, int col, bool abs_col, bool abs_row)>;

// Rewrites the cell references of a formula or name definition that
// `applies` accepts (by their sheet prefix, nullopt when there is none).
std::string rewrite_cells(std::string_view text,
                          const std::function<bool(std::optional<std::string_view>)>& applies,
                          const Rewrite& rewrite) {
    // The text is copied from left to right and only cell tokens are replaced. While pos advances,
    // start remembers where a sheet prefix began, so that the prefix can be copied unchanged ahead
    // of the token.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        // String literals are copied untouched, so a quoted A1 is not taken for a cell. A doubled
        // quote reads as the end of one literal and the start of the next, which copies the same
        // text.
        if (c == '"') {
            const auto end = text.find('"', pos + 1);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
            out.append(text.substr(pos, stop - pos));
            pos = stop;
            continue;
        }
        std::optional<std::string_view> sheet;
        std::size_t start = pos;
        if (c == '\'') {
            const auto end = text.find('\'', pos + 1);
            if (end == std::string_view::npos || end + 1 >= text.size() || text[end + 1] != '!') {
                out.append(text.substr(pos));
                break;
            }
            sheet = text.substr(pos + 1, end - pos - 1);
            pos = end + 2;
        } else if (ident_char(c)) {
            std::size_t e = pos;
            while (e < text.size() && ident_char(text[e])) ++e;
            // A word followed by an exclamation mark is a sheet prefix, and the token after it is
            // the one examined. Otherwise pos stays put and the word itself is scanned as the
            // token.
            if (e < text.size() && text[e] == '!') {
                sheet = text.substr(pos, e - pos);
                pos = e + 1;
            }
        } else {
            out.push_back(c);
            ++pos;
            continue;
        }
        std::size_t e = pos;
        while (e < text.size() && ident_char(text[e])) ++e;
        const std::string_view tok = text.substr(pos, e - pos);
        out.append(text.substr(start, pos - start));
        bool abs_col = false, abs_row = false;
        // A name directly before a parenthesis is a function; LOG10( would otherwise pass for
        // column LOG, row 10.
        const auto cell = (e < text.size() && text[e] == '(') ? std::nullopt : as_cell(tok, abs_col, abs_row);
        if (cell && applies(sheet)) {
            const auto to = rewrite(cell->first, cell->second, abs_col, abs_row);
            // The prefix is already in out, so a lost Sheet1!A5 becomes Sheet1!#REF!.
            out += to ? *to : "#REF!";
        } else {
            out.append(tok);
        }
        pos = e;
        if (e == start) {  // nothing consumed: copy one character
            out.push_back(text[pos]);
            ++pos;
        }
    }
    return out;
}

}  // namespace

std::string rewrite_refs(std::string_view text,
                         const std::function<bool(std::optional<std::string_view>)>& applies,
                         const Move& move) {
    // The dollar signs have no say in where the reference goes: an absolute reference follows its
    // moved cell just as a relative one does. They are only carried over into the new token.
    return rewrite_cells(text, applies,
                         [&](int row, int col, bool abs_col, bool abs_row) -> std::optional<std::string> {
                             const auto to = move(row, col);
                             if (!to) return std::nullopt;
                             return cell_token(to->first, to->second, abs_col, abs_row);
                         });
}

// Here rows and cols are the distance of the paste. Parts with a dollar sign stay and the others
// shift: 2 rows down and 1 column right, =$A1+B$2 becomes =$A3+C$2. A part that leaves the sheet
// gives #REF!, as when A1 is pasted one row up and its row becomes -1.
std::string pasted_formula(std::string_view formula, int rows, int cols, int row_limit) {
    return rewrite_cells(
        formula, [](std::optional<std::string_view>) { return true; },
        [&](int row, int col, bool abs_col, bool abs_row) -> std::optional<std::string> {
            const long r = abs_row ? row : static_cast<long>(row) + rows;
            const long c = abs_col ? col : static_cast<long>(col) + cols;
            if (r < 0 || r >= row_limit || c < 0 || c >= kColumns) return std::nullopt;
            return cell_token(static_cast<int>(r), static_cast<int>(c), abs_col, abs_row);
        });
}

namespace {

// Compares the sheet found, not the spelling, so sheet_by_name decides what a prefix means. A
// prefix that finds no sheet does not match.
bool names_sheet(const Host::Impl& h, const Sheet& s, std::string_view prefix) {
    const Sheet* named = h.sheet_by_name(prefix);
    return named == &s;
}

// The common step of all edits below. The move function maps an old position to its new one, or to
// nullopt for a deleted cell, and serves both the cells and the references to them.
void move_cells(Host::Impl& h, Sheet& s, const Move& move) {
    // A second map is needed because moving in place could overwrite cells still waiting: with one
    // row inserted, row 3 lands on row 4 before row 4 has moved. Cells that are deleted or pushed
    // past the last row or column are left out.
    std::map<CellKey, CellData> moved;
    for (auto& [key, c] : s.cells) {
        const auto to = move(key.first, key.second);
        if (!to || to->first >= h.row_limit() || to->second >= kColumns) continue;
        moved[*to] = std::move(c);
    }
    // Put in place before the loop below, so that this sheet's formulas are rewritten at their new
    // positions.
    s.cells = std::move(moved);
    // References follow: in this sheet's formulas (plain or prefixed with
    // this sheet), in other sheets' formulas prefixed with this sheet, and
    // in names.
    for (auto& b : h.books) {
        for (auto& other : b->sheets) {
            for (auto& [key, c] : other->cells) {
                if (c.cell.formula.empty()) continue;
                const bool same = other.get() == &s;
                c.cell.formula = rewrite_refs(
                    c.cell.formula,
                    [&](std::optional<std::string_view> p) { return p ? names_sheet(h, s, *p) : same; },
                    move);
            }
        }
    }
    h.adjust_names(s, move);
    h.mark_all_dirty(s);
}

}  // namespace

// In a name kept on the sheet, a reference without a prefix means this sheet and follows the edit.
// In a name of the workbook it does not tell which sheet is meant, so only references prefixed
// with this sheet are changed.
void Host::Impl::adjust_names(Sheet& s, const Move& move) {
    for (auto& [name, def] : s.names) {
        def = rewrite_refs(
            def, [&](std::optional<std::string_view> p) { return !p || names_sheet(*this, s, *p); }, move);
    }
    if (Workbook* b = book_of(&s)) {
        for (auto& [name, def] : b->names) {
            def = rewrite_refs(
                def, [&](std::optional<std::string_view> p) { return p && names_sheet(*this, s, *p); }, move);
        }
    }
}

// Rows count from 0. With at = 2 and n = 3, row 1 stays and row 2 becomes row 5.
void Host::Impl::insert_rows(Sheet& s, int at, int n) {
    move_cells(*this, s, [at, n](int r, int c) -> std::optional<std::pair<int, int>> {
        return std::make_pair(r >= at ? r + n : r, c);
    });
}

// With at = 2 and n = 3, rows 2 to 4 vanish and row 5 becomes row 2.
void Host::Impl::delete_rows(Sheet& s, int at, int n) {
    move_cells(*this, s, [at, n](int r, int c) -> std::optional<std::pair<int, int>> {
        if (r >= at && r < at + n) return std::nullopt;
        return std::make_pair(r >= at + n ? r - n : r, c);
    });
}

void Host::Impl::insert_cols(Sheet& s, int at, int n) {
    move_cells(*this, s, [at, n](int r, int c) -> std::optional<std::pair<int, int>> {
        return std::make_pair(r, c >= at ? c + n : c);
    });
    // Widths are kept per column outside the cells, so move_cells does not shift them. The new
    // list starts out with the default, which the inserted columns keep; with at = 2 and n = 3,
    // the width of column 2 goes to column 5. Widths pushed past the last column are dropped.
    std::vector<double> w(kColumns, kDefaultWidth);
    for (int c = 0; c < kColumns; ++c) {
        if (c < at)
            w[c] = s.widths[c];
        else if (c + n < kColumns)
            w[c + n] = s.widths[c];
    }
    s.widths = std::move(w);
}

void Host::Impl::delete_cols(Sheet& s, int at, int n) {
    move_cells(*this, s, [at, n](int r, int c) -> std::optional<std::pair<int, int>> {
        if (c >= at && c < at + n) return std::nullopt;
        return std::make_pair(r, c >= at + n ? c - n : c);
    });
    // The last n columns have no neighbour to take a width from and keep the default set here.
    std::vector<double> w(kColumns, kDefaultWidth);
    for (int c = 0; c < kColumns; ++c) {
        if (c < at)
            w[c] = s.widths[c];
        else if (c >= at + n)
            w[c - n] = s.widths[c];
    }
    s.widths = std::move(w);
}

// Moves only the cells in line with the area: its columns if down is set, its rows otherwise. For
// rows 2 to 3, h is 2, so inserting downward sends row 2 to row 4, while deleting removes rows 2
// and 3 and brings row 4 up to row 2.
void Host::Impl::shift_cells(Sheet& s, const Area& a, bool down, bool insert) {
    const int h = a.last_row - a.first_row + 1;
    const int w = a.last_col - a.first_col + 1;
    move_cells(*this, s, [&](int r, int c) -> std::optional<std::pair<int, int>> {
        if (down) {
            if (c < a.first_col || c > a.last_col) return std::make_pair(r, c);
            if (insert) return std::make_pair(r >= a.first_row ? r + h : r, c);
            if (r >= a.first_row && r <= a.last_row) return std::nullopt;
            return std::make_pair(r > a.last_row ? r - h : r, c);
        }
        if (r < a.first_row || r > a.last_row) return std::make_pair(r, c);
        if (insert) return std::make_pair(r, c >= a.first_col ? c + w : c);
        if (c >= a.first_col && c <= a.last_col) return std::nullopt;
        return std::make_pair(r, c > a.last_col ? c - w : c);
    });
}

}  // namespace cvn::excel
