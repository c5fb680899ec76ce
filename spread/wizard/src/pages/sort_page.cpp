// Step 4: the sort keys (a data column, ascending or descending) applied
// across one row dimension.
#include "cvn/winui/window.hpp"
#include "ss32d25.h"
#include "step_pages.hpp"
#include "wizard_run.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

using namespace winui;

constexpr int kGrid = 1407;
constexpr int kDescendingRadio = 207;  // order 0
constexpr int kAscendingRadio = 204;   // order 1
constexpr int kColumn = 609;
constexpr int kSorts = 505;

}  // namespace

void add_sort_items(std::vector<ItemTemplate>& items) {
    constexpr const char* B = "button";
    constexpr const char* S = "static";
    constexpr const char* C = "combobox";
    constexpr std::uint32_t kPush = BS_PUSHBUTTON | WS_TABSTOP;
    constexpr std::uint32_t kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
    constexpr std::uint32_t kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    // WS_GROUP on the first radio opens a group that ends at the column list, the next item with
    // that style, so the two automatic radios exclude each other. The sort list ends at 130 + 46 =
    // 176, above the page buttons that page_template() puts at 180.
    items.insert(
        items.end(),
        {
            ItemTemplate{kGrid, SS32D25_GRID_CLASS, "", WS_BORDER, 7, 4, 296, 36},
            ItemTemplate{kDescendingRadio, B, "Sestupné pořadí (od nejvyšších k nejnižším hodnotám)",
                         kRadio | WS_GROUP, 7, 44, 200, 10},
            ItemTemplate{kAscendingRadio, B, "Vzestupné pořadí (od nejnižších k nejvyšším hodnotám)", kRadio,
                         7, 56, 200, 10},
            ItemTemplate{IDC_STATIC, S, "Řádky se mají řadit podle hodnot ve sloupci:", 0, 7, 72, 150, 8},
            ItemTemplate{kColumn, C, "", kList | WS_GROUP, 168, 70, 40, 80},
            ItemTemplate{IDC_STATIC, S, "Všechna řazení by měla být použita přes dimenzi", 0, 7, 87, 160, 8},
            ItemTemplate{kDimensionList, C, "", kList, 168, 85, 134, 80},
            ItemTemplate{kAddButton, B, "Přidat do seznamu", kPush | WS_GROUP, 7, 102, 80, 13},
            ItemTemplate{kReplaceButton, B, "Upravit vybranou položku", kPush, 90, 102, 100, 13},
            ItemTemplate{kDeleteButton, B, "Odstranit vybranou položku", kPush, 193, 102, 110, 13},
            ItemTemplate{IDC_STATIC, S, "K řazení dat by mělo dojít v následujícím pořadí:", 0, 7, 120, 200,
                         8},
            ItemTemplate{kSorts, "listbox", "", LBS_NOTIFY | LBS_USETABSTOPS | WS_VSCROLL | WS_BORDER, 7, 130,
                         296, 46},
        });
}

// Help context is 60003 + 3 = 60006, the fourth in the run of step contexts.
CSortPage::CSortPage(WizardRun& wizard, Hwnd parent)
    : CItemsPage(wizard, kSortPageDialog, kFirstPageHelp + 3, parent, kGrid, kSorts, wizard.model.sorts) {
    // Touching either radio or the column list makes the key pending, which is what leave() checks
    // before it asks.
    const auto changed = [this] {
        pending_ = true;
        enable_add();
    };
    on_command(kDescendingRadio, BN_CLICKED, changed);
    on_command(kAscendingRadio, BN_CLICKED, changed);
    on_command(kColumn, CBN_SELCHANGE, changed);
}

int CSortPage::order() const {
    // The position in this id list is the stored order, so set_order() must list the radios in the
    // same sequence.
    return checked_radio({kDescendingRadio, kAscendingRadio});
}

void CSortPage::set_order(int order) const {
    check_radio({kDescendingRadio, kAscendingRadio}, order);
}

bool CSortPage::on_init_dialog() {
    const bool focus = CWizardPage::on_init_dialog();
    const QueryModel& m = wizard_.model;
    init_items(50, 130);
    fill_columns(kColumn);
    const bool limited = m.top_enabled != 0 || m.bottom_enabled != 0;
    fill_row_dimensions(limited || !m.sorts.is_empty() || !m.filter_dim.empty() ? m.filter_dim
                                                                                : std::string());
    // With top or bottom rows the filter page has fixed the dimension.
    enable_item(kDimensionList, !limited);
    // Nothing can be added or replaced yet, because the order and the column are both cleared
    // below.
    enable_item(kAddButton, false);
    enable_item(kReplaceButton, false);
    enable_item(kDeleteButton, selected_ >= 0);
    set_order(-1);
    set_combo_index(kColumn, -1);
    return focus;
}

bool CSortPage::edited_complete() const {
    return order() >= 0 && combo_index(kColumn) >= 0;
}

bool CSortPage::add_edited() {
    // Cleared before the completeness check, so an incomplete key also stops counting as pending
    // until the user changes a control again.
    pending_ = false;
    // An incomplete key is not added, and nothing is said.
    if (!edited_complete()) return false;
    const int column = combo_index(kColumn), o = order();
    // The tab separates the two columns of the line; the list box expands it because of
    // LBS_USETABSTOPS.
    const std::string line =
        column_text(column + 1) + "\t" + load_text(o == 1 ? kStrAscending : kStrDescending);
    // The combo index counts from 0 and the stored column from 1: index 2 is stored as 3, and
    // load_item() subtracts 1 to select it again.
    items_.add(line, column + 1, o, -1, -1, 0, "");
    refill_list();
    // The controls are emptied and the selection dropped, so the next key starts from nothing.
    set_order(-1);
    set_combo_index(kColumn, -1);
    selected_ = -1;
    enable_item(kReplaceButton, false);
    enable_item(kAddButton, false);
    enable_item(kDeleteButton, false);
    return true;
}

void CSortPage::load_item(const CListItem& key) {
    // Any order other than 0 is ascending.
    set_order(key.second == 0 ? 0 : 1);
    set_combo_index(kColumn, key.first - 1);
}

bool CSortPage::leave(bool finishing) {
    // The result is ignored on purpose of leaving: an incomplete key is dropped and does not hold
    // the user on the page. When finishing, a pending key is left out without a question.
    if (!finishing && pending_ && ask(kStrAddSorts)) (void)add_edited();
    wizard_.model.filter_dim = combo_text(kDimensionList);
    return true;
}

void CSortPage::on_ok() {
    // on_next() and on_finish() write the page result before they call on_ok(), so it tells here
    // which button was pressed.
    if (leave(wizard_.page_result == kPageFinish)) end_dialog(IDOK);
}

void CSortPage::on_back() {
    // The key and the dimension are dealt with first, since the base method then closes the page.
    if (leave(false)) CWizardPage::on_back();
}

}  // namespace cvn::wizard
