// The test adapter's callbacks: in-memory sheets read into and written from
// cell tables, hidden names, sheet and workbook actions recorded, scripted
// answers.
#include "cvn/sheet/test_adapter.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cvn::sheet::test {

namespace {

// The adapter that the static callbacks act on. The constructor sets it and the destructor puts
// the previous one back, and the callbacks dereference it unchecked, so an adapter must be alive
// whenever the layer calls back.
TestAdapter* g_current = nullptr;

// The fields come out as first row, first column, row count, column count, so a block of 3 rows by
// 2 columns starting at row 4, column 1 reads "4,1,3,2". Tests compare recorded arguments in this
// form.
std::string range_text(const CslRange* r) {
    if (r == nullptr) return "null";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", r->first_row, r->first_column, r->rows, r->columns);
    return buf;
}
// Besides the recorded arguments, this makes the keys of the sheet map, so a null sheet name
// stands for a sheet called "(null)".
std::string text_or_null(const char* s) {
    return s == nullptr ? "(null)" : s;
}

// A counted string (length byte, text, NUL) from CSLAlloc; text cut to 255.
unsigned char* counted(const std::string& text, std::size_t extra = 0, std::size_t* used = nullptr) {
    // The length has to fit the single leading byte, hence the cut at 255.
    const std::size_t n = text.size() > 255 ? 255 : text.size();
    void* block = nullptr;
    // Two bytes go to the length and the NUL; extra reserves room behind them for a formula in the
    // same block.
    if (CSLAlloc(static_cast<std::int32_t>(n + 2 + extra), &block) != 0) return nullptr;
    auto* p = static_cast<unsigned char*>(block);
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, text.data(), n);
    // Tells the caller the offset just past the NUL, where a formula can be appended: 4 for the
    // text "ab".
    if (used != nullptr) *used = n + 2;
    return p;
}
// The length comes from the first byte, not from a NUL, so text with NULs inside survives. A null
// pointer reads as empty text.
std::string counted_text(const unsigned char* p) {
    return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The built-in label matches even when the caller supplies labels of its own. Null and empty
// labels are skipped, so a label that was not set matches nothing.
bool is_label(const std::string& text, const char* a, const char* b, const char* builtin) {
    if (text == builtin) return true;
    return (a != nullptr && *a != '\0' && text == a) || (b != nullptr && *b != '\0' && text == b);
}

// Reads one sheet cell into a table cell.
bool read_cell(const SheetCell* sc, CslCell& out, char** labels, bool formulas) {
    // The formula variants of the cell types are used only when the caller asked for formulas and
    // the cell has one; otherwise the cell reads as its plain value.
    const bool f = formulas && sc != nullptr && !sc->formula.empty();
    std::uint16_t type = CSL_CELL_EMPTY;
    std::string text;
    double number = 0;
    if (sc == nullptr) {
        type = CSL_CELL_EMPTY;
    } else if (sc->kind == SheetCell::Kind::Empty) {
        type = f ? CSL_CELL_F_ONLY : CSL_CELL_EMPTY;
    } else if (sc->kind == SheetCell::Kind::Number) {
        number = sc->number;
        // Zero has types of its own. The plain one carries no value, so a reader must go by the
        // type and not look at the number.
        type = sc->number == 0 ? (f ? CSL_CELL_F_ZERO : CSL_CELL_ZERO)
                               : (f ? CSL_CELL_F_NUMBER : CSL_CELL_NUMBER);
    } else {
        text = sc->text;
        // The first two labels mark missing data and the last two mark no access. The array itself
        // may be null, and so may each entry.
        const char* l0 = labels != nullptr ? labels[0] : nullptr;
        const char* l1 = labels != nullptr ? labels[1] : nullptr;
        const char* l2 = labels != nullptr ? labels[2] : nullptr;
        const char* l3 = labels != nullptr ? labels[3] : nullptr;
        // Empty text is settled before the labels are tried. With a formula it becomes the
        // formula-only type, whose block starts with the double, here still 0.
        if (text.empty())
            type = f ? CSL_CELL_F_ONLY : CSL_CELL_EMPTY_STRING;
        else if (is_label(text, l0, l1, "#Missing"))
            type = f ? CSL_CELL_F_MISSING : CSL_CELL_MISSING;
        else if (is_label(text, l2, l3, "#NoAccess"))
            type = f ? CSL_CELL_F_NOACCESS : CSL_CELL_NOACCESS;
        else
            type = f ? CSL_CELL_F_STRING : CSL_CELL_STRING;
    }
    out.type = type;
    // Only number, string and formula types fill in the value. For empty, zero, missing, no-access
    // and empty-string cells the type alone says everything.
    if (type == CSL_CELL_NUMBER) {
        out.value.number = number;
    } else if (type == CSL_CELL_STRING) {
        out.value.counted = counted(text);
        if (out.value.counted == nullptr) return false;
    } else if (type >= CSL_CELL_F_ZERO && type <= CSL_CELL_F_NOACCESS) {
        // 12 to 14: the double, then the formula; 15 to 17: the counted
        // string, then the formula.
        const std::string& formula = sc->formula;
        void* block = nullptr;
        // This split and the range test above rely on the numeric order of the cell type
        // constants; a new type placed between them would get the wrong block layout.
        if (type <= CSL_CELL_F_ONLY) {
            // Eight bytes for the double, then the formula with its NUL: "=A1" needs 8 + 3 + 1 =
            // 12 bytes.
            if (CSLAlloc(static_cast<std::int32_t>(8 + formula.size() + 1), &block) != 0) return false;
            std::memcpy(block, &number, 8);
            std::memcpy(static_cast<char*>(block) + 8, formula.c_str(), formula.size() + 1);
        } else {
            std::size_t used = 0;
            // One block holds both parts. Text "ab" with formula "=A1" takes 2 + 2 + 4 = 8 bytes,
            // and the formula starts at offset 4.
            unsigned char* c = counted(text, formula.size() + 1, &used);
            if (c == nullptr) return false;
            std::memcpy(c + used, formula.c_str(), formula.size() + 1);
            block = c;
        }
        out.value.block = block;
    }
    return true;
}

// Map keys cannot be changed in place, so the cells are copied into a new map under their new
// keys. Inserting 2 rows at 3 moves row 3 to row 5; a count of -2 at 3 drops rows 3 and 4 and
// moves row 5 to row 3.
void shift(Sheet& s, bool rows, std::int32_t position, std::int32_t count) {
    // count > 0 inserts before position; count < 0 deletes from position.
    std::map<std::pair<std::int32_t, std::int32_t>, SheetCell> moved;
    for (auto& [key, cell] : s.cells) {
        std::int32_t r = key.first, c = key.second;
        // Refers to the local copy of the row or the column, so the same arithmetic serves both
        // directions.
        std::int32_t& at = rows ? r : c;
        // With a negative count, position - count is the first line after the deleted ones:
        // position 3 and count -2 give 5.
        if (count < 0 && at >= position && at < position - count) continue;
        if (at >= position) at += count;
        moved[{r, c}] = cell;
    }
    s.cells = std::move(moved);
}

// Formula fill of inserted rows (or columns): the formulas of the row just
// before them are copied into each.
void fill(Sheet& s, bool rows, std::int32_t position, std::int32_t count) {
    // The source formulas are gathered before anything is written. Call this after shift: the line
    // before position does not move in an insertion, and the inserted lines are then empty. At
    // position 0 there is no line before, so nothing is filled.
    std::vector<std::pair<std::int32_t, std::string>> formulas;
    for (const auto& [key, cell] : s.cells)
        if ((rows ? key.first : key.second) == position - 1 && !cell.formula.empty())
            formulas.emplace_back(rows ? key.second : key.first, cell.formula);
    // The formula text is copied as it stands, with no cell references adjusted, and the new cells
    // get no value from the source line.
    for (std::int32_t i = 0; i < count; ++i)
        for (const auto& [other, formula] : formulas) {
            const std::pair<std::int32_t, std::int32_t> key =
                rows ? std::pair{position + i, other} : std::pair{other, position + i};
            s.cells[key] = SheetCell::of_formula(formula);
        }
}

}  // namespace

// A null result means the cell is empty, since set does not store empty cells. The pointer refers
// into the map, so copy what is needed before changing that cell.
const SheetCell* Sheet::at(std::int32_t row, std::int32_t column) const {
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
}

// Storing a cell with neither content nor formula erases it. That keeps the map to cells that hold
// something, which the used range in getSelection depends on.
void Sheet::set(std::int32_t row, std::int32_t column, SheetCell cell) {
    if (cell.kind == SheetCell::Kind::Empty && cell.formula.empty())
        cells.erase({row, column});
    else
        cells[{row, column}] = std::move(cell);
}

// Static functions whose addresses go into the init record; none receives an adapter, so they find
// theirs through a(). The usual order is to record the call, return a scripted answer if there is
// one, and only then touch the sheets, so a scripted call normally leaves them unchanged.
struct Callbacks {
    static TestAdapter& a() { return *g_current; }
    // Looks for a test's answer to this callback. An entry in answers holds for every call; one in
    // answers_from pairs a call number with an answer that holds from that call on. With {3, -13}
    // the first two calls run normally and the third and later ones answer -13.
    static bool scripted(const char* name, std::int32_t& rc) {
        auto it = a().answers.find(name);
        if (it != a().answers.end()) {
            rc = it->second;
            return true;
        }
        auto from = a().answers_from.find(name);
        if (from == a().answers_from.end()) return false;
        // The count includes the call in progress, because record has already run. Asking before
        // recording would put the scripted answer one call late.
        const auto made =
            std::count_if(a().calls.begin(), a().calls.end(), [&](const Call& c) { return c.name == name; });
        if (static_cast<std::size_t>(made) < from->second.first) return false;
        rc = from->second.second;
        return true;
    }
    static void record(const char* name, std::string args) { a().calls.push_back({name, std::move(args)}); }

    static std::int32_t readRange(const char* sheet, CslRange* range, CslCellTable* table, char** labels,
                                  std::int32_t with_formulas, std::int32_t flag) {
        record("readRange", text_or_null(sheet) + " " + range_text(range) +
                                " f=" + std::to_string(with_formulas) + " " + std::to_string(flag));
        std::int32_t rc = 0;
        if (scripted("readRange", rc)) return rc;
        // A scripted answer returns before this point and leaves the caller's table pointer as it
        // was; past this check the pointer is cleared first, so later failures leave it null.
        if (table == nullptr || range == nullptr) return CSL_BAD_ITEM;
        *table = nullptr;
        auto it = a().sheets.find(text_or_null(sheet));
        // Reading does not create a sheet, whereas writeRange makes one on first use.
        if (it == a().sheets.end()) return CSL_SHEET_NOT_FOUND;
        CslCellTable t = nullptr;
        // A negative row count is taken as 0, since converting it to unsigned would ask for a huge
        // table.
        if (CSLAlloc2Dim(static_cast<std::uint32_t>(range->rows > 0 ? range->rows : 0), range->columns, &t) !=
            0)
            return CSL_NO_MEMORY;
        for (std::int32_t r = 0; r < range->rows; ++r)
            for (std::int32_t c = 0; c < range->columns; ++c)
                if (!read_cell(it->second.at(range->first_row + r, range->first_column + c), t[r][c], labels,
                               with_formulas != 0)) {
                    // Gives back the table together with the cells read so far. The caller's
                    // pointer is set only once the whole range has been read, so it never sees a
                    // partly filled table.
                    CSLFreeSSInfo(t, range, CSL_OP_QUIET);
                    return CSL_NO_MEMORY;
                }
        *table = t;
        return 0;
    }

    static std::int32_t writeRange(const char* sheet, CslRange* range, CslCellTable table,
                                   const char* missing, const char* noaccess, std::int32_t mode,
                                   std::int32_t use_styles, std::int32_t adjust, std::int32_t count,
                                   CslLayoutInstruction** instructions) {
        record("writeRange", text_or_null(sheet) + " " + range_text(range) + " mode=" + std::to_string(mode) +
                                 " styles=" + std::to_string(use_styles) +
                                 " adjust=" + std::to_string(adjust) + " count=" + std::to_string(count));
        std::int32_t rc = 0;
        // Outside interactive mode the adapter takes the table over, and it does so before a
        // scripted answer is considered, so a write scripted to fail still has its table freed by
        // the destructor. The range is stored by value because freeing needs it later.
        const bool keep = a().mode != CSL_MODE_INTERACTIVE && table != nullptr && range != nullptr;
        if (keep) a().kept_tables.push_back({table, *range});  // the table is the adapter's now
        if (scripted("writeRange", rc)) return rc;
        if (range == nullptr) return CSL_BAD_ITEM;
        Sheet& s = a().sheets[text_or_null(sheet)];
        // Layout instructions run before any value is written, so the range given by the caller
        // refers to the sheet as it is after insertions and deletions.
        if (mode == 1 || mode == 3) {
            if (count != 0 && instructions == nullptr) return CSL_UNKNOWN_INSTANCE;
            for (std::int32_t i = 0; i < count; ++i) {
                const CslLayoutInstruction* in = instructions[i];
                // A null entry ends the list, even when count says there are more.
                if (in == nullptr) break;
                // Each instruction covers its size times its repeat count: 2 rows repeated 3 times
                // gives 6. Row kinds use n and column kinds use m.
                const std::int32_t n = in->rows * in->count, m = in->columns * in->count;
                switch (in->kind) {
                    case 1:
                    case 5:
                        shift(s, true, in->position, n);
                        // Only kind 5 in mode 3 copies formulas into the new rows. The shift has
                        // to come first, or the filled rows would be moved along with the rest.
                        if (in->kind == 5 && mode == 3) fill(s, true, in->position, n);
                        break;
                    case 2:
                    case 6:
                        shift(s, false, in->position, m);
                        if (in->kind == 6 && mode == 3) fill(s, false, in->position, m);
                        break;
                    case 3:
                    case 7:
                        // A negative count makes shift delete the rows from position on and close
                        // the gap.
                        shift(s, true, in->position, -n);
                        break;
                    case 4:
                    case 8:
                        shift(s, false, in->position, -m);
                        break;
                    default:
                        break;
                }
            }
        }
        // Without a table the call only changes the layout.
        if (table == nullptr) return 0;
        for (std::int32_t r = 0; r < range->rows; ++r) {
            const CslCell* row = table[r];
            // A null row leaves that sheet row as it is, unlike a row of empty cells, which clears
            // it.
            if (row == nullptr) continue;
            for (std::int32_t c = 0; c < range->columns; ++c) {
                const CslCell& cell = row[c];
                const std::int32_t sr = range->first_row + r, scol = range->first_column + c;
                // Points into the map and may be null. It is used only before the set call below,
                // which can replace or erase the cell.
                const SheetCell* old = s.at(sr, scol);
                SheetCell out;
                std::string formula;
                switch (cell.type) {
                    // All three types carry a counted string and end up as ordinary text, so the
                    // distinction between them is lost on the sheet.
                    case CSL_CELL_STRING:
                    case CSL_CELL_MEMBER:
                    case CSL_CELL_GRID_TEXT:
                        out = SheetCell::of_text(counted_text(cell.value.counted));
                        break;
                    case CSL_CELL_NUMBER:
                        out = SheetCell::of_number(cell.value.number);
                        break;
                    case CSL_CELL_ZERO:
                        out = SheetCell::of_number(0);
                        break;
                    case CSL_CELL_MISSING:
                        // A null or empty label falls back to the built-in one, which read_cell
                        // recognises again whatever labels it is given.
                        out = SheetCell::of_text(missing && *missing ? missing : "#Missing");
                        break;
                    case CSL_CELL_NOACCESS:
                        out = SheetCell::of_text(noaccess && *noaccess ? noaccess : "#NoAccess");
                        break;
                    case CSL_CELL_F_ZERO:
                    case CSL_CELL_F_NUMBER:
                    case CSL_CELL_F_ONLY: {
                        // The same block layout that read_cell builds: the double in the first 8
                        // bytes, then the formula up to its NUL.
                        const auto* b = static_cast<const unsigned char*>(cell.value.block);
                        double v = 0;
                        if (b != nullptr) std::memcpy(&v, b, 8);
                        // A formula-only cell gets no value, so its double is ignored.
                        if (cell.type != CSL_CELL_F_ONLY) out = SheetCell::of_number(v);
                        if (b != nullptr) formula = reinterpret_cast<const char*>(b + 8);
                        break;
                    }
                    case CSL_CELL_F_STRING:
                    case CSL_CELL_F_MISSING:
                    case CSL_CELL_F_NOACCESS: {
                        const auto* b = static_cast<const unsigned char*>(cell.value.block);
                        out = SheetCell::of_text(counted_text(b));
                        // Skips the length byte, the text and its NUL: with "ab" the formula
                        // starts at b + 4.
                        if (b != nullptr) formula = reinterpret_cast<const char*>(b + b[0] + 2);
                        break;
                    }
                    default:
                        break;  // 0, 4, 6: cleared
                }
                // Formulas reach the sheet only in mode 2. In other modes a formula cell leaves
                // just its value, and a formula-only cell comes out empty.
                if (mode == 2) out.formula = formula;
                // In modes 1 and 3 a sheet cell that already has a formula keeps both formula and
                // value. This also protects formulas that fill has just placed in inserted rows or
                // columns.
                if ((mode == 1 || mode == 3) && old != nullptr && !old->formula.empty()) out = *old;
                s.set(sr, scol, out);
            }
        }
        return 0;
    }

    static std::int32_t readNamedValue(const char* sheet, std::int32_t kind, const char* name, char* buffer) {
        record("readNamedValue", text_or_null(sheet) + " " + std::to_string(kind) + " " + text_or_null(name));
        std::int32_t rc = 0;
        // Here a scripted answer replaces only the return code. The buffer is still filled when
        // the name exists, so a test can pair a failing code with real text.
        const bool forced = scripted("readNamedValue", rc);
        auto it = a().sheets.find(text_or_null(sheet));
        if (it == a().sheets.end() || name == nullptr) return forced ? rc : 1;
        auto n = it->second.names.find(name);
        if (n == it->second.names.end()) return forced ? rc : 1;
        // The sizes the layer's buffers have by kind.
        const std::size_t size = kind == CSL_NAME_OPTIONS ? 128 : 257;
        if (buffer != nullptr) {
            // Longer text is cut to leave room for the NUL: at most 127 characters for options and
            // 256 for the other kinds. The buffer must be at least that size, as no length is
            // passed in.
            const std::size_t len = n->second.size() < size ? n->second.size() : size - 1;
            std::memcpy(buffer, n->second.data(), len);
            buffer[len] = '\0';
        }
        return forced ? rc : 0;
    }

    static std::int32_t writeNamedValue(const char* sheet, std::int32_t kind, const char* name,
                                        const char* value) {
        // For these two kinds the value pointer carries an integer, not an address. They must be
        // handled before the general path, which would read it as a string. Scripted answers do
        // not apply to them.
        if (kind == CSL_NAME_DOUBLE_CLICK || kind == CSL_NAME_RIGHT_MOUSE) {
            const auto v = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(value));
            record("writeNamedValue", text_or_null(sheet) + " " + std::to_string(kind) + " " +
                                          text_or_null(name) + " " + std::to_string(v));
            (kind == CSL_NAME_DOUBLE_CLICK ? a().double_click_switch : a().right_mouse_switch) = v;
            return 0;
        }
        record("writeNamedValue", text_or_null(sheet) + " " + std::to_string(kind) + " " +
                                      text_or_null(name) + " " + text_or_null(value));
        std::int32_t rc = 0;
        if (scripted("writeNamedValue", rc)) return rc;
        // A null value is stored as the text "(null)"; a null name is recorded but stores nothing.
        if (name != nullptr) a().sheets[text_or_null(sheet)].names[name] = text_or_null(value);
        return 0;
    }

    static std::int32_t showPivotFeedback(const char* sheet, CslRange* range, CslRange* start, const char*,
                                          const char*) {
        record("showPivotFeedback", text_or_null(sheet) + " " + range_text(range) + " " + range_text(start));
        std::int32_t rc = 0;
        return scripted("showPivotFeedback", rc) ? rc : 0;
    }
    // Makes room for a single cell, whatever the size of the range. Direction 1 moves the rest of
    // the row right, so with a range at row 2, column 1 the cell at (2,3) goes to (2,4); any other
    // direction moves the rest of the column down.
    static std::int32_t insertCells(std::int32_t direction, CslRange* range) {
        record("insertCells", std::to_string(direction) + " " + range_text(range));
        std::int32_t rc = 0;
        if (scripted("insertCells", rc)) return rc;
        if (range != nullptr) {
            Sheet& s = a().sheets[a().active_sheet];
            std::map<std::pair<std::int32_t, std::int32_t>, SheetCell> moved;
            for (auto& [k, v] : s.cells) {
                auto key = k;
                if (direction == 1 && k.first == range->first_row && k.second >= range->first_column)
                    ++key.second;
                if (direction != 1 && k.second == range->first_column && k.first >= range->first_row)
                    ++key.first;
                moved[key] = v;
            }
            s.cells = std::move(moved);
        }
        return 0;
    }
    static std::int32_t selectRange(CslRange* range) {
        record("selectRange", range_text(range));
        std::int32_t rc = 0;
        return scripted("selectRange", rc) ? rc : 0;
    }
    static std::int32_t newSheet(const char* file, const char* source, std::int32_t flags) {
        // The file name follows its placeholder character.
        record("newSheet", text_or_null(file != nullptr ? file + 1 : nullptr) + " " + text_or_null(source) +
                               " " + std::to_string(flags));
        std::int32_t rc = 0;
        if (scripted("newSheet", rc)) return rc;
        // Numbered from the sheet count, so with only "Sheet1" present the new one is "Sheet2".
        // After renames that name may be taken, and then "x" is appended until it is free.
        std::string name = "Sheet" + std::to_string(a().sheets.size() + 1);
        while (a().sheets.count(name) != 0) name += "x";
        // The bare subscript creates the empty sheet.
        a().sheets[name];
        a().active_sheet = name;
        return 0;
    }
    static std::int32_t saveOrCloseWorkbook(const char* name, std::int32_t close) {
        record("saveOrCloseWorkbook", text_or_null(name) + " " + std::to_string(close));
        std::int32_t rc = 0;
        return scripted("saveOrCloseWorkbook", rc) ? rc : 0;
    }
    static std::int32_t installAddinFunction(CslHookRecord* hook, std::int32_t remove) {
        record("installAddinFunction",
               std::string(hook != nullptr ? hook->name : "(null)") + " " + std::to_string(remove));
        // Packed fields are copied out before use.
        if (hook != nullptr) a().installed_flags_seen.push_back(std::int32_t{hook->installed});
        std::int32_t rc = 0;
        if (scripted("installAddinFunction", rc)) return rc;
        if (hook == nullptr) return 0;
        if (remove == 0) {
            const std::uint16_t position = a().next_menu_position_++;
            hook->menu_position = position;
            // The map holds the hook's address and does not own it, so the hook must stay alive
            // until it is removed or no command is run through its position.
            a().hook_menu[position] = hook;
        } else {
            // Removal goes by the hook's address, not by its menu position. Freed positions are
            // not handed out again, since the counter only goes up.
            std::erase_if(a().hook_menu, [&](const auto& entry) { return entry.second == hook; });
        }
        return 0;
    }
    static std::int32_t getActiveSheetName(char* buffer, std::int32_t size) {
        record("getActiveSheetName", std::to_string(size));
        std::int32_t rc = 0;
        if (scripted("getActiveSheetName", rc)) return rc;
        if (buffer != nullptr && size > 0) {
            const std::string& n = a().active_sheet;
            // A name that does not fit is cut and still terminated: "Sheet1" with a size of 5
            // gives "Shee".
            const std::size_t len = n.size() < static_cast<std::size_t>(size) ? n.size() : size - 1;
            std::memcpy(buffer, n.data(), len);
            buffer[len] = '\0';
        }
        return 0;
    }
    static std::int32_t clearSheet(const char* sheet) {
        record("clearSheet", text_or_null(sheet));
        std::int32_t rc = 0;
        if (scripted("clearSheet", rc)) return rc;
        // Only the cells go; the sheet and its hidden names remain.
        a().sheets[text_or_null(sheet)].cells.clear();
        return 0;
    }
    static std::int32_t getSelection(const char* sheet, CslRange* range, std::int32_t current) {
        record("getSelection", text_or_null(sheet) + " " + std::to_string(current));
        std::int32_t rc = 0;
        if (scripted("getSelection", rc)) return rc;
        if (range == nullptr) return CSL_BAD_ITEM;
        // A selection set by the test is used only when the caller asks for the current one. If
        // none is set, the used range answers instead.
        if (current != 0 && a().selection) {
            *range = *a().selection;
            return 0;
        }
        // The used range: the bounding box of the cells that hold anything.
        const Sheet& s = a().sheets[text_or_null(sheet)];
        // The last row and column start at -1, so a sheet without cells gives 0 rows and 0
        // columns. Cells at (2,1) and (4,3) give first row 2, first column 1, 3 rows and 3
        // columns.
        std::int32_t r0 = 0, c0 = 0, r1 = -1, c1 = -1;
        bool first = true;
        for (const auto& [k, v] : s.cells) {
            if (first) {
                r0 = r1 = k.first;
                c0 = c1 = k.second;
                first = false;
            }
            r0 = std::min(r0, k.first), r1 = std::max(r1, k.first);
            c0 = std::min(c0, k.second), c1 = std::max(c1, k.second);
        }
        *range = {r0, c0, r1 - r0 + 1, c1 - c0 + 1};
        return 0;
    }
    static std::int32_t runAddinCommand(std::int32_t position) {
        record("runAddinCommand", std::to_string(position));
        std::int32_t rc = 0;
        if (scripted("runAddinCommand", rc)) return rc;
        // The custom function of the hook at that menu position, from the
        // library the host keeps loaded for it.
        auto it = a().hook_menu.find(static_cast<std::uint16_t>(position));
        if (it == a().hook_menu.end() || it->second->library == nullptr) return 0;
        const CslHookRecord& hook = *it->second;
        // The name field may be filled to its end without a NUL, so the length is bounded by the
        // field's size.
        const std::string name(hook.custom_function,
                               strnlen(hook.custom_function, sizeof hook.custom_function));
        using CommandFn = std::int32_t (*)();
        void* fn = ::dlsym(hook.library, name.c_str());
        // A function the library does not export counts as success; otherwise the function's own
        // result is the answer.
        return fn != nullptr ? reinterpret_cast<CommandFn>(fn)() : 0;
    }
    static std::int32_t checkUserBreak(const char* sheet, std::int32_t* pressed) {
        record("checkUserBreak", text_or_null(sheet));
        // Counts every check, so break_at_check picks exactly one: with 3 only the check that
        // brings the counter to 3 reports a break. A value of 0 turns this off. The flag is set
        // even when the return code is scripted.
        ++a().checks_;
        if (pressed != nullptr)
            *pressed = a().break_at_check != 0 && a().checks_ == a().break_at_check ? 1 : 0;
        std::int32_t rc = 0;
        return scripted("checkUserBreak", rc) ? rc : 0;
    }
    static std::int32_t setStatusText(const char* text) {
        record("setStatusText", text_or_null(text));
        a().status_texts.push_back(text_or_null(text));
        return 0;
    }
    static std::int32_t setScreenUpdating(std::int32_t on, std::int32_t* previous) {
        record("setScreenUpdating", std::to_string(on));
        // The old state is read before it is overwritten, so the caller can restore it afterwards.
        if (previous != nullptr) *previous = a().screen_updating ? 1 : 0;
        a().screen_updating = on != 0;
        return 0;
    }
    static std::int32_t displayMessage(std::int32_t user_data, std::int32_t number, std::int32_t level,
                                       const char* context, const char* text) {
        // The call log gets only the number and level; the full message, with context and text,
        // goes into messages. The reply comes from display_message_answer, not from the scripted
        // answers.
        record("displayMessage", std::to_string(number) + " " + std::to_string(level));
        a().messages.push_back({user_data, number, level, text_or_null(context), text_or_null(text)});
        return a().display_message_answer;
    }
    // Sheets have no order in the adapter, so a move is only recorded.
    static std::int32_t moveSheet(const char* sheet, const char* other, std::int32_t after,
                                  std::int32_t position) {
        record("moveSheet", text_or_null(sheet) + " " + text_or_null(other) + " " + std::to_string(after) +
                                " " + std::to_string(position));
        std::int32_t rc = 0;
        return scripted("moveSheet", rc) ? rc : 0;
    }
    static std::int32_t renameSheet(const char* old_name, const char* new_name) {
        record("renameSheet", text_or_null(old_name) + " " + text_or_null(new_name));
        std::int32_t rc = 0;
        if (scripted("renameSheet", rc)) return rc;
        // Taking the map node out lets its key be changed without copying the sheet's cells and
        // names. An unknown name gives an empty node and is not reported as an error.
        auto node = a().sheets.extract(text_or_null(old_name));
        if (!node.empty()) {
            node.key() = text_or_null(new_name);
            a().sheets.insert(std::move(node));
        }
        if (a().active_sheet == text_or_null(old_name)) a().active_sheet = text_or_null(new_name);
        return 0;
    }
    static std::int32_t printSheet(const char* sheet) {
        record("printSheet", text_or_null(sheet));
        std::int32_t rc = 0;
        return scripted("printSheet", rc) ? rc : 0;
    }
    static std::int32_t setPageHeaderFooter(const char* header, const char* footer) {
        record("setPageHeaderFooter", text_or_null(header) + " " + text_or_null(footer));
        std::int32_t rc = 0;
        if (scripted("setPageHeaderFooter", rc)) return rc;
        a().header = text_or_null(header);
        a().footer = text_or_null(footer);
        return 0;
    }
    static std::int32_t setNavigationCheck(std::int32_t on) {
        record("setNavigationCheck", std::to_string(on));
        a().navigation_check = on;
        return 0;
    }
};

// Adapters may be nested: the newest receives the callbacks until it is destroyed. They must be
// destroyed in reverse order of creation, or g_current would be left pointing at a dead one.
TestAdapter::TestAdapter(std::int16_t m) : mode(m), previous_(g_current) {
    g_current = this;
    sheets["Sheet1"];
}

TestAdapter::~TestAdapter() {
    // Tables taken over by writeRange stay readable for the test until this point, and are
    // released with the range each was written with.
    for (auto& [table, range] : kept_tables) CSLFreeSSInfo(table, &range, CSL_OP_QUIET);
    g_current = previous_;
}

TestAdapter* TestAdapter::current() {
    return g_current;
}

// Returns copies in call order, so the result does not change as further calls are recorded.
std::vector<Call> TestAdapter::calls_of(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

// Gives a block from CSLAlloc that the caller releases with CSLFree, or null when memory runs out.
// Settings are copied in as they are now; changing the adapter's fields later does not alter the
// record.
CslInitRecord* TestAdapter::make_init_record() const {
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslInitRecord)), &block) != 0) return nullptr;
    auto* r = static_cast<CslInitRecord*>(block);
    CslCallbacks& cb = r->callbacks;
    cb.readRange = &Callbacks::readRange;
    cb.writeRange = &Callbacks::writeRange;
    cb.readNamedValue = &Callbacks::readNamedValue;
    cb.writeNamedValue = &Callbacks::writeNamedValue;
    cb.showPivotFeedback = &Callbacks::showPivotFeedback;
    cb.insertCells = &Callbacks::insertCells;
    cb.selectRange = &Callbacks::selectRange;
    cb.newSheet = &Callbacks::newSheet;
    cb.saveOrCloseWorkbook = &Callbacks::saveOrCloseWorkbook;
    cb.installAddinFunction = &Callbacks::installAddinFunction;
    cb.getActiveSheetName = &Callbacks::getActiveSheetName;
    cb.clearSheet = &Callbacks::clearSheet;
    cb.getSelection = &Callbacks::getSelection;
    cb.runAddinCommand = &Callbacks::runAddinCommand;
    cb.checkUserBreak = &Callbacks::checkUserBreak;
    cb.setStatusText = &Callbacks::setStatusText;
    cb.setScreenUpdating = &Callbacks::setScreenUpdating;
    // Left null on request, so that the layer can be run against a host without this callback.
    cb.displayMessage = with_display_message ? &Callbacks::displayMessage : nullptr;
    cb.moveSheet = &Callbacks::moveSheet;
    cb.renameSheet = &Callbacks::renameSheet;
    cb.printSheet = &Callbacks::printSheet;
    cb.setPageHeaderFooter = &Callbacks::setPageHeaderFooter;
    cb.setNavigationCheck = &Callbacks::setNavigationCheck;
    // A path too long for the field is cut and still terminated.
    std::snprintf(r->helpFilePath, sizeof r->helpFilePath, "%s", help_file.c_str());
    r->maxRows = max_rows;
    r->maxColumns = max_columns;
    std::snprintf(r->fileExtension, sizeof r->fileExtension, "%s", extension.c_str());
    r->adapterMode = mode;
    r->messageUserData = message_user_data;
    r->hostVersion = host_version;
    return r;
}

// The record is freed whether or not the start succeeds. It carries no pointer to this adapter:
// mode and limits come from this object, but callbacks go to whichever adapter is current.
std::int32_t TestAdapter::start(std::uint16_t* number) const {
    CslInitRecord* r = make_init_record();
    if (r == nullptr) return CSL_NO_MEMORY;
    const std::int32_t rc = cslInit(r, number);
    CSLFree(r);
    return rc;
}

}  // namespace cvn::sheet::test
