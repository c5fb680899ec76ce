// The grid host's adapter callbacks. Each one that names a sheet finds the
// grid the layer means by that name (its serial) among the live grids; an
// unknown name answers 1 and touches nothing. The grid hands over the rows
// it was sent, keeps the table the layer writes, and keeps the named values
// the layer saves the sheet's options in; everything that belongs to a
// visible spreadsheet does nothing.
#include "host_callbacks.hpp"

#include <cstdint>
#include <string_view>

#include "grid_options.hpp"
#include "registry.hpp"

namespace cvn::grid {

namespace {

constexpr std::int32_t kDone = 0;
constexpr std::int32_t kRefused = 1;  // also "not found" to the layer's named-value reads

// The layer's buffers for named values 0, 4 and 5 (NUL included). The
// grid's own fields are no longer than these, so its texts go whole.
constexpr std::size_t kLayerOptionsSize = 128;
constexpr std::size_t kLayerAliasSize = 257;
constexpr std::size_t kLayerLatestSize = 257;

Grid* grid_of(const char* sheet) noexcept {
    return sheet != nullptr ? find_grid_by_sheet(sheet) : nullptr;
}

// The grid's field behind a named value kind, with its size and the size
// of the layer's buffer for it; field null for the kinds the grid keeps
// nothing of.
struct NamedField {
    char* field = nullptr;
    std::size_t size = 0;
    std::size_t layer_size = 0;
};

NamedField named_field(Grid& g, std::int32_t kind) noexcept {
    GridOptions& o = g.options;
    switch (kind) {
        case CSL_NAME_OPTIONS:
            return {o.sheet_options, sizeof o.sheet_options, kLayerOptionsSize};
        case CSL_NAME_ALIAS_TABLE:
            return {o.alias_table, sizeof o.alias_table, kLayerAliasSize};
        case CSL_NAME_LATEST:
            return {o.latest_member, sizeof o.latest_member, kLayerLatestSize};
        default:
            return {};
    }
}

bool same_range(const CslRange& a, const CslRange& b) noexcept {
    return a.first_row == b.first_row && a.first_column == b.first_column && a.rows == b.rows &&
           a.columns == b.columns;
}

// The send rows go to the layer, which owns them from here on, for exactly
// the range they were sent as.
std::int32_t read_range(const char* sheet, CslRange* range, CslCellTable* table, char**, std::int32_t,
                        std::int32_t) {
    Grid* g = grid_of(sheet);
    if (g == nullptr || range == nullptr || table == nullptr) return kRefused;
    Operation& op = g->op;
    // Rows already handed over are not the grid's to give again.
    if (op.send_rows.get() == nullptr || !same_range(*range, op.send_rows.range())) return kRefused;
    *table = op.send_rows.release();
    op.send_rows_taken = true;
    return kDone;
}

// The grid takes the layer's table as its result rows; an earlier result of
// the same operation is freed.
std::int32_t write_range(const char* sheet, CslRange* range, CslCellTable table, const char*, const char*,
                         std::int32_t, std::int32_t, std::int32_t, std::int32_t, CslLayoutInstruction**) {
    Grid* g = grid_of(sheet);
    if (g == nullptr || range == nullptr) return kRefused;
    g->op.result_rows = OwnedTable(table, *range);
    return kDone;
}

std::int32_t read_named_value(const char* sheet, std::int32_t kind, const char*, char* text) {
    Grid* g = grid_of(sheet);
    if (g == nullptr) return kRefused;
    if (const NamedField f = named_field(*g, kind); f.field != nullptr) {
        if (text == nullptr) return kRefused;
        const std::string_view value = fit_text(f.field, f.layer_size);
        store_text(text, value.size() + 1, value);
        return kDone;
    }
    // The double-click and right-mouse settings and the currency: nothing
    // kept, so the layer takes its defaults.
    if (kind == CSL_NAME_DOUBLE_CLICK || kind == CSL_NAME_RIGHT_MOUSE || kind == CSL_NAME_CURRENCY) {
        if (text != nullptr) text[0] = '\0';
        return kRefused;
    }
    return kDone;
}

std::int32_t write_named_value(const char* sheet, std::int32_t kind, const char*, const char* value) {
    Grid* g = grid_of(sheet);
    if (g == nullptr) return kRefused;
    if (const NamedField f = named_field(*g, kind); f.field != nullptr)
        store_text(f.field, f.size, fit_text(value != nullptr ? value : "", f.size));
    return kDone;
}

// A grid is never interrupted from outside: its break flag stays 0.
std::int32_t check_user_break(const char* sheet, std::int32_t* pressed) {
    const Grid* g = grid_of(sheet);
    if (g == nullptr) return kRefused;
    if (pressed != nullptr) *pressed = g->op.user_break ? 1 : 0;
    return kDone;
}

// The slots of a visible spreadsheet: a grid has nothing to show, select,
// insert, move or print. Those that name a sheet still answer 1 for a name
// that is no grid.
std::int32_t on_sheet(const char* sheet) noexcept {
    return grid_of(sheet) != nullptr ? kDone : kRefused;
}

std::int32_t show_pivot_feedback(const char* sheet, CslRange*, CslRange*, const char*, const char*) {
    return on_sheet(sheet);
}
std::int32_t insert_cells(std::int32_t, CslRange*) {
    return kDone;
}
std::int32_t select_range(CslRange*) {
    return kDone;
}
std::int32_t new_sheet(const char*, const char*, std::int32_t) {
    return kDone;
}
std::int32_t save_or_close_workbook(const char*, std::int32_t) {
    return kDone;
}
std::int32_t install_addin_function(CslHookRecord*, std::int32_t) {
    return kDone;
}
std::int32_t get_active_sheet_name(char*, std::int32_t) {
    return kDone;
}
std::int32_t clear_sheet(const char* sheet) {
    return on_sheet(sheet);
}
std::int32_t get_selection(const char* sheet, CslRange*, std::int32_t) {
    return on_sheet(sheet);
}
std::int32_t run_addin_command(std::int32_t) {
    return kDone;
}
std::int32_t set_status_text(const char*) {
    return kDone;
}
std::int32_t set_screen_updating(std::int32_t, std::int32_t*) {
    return kDone;
}
std::int32_t move_sheet(const char* sheet, const char*, std::int32_t, std::int32_t) {
    return on_sheet(sheet);
}
std::int32_t rename_sheet(const char* sheet, const char*) {
    return on_sheet(sheet);
}
std::int32_t print_sheet(const char* sheet) {
    return on_sheet(sheet);
}
std::int32_t set_page_header_footer(const char*, const char*) {
    return kDone;
}
std::int32_t set_navigation_check(std::int32_t) {
    return kDone;
}

}  // namespace

void fill_callbacks(CslCallbacks& t, CvnGMessageFn message) noexcept {
    t.readRange = &read_range;
    t.writeRange = &write_range;
    t.readNamedValue = &read_named_value;
    t.writeNamedValue = &write_named_value;
    t.showPivotFeedback = &show_pivot_feedback;
    t.insertCells = &insert_cells;
    t.selectRange = &select_range;
    t.newSheet = &new_sheet;
    t.saveOrCloseWorkbook = &save_or_close_workbook;
    t.installAddinFunction = &install_addin_function;
    t.getActiveSheetName = &get_active_sheet_name;
    t.clearSheet = &clear_sheet;
    t.getSelection = &get_selection;
    t.runAddinCommand = &run_addin_command;
    t.checkUserBreak = &check_user_break;
    t.setStatusText = &set_status_text;
    t.setScreenUpdating = &set_screen_updating;
    t.displayMessage = message;
    t.moveSheet = &move_sheet;
    t.renameSheet = &rename_sheet;
    t.printSheet = &print_sheet;
    t.setPageHeaderFooter = &set_page_header_footer;
    t.setNavigationCheck = &set_navigation_check;
}

}  // namespace cvn::grid
