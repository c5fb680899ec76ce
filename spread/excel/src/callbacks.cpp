// The init record's callback table. Built here: writeNamedValue kinds 1
// and 2 (the gesture switches) and setNavigationCheck, which the layer
// calls while cslInit starts the instance; readRange and writeRange come
// from the range module; the other slots answer -19 until their host side
// exists.
#include "callbacks.hpp"

#include <cstdint>
#include <string>

#include "addin_state.hpp"
#include "ranges.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

// Negative, so a caller can tell it from the 0 that the working callbacks below return. It also
// answers for a name kind that write_named_value does not handle, and for a menu bar that
// set_navigation_check cannot determine.
constexpr std::int32_t kNotAvailable = -19;

std::int32_t read_named_value_na(const char*, std::int32_t, const char*, char*) {
    return kNotAvailable;
}
std::int32_t show_pivot_feedback_na(const char*, CslRange*, CslRange*, const char*, const char*) {
    return kNotAvailable;
}
std::int32_t insert_cells_na(std::int32_t, CslRange*) {
    return kNotAvailable;
}
std::int32_t select_range_na(CslRange*) {
    return kNotAvailable;
}
std::int32_t new_sheet_na(const char*, const char*, std::int32_t) {
    return kNotAvailable;
}
std::int32_t save_or_close_na(const char*, std::int32_t) {
    return kNotAvailable;
}
std::int32_t install_addin_function_na(struct CslHookRecord*, std::int32_t) {
    return kNotAvailable;
}
std::int32_t get_active_sheet_name_na(char*, std::int32_t) {
    return kNotAvailable;
}
std::int32_t clear_sheet_na(const char*) {
    return kNotAvailable;
}
std::int32_t get_selection_na(const char*, CslRange*, std::int32_t) {
    return kNotAvailable;
}
std::int32_t run_addin_command_na(std::int32_t) {
    return kNotAvailable;
}
std::int32_t check_user_break_na(const char*, std::int32_t*) {
    return kNotAvailable;
}
std::int32_t set_status_text_na(const char*) {
    return kNotAvailable;
}
std::int32_t set_screen_updating_na(std::int32_t, std::int32_t*) {
    return kNotAvailable;
}
std::int32_t move_sheet_na(const char*, const char*, std::int32_t, std::int32_t) {
    return kNotAvailable;
}
std::int32_t rename_sheet_na(const char*, const char*) {
    return kNotAvailable;
}
std::int32_t print_sheet_na(const char*) {
    return kNotAvailable;
}
std::int32_t set_page_header_footer_na(const char*, const char*) {
    return kNotAvailable;
}

}  // namespace

// The value pointer is only compared with null and not dereferenced, so a switch passed as the
// pointer value 1 turns the option on and a null one turns it off. The two name arguments are
// ignored: the switches live in the shared add-in state, not per sheet.
std::int32_t write_named_value(const char*, std::int32_t kind, const char*, const char* value) {
    // Kinds 1 and 2 carry the option in the pointer argument itself.
    const bool on = reinterpret_cast<std::intptr_t>(value) != 0;
    switch (kind) {
        case CSL_NAME_DOUBLE_CLICK:
            state().double_click = on;
            return 0;
        case CSL_NAME_RIGHT_MOUSE:
            state().right_mouse = on;
            return 0;
        default:
            return kNotAvailable;
    }
}

std::int32_t set_navigation_check(std::int32_t on) {
    scratch().empty();
    XlValue bar{};
    if (xl(XLF_GET_BAR, &bar, {}) != XLR_OK) return kNotAvailable;
    // The bar number may come as a floating-point or an integer record. Any other kind, such as an
    // error, gives no bar to address, and its record is released before leaving.
    if (bar.kind != XLK_NUM && bar.kind != XLK_INT) {
        xl_free(&bar);
        return kNotAvailable;
    }
    // Both kinds become one double, so an integer record holding 10 is passed on as 10.0.
    const double bar_number = bar.kind == XLK_NUM ? bar.val.num : bar.val.w;
    // Named locals keep both text buffers alive through the host call that uses their pointers.
    std::string menu = load_string(kStrMenuName);
    std::string item = load_string(kStrNavigateItem);
    XlValue answer{};
    // The host's answer is released unread and a failed call is passed over, so the 0 below means
    // the check mark was requested, not that it changed.
    if (xl(XLF_CHECK_COMMAND, &answer,
           {xl_num(bar_number), xl_str(menu.data()), xl_str(item.data()), xl_bool(on)}) == XLR_OK)
        xl_free(&answer);
    return 0;
}

// Must run before cslInit gets the table, because the layer already calls through it during that
// start.
void fill_callbacks(CslCallbacks& cb) {
    cb.readRange = &read_range;
    cb.writeRange = &write_range;
    cb.readNamedValue = &read_named_value_na;
    cb.writeNamedValue = &write_named_value;
    cb.showPivotFeedback = &show_pivot_feedback_na;
    cb.insertCells = &insert_cells_na;
    cb.selectRange = &select_range_na;
    cb.newSheet = &new_sheet_na;
    cb.saveOrCloseWorkbook = &save_or_close_na;
    cb.installAddinFunction = &install_addin_function_na;
    cb.getActiveSheetName = &get_active_sheet_name_na;
    cb.clearSheet = &clear_sheet_na;
    cb.getSelection = &get_selection_na;
    cb.runAddinCommand = &run_addin_command_na;
    cb.checkUserBreak = &check_user_break_na;
    cb.setStatusText = &set_status_text_na;
    cb.setScreenUpdating = &set_screen_updating_na;
    cb.displayMessage = nullptr;
    cb.moveSheet = &move_sheet_na;
    cb.renameSheet = &rename_sheet_na;
    cb.printSheet = &print_sheet_na;
    cb.setPageHeaderFooter = &set_page_header_footer_na;
    cb.setNavigationCheck = &set_navigation_check;
}

}  // namespace cvn::excel
