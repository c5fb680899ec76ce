// The dialogs' list view helpers: see list_views.hpp.
#include "list_views.hpp"

#include "cvn/winui/common_controls.hpp"
#include "dt_app.hpp"

namespace cvn::dt {

// Reads and sets list view selections by message, and keeps a list dialog's OK button in step with
// them. selected_items searches from the item after the index it passes, so -1 starts at the top
// and a negative result ends the walk: with rows 1 and 4 selected it finds 1, then 4, then stops.
// ListDialog refreshes OK on each item change and once at the start.
std::vector<int> selected_items(winui::Hwnd view) {
    std::vector<int> out;
    for (winui::LResult i = winui::send_message(view, winui::LVM_GETNEXTITEM, static_cast<winui::WParam>(-1),
                                                winui::LVNI_SELECTED);
         i >= 0; i = winui::send_message(view, winui::LVM_GETNEXTITEM, static_cast<winui::WParam>(i),
                                         winui::LVNI_SELECTED))
        out.push_back(static_cast<int>(i));
    return out;
}

void select_item(winui::Hwnd view, int index, bool on) {
    winui::ListViewItem state;
    state.state = on ? winui::LVIS_SELECTED : 0;
    // The mask confines the change to the selected bit, so focus and other item states stay as
    // they are.
    state.state_mask = winui::LVIS_SELECTED;
    winui::send_message(view, winui::LVM_SETITEMSTATE, static_cast<winui::WParam>(index),
                        reinterpret_cast<winui::LParam>(&state));
}

ListDialog::ListDialog(int template_id, int list_id, int help_id, std::uint32_t help_context,
                       std::string title, winui::Hwnd parent)
    : Dialog(CDTApp::get(), template_id, parent), list_id_(list_id), title_(std::move(title)) {
    on_notify(list_id, winui::LVN_ITEMCHANGED, [this](winui::NotifyHeader*) {
        update_ok();
        return 0;
    });
    on_command(help_id, winui::BN_CLICKED,
               [this, help_context] { (void)app().win_help(hwnd(), help_context); });
}

bool ListDialog::on_init_dialog() {
    set_text(title_);
    // This sets OK for a selection made while the derived dialog filled its list.
    update_ok();
    return Dialog::on_init_dialog();
}

void ListDialog::update_ok() {
    enable_item(winui::IDOK, winui::send_message(list(), winui::LVM_GETSELECTEDCOUNT) > 0);
}

}  // namespace cvn::dt
