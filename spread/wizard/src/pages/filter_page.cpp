// Step 3: top and bottom rows by a data column across a row dimension, and
// the value restrictions on data columns, joined by AND or OR.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "cvn/winui/window.hpp"
#include "query_records.hpp"
#include "ss32d25.h"
#include "step_pages.hpp"
#include "wizard_run.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

using namespace winui;

constexpr int kGrid = 1406;
constexpr int kTopBox = 409, kTopCount = 305;
constexpr int kBottomBox = 410, kBottomCount = 306;
constexpr int kLimitColumn = 608;
constexpr int kColumn = 605, kComparison = 603;
constexpr int kValueRadio = 214, kValue = 303;
constexpr int kOtherRadio = 215, kOther = 606;
constexpr int kMissingRadio = 216;
constexpr int kAndRadio = 211, kOrRadio = 212;
constexpr int kRestrictions = 504;
constexpr int kComparisons = 6;
constexpr int kMaxCount = 8000;
constexpr const char* kMissingText = "#Missing";
// One byte of the operand field is left free, so the longest typed value still leaves room for an
// ending null.
constexpr WParam kValueChars = kOperandField - 1;

constexpr std::string_view kBlanks = " \t";

// The result is a view into the caller's text, so that text must outlive it. For " \t12 " the
// first kept character is at 2 and the last at 3, which gives "12"; text of blanks alone gives an
// empty view.
std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// The whole trimmed text has to be one decimal number from 1 to kMaxCount. " 25 " gives 25, while
// "12x" fails because parsing stops before the end, and "0", "8001" and "+5" fail too. On failure
// count keeps its old value.
bool parse_count(std::string_view text, std::int32_t& count) {
    const std::string_view t = trimmed(text);
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < 1 || v > kMaxCount) return false;
    count = v;
    return true;
}

// The order of the items is also their tab order, and WS_GROUP marks where a radio group starts.
// The group at kAndRadio must begin anew: without it, choosing AND or OR would clear the operand
// radio above.
void add_filter_items(std::vector<ItemTemplate>& items) {
    constexpr const char* B = "button";
    constexpr const char* S = "static";
    constexpr const char* C = "combobox";
    constexpr std::uint32_t kPush = BS_PUSHBUTTON | WS_TABSTOP;
    constexpr std::uint32_t kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
    constexpr std::uint32_t kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
    constexpr std::uint32_t kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    constexpr std::uint32_t kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    items.insert(
        items.end(),
        {
            ItemTemplate{kGrid, SS32D25_GRID_CLASS, "", WS_BORDER, 7, 4, 296, 36},
            ItemTemplate{kTopBox, B, "horních", kCheck | WS_GROUP, 7, 44, 40, 10},
            ItemTemplate{kTopCount, "edit", "", kEdit, 50, 43, 30, 12},
            ItemTemplate{kBottomBox, B, "dolních", kCheck, 90, 44, 40, 10},
            ItemTemplate{kBottomCount, "edit", "", kEdit, 133, 43, 30, 12},
            ItemTemplate{IDC_STATIC, S, "v závislosti na datové hodnotě ve sloupci", 0, 168, 45, 90, 8},
            ItemTemplate{kLimitColumn, C, "", kList, 262, 43, 40, 80},
            ItemTemplate{IDC_STATIC, S, "Filtrování by mělo být použito přes dimenzi", 0, 7, 60, 150, 8},
            ItemTemplate{kDimensionList, C, "", kList, 168, 58, 134, 80},
            ItemTemplate{kColumn, C, "", kList | WS_GROUP, 7, 76, 36, 80},
            ItemTemplate{kComparison, C, "", kList, 46, 76, 90, 80},
            ItemTemplate{kValueRadio, B, "k hodnotě", kRadio | WS_GROUP, 140, 76, 100, 10},
            ItemTemplate{kValue, "edit", "", kEdit, 245, 75, 57, 12},
            ItemTemplate{kOtherRadio, B, "k datové hodnotě ve sloupci", kRadio, 140, 89, 100, 10},
            ItemTemplate{kOther, C, "", kList, 245, 88, 57, 80},
            ItemTemplate{kMissingRadio, B, "k chybějící hodnotě", kRadio, 140, 102, 100, 10},
            ItemTemplate{kAndRadio, B, "AND", kRadio | WS_GROUP, 7, 94, 30, 10},
            ItemTemplate{kOrRadio, B, "OR", kRadio, 40, 94, 30, 10},
            ItemTemplate{kAddButton, B, "Přidat do seznamu", kPush | WS_GROUP, 7, 116, 80, 13},
            ItemTemplate{kReplaceButton, B, "Upravit vybranou položku", kPush, 90, 116, 100, 13},
            ItemTemplate{kDeleteButton, B, "Odstranit vybranou položku", kPush, 193, 116, 110, 13},
            ItemTemplate{kRestrictions, "listbox", "", LBS_NOTIFY | LBS_USETABSTOPS | WS_VSCROLL | WS_BORDER,
                         7, 132, 296, 44},
        });
}

// The base class gets the model's own restriction list by reference, so Add, Replace and Delete
// change the model at once, while the limits are written only in leave().
CFilterPage::CFilterPage(WizardRun& wizard, Hwnd parent)
    : CItemsPage(wizard, kFilterPageDialog, kFirstPageHelp + 2, parent, kGrid, kRestrictions,
                 wizard.model.restrictions) {
    // quiet_ makes read_controls skip the check of the operand's text, so a half-typed value does
    // not hold the user on the page. clear_edited resets it.
    const auto edited = [this] {
        quiet_ = true;
        enable_add();
    };
    for (int id : {kColumn, kComparison, kOther}) on_command(id, CBN_SELCHANGE, edited);
    on_command(kValue, EN_CHANGE, edited);
    for (int id : {kValueRadio, kOtherRadio, kMissingRadio}) {
        on_command(id, BN_CLICKED, [this, edited] {
            enable_operand();
            edited();
        });
    }
    for (int id : {kTopBox, kBottomBox}) on_command(id, BN_CLICKED, [this] { enable_limits(); });
}

// Gives 0 for a typed value, 1 for another column, 2 for a missing value and -1 for none. The
// number is stored as the item's third field, so the radio order here must match set_kind,
// edited_complete and add_edited.
int CFilterPage::kind() const {
    return checked_radio({kValueRadio, kOtherRadio, kMissingRadio});
}

// The constructor's handler enables the operand controls on a click, so a choice made by code has
// to do it here.
void CFilterPage::set_kind(int kind) const {
    check_radio({kValueRadio, kOtherRadio, kMissingRadio}, kind);
    enable_operand();
}

// With the missing-value radio, or none, checked, both operand controls are disabled.
void CFilterPage::enable_operand() const {
    enable_item(kValue, item_checked(kValueRadio));
    enable_item(kOther, item_checked(kOtherRadio));
}

// The data column and the dimension serve both limits, so they stay available while either box is
// checked.
void CFilterPage::enable_limits() const {
    const bool top = item_checked(kTopBox), bottom = item_checked(kBottomBox);
    enable_item(kTopCount, top);
    enable_item(kBottomCount, bottom);
    enable_item(kLimitColumn, top || bottom);
    enable_item(kDimensionList, top || bottom);
}

bool CFilterPage::on_init_dialog() {
    const bool focus = CWizardPage::on_init_dialog();
    const QueryModel& m = wizard_.model;
    quiet_ = false;
    // Sets n_, which fill_columns reads in the next step, and resets selected_ to -1.
    init_items(50, 150);
    for (int id : {kColumn, kOther, kLimitColumn}) fill_columns(id);
    // The query file keeps a value in 19 bytes: no more can be typed, so
    // that the list and the saved query hold what the edit shows.
    (void)send_dlg_item_message(hwnd(), kValue, EM_LIMITTEXT, kValueChars);
    check_item(kAndRadio, m.and_joined != 0);
    check_item(kOrRadio, m.and_joined == 0);
    const bool limited = m.top_enabled != 0 || m.bottom_enabled != 0;
    fill_row_dimensions(limited || !m.sorts.is_empty() || !m.filter_dim.empty() ? m.filter_dim
                                                                                : std::string());
    check_item(kTopBox, m.top_enabled != 0);
    // A count is shown only for a limit that is switched on; otherwise the edit starts empty
    // whatever the model holds.
    set_item_text(kTopCount, m.top_enabled != 0 ? std::to_string(m.top_count) : std::string());
    check_item(kBottomBox, m.bottom_enabled != 0);
    set_item_text(kBottomCount, m.bottom_enabled != 0 ? std::to_string(m.bottom_count) : std::string());
    // data_column is the zero-based list index, unlike the columns in restriction items, which
    // count from 1. An index of -1 leaves the list without a selection.
    set_combo_index(kLimitColumn, limited ? m.data_column : -1);
    enable_limits();
    (void)send_dlg_item_message(hwnd(), kComparison, CB_RESETCONTENT);
    // The comparison names are consecutive strings, and the list index is what an item stores.
    // add_edited adds that index to kStrFirstComparison again, so the order of the strings must
    // not change.
    for (int c = 0; c < kComparisons; ++c) {
        const std::string name = load_text(kStrFirstComparison + static_cast<std::uint32_t>(c));
        (void)send_dlg_item_message(hwnd(), kComparison, CB_ADDSTRING, 0,
                                    reinterpret_cast<LParam>(name.c_str()));
    }
    clear_edited();
    enable_item(kDeleteButton, selected_ >= 0);
    return focus;
}

// Empties the item being edited without touching selected_ or the Delete button; add_edited sees
// to those itself. quiet_ is cleared after the text is set, because that change may itself run the
// edited handler, which sets it.
void CFilterPage::clear_edited() {
    set_item_text(kValue, "");
    for (int id : {kColumn, kComparison, kOther}) set_combo_index(id, -1);
    set_kind(-1);
    quiet_ = false;
    enable_item(kAddButton, false);
    enable_item(kReplaceButton, false);
}

// For a typed value any text counts as complete here, even blanks. Whether it is a number is
// decided by parse_value when the item is added, so Add can be enabled and still refuse.
bool CFilterPage::edited_complete() const {
    if (combo_index(kColumn) < 0 || combo_index(kComparison) < 0) return false;
    switch (kind()) {
        case 0:
            return !item_text(kValue).empty();
        case 1:
            return combo_index(kOther) >= 0;
        case 2:
            return true;
        default:
            return false;
    }
}

// pending_ is set only when the item is incomplete, and leave() then asks whether to add it. A
// value that is not a number is refused with the focus put on its edit, and pending_ stays false.
bool CFilterPage::add_edited() {
    pending_ = false;
    if (!edited_complete()) {
        (void)error(kStrRestrictionIncomplete, 0);
        pending_ = true;
        return false;
    }
    const int k = kind();
    double number = 0;
    std::string value;
    if (k == 0) {
        const std::string typed = item_text(kValue);
        if (!parse_value(typed, number)) {
            (void)error(kStrEnterNumber, kValue);
            return false;
        }
        // Blanks and tabs around the number are no part of it: a tab would
        // split the line's columns.
        value = std::string(trimmed(typed));
    }
    // These are list indices, -1 for no selection. Columns are stored one higher, so index 2
    // becomes column 3, and an unselected other column becomes 0.
    const int column = combo_index(kColumn), comparison = combo_index(kComparison),
              other = combo_index(kOther);
    // The tabs split the line at the stops set by init_items. The text is also the key by which
    // the base class finds the item behind a list line, so it must match what the list box shows.
    std::string line = column_text(column + 1) + "\t" +
                       load_text(kStrFirstComparison + static_cast<std::uint32_t>(comparison)) + "\t";
    line += k == 0 ? value : k == 1 ? column_text(other + 1) : std::string(kMissingText);
    items_.add(line, column + 1, comparison, k, other + 1, number, value);
    // Refilling drops the list box's selection, so selected_ and the Delete button have to follow.
    refill_list();
    selected_ = -1;
    clear_edited();
    enable_item(kDeleteButton, false);
    return true;
}

// The reverse of add_edited: a stored column 3 selects index 2. Operands that do not belong to the
// item's kind are emptied, so no leftover from an earlier item shows.
void CFilterPage::load_item(const CListItem& r) {
    set_combo_index(kColumn, r.first - 1);
    set_combo_index(kComparison, r.second);
    set_kind(r.third);
    set_item_text(kValue, r.third == 0 ? r.value : std::string());
    set_combo_index(kOther, r.third == 1 ? r.fourth - 1 : -1);
}

// A limit whose box is not checked is not parsed, so an invalid count beside it does no harm and
// its field in out stays as it came in. The first failure shows its message, moves the focus there
// and stops.
bool CFilterPage::read_controls(Limits& out) const {
    out.top = item_checked(kTopBox);
    out.bottom = item_checked(kBottomBox);
    if (out.top && !parse_count(item_text(kTopCount), out.top_count)) {
        (void)error(kStrCountRange, kTopCount);
        return false;
    }
    if (out.bottom && !parse_count(item_text(kBottomCount), out.bottom_count)) {
        (void)error(kStrCountRange, kBottomCount);
        return false;
    }
    double number = 0;
    if (kind() == 0 && !quiet_ && !parse_value(item_text(kValue), number)) {
        (void)error(kStrEnterNumber, kValue);
        return false;
    }
    return true;
}

// A pending restriction is settled first: a yes tries to add it and stays on the page if that
// fails, a no lets it go. The limits, the column and the AND or OR choice reach the model only
// after the checks have passed, so a refused page leaves them unchanged.
bool CFilterPage::leave() {
    if (pending_ && ask(kStrAddRestrictions) && !add_edited()) return false;
    Limits l;
    if (!read_controls(l)) return false;
    const int column = combo_index(kLimitColumn);
    // The column matters only with a limit on; without one, -1 may be stored.
    if ((l.top || l.bottom) && column < 0) {
        (void)error(kStrTopNeedsColumn, kLimitColumn);
        return false;
    }
    QueryModel& m = wizard_.model;
    m.and_joined = item_checked(kAndRadio) ? 1 : 0;
    m.top_enabled = l.top ? 1 : 0;
    m.top_count = l.top_count;
    m.bottom_enabled = l.bottom ? 1 : 0;
    m.bottom_count = l.bottom_count;
    m.data_column = column;
    m.filter_dim = combo_text(kDimensionList);
    return true;
}

void CFilterPage::on_ok() {
    if (leave()) end_dialog(IDOK);
}

// Going back runs the same checks as going on, so a bad count also blocks this way out.
void CFilterPage::on_back() {
    if (leave()) CWizardPage::on_back();
}

}  // namespace cvn::wizard
