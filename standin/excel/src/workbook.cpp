// The workbook model: workbooks with ordered sheets, sparse cells with
// values, formulas and formats, sheet lookup by id and by full name, the
// last cell, and typing into a cell as a user does.
#include <algorithm>

#include "host_impl.hpp"

namespace cvn::excel {

// Null means nothing is stored for the cell. The pointer is good until that cell is erased.
const CellData* Sheet::find(int row, int col) const {
    const auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
}

// Creates the cell when it is absent. A caller that may leave it blank should follow with
// drop_empty to keep the map sparse.
CellData& Sheet::at(int row, int col) {
    return cells[{row, col}];
}

// A blank cell that still has a format is kept, since erasing it would lose the format.
void Sheet::drop_empty(int row, int col) {
    const auto it = cells.find({row, col});
    if (it != cells.end() && !it->second.has_content() && !it->second.cell.formatted) cells.erase(it);
}

// Largest row and largest column are taken separately, so the corner itself may be blank: cells at
// (5, 1) and (2, 7) give (5, 7). A sheet with neither content nor formats gives nullopt.
std::optional<std::pair<int, int>> Sheet::last_cell() const {
    std::optional<std::pair<int, int>> out;
    for (const auto& [key, c] : cells) {
        if (!c.has_content() && !c.cell.formatted) continue;
        if (!out) out = key;
        out->first = std::max(out->first, key.first);
        out->second = std::max(out->second, key.second);
    }
    return out;
}

// The smallest rectangle around all cells with content or a format. It need not start at row 0,
// column 0: cells at (5, 1) and (2, 7) give rows 2 to 5 and columns 1 to 7.
std::optional<Area> Sheet::used_area() const {
    std::optional<Area> out;
    for (const auto& [key, c] : cells) {
        if (!c.has_content() && !c.cell.formatted) continue;
        if (!out) {
            out = Area{key.first, key.first, key.second, key.second};
            continue;
        }
        out->first_row = std::min(out->first_row, key.first);
        out->last_row = std::max(out->last_row, key.first);
        out->first_col = std::min(out->first_col, key.second);
        out->last_col = std::max(out->last_col, key.second);
    }
    return out;
}

Workbook* Host::Impl::book(std::string_view name) {
    for (auto& b : books) {
        if (iequal(b->name, name)) return b.get();
    }
    return nullptr;
}

const Workbook* Host::Impl::book(std::string_view name) const {
    // Dropping const is sound here because the shared lookup only reads; the result is const again
    // for the caller.
    return const_cast<Host::Impl*>(this)->book(name);
}

Sheet* Host::Impl::sheet_by_id(std::int32_t id) {
    for (auto& b : books) {
        for (auto& s : b->sheets) {
            if (s->id == id) return s.get();
        }
    }
    return nullptr;
}

const Sheet* Host::Impl::sheet_by_id(std::int32_t id) const {
    return const_cast<Host::Impl*>(this)->sheet_by_id(id);
}

// Accepts a bare sheet name, looked up in the active workbook, or one with its workbook in
// brackets, either of them in single quotes. Case is ignored. An unknown workbook gives null and
// does not fall back to the active one.
Sheet* Host::Impl::sheet_by_name(std::string_view full) {
    // A quoted name doubles its own apostrophes.
    std::string unquoted;
    // The text lives outside this block because full is made to view it and is used until the end
    // of the function.
    if (full.size() >= 2 && full.front() == '\'' && full.back() == '\'') {
        const std::string_view inner = full.substr(1, full.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            unquoted += inner[i];
            // Skips the second of two apostrophes, so 'It''s' becomes It's.
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        full = unquoted;
    }
    Workbook* b = nullptr;
    std::string_view sheet = full;
    if (!full.empty() && full.front() == '[') {
        const auto close = full.find(']');
        if (close == std::string_view::npos) return nullptr;
        // For [Book1]Sheet1 the bracket closes at index 6, so the five characters from index 1 are
        // the workbook and the rest is the sheet.
        b = book(full.substr(1, close - 1));
        sheet = full.substr(close + 1);
    } else if (active_book < books.size()) {
        b = books[active_book].get();
    }
    if (b == nullptr) return nullptr;
    for (auto& s : b->sheets) {
        if (iequal(s->name, sheet)) return s.get();
    }
    return nullptr;
}

const Sheet* Host::Impl::sheet_by_name(std::string_view full) const {
    return const_cast<Host::Impl*>(this)->sheet_by_name(full);
}

// Both indexes are checked, so having no workbook, or a workbook without sheets, gives null.
Sheet* Host::Impl::active_sheet() {
    if (active_book >= books.size()) return nullptr;
    Workbook& b = *books[active_book];
    if (b.active >= b.sheets.size()) return nullptr;
    return b.sheets[b.active].get();
}

const Sheet* Host::Impl::active_sheet() const {
    return const_cast<Host::Impl*>(this)->active_sheet();
}

// Compares addresses and does not look inside s, so a null pointer simply finds no workbook.
Workbook* Host::Impl::book_of(const Sheet* s) {
    for (auto& b : books) {
        for (auto& x : b->sheets) {
            if (x.get() == s) return b.get();
        }
    }
    return nullptr;
}

const Workbook* Host::Impl::book_of(const Sheet* s) const {
    return const_cast<Host::Impl*>(this)->book_of(s);
}

std::string Host::Impl::full_name(const Sheet* s) const {
    const Workbook* b = book_of(s);
    if (b == nullptr) return "";
    return "[" + b->name + "]" + s->name;
}

// Adds a workbook with one sheet and makes it the active one.
std::string Host::Impl::add_workbook() {
    auto b = std::make_unique<Workbook>();
    b->name = "Book" + std::to_string(next_book++);
    // The reference stays valid after the move below, because the workbook itself lives on the
    // heap and only its owning pointer moves.
    Workbook& ref = *b;
    books.push_back(std::move(b));
    add_sheet(ref, "Sheet1", 0);
    active_book = books.size() - 1;
    return ref.name;
}

// Inserts a sheet at pos, or at the end when pos is too large. Ids come from a rising counter and
// are independent of position. The returned pointer survives later insertions, since the list
// holds pointers; b.active is not adjusted here.
Sheet* Host::Impl::add_sheet(Workbook& b, std::string name, std::size_t pos) {
    auto s = std::make_unique<Sheet>();
    s->id = next_sheet_id++;
    s->name = std::move(name);
    Sheet* out = s.get();
    pos = std::min(pos, b.sheets.size());
    b.sheets.insert(b.sheets.begin() + static_cast<std::ptrdiff_t>(pos), std::move(s));
    return out;
}

// Reads the leading digits only. A version that is empty or starts with anything else gives 0.
int Host::Impl::major_version() const {
    // "10.0" is 10; the host keeps the whole number, the add-in takes the
    // first character itself.
    int v = 0;
    for (char ch : version) {
        if (ch < '0' || ch > '9') break;
        v = v * 10 + (ch - '0');
    }
    return v;
}

int Host::Impl::row_limit() const {
    const int v = major_version();
    return (v == 4 || v == 5 || v == 7) ? 16384 : 65536;
}

// Coordinates count from 0, so with 16384 rows the last valid row is 16383. Reversed areas are
// refused too.
bool Host::Impl::area_ok(const Area& a) const {
    return a.first_row >= 0 && a.first_col >= 0 && a.first_row <= a.last_row && a.first_col <= a.last_col &&
           a.last_row < row_limit() && a.last_col < kColumns;
}

void Host::Impl::mark_all_dirty(Sheet& s) {
    if (!s.has_formulas) return;
    // Only formula cells change state; plain values have nothing to recompute.
    for (auto& [key, c] : s.cells) {
        if (!c.cell.formula.empty()) c.state = CalcState::Dirty;
    }
}

// Replaces what the cell holds, trying formula, number, Boolean and then plain text. The old
// formula and its state are cleared first, so typing a value over a formula leaves no trace of it.
// Empty text blanks the cell.
void Host::Impl::enter(Sheet& s, int row, int col, std::string_view text) {
    CellData& c = s.at(row, col);
    c.cell.formula.clear();
    c.is_volatile = false;
    c.state = CalcState::Done;
    if (text.empty()) {
        c.cell.value = Value::empty();
    } else if (text.front() == '=' && text.size() > 1) {
        c.cell.formula = std::string(text);
        s.has_formulas = true;
        c.cell.value = Value::empty();
    } else if (auto d = parse_number(text)) {
        c.cell.value = Value::number(*d);
    } else if (iequal(text, "TRUE") || iequal(text, "FALSE")) {
        c.cell.value = Value::boolean_of(iequal(text, "TRUE"));
    } else {
        c.cell.value = Value::str(text);
    }
    // This may erase the cell, after which c refers to nothing, so c must not be used below this
    // line.
    s.drop_empty(row, col);
    // Any entry may change what a formula reads: every formula is due again.
    mark_all_dirty(s);
    // The depth test keeps an entry made during a recalculation from starting another one inside
    // it.
    if (calc_mode != 3 && recalc_depth == 0) recalc();
}

// Resolves text such as Sheet1!A1 to a sheet and an area, with the active sheet when none is
// named. Nullopt covers an unknown sheet, an area that does not parse and one beyond the version's
// limits.
std::optional<std::pair<Sheet*, Area>> Host::Impl::address(std::string_view text) {
    Sheet* s = nullptr;
    // Splitting at the last "!" keeps a sheet name that contains one in one piece.
    const auto bang = text.rfind('!');
    if (bang == std::string_view::npos) {
        s = active_sheet();
    } else {
        s = sheet_by_name(text.substr(0, bang));
        text = text.substr(bang + 1);
    }
    if (s == nullptr) return std::nullopt;
    auto a = parse_area(text);
    if (!a || !area_ok(*a)) return std::nullopt;
    return std::make_pair(s, *a);
}

std::optional<std::pair<const Sheet*, Area>> Host::Impl::address(std::string_view text) const {
    auto r = const_cast<Host::Impl*>(this)->address(text);
    if (!r) return std::nullopt;
    return std::make_pair(static_cast<const Sheet*>(r->first), r->second);
}

}  // namespace cvn::excel
