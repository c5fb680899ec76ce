// The grid host's adapter callbacks. The grid slots (rows, named values,
// the break question) are not served yet: each answers 1, which the layer
// takes as "not found" or as the adapter's refusal, and touches nothing.
#include "host_callbacks.hpp"

#include <cstdint>

namespace cvn::grid {

namespace {

// Shared by every stub below, so changing it changes the answer of all those slots at once. A slot
// that starts to be served should return its own result and leave this constant alone.
constexpr std::int32_t kNotServed = 1;

// The cell table and the text pointer are left unwritten, so after this answer they still hold
// whatever the caller put there. The parameters are unnamed because the body reads none of them.
std::int32_t read_range(const char*, CslRange*, CslCellTable*, char**, std::int32_t, std::int32_t) {
    return kNotServed;
}
// The cell table comes by value here, unlike in read_range, and the layout instruction pointer is
// not set.
std::int32_t write_range(const char*, CslRange*, CslCellTable, const char*, const char*, std::int32_t,
                         std::int32_t, std::int32_t, std::int32_t, CslLayoutInstruction**) {
    return kNotServed;
}
std::int32_t read_named_value(const char*, std::int32_t, const char*, char*) {
    return kNotServed;
}
std::int32_t write_named_value(const char*, std::int32_t, const char*, const char*) {
    return kNotServed;
}
std::int32_t show_pivot_feedback(const char*, CslRange*, CslRange*, const char*, const char*) {
    return kNotServed;
}
std::int32_t insert_cells(std::int32_t, CslRange*) {
    return kNotServed;
}
std::int32_t select_range(CslRange*) {
    return kNotServed;
}
std::int32_t new_sheet(const char*, const char*, std::int32_t) {
    return kNotServed;
}
std::int32_t save_or_close_workbook(const char*, std::int32_t) {
    return kNotServed;
}
std::int32_t install_addin_function(CslHookRecord*, std::int32_t) {
    return kNotServed;
}
// The name buffer is not even terminated, so its content means nothing after the 1.
std::int32_t get_active_sheet_name(char*, std::int32_t) {
    return kNotServed;
}
std::int32_t clear_sheet(const char*) {
    return kNotServed;
}
std::int32_t get_selection(const char*, CslRange*, std::int32_t) {
    return kNotServed;
}
std::int32_t run_addin_command(std::int32_t) {
    return kNotServed;
}
// The answer is only the return value: the int32_t behind the pointer is not set to either yes or
// no.
std::int32_t check_user_break(const char*, std::int32_t*) {
    return kNotServed;
}
std::int32_t set_status_text(const char*) {
    return kNotServed;
}
std::int32_t set_screen_updating(std::int32_t, std::int32_t*) {
    return kNotServed;
}
std::int32_t move_sheet(const char*, const char*, std::int32_t, std::int32_t) {
    return kNotServed;
}
std::int32_t rename_sheet(const char*, const char*) {
    return kNotServed;
}
std::int32_t print_sheet(const char*) {
    return kNotServed;
}
std::int32_t set_page_header_footer(const char*, const char*) {
    return kNotServed;
}
std::int32_t set_navigation_check(std::int32_t) {
    return kNotServed;
}

}  // namespace

// Slots are assigned without casts, so a stub whose signature drifts from its slot's type fails to
// compile. Fields of the table not named here keep their earlier values. The stubs are plain
// functions, so their pointers stay valid after this call returns.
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
    // The one slot filled from outside: the caller's pointer is stored as given, with no null
    // check and no stub in its place.
    t.displayMessage = message;
    t.moveSheet = &move_sheet;
    t.renameSheet = &rename_sheet;
    t.printSheet = &print_sheet;
    t.setPageHeaderFooter = &set_page_header_footer;
    t.setNavigationCheck = &set_navigation_check;
}

}  // namespace cvn::grid
