// The report customisation wizard: see wizard.hpp.
#include "wizard.hpp"

#include <algorithm>
#include <cstring>

#include "cvn/winui/common_controls.hpp"
#include "cvn/winui/controls.hpp"
#include "dt_app.hpp"

namespace cvn::dt {

using winui::LParam;
using winui::LResult;
using winui::PropertySheet;
using winui::WParam;

// Runs the wizard in which the user picks a report's columns, their sort order and their filters.
// CDTAttrSheet holds the four pages; the column and sort pages keep lists of pointers to the
// session's column records. The sort page takes the column page's list afresh each time it is
// activated, so changes made after going back are picked up. Both pages change their lists first
// and then refill the controls from them, so a row number is an index into the matching list.
// ChoiceDialog is a small list that hands back the index picked.
std::string introduction_text() {
    static const char* const lines[] = {
        "",
        "Follow these steps to customize the transactional report",
        "related to the OLAP intersections you have selected:",
        "",
        "",
        "1. Select the columns to retrieve and define their",
        "   display order.",
        "",
        "2. Define a sort order for columns.",
        "",
        "3. Define filters for columns.",
        "",
        "",
        "Click the finish button at any point to generate the report.",
    };
    std::string text;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        // An edit control breaks lines at CR LF. The break goes in front of each line but the
        // first, so the text does not end with an empty line.
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// ---- introduction page ------------------------------------------------------

CInfoPage::CInfoPage() : PropertyPage(CDTApp::get(), kInfoPage) {}

bool CInfoPage::on_init_dialog() {
    set_item_text(1045, introduction_text());
    return PropertyPage::on_init_dialog();
}

bool CInfoPage::on_set_active() {
    // There is no page to go back to, and Finish is offered at once, as the text on the page
    // promises.
    sheet()->set_wizard_buttons(PropertySheet::kWizNext | PropertySheet::kWizFinish);
    return true;
}

// ---- column page --------------------------------------------------------------

CDTSelectAttr::CDTSelectAttr(ReportSession& session)
    : PropertyPage(CDTApp::get(), kColumnPage), session_(session) {
    on_command(1010, winui::BN_CLICKED, [this] { add_selected(); });
    on_command(1009, winui::BN_CLICKED, [this] { add_all(); });
    on_command(1011, winui::BN_CLICKED, [this] { remove_selected(); });
    on_command(1012, winui::BN_CLICKED, [this] { remove_all(); });
    on_command(1013, winui::BN_CLICKED, [this] { move(true); });
    on_command(1015, winui::BN_CLICKED, [this] { move(false); });
    // The list box reports only selections made by the user, not those set by message; show_list
    // therefore calls update_buttons itself.
    on_command(1008, winui::LBN_SELCHANGE, [this] { update_buttons(); });
    on_command(1008, winui::LBN_DBLCLK, [this] { remove_selected(); });
}

bool CDTSelectAttr::on_init_dialog() {
    set_item_text(1047, report_name);
    build_tree();
    list_ = initial_columns(session_.columns());
    // The first column starts out selected; an empty list is shown without a selection.
    show_list(list_.empty() ? std::vector<int>{} : std::vector<int>{0});
    return PropertyPage::on_init_dialog();
}

bool CDTSelectAttr::on_set_active() {
    update_buttons();
    return true;
}

// Makes one root item per table, in the order the tables first appear, with the columns below.
// Columns A.x, B.y, A.z give A with x and z, then B with y. A column item carries its record's
// pointer and a table item carries 0, which is how add_selected tells them apart.
void CDTSelectAttr::build_tree() {
    const winui::Hwnd tree = item(1007);
    std::vector<std::pair<std::string, winui::TreeItem>> tables;
    for (CvnDTColumnInfo* info : session_.columns()) {
        const std::string table(info->table, strnlen(info->table, sizeof info->table));
        auto it = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == table; });
        if (it == tables.end()) {
            winui::TreeInsert ins{winui::TVI_ROOT, winui::TVI_LAST, table, 0};
            tables.emplace_back(table, reinterpret_cast<winui::TreeItem>(winui::send_message(
                                           tree, winui::TVM_INSERTITEM, 0, reinterpret_cast<LParam>(&ins))));
            // emplace_back may move the vector's storage, so the iterator is taken again before it
            // is used for the column's parent.
            it = tables.end() - 1;
        }
        winui::TreeInsert ins{it->second, winui::TVI_LAST,
                              std::string(info->column, strnlen(info->column, sizeof info->column)),
                              reinterpret_cast<LParam>(info)};
        winui::send_message(tree, winui::TVM_INSERTITEM, 0, reinterpret_cast<LParam>(&ins));
    }
    // Tables are expanded only after the columns are in, because an item without children cannot
    // be expanded.
    for (const auto& t : tables)
        winui::send_message(tree, winui::TVM_EXPAND, winui::TVE_EXPAND, reinterpret_cast<LParam>(t.second));
}

// Refills the list box from list_ and then selects the given lines. Callers must change list_
// first and pass indexes that fit the changed list; an index outside it is skipped.
void CDTSelectAttr::show_list(const std::vector<int>& selection) {
    const winui::Hwnd box = item(1008);
    winui::send_message(box, winui::LB_RESETCONTENT);
    int widest = 0;
    for (CvnDTColumnInfo* info : list_) {
        const std::string text = column_text(*info);
        const LResult at =
            winui::send_message(box, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
        winui::send_message(box, winui::LB_SETITEMDATA, static_cast<WParam>(at),
                            reinterpret_cast<LParam>(info));
        // The width is an estimate: a fixed width per character plus 8 pixels of margin. A list
        // box does not work out its own horizontal extent, so without it long names could not be
        // scrolled into view.
        widest = std::max(widest, winui::char_count(text) * winui::kSystemFontWidth + 8);
    }
    // The horizontal extent only grows, to the widest text shown so far.
    const auto extent = static_cast<int>(winui::send_message(box, winui::LB_GETHORIZONTALEXTENT));
    winui::send_message(box, winui::LB_SETHORIZONTALEXTENT, static_cast<WParam>(std::max(extent, widest)));
    for (int i : selection)
        if (i >= 0 && static_cast<std::size_t>(i) < list_.size())
            winui::send_message(box, winui::LB_SETSEL, 1, static_cast<LParam>(i));
    update_buttons();
}

// Asks for the number of selected lines first, to size the buffer. The count is negative for an
// error, which gives an empty result like no selection.
std::vector<int> CDTSelectAttr::selection() const {
    const winui::Hwnd box = item(1008);
    const LResult n = winui::send_message(box, winui::LB_GETSELCOUNT);
    if (n <= 0) return {};
    // LB_GETSELITEMS fills an array of 32-bit integers, hence the fixed-width element type.
    std::vector<std::int32_t> at(static_cast<std::size_t>(n));
    const LResult got = winui::send_message(box, winui::LB_GETSELITEMS, static_cast<WParam>(n),
                                            reinterpret_cast<LParam>(at.data()));
    // The result of the call can be smaller than asked for, or negative on an error; only the
    // entries really written are returned.
    return std::vector<int>(at.begin(), at.begin() + std::max<LResult>(got, 0));
}

void CDTSelectAttr::update_buttons() {
    const std::vector<int> sel = selection();
    const bool one = sel.size() == 1;
    enable_item(1013, one && sel[0] > 0);
    enable_item(1015, one && static_cast<std::size_t>(sel[0]) + 1 < list_.size());
    // The wizard's buttons belong to the whole sheet, so they are touched only while this page is
    // the active one; show_list also gets here during on_init_dialog. With no column chosen, Next
    // is left out and Finish is disabled, so the wizard cannot go on with an empty report.
    if (sheet() != nullptr && sheet()->page(sheet()->active_index()) == this)
        sheet()->set_wizard_buttons(PropertySheet::kWizBack |
                                    (list_.empty() ? PropertySheet::kWizDisabledFinish
                                                   : PropertySheet::kWizNext | PropertySheet::kWizFinish));
}

void CDTSelectAttr::add_selected() {
    const winui::Hwnd tree = item(1007);
    const auto chosen = reinterpret_cast<winui::TreeItem>(
        winui::send_message(tree, winui::TVM_GETNEXTITEM, winui::TVGN_CARET, 0));
    if (chosen == nullptr) return;
    winui::TreeItemInfo info;
    info.item = chosen;
    if (winui::send_message(tree, winui::TVM_GETITEM, 0, reinterpret_cast<LParam>(&info)) == 0) return;
    // Stays -1 if nothing is added, and the list box is then left as it is. For a table the
    // highest index that add_column returns wins, so a single line ends up selected.
    int added = -1;
    // A parameter other than 0 is a column's record pointer, stored by build_tree.
    if (info.param != 0) {
        added = add_column(list_, reinterpret_cast<CvnDTColumnInfo*>(info.param));
    } else {
        // A table item adds each of its columns.
        for (auto kid = reinterpret_cast<winui::TreeItem>(winui::send_message(
                 tree, winui::TVM_GETNEXTITEM, winui::TVGN_CHILD, reinterpret_cast<LParam>(chosen)));
             kid != nullptr;
             kid = reinterpret_cast<winui::TreeItem>(winui::send_message(
                 tree, winui::TVM_GETNEXTITEM, winui::TVGN_NEXT, reinterpret_cast<LParam>(kid)))) {
            winui::TreeItemInfo column;
            column.item = kid;
            if (winui::send_message(tree, winui::TVM_GETITEM, 0, reinterpret_cast<LParam>(&column)) != 0)
                added = std::max(added, add_column(list_, reinterpret_cast<CvnDTColumnInfo*>(column.param)));
        }
    }
    if (added >= 0) show_list({added});
}

void CDTSelectAttr::add_all() {
    add_all_columns(list_, session_.columns());
    show_list(list_.empty() ? std::vector<int>{} : std::vector<int>{0});
}

// remove_columns also returns the line to select next, negative for none, so pressing the button
// again goes on removing from there.
void CDTSelectAttr::remove_selected() {
    const std::vector<int> sel = selection();
    if (sel.empty()) return;
    const int next = remove_columns(list_, sel);
    show_list(next >= 0 ? std::vector<int>{next} : std::vector<int>{});
}

void CDTSelectAttr::remove_all() {
    remove_all_columns(list_, session_.columns());
    show_list({});
}

// The index returned by move_column is selected, so the same column can be moved several steps by
// pressing the button again.
void CDTSelectAttr::move(bool up) {
    const std::vector<int> sel = selection();
    if (sel.size() != 1) return;
    show_list({move_column(list_, sel[0], up)});
}

// ---- sort page ------------------------------------------------------------------

CDTOrderList::CDTOrderList([[maybe_unused]] ReportSession& session, CDTSelectAttr& columns)
    : PropertyPage(CDTApp::get(), kSortPage), columns_(columns) {
    // The handlers in this constructor share one pattern: change available_ and sort_, then call
    // show to refill both views. The old selection is dropped here, because its indexes no longer
    // match the changed lists.
    on_command(1052, winui::BN_CLICKED, [this] {
        add_sorts(available_, sort_, selected(1050));
        show({}, {});
    });
    on_command(1009, winui::BN_CLICKED, [this] {
        // Adding everything is done as if each row were selected: with three available columns the
        // indexes are 0, 1 and 2.
        std::vector<int> all(available_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        add_sorts(available_, sort_, all);
        show({}, {});
    });
    on_command(1053, winui::BN_CLICKED, [this] {
        remove_sorts(available_, sort_, selected(1051));
        show({}, {});
    });
    on_command(1054, winui::BN_CLICKED, [this] {
        remove_all_sorts(available_, sort_, columns_.entries());
        show({}, {});
    });
    // Each handler keeps its own copy of up, since the loop variable is gone by the time a button
    // is pressed. The sort entry's new position is selected so that it can be moved on.
    for (const auto& [id, up] : {std::pair{1055, true}, std::pair{1056, false}})
        on_command(id, winui::BN_CLICKED, [this, up = up] {
            const std::vector<int> sel = selected(1051);
            if (sel.size() == 1) show({}, {move_sort(sort_, sel[0], up)});
        });
    on_command(1057, winui::BN_CLICKED, [this] { choose_direction(); });
    for (int id : {1050, 1051})
        on_notify(id, winui::LVN_ITEMCHANGED, [this](winui::NotifyHeader*) {
            update_buttons();
            return 0;
        });
    on_notify(1050, winui::NM_DBLCLK, [this](winui::NotifyHeader*) {
        add_sorts(available_, sort_, selected(1050));
        show({}, {});
        return 0;
    });
    // The row comes from the notification, and -1 means that the click hit no item. selected(1051)
    // is evaluated before show empties the view, so the selection survives the refill.
    on_notify(1051, winui::NM_DBLCLK, [this](winui::NotifyHeader* hdr) {
        const int at = reinterpret_cast<winui::ListViewNotify*>(hdr)->item;
        if (at >= 0 && static_cast<std::size_t>(at) < sort_.size()) {
            toggle_direction(*sort_[static_cast<std::size_t>(at)]);
            show({}, selected(1051));
        }
        return 0;
    });
}

bool CDTOrderList::on_init_dialog() {
    set_item_text(1058, report_name);
    winui::ListViewColumn available{"Available Columns", 190};
    winui::send_dlg_item_message(hwnd(), 1050, winui::LVM_INSERTCOLUMN, 0,
                                 reinterpret_cast<LParam>(&available));
    winui::ListViewColumn column{"Column", 140};
    winui::ListViewColumn order{"Order By", 80};
    winui::send_dlg_item_message(hwnd(), 1051, winui::LVM_INSERTCOLUMN, 0, reinterpret_cast<LParam>(&column));
    winui::send_dlg_item_message(hwnd(), 1051, winui::LVM_INSERTCOLUMN, 1, reinterpret_cast<LParam>(&order));
    return PropertyPage::on_init_dialog();
}

// The column page may have changed since the last visit, so its list is taken again.
// rebuild_sort_list then brings both lists into line, and show must come after it, as it fills the
// views from them.
bool CDTOrderList::on_set_active() {
    available_ = columns_.entries();
    rebuild_sort_list(available_, sort_);
    show({}, {});
    sheet()->set_wizard_buttons(PropertySheet::kWizBack | PropertySheet::kWizNext |
                                PropertySheet::kWizFinish);
    return true;
}

// Empties both views and fills them from available_ and sort_, then selects the given rows. Since
// the rows are made anew, a selection not passed in is lost.
void CDTOrderList::show(const std::vector<int>& available_selection, const std::vector<int>& sort_selection) {
    const auto fill = [this](int id, const ColumnList& list, const std::vector<int>& sel, bool directions) {
        const winui::Hwnd view = item(id);
        winui::send_message(view, winui::LVM_DELETEALLITEMS);
        for (std::size_t i = 0; i < list.size(); ++i) {
            winui::ListViewItem it;
            it.index = static_cast<int>(i);
            it.text = column_text(*list[i]);
            it.param = reinterpret_cast<LParam>(list[i]);
            winui::send_message(view, winui::LVM_INSERTITEM, 0, reinterpret_cast<LParam>(&it));
            // Only the sort view has a direction column. The item is inserted first with sub-item
            // 0, as LVM_INSERTITEM requires; then the same struct is reused to set the text of
            // sub-item 1.
            if (directions) {
                it.sub_item = 1;
                it.text = direction_text(*list[i]);
                winui::send_message(view, winui::LVM_SETITEM, 0, reinterpret_cast<LParam>(&it));
            }
        }
        for (int i : sel)
            if (i >= 0 && static_cast<std::size_t>(i) < list.size()) select_item(view, i);
    };
    fill(1050, available_, available_selection, false);
    fill(1051, sort_, sort_selection, true);
    // Called even if no row was selected, because the buttons also depend on whether the lists are
    // empty.
    update_buttons();
}

std::vector<int> CDTOrderList::selected(int id) const {
    return selected_items(item(id));
}

void CDTOrderList::update_buttons() {
    const std::vector<int> sorted = selected(1051);
    enable_item(1009, !available_.empty());
    enable_item(1052, !selected(1050).empty());
    enable_item(1054, !sort_.empty());
    enable_item(1053, !sorted.empty());
    enable_item(1057, !sorted.empty());
    // Moving needs exactly one sorted row, while removing and choosing a direction work on
    // several. With two sorted rows, row 0 can only go down and row 1 only up.
    const bool one = sorted.size() == 1;
    enable_item(1055, one && sorted[0] > 0);
    enable_item(1056, one && static_cast<std::size_t>(sorted[0]) + 1 < sort_.size());
}

// Sets one direction for all selected sort rows. The first of them supplies the entry that is
// preselected in the dialog.
void CDTOrderList::choose_direction() {
    const std::vector<int> sel = selected(1051);
    if (sel.empty()) return;
    CvnDTColumnInfo& first = *sort_[static_cast<std::size_t>(sel[0])];
    // The direction is normalised before it is compared with 2 below.
    normalise_direction(first);
    ChoiceDialog dlg("Order By", {"Ascending", "Descending"}, first.sort_direction == 2 ? 1 : 0, hwnd());
    // The range is checked because the index is turned into a stored value next: entry 0 becomes
    // direction 1, ascending, and entry 1 becomes direction 2, descending.
    if (dlg.do_modal() != winui::IDOK || dlg.chosen < 0 || dlg.chosen > 1) return;
    for (int i : sel) sort_[static_cast<std::size_t>(i)]->sort_direction = dlg.chosen + 1;
    show({}, sel);
}

// ---- the sheet --------------------------------------------------------------------

CDTAttrSheet::CDTAttrSheet(ReportSession& session, winui::Hwnd parent)
    : PropertySheet(CDTApp::get(), "Drill-Through Report", parent),
      columns(session),
      order(session, columns),
      filters(session) {
    set_wizard_mode(true);
    set_help_button(true);
    // The order of these calls is the order of the wizard's steps, and the help handler below
    // relies on it: page index 2 is the sort page and opens context 26. A new page needs an entry
    // at the same place in contexts.
    add_page(&info);
    add_page(&columns);
    add_page(&order);
    add_page(&filters);
    on_help = [this](int index) {
        static const std::uint32_t contexts[] = {kHelpInfoPage, kHelpColumnPage, kHelpSortPage,
                                                 kHelpFilterPage};
        if (index >= 0 && static_cast<std::size_t>(index) < std::size(contexts))
            (void)app().win_help(hwnd(), contexts[index]);
    };
}

// The name has to be set before do_modal, because the column and sort pages copy it into their
// controls when they are initialised.
std::intptr_t CDTAttrSheet::run(const std::string& report_name) {
    columns.report_name = report_name;
    order.report_name = report_name;
    return do_modal();
}

// ---- choice dialog ------------------------------------------------------------------

ChoiceDialog::ChoiceDialog(std::string title, std::vector<std::string> texts, int preselect,
                           winui::Hwnd parent)
    : ListDialog(kChoiceDialog, 1063, winui::IDHELP, kHelpChoice, std::move(title), parent),
      texts_(std::move(texts)),
      preselect_(preselect) {
    // A double click on an entry picks it and ends the dialog without OK; one beside the entries
    // reports -1 and does nothing.
    on_notify(1063, winui::NM_DBLCLK, [this](winui::NotifyHeader* hdr) {
        const int at = reinterpret_cast<winui::ListViewNotify*>(hdr)->item;
        if (at >= 0 && static_cast<std::size_t>(at) < texts_.size()) {
            chosen = at;
            end_dialog(winui::IDOK);
        }
        return 0;
    });
}

bool ChoiceDialog::on_init_dialog() {
    const winui::Hwnd view = list();
    winui::ListViewColumn column{"Item", 0};
    winui::send_message(view, winui::LVM_INSERTCOLUMN, 0, reinterpret_cast<LParam>(&column));
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        winui::ListViewItem it;
        it.index = static_cast<int>(i);
        it.text = texts_[i];
        winui::send_message(view, winui::LVM_INSERTITEM, 0, reinterpret_cast<LParam>(&it));
    }
    // The column was made with width 0; it can be fitted to the widest text only now that the
    // texts are in.
    winui::send_message(view, winui::LVM_SETCOLUMNWIDTH, 0, winui::LVSCW_AUTOSIZE);
    // Done before the base class runs, so that OK is enabled for the preselected row. An index
    // outside the texts selects nothing, and OK starts disabled.
    if (preselect_ >= 0 && static_cast<std::size_t>(preselect_) < texts_.size())
        select_item(view, preselect_);
    return ListDialog::on_init_dialog();
}

void ChoiceDialog::on_ok() {
    const std::vector<int> sel = selected_items(list());
    if (sel.empty()) return;  // nothing chosen: OK does nothing
    // Row i was inserted for texts_[i], so the first selected row is the index the caller expects.
    chosen = sel[0];
    end_dialog(winui::IDOK);
}

}  // namespace cvn::dt
