// The filter pages: see filter_pages.hpp.
#include "filter_pages.hpp"

#include <cstring>
#include <new>

#include "column_lists.hpp"
#include "cvn/winui/common_controls.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "dt_app.hpp"

namespace cvn::dt {

using winui::LParam;
using winui::LResult;
using winui::PropertySheet;
using winui::WParam;

namespace {

// Lets the user build a condition text for each report column and stores it in the column's info
// record. The wizard page shows one row per column and takes a row number as the index into
// session_.columns(), so rows and columns must stay in the same order. Adding opens a modal sheet
// that works on a copy of the condition; the record changes only after OK and only if a term was
// added. The sheet can also read the column's values from the service in blocks and offer them in
// a list dialog, whose choice lands in the sheet's value field.
const char* const kTooLong = "Filter condition exceeds the maximum length allowed.";

// The values the value list takes at most. A service that keeps sending
// values (never an empty block) would otherwise keep the dialog asking and
// growing; a value beyond this many cannot be added to the list.
constexpr std::size_t kMaxListValues = 4096;

// The row must exist already: LVM_SETITEM changes an item and does not insert one. Row and
// sub-item travel in the struct, so the WParam stays 0.
void set_sub_item(winui::Hwnd view, int row, int sub, const std::string& text) {
    winui::ListViewItem it;
    it.index = row;
    it.sub_item = sub;
    it.text = text;
    winui::send_message(view, winui::LVM_SETITEM, 0, reinterpret_cast<LParam>(&it));
}

}  // namespace

// ---- the wizard's filter page ---------------------------------------------------

CDFFiltersPage::CDFFiltersPage(ReportSession& session)
    : PropertyPage(CDTApp::get(), kFilterPage), session_(session) {
    // The list view reports the row that loses the selection as well as the row that gains it.
    // Testing new_state keeps only the gaining one: going from row 2 to row 5 shows row 5's
    // condition.
    on_notify(1027, winui::LVN_ITEMCHANGED, [this](winui::NotifyHeader* hdr) {
        const auto* n = reinterpret_cast<winui::ListViewNotify*>(hdr);
        if ((n->new_state & winui::LVIS_SELECTED) != 0) show_condition(n->item);
        return 0;
    });
    // A double click acts on the selection, as button 1024 does, not on the row in the
    // notification; with no row selected add() returns at once.
    on_notify(1027, winui::NM_DBLCLK, [this](winui::NotifyHeader*) {
        add();
        return 0;
    });
    on_command(1024, winui::BN_CLICKED, [this] { add(); });
    on_command(1025, winui::BN_CLICKED, [this] { clear(); });
    on_command(1026, winui::BN_CLICKED, [this] { clear_all(); });
}

bool CDFFiltersPage::on_init_dialog() {
    const winui::Hwnd view = item(1027);
    winui::ListViewColumn column{"Column", 150};
    winui::ListViewColumn condition{"Condition", 370};
    winui::send_message(view, winui::LVM_INSERTCOLUMN, 0, reinterpret_cast<LParam>(&column));
    winui::send_message(view, winui::LVM_INSERTCOLUMN, 1, reinterpret_cast<LParam>(&condition));
    // This limits what is typed into 1022, not text set by the program, so add() still depends on
    // set_condition to refuse a text that is too long.
    winui::send_dlg_item_message(hwnd(), 1022, winui::EM_LIMITTEXT, kConditionMax);
    // The first opening starts every column without a condition.
    int row = 0;
    // Rows are numbered in the order of session_.columns(); show_condition, add, clear and
    // clear_all all count on that order to get from a row to its record.
    for (CvnDTColumnInfo* info : session_.columns()) {
        clear_condition(*info);
        winui::ListViewItem it;
        it.index = row++;
        it.text = column_text(*info);
        it.param = reinterpret_cast<LParam>(info);
        winui::send_message(view, winui::LVM_INSERTITEM, 0, reinterpret_cast<LParam>(&it));
        // The condition cell is set in a second step because LVM_INSERTITEM takes only the item
        // itself, never a sub-item.
        set_sub_item(view, it.index, 1, "");
    }
    return PropertyPage::on_init_dialog();
}

// Each activation goes back to the first row. show_condition is called directly because selecting
// a row that is already selected changes no state and so sends no notification. Without columns
// the Add button stays off.
bool CDFFiltersPage::on_set_active() {
    sheet()->set_wizard_buttons(PropertySheet::kWizBack | PropertySheet::kWizFinish);
    const bool rows = !session_.columns().empty();
    if (rows) {
        select_item(item(1027), 0);
        show_condition(0);
    }
    enable_item(1024, rows);
    return true;
}

std::vector<int> CDFFiltersPage::selected() const {
    return selected_items(item(1027));
}

// A change that applies to all items is reported with item -1, so negative rows are dropped before
// the cast to an unsigned index.
void CDFFiltersPage::show_condition(int row) {
    const auto columns = session_.columns();
    if (row < 0 || static_cast<std::size_t>(row) >= columns.size()) return;
    set_item_text(1022, condition_text(*columns[static_cast<std::size_t>(row)]));
    enable_item(1024, true);
}

// Needs exactly one selected row. The sheet gets a reference to the column's record, but the
// record is written only by set_condition below, so cancelling the sheet leaves the condition as
// it was.
void CDFFiltersPage::add() {
    const std::vector<int> sel = selected();
    const auto columns = session_.columns();
    if (sel.size() != 1 || static_cast<std::size_t>(sel[0]) >= columns.size()) return;
    CvnDTColumnInfo& info = *columns[static_cast<std::size_t>(sel[0])];
    CDFPropertySheet sheet(session_, info, hwnd());
    // OK alone is not enough: page.changed is set only when a term was added. The page is a member
    // of the sheet, so its results can still be read once the modal loop has ended.
    if (sheet.do_modal() != winui::IDOK || !sheet.page.changed) return;
    // The text is trimmed before it is stored, so that the record, the row and the edit field all
    // receive the same string.
    const std::string text(trim_right(sheet.page.filter_text));
    // A text the condition cannot hold changes nothing: the column keeps
    // its condition and the row shows it.
    if (!set_condition(info, text)) {
        (void)app().message_box(hwnd(), kTooLong, winui::MB_OK | winui::MB_ICONWARNING);
        return;
    }
    // The selection has not moved, so no notification refreshes the display; the row and the edit
    // field are updated by hand.
    set_sub_item(item(1027), sel[0], 1, text);
    set_item_text(1022, text);
}

// The edit field is emptied whatever is selected, but a row and its record are cleared only when
// exactly one row is selected.
void CDFFiltersPage::clear() {
    set_item_text(1022, "");
    const std::vector<int> sel = selected();
    const auto columns = session_.columns();
    if (sel.size() != 1 || static_cast<std::size_t>(sel[0]) >= columns.size()) return;
    set_sub_item(item(1027), sel[0], 1, "");
    clear_condition(*columns[static_cast<std::size_t>(sel[0])]);
}

void CDFFiltersPage::clear_all() {
    int row = 0;
    for (CvnDTColumnInfo* info : session_.columns()) {
        set_sub_item(item(1027), row++, 1, "");
        clear_condition(*info);
    }
    set_item_text(1022, "");
}

// ---- the filter sheet -------------------------------------------------------------

CDTFilter::CDTFilter(ReportSession& session, CvnDTColumnInfo& info)
    : PropertyPage(CDTApp::get(), kFilterSheetPage),
      filter_text(condition_text(info)),
      session_(session),
      info_(info) {
    // Setting a combo box selection by message sends no CBN_SELCHANGE, so the refilled operator
    // list does not update the Add button by itself; update_add has to follow.
    on_command(1028, winui::CBN_SELCHANGE, [this] {
        fill_operators();
        update_add();
    });
    on_command(1029, winui::CBN_SELCHANGE, [this] { update_add(); });
    on_command(1030, winui::EN_CHANGE, [this] { update_add(); });
    on_command(1010, winui::BN_CLICKED, [this] { add_term_pressed(); });
    on_command(1031, winui::BN_CLICKED, [this] { value_list(); });
}

bool CDTFilter::on_init_dialog() {
    check_item(1034, join == Join::Or);
    check_item(1033, join == Join::And);
    set_item_text(1022, filter_text);
    // The record's names are fixed-size arrays; strnlen stops at the array's end if a name fills
    // it without a zero byte.
    const std::string column(info_.column, strnlen(info_.column, sizeof info_.column));
    winui::send_dlg_item_message(hwnd(), 1028, winui::CB_ADDSTRING, 0,
                                 reinterpret_cast<LParam>(column.c_str()));
    winui::send_dlg_item_message(hwnd(), 1028, winui::CB_SETCURSEL, 0);
    fill_operators();
    update_add();
    return PropertyPage::on_init_dialog();
}

// Copies the edit field and the And/Or choice into the public members. It runs when the page is
// left and is also called by add_term_pressed, so that a new term is joined to the text as it
// stands on screen.
bool CDTFilter::on_kill_active() {
    filter_text = item_text(1022);
    join = item_checked(1033) ? Join::And : Join::Or;
    return true;
}

// operators_ is kept beside the combo box because chosen_operator uses the box's index to look up
// the operator; box and vector must hold the same order.
void CDTFilter::fill_operators() {
    const winui::Hwnd combo = item(1029);
    winui::send_message(combo, winui::CB_RESETCONTENT);
    operators_ = operators_for(info_.kind);
    for (const std::string& op : operators_)
        winui::send_message(combo, winui::CB_ADDSTRING, 0, reinterpret_cast<LParam>(op.c_str()));
    winui::send_message(combo, winui::CB_SETCURSEL, 0);
}

// With nothing selected CB_GETCURSEL returns a negative value; the result is then an empty string,
// which update_add takes as "not ready".
std::string CDTFilter::chosen_operator() const {
    const LResult at = winui::send_dlg_item_message(hwnd(), 1029, winui::CB_GETCURSEL);
    return at >= 0 && static_cast<std::size_t>(at) < operators_.size()
               ? operators_[static_cast<std::size_t>(at)]
               : std::string();
}

void CDTFilter::update_add() {
    const bool column = winui::send_dlg_item_message(hwnd(), 1028, winui::CB_GETCURSEL) >= 0;
    enable_item(1010, column && !chosen_operator().empty() && !item_text(1030).empty());
}

// Joins the term made from column, operator and value to the condition. If add_term returns
// nothing, the text and the typed value both stay, so the user can shorten the value and try
// again.
void CDTFilter::add_term_pressed() {
    (void)on_kill_active();
    const std::string table(info_.table, strnlen(info_.table, sizeof info_.table));
    const std::string column(info_.column, strnlen(info_.column, sizeof info_.column));
    const std::optional<std::string> text =
        add_term(filter_text, table, column, chosen_operator(), item_text(1030), join);
    if (!text) {
        (void)app().message_box(hwnd(), kTooLong, winui::MB_OK | winui::MB_ICONWARNING);
        return;
    }
    filter_text = *text;
    set_item_text(1022, filter_text);
    // The filter text scrolls to its last line.
    winui::send_dlg_item_message(hwnd(), 1022, winui::EM_SETSEL, filter_text.size(), filter_text.size());
    // Emptying the value makes the closing update_add turn the Add button off until another value
    // is entered.
    set_item_text(1030, "");
    // Without this flag CDFFiltersPage::add would discard the new text even after OK.
    changed = true;
    update_add();
}

// Collects the column's values block by block until an empty block arrives, then lets the user
// pick. The limit can fall inside a block: with two blocks of 3000, the second adds 1096 values to
// reach 4096 and its next value is refused.
void CDTFilter::value_list() {
    const std::string op = chosen_operator();
    std::vector<std::string> values;
    bool add_failed = false;
    winui::begin_wait_cursor();
    for (;;) {
        char** block = nullptr;
        std::int32_t count = 0;
        if (const std::int32_t rc = CvnDTAPIGetFilterData(session_.context, &info_, &block, &count);
            rc != 0) {
            // The wait cursor is lifted while the message box is up and then set again, because
            // the end_wait_cursor after the loop expects one to end. Values read before the
            // failure are kept and still offered.
            winui::end_wait_cursor();
            CDTApp::get().show_failure(hwnd(), session_.context);
            winui::begin_wait_cursor();
            break;
        }
        if (count <= 0 || block == nullptr) break;
        // The loop stops at the first value that cannot be added, so the message appears once and
        // not for each value left in the block.
        for (std::int32_t i = 0; i < count && !add_failed; ++i) {
            bool added = false;
            if (values.size() < kMaxListValues) {
                try {
                    // A null entry in the block becomes an empty string, since a std::string
                    // cannot be built from a null pointer.
                    values.emplace_back(block[i] != nullptr ? block[i] : "");
                    added = true;
                } catch (const std::bad_alloc&) {
                    added = false;  // no memory for the value: told below
                }
            }
            if (!added) {
                add_failed = true;
                (void)app().message_box(hwnd(), "Failed to add value to list.",
                                        winui::MB_OK | winui::MB_ICONERROR);
            }
        }
        if (add_failed) {
            // No later value would be added: stop asking, and end the
            // values still pending in the context (a request without a
            // column fails before anything is sent and ends them), so that
            // the report's data can be read.
            char** none = nullptr;
            std::int32_t zero = 0;
            (void)CvnDTAPIGetFilterData(session_.context, nullptr, &none, &zero);
            break;
        }
    }
    winui::end_wait_cursor();
    if (values.empty()) {
        (void)app().message_box(hwnd(), "Query didn't generate any rows.",
                                winui::MB_OK | winui::MB_ICONINFORMATION);
        return;
    }
    // The operator decides whether several values may be picked. It was read before the fetch, and
    // the same flag drives both the list's selection style and the way the values are joined.
    const bool multiple = takes_list(op);
    ValueListDialog dlg("Select Filter Values from the List", std::move(values), multiple, hwnd());
    if (dlg.do_modal() != winui::IDOK || dlg.chosen.empty()) return;
    // The chosen values replace what was in the value field; nothing is added to the condition
    // until the user presses Add.
    set_item_text(1030, join_values(dlg.chosen, multiple, info_.kind));
    update_add();
}

CDFPropertySheet::CDFPropertySheet(ReportSession& session, CvnDTColumnInfo& info, winui::Hwnd parent)
    : PropertySheet(
          CDTApp::get(),
          "Set Filter On Column : " + std::string(info.column, strnlen(info.column, sizeof info.column)),
          parent),
      page(session, info) {
    // There is nothing to apply while the sheet is open: the page only fills its own members, and
    // the caller writes the record after IDOK.
    set_apply_button(false);
    set_help_button(true);
    add_page(&page);
    on_help = [this](int) { (void)app().win_help(hwnd(), kHelpFilterSheet); };
}

// ---- the value list -----------------------------------------------------------------

ValueListDialog::ValueListDialog(std::string title, std::vector<std::string> values, bool multiple,
                                 winui::Hwnd parent)
    : ListDialog(kValueListDialog, 1036, 1064, kHelpValueList, std::move(title), parent),
      values_(std::move(values)),
      multiple_(multiple) {}

// One template serves both uses, so single or multiple selection is set here by switching
// LVS_SINGLESEL. The base class comes last because it works out OK's state from the list.
bool ValueListDialog::on_init_dialog() {
    const winui::Hwnd view = list();
    const auto style = winui::get_window_long(view, winui::GWL_STYLE);
    winui::set_window_long(view, winui::GWL_STYLE,
                           multiple_ ? (style & ~static_cast<std::intptr_t>(winui::LVS_SINGLESEL))
                                     : (style | static_cast<std::intptr_t>(winui::LVS_SINGLESEL)));
    winui::ListViewColumn column{"Value", 240};
    winui::send_message(view, winui::LVM_INSERTCOLUMN, 0, reinterpret_cast<LParam>(&column));
    for (const std::string& v : values_) {
        winui::ListViewItem it;
        it.text = v;
        winui::send_message(view, winui::LVM_INSERTITEM, 0, reinterpret_cast<LParam>(&it));
    }
    return ListDialog::on_init_dialog();
}

// Reads the chosen texts back from the rows rather than indexing values_, so the result is right
// whatever order the list shows. With nothing selected the dialog stays open, which means IDOK
// comes with at least one value.
void ValueListDialog::on_ok() {
    std::vector<std::string> out;
    for (int i : selected_items(list())) {
        winui::ListViewItem it;
        it.index = i;
        winui::send_message(list(), winui::LVM_GETITEM, 0, reinterpret_cast<LParam>(&it));
        out.push_back(it.text);
    }
    if (out.empty()) return;
    chosen = std::move(out);
    end_dialog(winui::IDOK);
}

}  // namespace cvn::dt
