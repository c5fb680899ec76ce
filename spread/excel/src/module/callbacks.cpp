// The init record's callback table: the range callbacks, the named values,
// the sheet and screen callbacks, the hook commands and setNavigationCheck.
// The layer's displayMessage slot stays null: the layer shows its own
// messages.
#include "callbacks.hpp"

#include <cstdint>
#include <string>

#include "named_values.hpp"
#include "ranges.hpp"
#include "sheet_callbacks.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

// Connects the layer to the add-in by storing the addresses of its handlers in the callback table.
// One handler is implemented here: it finds the active menu bar and sets the check mark on an item
// of the add-in's menu there.
constexpr std::int32_t kNotAvailable = -19;

}  // namespace

std::int32_t set_navigation_check(std::int32_t on) {
    scratch().empty();
    HostValue bar;
    if (xl(XLF_GET_BAR, bar, {}) != XLR_OK) return kNotAvailable;
    // The host may answer with a floating or an integer number, held in different members of the
    // value, so the kind is tested before either is read. Other kinds end with -19.
    if (bar->kind != XLK_NUM && bar->kind != XLK_INT) return kNotAvailable;
    const double bar_number = bar->kind == XLK_NUM ? bar->val.num : bar->val.w;
    std::string menu = load_string(kStrMenuName);
    std::string item = load_string(kStrNavigateItem);
    (void)xl_command(XLF_CHECK_COMMAND,
                     {xl_num(bar_number), xl_str(menu.data()), xl_str(item.data()), xl_bool(on)});
    // The answer to the check command is dropped, so 0 says that a bar was found, not that the
    // mark changed.
    return 0;
}

// Stores plain function addresses, so a handler's signature must stay in step with its slot.
void fill_callbacks(CslCallbacks& cb) {
    cb.readRange = &read_range;
    cb.writeRange = &write_range;
    cb.readNamedValue = &read_named_value;
    cb.writeNamedValue = &write_named_value;
    cb.showPivotFeedback = &show_pivot_feedback;
    cb.insertCells = &insert_cells;
    cb.selectRange = &select_range;
    cb.newSheet = &new_sheet;
    cb.saveOrCloseWorkbook = &save_or_close_workbook;
    cb.installAddinFunction = &install_addin_function;
    cb.getActiveSheetName = &get_active_sheet_name;
    cb.clearSheet = &clear_sheet;
    cb.getSelection = &get_selection;
    cb.runAddinCommand = &run_addin_command;
    cb.checkUserBreak = &check_user_break;
    cb.setStatusText = &set_status_text;
    cb.setScreenUpdating = &set_screen_updating;
    cb.displayMessage = nullptr;
    cb.moveSheet = &move_sheet;
    cb.renameSheet = &rename_sheet;
    cb.printSheet = &print_sheet;
    cb.setPageHeaderFooter = &set_page_header_footer;
    cb.setNavigationCheck = &set_navigation_check;
}

}  // namespace cvn::excel
