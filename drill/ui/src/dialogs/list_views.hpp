// What the library's dialogs do with their list views: read the selected
// items, select one, and a dialog built around one list whose OK is
// enabled only while an item is selected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/winui/framework.hpp"

namespace cvn::dt {

// The selected items' indexes, in list order.
std::vector<int> selected_items(winui::Hwnd view);
// Selects item `index` (LVM_SETITEMSTATE; -1: every item), or clears it.
void select_item(winui::Hwnd view, int index, bool on = true);

// A dialog of one list view under the caller's title, with a Help button
// that opens its help context; OK is enabled only while an item is
// selected.
class ListDialog : public winui::Dialog {
protected:
    ListDialog(int template_id, int list_id, int help_id, std::uint32_t help_context, std::string title,
               winui::Hwnd parent);
    // The title and OK's state; derived dialogs fill the list first.
    bool on_init_dialog() override;
    void update_ok();
    winui::Hwnd list() const { return item(list_id_); }

private:
    int list_id_;
    std::string title_;
};

}  // namespace cvn::dt
