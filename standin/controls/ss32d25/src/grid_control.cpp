// The grid control: its window class, registered when the library is
// loaded, the model each grid window keeps, the setters importers call and
// the readers tests call.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cvn/winui/window.hpp"
#include "grid_model.hpp"

namespace ss32d25 {

namespace {

using namespace cvn::winui;

// The property holds the pointer through which the window owns its GridModel.
constexpr const char* kModelProp = "Ss25Model";

// The model lives from WM_CREATE to WM_NCDESTROY, the last message a window receives, so messages
// handled in between can still reach it. Removing the property as the model is deleted leaves no
// dangling pointer behind.
LResult grid_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case WM_CREATE:
            set_prop(w, kModelProp, reinterpret_cast<std::intptr_t>(new GridModel));
            return 0;
        case WM_NCDESTROY:
            delete reinterpret_cast<GridModel*>(remove_prop(w, kModelProp));
            return def_window_proc(w, msg, wp, lp);
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

void register_grid_class() {
    if (!class_registered(SS32D25_GRID_CLASS))
        register_class({SS32D25_GRID_CLASS, &grid_proc, CS_GLOBALCLASS, 0});
}

// The class is there as soon as the library is loaded, as a control
// library's is, and comes back after the window system is reset.
__attribute__((constructor)) void load_library() {
    // Registers at once for the first use; the callback covers later resets.
    register_grid_class();
    add_reset_callback(register_grid_class);
}

// Characters (not bytes) of a UTF-8 text.
std::size_t characters(const std::string& text) {
    // Counts each byte that is not a UTF-8 continuation byte (binary 10xxxxxx). "é" is C3 A9: C3
    // counts, A9 does not, so the answer is 1.
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string number(double v) {
    char buf[32];
    // %g drops trailing zeros: 8.0 becomes "8" and 8.5 stays "8.5". It keeps six significant
    // digits.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Escapes quotes, backslashes, tabs and newlines, so a cell's text cannot end its quoting early or
// break a dump row over two lines.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + '"';
}

// Answers the whole length even when the copy is cut, so a caller can pass a null buffer to learn
// the size and then allocate one byte more. "Budget" with size 4 copies "Bud" plus the NUL and
// answers 6. The cut is by bytes and may split a UTF-8 character.
std::int32_t copy_out(const std::string& text, char* buffer, std::int32_t size) {
    if (buffer != nullptr && size > 0) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<std::int32_t>(text.size());
}

}  // namespace

// The exported entries that take a grid start here. The class is checked before the property is
// read, so a window of another class is never taken for a grid.
GridModel* model_of(void* window) {
    const Hwnd w = static_cast<Hwnd>(window);
    if (!is_window(w) || class_name(w) != SS32D25_GRID_CLASS) return nullptr;
    return reinterpret_cast<GridModel*>(get_prop(w, kModelProp));
}

// Judges by the current rows and columns, so the setters store the new count first. Widths depend
// on columns alone and survive a lower row count.
void GridModel::trim() {
    std::erase_if(cells, [this](const auto& c) { return !holds(c.first.first, c.first.second); });
    std::erase_if(widths, [this](const auto& c) { return c.first > columns; });
}

std::string GridModel::dump() const {
    std::string out = "rows " + std::to_string(rows) + ", columns " + std::to_string(columns) +
                      ", back-colour style " + std::to_string(back_style) + ", read-only " +
                      (read_only ? "1" : "0") + "\nproperties";
    for (const auto& [index, on] : properties) out += " " + std::to_string(index) + "=" + (on ? "1" : "0");
    out += "\nwidths";
    // Walks every column rather than the stored widths, because only columns that were sized have
    // an entry.
    for (std::int32_t c = 1; c <= columns; ++c) {
        const auto it = widths.find(c);
        out += " " + number(it == widths.end() ? kDefaultWidth : it->second);
    }
    out += "\n";
    for (std::int32_t r = 1; r <= rows; ++r) {
        out += "row " + std::to_string(r) + ":";
        for (std::int32_t c = 1; c <= columns; ++c) {
            // The cell map is sparse: a cell never written has no entry and is printed from a
            // default Cell.
            const auto it = cells.find({c, r});
            const Cell cell = it == cells.end() ? Cell{} : it->second;
            out += c == 1 ? " " : " | ";
            out += (cell.type.kind == SS25_CELL_STATIC_TEXT ? "static/" : "edit/") +
                   std::to_string(cell.type.style) + " " + quoted(cell.text);
        }
        out += "\n";
    }
    return out;
}

}  // namespace ss32d25

using ss32d25::GridModel;
using ss32d25::model_of;

SS32D25_API int32_t SSSetBackColorStyle(void* grid, uint16_t style) {
    GridModel* m = model_of(grid);
    if (m == nullptr) return 0;
    m->back_style = style;
    return 1;
}

SS32D25_API int32_t Ss25SetReadOnly(void* grid, int32_t on) {
    GridModel* m = model_of(grid);
    if (m == nullptr) return 0;
    m->read_only = on != 0;
    return 1;
}

SS32D25_API int32_t Ss25SetBoolProperty(void* grid, int32_t index, int32_t value) {
    GridModel* m = model_of(grid);
    if (m == nullptr || index < 0 || index >= ss32d25::kProperties) return 0;
    // Any non-zero value is kept as true. Setting 0 also creates an entry, so the index then shows
    // up in the dump.
    m->properties[index] = value != 0;
    return 1;
}

// Touches no grid: it only fills the caller's record, which Ss25SetCellType then copies into a
// cell. A null record comes back as null.
SS32D25_API Ss25CellType* Ss25SetStaticTextType(Ss25CellType* type, int32_t style) {
    if (type != nullptr) *type = Ss25CellType{SS25_CELL_STATIC_TEXT, style};
    return type;
}

SS32D25_API int32_t Ss25SetMaxRows(void* grid, int32_t rows) {
    GridModel* m = model_of(grid);
    if (m == nullptr || rows < 0) return 0;
    // The count must change before trim, which compares against it. Going from 10 rows to 3 drops
    // rows 4 to 10, and raising the count again does not bring their contents back.
    m->rows = rows;
    m->trim();
    return 1;
}

SS32D25_API int32_t Ss25SetMaxCols(void* grid, int32_t columns) {
    GridModel* m = model_of(grid);
    if (m == nullptr || columns < 0) return 0;
    m->columns = columns;
    m->trim();
    return 1;
}

SS32D25_API int32_t Ss25SetCellType(void* grid, int32_t column, int32_t row, const Ss25CellType* type) {
    GridModel* m = model_of(grid);
    if (m == nullptr || type == nullptr || !m->holds(column, row)) return 0;
    // Indexing creates the cell if it is new, which is why holds is checked first; otherwise
    // entries outside the grid would pile up. An existing cell keeps its text.
    m->cells[{column, row}].type = *type;
    return 1;
}

SS32D25_API int32_t Ss25SetData(void* grid, int32_t column, int32_t row, const char* text) {
    GridModel* m = model_of(grid);
    if (m == nullptr || !m->holds(column, row)) return 0;
    // Null clears only the text; the cell keeps its entry and its type.
    m->cells[{column, row}].text = text != nullptr ? text : "";
    return 1;
}

SS32D25_API int32_t Ss25GetMaxTextColWidth(void* grid, int32_t column, double* width) {
    GridModel* m = model_of(grid);
    if (m == nullptr || width == nullptr || column < 1 || column > m->columns) return 0;
    // Scans all stored cells and keeps those of this column. Texts "Plan" and "Été" give 4, as
    // characters are counted, not bytes.
    std::size_t longest = 0;
    for (const auto& [at, cell] : m->cells)
        if (at.first == column) longest = std::max(longest, ss32d25::characters(cell.text));
    *width = static_cast<double>(longest);
    return 1;
}

SS32D25_API int32_t Ss25SetColWidth(void* grid, int32_t column, double width) {
    GridModel* m = model_of(grid);
    // Written as !(width >= 0) so that NaN is refused too; width < 0 would let it through.
    if (m == nullptr || column < 1 || column > m->columns || !(width >= 0)) return 0;
    m->widths[column] = width;
    return 1;
}

SS32D25_API int32_t Ss25GetRows(void* grid) {
    const GridModel* m = model_of(grid);
    // -1 cannot be mistaken for a count, since the setters refuse negative numbers.
    return m != nullptr ? m->rows : -1;
}

SS32D25_API int32_t Ss25GetCols(void* grid) {
    const GridModel* m = model_of(grid);
    return m != nullptr ? m->columns : -1;
}

SS32D25_API int32_t Ss25GetBackColorStyle(void* grid) {
    const GridModel* m = model_of(grid);
    return m != nullptr ? m->back_style : -1;
}

SS32D25_API int32_t Ss25GetReadOnly(void* grid) {
    const GridModel* m = model_of(grid);
    return m != nullptr ? (m->read_only ? 1 : 0) : -1;
}

SS32D25_API int32_t Ss25GetBoolProperty(void* grid, int32_t index) {
    const GridModel* m = model_of(grid);
    if (m == nullptr || index < 0 || index >= ss32d25::kProperties) return -1;
    const auto it = m->properties.find(index);
    // A property never set reads as 0, the same as one set to 0; only the dump tells them apart.
    return it != m->properties.end() && it->second ? 1 : 0;
}

SS32D25_API int32_t Ss25GetCellType(void* grid, int32_t column, int32_t row, Ss25CellType* type) {
    const GridModel* m = model_of(grid);
    if (m == nullptr || type == nullptr || !m->holds(column, row)) return 0;
    // find is used rather than indexing, so reading a cell does not create it.
    const auto it = m->cells.find({column, row});
    *type = it != m->cells.end() ? it->second.type : Ss25CellType{SS25_CELL_EDIT, 0};
    return 1;
}

SS32D25_API int32_t Ss25GetCellText(void* grid, int32_t column, int32_t row, char* buffer, int32_t size) {
    const GridModel* m = model_of(grid);
    if (m == nullptr || !m->holds(column, row)) return -1;
    const auto it = m->cells.find({column, row});
    // The text is copied into a temporary that lives until copy_out returns, so an absent cell
    // reads as empty with length 0.
    return ss32d25::copy_out(it != m->cells.end() ? it->second.text : std::string(), buffer, size);
}

SS32D25_API double Ss25GetColWidth(void* grid, int32_t column) {
    const GridModel* m = model_of(grid);
    if (m == nullptr || column < 1 || column > m->columns) return -1;
    const auto it = m->widths.find(column);
    // A column never sized has no entry and answers the default width.
    return it != m->widths.end() ? it->second : ss32d25::kDefaultWidth;
}

SS32D25_API int32_t Ss25Dump(void* grid, char* buffer, int32_t size) {
    const GridModel* m = model_of(grid);
    if (m == nullptr) return -1;
    // The text is built anew on each call, so a length asked for earlier holds only while the grid
    // is unchanged.
    return ss32d25::copy_out(m->dump(), buffer, size);
}
