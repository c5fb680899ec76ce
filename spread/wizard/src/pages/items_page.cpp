// The common part of steps 3 and 4: grid, column and dimension lists, and
// the list of edited items with Add, Replace and Delete.
#include "items_page.hpp"

#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "sample_grid.hpp"
#include "wizard_run.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

using namespace winui;

// items is kept as a reference to the list in the model, so edits take effect there at once and
// the list must outlive the page. The handlers call add_edited and load_item, which the derived
// page supplies.
CItemsPage::CItemsPage(WizardRun& wizard, int template_id, std::uint32_t help_context, Hwnd parent,
                       int grid_id, int list_id, CItemList& items)
    : CWizardPage(wizard, template_id, help_context, parent),
      items_(items),
      grid_id_(grid_id),
      list_id_(list_id) {
    on_command(kAddButton, BN_CLICKED, [this] { (void)add_edited(); });
    on_command(kReplaceButton, BN_CLICKED, [this] { replace_selected(); });
    on_command(kDeleteButton, BN_CLICKED, [this] { delete_selected(); });
    on_command(list_id, LBN_SELCHANGE, [this] { line_selected(); });
}

void CItemsPage::init_items(int tab_stop_1, int tab_stop_2) {
    pending_ = false;
    selected_ = -1;
    n_ = fill_sample_grid(wizard_.model, item(grid_id_));
    // The stops are in dialog units and work only for a list box created with LBS_USETABSTOPS.
    const std::int32_t stops[] = {tab_stop_1, tab_stop_2};
    (void)send_dlg_item_message(hwnd(), list_id_, LB_SETTABSTOPS, 2, reinterpret_cast<LParam>(stops));
    refill_list();
}

// The entry at index 0 reads "1", so a column number is the list index plus one. n_ must have been
// set by init_items.
void CItemsPage::fill_columns(int id) const {
    (void)send_dlg_item_message(hwnd(), id, CB_RESETCONTENT);
    for (std::int32_t c = 1; c <= n_; ++c) {
        const std::string text = std::to_string(c);
        (void)send_dlg_item_message(hwnd(), id, CB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
    }
}

void CItemsPage::fill_row_dimensions(const std::string& shown) const {
    (void)send_dlg_item_message(hwnd(), kDimensionList, CB_RESETCONTENT);
    int at = -1;
    const CItemList& rows = wizard_.model.row;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& name = rows.at(i)->text;
        (void)send_dlg_item_message(hwnd(), kDimensionList, CB_ADDSTRING, 0,
                                    reinterpret_cast<LParam>(name.c_str()));
        // With equal names the first one is shown. The index is the row's place in the model,
        // which holds as long as the list is not sorted.
        if (at < 0 && !shown.empty() && name == shown) at = static_cast<int>(i);
    }
    set_combo_index(kDimensionList, at);
}

int CItemsPage::checked_radio(std::initializer_list<int> radios) const {
    int index = 0;
    for (int id : radios) {
        if (item_checked(id)) return index;
        ++index;
    }
    return -1;
}

// An index of -1 equals no position, so it clears the whole group.
void CItemsPage::check_radio(std::initializer_list<int> radios, int index) const {
    int at = 0;
    for (int id : radios) check_item(id, at++ == index);
}

// CB_GETCURSEL answers -1 when nothing is selected, which callers test as a negative index.
int CItemsPage::combo_index(int id) const {
    return static_cast<int>(send_dlg_item_message(hwnd(), id, CB_GETCURSEL));
}

// The index is widened with its sign first, so -1 arrives as all ones, the value that clears the
// selection.
void CItemsPage::set_combo_index(int id, int index) const {
    (void)send_dlg_item_message(hwnd(), id, CB_SETCURSEL,
                                static_cast<WParam>(static_cast<std::intptr_t>(index)));
}

std::string CItemsPage::combo_text(int id) const {
    const int i = combo_index(id);
    return i < 0 ? std::string() : box_line(item(id), i, true);
}

void CItemsPage::refill_list() const {
    const Hwnd box = item(list_id_);
    items_.fill_list_box(box);
    (void)send_message(box, LB_SETCURSEL, static_cast<WParam>(-1));
}

void CItemsPage::enable_add() const {
    // Only ever enables: an item made incomplete again after Add came on
    // is refused when added (and a restriction is then pending).
    if (!edited_complete()) return;
    enable_item(kAddButton, true);
    if (selected_ >= 0) enable_item(kReplaceButton, true);
}

std::string CItemsPage::column_text(std::int32_t column) {
    return load_text(kStrColumn) + " " + std::to_string(column);
}

// A focus_id of 0 leaves the focus where it was, for errors that belong to no single control.
int CItemsPage::error(std::uint32_t text_id, int focus_id) const {
    const int answer = wizard_.message(hwnd(), text_id, kStrErrorCaption, MB_OK | MB_ICONERROR);
    if (focus_id != 0) (void)set_focus(item(focus_id));
    return answer;
}

bool CItemsPage::ask(std::uint32_t text_id) const {
    return wizard_.message(hwnd(), text_id, kStrAppTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The item is looked up by the line's text, not its position, so of two equal lines the first item
// is loaded. selected_ changes only once the item has been found and loaded.
void CItemsPage::line_selected() {
    const int line = static_cast<int>(send_dlg_item_message(hwnd(), list_id_, LB_GETCURSEL));
    if (line < 0) return;
    const CListItem* found = items_.find(box_line(item(list_id_), line, false));
    if (found == nullptr) return;
    load_item(*found);
    selected_ = line;
    enable_item(kReplaceButton, true);
    enable_item(kDeleteButton, true);
    if (edited_complete()) enable_item(kAddButton, true);
}

void CItemsPage::replace_selected() {
    const int old_line = selected_;
    if (old_line < 0) return;
    // The edited item goes to the end; the old line then goes, so that the
    // changed item moves to the end of the list.
    if (!add_edited()) return;
    selected_ = old_line;
    delete_selected();
}

void CItemsPage::delete_selected() {
    if (selected_ < 0) return;
    // The text is read before the line is deleted, because it is the key for removing the item
    // from the model's list.
    const std::string text = box_line(item(list_id_), selected_, false);
    (void)send_dlg_item_message(hwnd(), list_id_, LB_DELETESTRING, static_cast<WParam>(selected_));
    // Lines of the same text cannot be told apart: the first item of that
    // text goes.
    items_.remove_at(items_.index_of(text));
    selected_ = -1;
    (void)send_dlg_item_message(hwnd(), list_id_, LB_SETCURSEL, static_cast<WParam>(-1));
    enable_item(kDeleteButton, false);
    enable_item(kReplaceButton, false);
}

}  // namespace cvn::wizard
