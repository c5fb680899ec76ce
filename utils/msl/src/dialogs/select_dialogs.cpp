// The frame of the main member selection dialogs, dialog 102 (rules built
// from the outline list) and dialog 104 (one member picked).
#include "select_dialogs.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvnapi.h"
#include "cvnoutlist.h"
#include "instance_block.hpp"
#include "msl_app.hpp"
#include "small_dialogs.hpp"
#include "name_buffers.hpp"
#include "template_styles.hpp"

namespace cvn::msl {

using namespace frame_ids;
using namespace select_ids;

namespace {

// A sub-item's line starts with four spaces.
constexpr const char* kSubItemIndent = "    ";
// The field of an alias table name in the outline information record.
constexpr std::size_t kAliasNameBytes = 31;
// Bit of the disallowed display modes that keeps dynamic time series out.
constexpr std::uint32_t kNoDtsMode = 8;

using winui::Hwnd;
using winui::LParam;
using winui::WParam;

// The length is asked for first and the buffer is sized from it. A negative length, which is how
// the combo reports an index without an entry, gives an empty string, so callers can't tell it
// from an entry with empty text.
std::string combo_entry(Hwnd combo, winui::LResult at) {
    const winui::LResult length = winui::send_message(combo, winui::CB_GETLBTEXTLEN, static_cast<WParam>(at));
    if (length < 0) return {};
    // CB_GETLBTEXT writes a terminating null after the text, so the buffer has one byte more than
    // the length. The resize below drops that byte again; otherwise comparisons with other strings
    // would fail.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    (void)winui::send_message(combo, winui::CB_GETLBTEXT, static_cast<WParam>(at),
                              reinterpret_cast<LParam>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// With nothing selected CB_GETCURSEL answers a negative value, and the result is an empty string.
// GetCurrentDimInfo relies on this to return null.
std::string combo_selection(Hwnd combo) {
    const winui::LResult at = winui::send_message(combo, winui::CB_GETCURSEL);
    return at < 0 ? std::string() : combo_entry(combo, at);
}

}  // namespace

// ---- the frame ----

CSelectFrame::CSelectFrame(int template_id, Hwnd parent, bool with_rules)
    : Dialog(cvn::msl::app(), template_id, parent), with_rules_(with_rules) {
    // on_init_dialog posts this message, so setup runs from the message loop after initialisation
    // has finished. The window is shown after setup, once the lists and check boxes are filled.
    on_message(kMsgDeferredSetup, [this](WParam, LParam) {
        setup();
        winui::show_window(hwnd(), true);
        return winui::LResult{0};
    });
    on_command(kDimensions, winui::CBN_SELCHANGE, [this] { change_dimension(); });
    on_command(kAliasTables, winui::CBN_SELCHANGE, [this] { alias_table_changed(); });
    on_command(kUseAliases, winui::BN_CLICKED, [this] { use_aliases_clicked(); });
    on_command(kHelpButton, winui::BN_CLICKED, [this] { OnHelp(); });
}

CSelectFrame::~CSelectFrame() = default;

// Must be called with a non-null object before the dialog runs: the notification message number
// comes from the object, and setup reads its settings through select_. The pointer is stored and
// not freed here.
void CSelectFrame::SetMemberSelect(CMemberSelect* select) {
    select_ = select;
    on_message(select->olb_notify_message(), [this](WParam wp, LParam lp) {
        // The low word of wParam is the control id and the high word the notification code. lParam
        // is handed on as it came; for a double click, CMbrSelectDlg uses it as the line to
        // deselect.
        if (winui::low_word(wp) != kOutlineList) return winui::LResult{0};
        switch (winui::high_word(wp)) {
            case OLBN_SELCHANGE:
                on_selection_change(lp);
                break;
            case OLBN_DBLCLK:
                on_double_click(lp);
                break;
            case OLBN_EXPANDFAILED:
                on_expand_failed();
                break;
            default:
                break;
        }
        return winui::LResult{0};
    });
}

// Does no filling itself: it registers the window and posts the deferred setup message. The
// handler for that message needs select_, although this method tolerates its absence.
bool CSelectFrame::on_init_dialog() {
    (void)Dialog::on_init_dialog();
    // Only a frame with rules registers as the current dialog window. is_current_window_ records
    // that, so on_destroy knows whether there is anything to take back.
    if (with_rules_) {
        set_current_dialog_window(hwnd());
        is_current_window_ = true;
    }
    if (select_ != nullptr) select_->SetDialogWindow(hwnd());
    (void)winui::post_message(hwnd(), kMsgDeferredSetup);
    return true;
}

void CSelectFrame::on_destroy() {
    // The handle is compared before it is cleared, so that if another dialog has registered itself
    // in the meantime, its registration stays in place.
    if (is_current_window_ && current_dialog_window() == hwnd()) set_current_dialog_window(nullptr);
    is_current_window_ = false;
    (void)outline_list_.unsubclass();
}

// One exchange covers the count line and both combo texts. A call made just to refresh the count
// line therefore also passes dimension_ and alias_table_, which have to be up to date at that
// moment.
void CSelectFrame::do_data_exchange(winui::DataExchange& dx) {
    dx.control(kOutlineList, outline_list_);
    dx.text(kCountLine, count_line_);
    dx.cb_string(kDimensions, dimension_);
    dx.cb_string(kAliasTables, alias_table_);
}

winui::LResult CSelectFrame::olb(std::uint32_t msg, WParam wp, LParam lp) const {
    return winui::send_dlg_item_message(hwnd(), kOutlineList, msg, wp, lp);
}

// Reads dimension_, alias_table_ and use_aliases_, so take_object_settings and take_options have
// to run first. The record and the strings it points to need to live only for the call, because
// sending a message returns after the control has handled it. multiple is 1 for the rules dialog
// and 0 for the pick dialog.
void CSelectFrame::setup_outline_list(std::uint32_t mode, std::uint32_t multiple) const {
    CvnOlbSetup record{context_,
                       instance_,
                       dimension_.c_str(),
                       mode,
                       static_cast<std::uint32_t>(use_aliases_),
                       alias_table_.c_str(),
                       multiple,
                       1};
    (void)olb(OLB_SETUP, 0, reinterpret_cast<LParam>(&record));
}

// The flags choose which counts are asked from the control again; the other keeps its stored
// value. A changed selection needs just the first, while a new root or display mode needs both.
// update_buttons works from the stored selected_count_, so call this before it.
void CSelectFrame::update_count(bool selected, bool total) {
    if (selected) selected_count_ = static_cast<std::int32_t>(olb(OLB_GETSELCOUNT));
    if (total) total_count_ = static_cast<std::int32_t>(olb(OLB_GETMEMBERCOUNT));
    count_line_ = std::to_string(selected_count_) + load_string(kStrSelectedCount) +
                  std::to_string(total_count_) + load_string(kStrTotalCount);
    (void)update_data(false);
}

// Goes by the text shown in the combo, not by dimension_. The two differ when the default
// dimension is not in the list and select_exact fell back to the first entry. Returns null when
// nothing is selected.
CDimInfo* CSelectFrame::GetCurrentDimInfo() const {
    const std::string shown = combo_selection(item(kDimensions));
    return shown.empty() ? nullptr : select_->GetDimInfoFromDimName(shown.c_str());
}

// Compares whole texts, including case, and takes the first match. Without a match, at stays 0 and
// the first entry is selected. CB_SETCURSEL sends no CBN_SELCHANGE, so the change handlers do not
// run from here; setup calls change_dimension itself for that reason.
void CSelectFrame::select_exact(int id, const std::string& text) const {
    const Hwnd combo = item(id);
    const winui::LResult count = winui::send_message(combo, winui::CB_GETCOUNT);
    winui::LResult at = 0;
    for (winui::LResult i = 0; i < count; ++i)
        if (combo_entry(combo, i) == text) {
            at = i;
            break;
        }
    (void)winui::send_message(combo, winui::CB_SETCURSEL, static_cast<WParam>(at));
}

// Appends without clearing, so it is meant to run once per dialog, from setup. dimension_ must be
// set beforehand. The alias table combo gets its entries here but its selection in take_options,
// since that depends on the current dimension.
void CSelectFrame::fill_combos() {
    const Hwnd dims = item(kDimensions);
    for (std::uint32_t i = 0; i < select_->GetNumDimensions(); ++i)
        if (const CDimInfo* dim = select_->GetDimInfoFromDimIndex(i))
            (void)winui::send_message(dims, winui::CB_ADDSTRING, 0,
                                      reinterpret_cast<LParam>(dim->name.c_str()));
    select_exact(kDimensions, dimension_);
    // The combo stays visible and shows the dimension, but the user can't switch to another one.
    if (select_->change_dims() == 0) enable_item(kDimensions, false);

    const Hwnd tables = item(kAliasTables);
    if (const CvnOutlineInfo* info = select_->outline_info()) {
        for (std::uint16_t i = 0; i < info->alias_count; ++i) {
            // A name that fills its field may have no terminator, so the length is capped at 31
            // bytes rather than read up to a null.
            const std::string name(info->alias_tables[i], ::strnlen(info->alias_tables[i], kAliasNameBytes));
            (void)winui::send_message(tables, winui::CB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
        }
    }
}

// Options stored with the dimension win; without a current dimension the object's global ones
// apply. This updates the members and the dialog's own controls but sends nothing to the outline
// list: the caller does that, through setup_outline_list or the messages in change_dimension.
void CSelectFrame::take_options() {
    if (current_ != nullptr) {
        alias_table_ = current_->alias_table;
        use_aliases_ = current_->use_aliases;
        suppress_shared_ = current_->suppress_shared;
    } else {
        alias_table_ = select_->global_alias_table();
        use_aliases_ = select_->global_use_aliases();
        suppress_shared_ = select_->global_sup_shared();
    }
    check_item(kUseAliases, use_aliases_ != 0);
    // The pick dialog's template has no such check box, so the flag is kept in the member alone
    // there.
    if (with_rules_) check_item(kSuppressShared, suppress_shared_ != 0);
    select_exact(kAliasTables, alias_table_);
}

// Runs when the user picks a dimension and once at the end of setup. In setup it usually returns
// at once; but if the default dimension is missing from the combo, the first entry is shown, the
// texts differ, and the whole dialog is switched to the dimension shown.
void CSelectFrame::change_dimension() {
    const std::string shown = combo_selection(item(kDimensions));
    if (shown == dimension_) return;
    // The lines go before current_ moves on, because they hold pointers to the old dimension's
    // items. The rules themselves stay with that dimension and are listed again when the user
    // returns to it.
    clear_rule_list();
    dimension_ = shown;
    current_ = GetCurrentDimInfo();
    if (current_ != nullptr) fill_rule_list();
    // Has to come before the messages below, which send the alias table and alias flag it has just
    // loaded.
    take_options();
    (void)olb(OLB_SETROOT, 0, reinterpret_cast<LParam>(dimension_.c_str()));
    (void)olb(OLB_SETALIASTABLE, 0, reinterpret_cast<LParam>(alias_table_.c_str()));
    (void)olb(OLB_SETALIASES, 0, use_aliases_);
    // Follows the change of root, so the hook and the recount after it see the outline list on the
    // new dimension.
    dimension_changed();
    update_count(true, true);
    update_buttons();
}

void CSelectFrame::on_selection_change(LParam) {
    update_count(true, false);
    update_buttons();
}

// First step of both setup methods: fill_combos searches for dimension_, and the outline list and
// the name buffers need context_ and instance_.
void CSelectFrame::take_object_settings() {
    dimension_ = select_->default_dim();
    context_ = select_->context();
    instance_ = select_->instance();
}

// Returns an empty vector for no selection, failed allocation and failed copy alike, and callers
// treat them the same way: add does nothing, pick_member gives null. The names are copied into
// strings, so the result does not depend on the buffers.
std::vector<std::string> CSelectFrame::selected_names() const {
    const auto count = static_cast<std::uint32_t>(olb(OLB_GETSELCOUNT));
    if (count == 0) return {};
    NameBuffers names(instance_);
    if (!names.make(count)) return {};
    // Only the names the control copied are names: a count that no longer
    // matches the flags it walks must not add empty rules.
    const winui::LResult copied = olb(OLB_GETSELNAMES, count, reinterpret_cast<LParam>(names.get()));
    if (copied <= 0) return {};
    // The smaller number counts: with 5 selected and 3 copied, 3 names are returned. The cap at
    // count keeps the loop inside the buffers even if the control reports more.
    const auto n = std::min(count, static_cast<std::uint32_t>(copied));
    std::vector<std::string> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(names.name(i));
    return out;
}

void CSelectFrame::clear_selection() {
    (void)olb(OLB_CLEARSEL);
    update_count(true, false);
    update_buttons();
    // With nothing selected update_buttons has just disabled the Clear and Add buttons. Moving the
    // focus to the list keeps it from staying on a disabled button.
    goto_item(kOutlineList);
}

// Makes an item that belongs to no list yet; the caller passes ownership on by moving it into a
// list with Append.
std::unique_ptr<CConditionItem> CSelectFrame::new_item(std::uint32_t type, std::string text,
                                                       std::uint16_t link) {
    auto made = std::make_unique<CConditionItem>();
    made->rule_type = type;
    made->text = std::move(text);
    made->link = link;
    return made;
}

// Needs a current dimension with dts set and bit 8 absent from the disallowed modes. With dts set,
// a mask of 5 still offers the series, while 9 (8 + 1) does not.
bool CSelectFrame::dts_offered() const {
    return current_ != nullptr && current_->dts != 0 && (select_->disallowed_modes() & kNoDtsMode) == 0;
}

void CSelectFrame::find_member(std::uint32_t alias_flag) {
    CFindMemberDlg dlg(hwnd());
    dlg.outline = select_->outline();
    dlg.instance = instance_;
    dlg.dimension = dimension_;
    dlg.alias_flag = alias_flag;
    (void)dlg.do_modal();
}

// The listing works from the object's global options, so this dialog's settings are put there for
// the duration of the call. list is the step that differs between callers: it fills the names
// array and the count.
void CSelectFrame::show_names(Hwnd parent, const NameList& list) {
    // The old settings are held as copies, so replacing the globals can't change what is put back
    // later.
    const std::string table = select_->global_alias_table();
    const int aliases = select_->global_use_aliases();
    const int shared = select_->global_sup_shared();
    select_->set_globals(alias_table_, item_checked(kUseAliases) ? 1 : 0,
                         item_checked(kSuppressShared) ? 1 : 0);
    char** names = nullptr;
    std::uint32_t count = 0;
    const Status listed = list(&names, &count);
    // Put back before the result is looked at and before the preview opens, so a failed listing
    // restores them too and nothing that happens during the modal dialog sees the temporary
    // values.
    select_->set_globals(table, aliases, shared);
    if (listed.ok()) {
        CPreviewDlg dlg(parent);
        dlg.names = names;
        dlg.count = count;
        (void)dlg.do_modal();
    }
    // Runs after success and failure alike, and not before the modal dialog has closed, because
    // the dialog reads the same array.
    free_names(instance_, names, count);
}

// Replaces the current dimension's rules with a single rule for the selected member and returns
// it, or returns null and changes nothing unless exactly one member is selected. The list owns the
// returned item. The pick dialog's setup reads this rule back to preselect the member next time.
CConditionItem* CSelectFrame::pick_member(std::uint32_t rule_type) {
    if (olb(OLB_GETSELCOUNT) != 1 || current_ == nullptr) return nullptr;
    const std::vector<std::string> names = selected_names();
    // Checked again after the count: selected_names also comes back empty when its buffers could
    // not be made or the copy failed.
    if (names.size() != 1) return nullptr;
    auto made = new_item(rule_type, names[0], MSL_LINK_HEAD);
    select_->SetActiveDim(dimension_);
    select_->SetCurrentDimInfo(current_);
    // Must stand before Append, which takes the item away and leaves made empty.
    select_->SetSelectedMember(made->text);
    current_->rules.DeleteAll();
    return current_->rules.Append(std::move(made));
}

int CSelectFrame::message(std::uint32_t string, std::uint32_t type) const {
    return app().message_box(hwnd(), load_string(string), type, load_string(kStrCaption));
}

// The control answers 0 for a match and 2 for lack of memory; other values count as not found. The
// memory message appears regardless of report_missing, which silences just the not-found one. The
// code is returned so that the caller can act on it.
winui::LResult CSelectFrame::select_found(const std::string& name, bool report_missing) {
    const winui::LResult found = olb(OLB_SELECTMATCH, 0, reinterpret_cast<LParam>(name.c_str()));
    if (found == 2)
        (void)message(kStrSelectNoMemory, winui::MB_OK | winui::MB_ICONERROR);
    else if (found != 0 && report_missing)
        select_->MemberNotFoundMsg(name);
    return found;
}

// Shows the last of the selected members: with 3 selected, index 2 of both arrays is used. The
// handles and the names therefore have to be filled in the same order.
void CSelectFrame::member_information() {
    const auto count = static_cast<std::uint32_t>(olb(OLB_GETSELCOUNT));
    // Zero would make count - 1 wrap around below. The upper bound keeps the byte size within 32
    // bits: with 8-byte handles the largest count allowed is 536870911, and one more would wrap to
    // 0 and give far too small a block.
    if (count == 0 || count > UINT32_MAX / sizeof(CVN_HMEMBER)) return;
    InstanceBlock<CVN_HMEMBER> handles(nullptr, InstanceFree(instance_));
    if (allocate_zeroed(instance_, static_cast<std::uint32_t>(count * sizeof(CVN_HMEMBER)), handles).code() !=
        0)
        return;
    NameBuffers names(instance_);
    if (!names.make(count)) return;
    (void)olb(OLB_GETSELHANDLES, count, reinterpret_cast<LParam>(handles.get()));
    CVN_HOUTLINE outline = nullptr;
    (void)olb(OLB_GETOUTLINE, 0, reinterpret_cast<LParam>(&outline));
    (void)olb(OLB_GETSELNAMES, count, reinterpret_cast<LParam>(names.get()));
    CMemberInfoDlg dlg(instance_, outline, handles.get()[count - 1], names.name(count - 1), dimension_,
                       hwnd());
    (void)dlg.do_modal();
}

// Picking the table already in use does nothing. Otherwise the outline list is told, and the
// choice is stored with the dimension at once, not on OK, so that take_options finds it after a
// switch to another dimension and back.
void CSelectFrame::alias_table_changed() {
    const std::string chosen = combo_selection(item(kAliasTables));
    if (chosen == alias_table_) return;
    alias_table_ = chosen;
    (void)olb(OLB_SETALIASTABLE, 0, reinterpret_cast<LParam>(alias_table_.c_str()));
    if (current_ != nullptr) current_->alias_table = alias_table_;
}

void CSelectFrame::use_aliases_clicked() {
    // The check box has already toggled by the time the click arrives, so its state is the new
    // value.
    use_aliases_ = item_checked(kUseAliases) ? 1 : 0;
    (void)olb(OLB_SETALIASES, 0, use_aliases_);
    if (current_ != nullptr) current_->use_aliases = use_aliases_;
}

// ---- dialog 102 ----

CMbrSelectDlg::CMbrSelectDlg(Hwnd parent) : CSelectFrame(kSelectDialog, parent, true) {
    on_command(kAdd, winui::BN_CLICKED, [this] { add(); });
    on_command(kClear, winui::BN_CLICKED, [this] { clear_selection(); });
    on_command(kRemove, winui::BN_CLICKED, [this] { remove(); });
    on_command(kRemoveAll, winui::BN_CLICKED, [this] { remove_all(); });
    // The subset button is never shown; its command does nothing.
    on_command(kSubset, winui::BN_CLICKED, [] {});
    // The same numbers serve as the display mode sent to the outline list and as the choice of
    // rule type in add: 0 members, 1 generations, 2 levels.
    on_command(kModeMembers, winui::BN_CLICKED, [this] { set_mode(0); });
    on_command(kModeGenerations, winui::BN_CLICKED, [this] { set_mode(1); });
    on_command(kModeLevels, winui::BN_CLICKED, [this] { set_mode(2); });
    on_command(kFormula, winui::BN_CLICKED, [this] { formula(); });
    on_command(kPreview, winui::BN_CLICKED, [this] { preview(); });
    // Unlike the alias options this sends nothing to the outline list. The flag is stored with the
    // dimension, and show_names reads the check box itself.
    on_command(kSuppressShared, winui::BN_CLICKED, [this] {
        suppress_shared_ = item_checked(kSuppressShared) ? 1 : 0;
        if (current_ != nullptr) current_->suppress_shared = suppress_shared_;
    });
    on_command(kRuleList, winui::LBN_SELCHANGE, [this] {
        enable_item(kRemove, true);
        update_buttons();
    });
}

void CMbrSelectDlg::do_data_exchange(winui::DataExchange& dx) {
    CSelectFrame::do_data_exchange(dx);
    dx.control(kRuleList, rule_list_);
}

// The order matters: object settings first, then the combos that look for dimension_, then the
// current dimension with its rules and options, and then the outline list, whose setup record uses
// those options.
void CMbrSelectDlg::setup() {
    mode_ = select_->start_mode();
    take_object_settings();

    check_radio_button(hwnd(), kModeMembers, kModeLevels,
                       mode_ == 0   ? kModeMembers
                       : mode_ == 1 ? kModeGenerations
                                    : kModeLevels);
    selected_count_ = 0;
    total_count_ = 0;
    fill_combos();

    // The mask has one bit for each display mode, 1 shifted left by the mode number. A mask of 6
    // (2 + 4) turns off generations and levels and leaves members.
    const std::uint32_t disallowed = select_->disallowed_modes();
    if (disallowed & 1) enable_item(kModeMembers, false);
    if (disallowed & 2) enable_item(kModeGenerations, false);
    if (disallowed & 4) enable_item(kModeLevels, false);

    if (select_->ss_mode() == 0) {
        for (int id : {kFormula, kLayoutGroup, kPlaceDown, kInsertBefore}) show_item(id, false);
    } else {
        // The check box says "down the sheet": the stored flag says across.
        check_item(kPlaceDown, select_->GetSSAcross() == 0);
        check_item(kInsertBefore, select_->GetSSInsert() != 0);
    }
    if (select_->open_and_save() == 0) {
        show_item(kOpen, false);
        show_item(kSave, false);
    }
    if (select_->preview() == 0) show_item(kPreview, false);
    show_item(kSubset, false);

    current_ = GetCurrentDimInfo();
    if (current_ != nullptr) fill_rule_list();
    take_options();

    // The final 1 lets the user select several members, matching the multiple selection styles in
    // this dialog's template.
    setup_outline_list(mode_ == 1 || mode_ == 2 ? mode_ : 0u, 1);

    update_buttons();
    // Any lines filled in above are not doubled if this switches the dimension, because it clears
    // the rule list before filling it.
    change_dimension();
    update_count(true, true);
}

// The outline buttons follow the stored selected_count_, the rule buttons ask the list box
// directly. Call it after anything that changes either list, the selection or mode_. The formula
// needs a single selected member in member mode.
void CMbrSelectDlg::update_buttons() {
    const Hwnd rules = item(kRuleList);
    enable_item(kAdd, selected_count_ > 0);
    enable_item(kClear, selected_count_ > 0);
    enable_item(kRemove, winui::send_message(rules, winui::LB_GETCURSEL) != winui::LB_ERR);
    enable_item(kRemoveAll, winui::send_message(rules, winui::LB_GETCOUNT) > 0);
    enable_item(kFormula, selected_count_ == 1 && mode_ == 0);
}

// Each line carries a pointer to its item, which remains owned by the dimension's rules. The
// pointer is how remove finds the condition behind a line, so lines must not be used once their
// items are deleted.
void CMbrSelectDlg::add_line(const std::string& text, CConditionItem* item_data) {
    const Hwnd rules = item(kRuleList);
    const winui::LResult at =
        winui::send_message(rules, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
    // A negative index means the list box took no line. The rule still exists in the dimension; it
    // just isn't displayed.
    if (at < 0) return;
    (void)winui::send_message(rules, winui::LB_SETITEMDATA, static_cast<WParam>(at),
                              reinterpret_cast<LParam>(item_data));
    rule_list_.UpdateExtent(false, static_cast<int>(at));
}

// Removes lines, not rules, and doesn't look at the item pointers, so it can also be called after
// the items have been deleted.
void CMbrSelectDlg::clear_rule_list() {
    (void)winui::send_message(item(kRuleList), winui::LB_RESETCONTENT);
    rule_list_.UpdateExtent(true, 0);
}

// Needs a non-null current_ and an empty list box, since it appends. A head is followed directly
// by the lines of its chain, and remove depends on that order to find where a condition ends.
void CMbrSelectDlg::fill_rule_list() {
    const CConditionList& rules = current_->rules;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        CConditionItem* head = rules.at(i);
        std::string text = head->text;
        // Values 1 to 4 pick one of four consecutive strings: 1 gives kStrAllChildren itself and 4
        // the id three higher. With another value, or none, the line shows the name alone.
        if (head->rule_type == MSL_RULE_RELATIONSHIP && head->value != nullptr && head->value->value >= 1 &&
            head->value->value <= 4)
            text += ", " + load_string(kStrAllChildren + head->value->value - 1);
        add_line(text, head);
        for (CConditionItem* sub = head->next(); sub != nullptr; sub = sub->next())
            add_line(kSubItemIndent + sub->text, sub);
    }
}

// Turns the selected members into one rule each, of the type that fits the display mode. Nothing
// here looks for duplicates, so a member added twice gets two lines.
void CMbrSelectDlg::add() {
    if (current_ == nullptr) return;
    const std::vector<std::string> names = selected_names();
    if (names.empty()) return;
    const std::uint32_t type = mode_ == 1   ? MSL_RULE_GENERATION
                               : mode_ == 2 ? MSL_RULE_LEVEL
                                            : MSL_RULE_MEMBER;
    for (const std::string& name : names) {
        // The rule is appended first, so the line gets a pointer to the item that the list already
        // owns.
        CConditionItem* head = current_->rules.Append(new_item(type, name, MSL_LINK_HEAD));
        add_line(head->text, head);
    }
    // Also refreshes the buttons, which enables Remove and Remove all as the new lines require.
    clear_selection();
}

// Treats the two kinds of line differently: a head takes its whole condition with it, a sub-item
// just itself. Afterwards a nearby line is selected so that the user can go on removing.
void CMbrSelectDlg::remove() {
    const Hwnd rules = item(kRuleList);
    const winui::LResult line = winui::send_message(rules, winui::LB_GETCURSEL);
    if (line < 0 || current_ == nullptr) return;
    auto* picked = reinterpret_cast<CConditionItem*>(
        winui::send_message(rules, winui::LB_GETITEMDATA, static_cast<WParam>(line)));
    const auto item_at = [&](winui::LResult at) {
        return reinterpret_cast<CConditionItem*>(
            winui::send_message(rules, winui::LB_GETITEMDATA, static_cast<WParam>(at)));
    };
    // A head is an item without a previous one: it owns its chain.
    if (picked != nullptr && picked->previous() == nullptr) {
        // The head's line and the lines of its sub-items go first, while
        // the items are there to be looked at; then the condition itself.
        (void)winui::send_message(rules, winui::LB_DELETESTRING, static_cast<WParam>(line));
        // line does not advance, because deleting a line moves the next one up to the same index.
        // With lines A, A1, A2, B and A picked, index 0 is deleted three times; then B stands
        // there, has no previous item and ends the loop.
        while (line < winui::send_message(rules, winui::LB_GETCOUNT)) {
            const CConditionItem* next = item_at(line);
            if (next == nullptr || next->previous() == nullptr) break;
            (void)winui::send_message(rules, winui::LB_DELETESTRING, static_cast<WParam>(line));
        }
        CConditionList& list = current_->rules;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list.at(i) == picked) {
                (void)list.Remove(i);
                break;
            }
    } else if (picked != nullptr) {
        // A sub-item is unlinked; after the head, the next one becomes the
        // first sub-item.
        CConditionItem* previous = picked->previous();
        // Done before the unlinking, while the next item can still be reached through picked. With
        // head H and sub-items S1 and S2, removing S1 gives S2 the first link; removing S2 leaves
        // S1's link alone.
        if (CConditionItem* after = picked->next(); after != nullptr && previous->previous() == nullptr)
            after->link = MSL_LINK_FIRST;
        (void)winui::send_message(rules, winui::LB_DELETESTRING, static_cast<WParam>(line));
        (void)previous->UnlinkNext();
    }
    const winui::LResult count = winui::send_message(rules, winui::LB_GETCOUNT);
    if (count > 0)
        (void)winui::send_message(rules, winui::LB_SETCURSEL,
                                  static_cast<WParam>(line < count ? line : count - 1));
    update_buttons();
}

void CMbrSelectDlg::remove_all() {
    if (current_ != nullptr) current_->rules.DeleteAll();
    // The items are gone: the lines go without looking at them.
    clear_rule_list();
    update_buttons();
    // The empty rule list has just disabled the button that was clicked, so the focus moves to a
    // control that can take it.
    goto_item(kOutlineList);
}

// The rules already listed keep their types; the new mode applies to those added later. Both
// counts are asked again, and the formula button depends on mode_ as well.
void CMbrSelectDlg::set_mode(std::uint32_t mode) {
    mode_ = mode;
    (void)olb(OLB_SETMODE, 0, mode_);
    update_count(true, true);
    update_buttons();
}

void CMbrSelectDlg::formula() {
    // Asks the control itself instead of trusting the stored count behind the enabled button. The
    // block below has room for exactly one handle.
    if (olb(OLB_GETSELCOUNT) != 1) return;
    InstanceBlock<CVN_HMEMBER> slot(nullptr, InstanceFree(instance_));
    if (allocate_zeroed(instance_, sizeof(CVN_HMEMBER), slot).code() != 0) return;
    (void)olb(OLB_GETSELHANDLES, 1, reinterpret_cast<LParam>(slot.get()));
    CVN_HOUTLINE outline = nullptr;
    (void)olb(OLB_GETOUTLINE, 0, reinterpret_cast<LParam>(&outline));
    CvnMemberInfo* info = nullptr;
    const std::int32_t info_rc = CvnOtlGetMemberInfo(outline, *slot.get(), &info);
    InstanceBlock<CvnMemberInfo> info_block(info, InstanceFree(instance_));
    char* text = nullptr;
    // Without member information the formula isn't asked for, and 1 stands in as a failure code.
    const std::int32_t formula_rc =
        info_rc == 0 ? CvnOtlGetMemberLastFormula(outline, *slot.get(), &text) : 1;
    // Both results are put into owning blocks before the codes are checked, so the early return
    // below releases whatever was allocated.
    InstanceBlock<char> text_block(text, InstanceFree(instance_));
    if (info_rc != 0 || formula_rc != 0 || info == nullptr) return;
    // The length is limited to the size of the field, since a name that fills it may have no
    // terminator.
    CLastFormulaDlg dlg(std::string(info->head.name, ::strnlen(info->head.name, sizeof info->head.name)),
                        hwnd());
    // A successful call can still give no text; the dialog then opens with its formula field as
    // constructed.
    if (text != nullptr) dlg.formula = text;
    (void)dlg.do_modal();
}

// Lists the members that the current dimension's rules yield, under the options set in the dialog;
// show_names applies those and restores the old ones.
void CMbrSelectDlg::preview() {
    show_names(hwnd(), [this](char*** names, std::uint32_t* count) {
        return select_->GetList(dimension_.c_str(), names, count);
    });
}

// A failed exchange leaves the dialog open and the object untouched. The rules need no copying,
// since add and remove edit the dimension's own list directly.
void CMbrSelectDlg::on_ok() {
    if (!update_data(true)) return;
    end_dialog(winui::IDOK);
    // The inverse of the reading in setup: a checked box means down the sheet and stores 0, an
    // unchecked one stores 1.
    select_->SetSSAcross(item_checked(kPlaceDown) ? 0 : 1);
    select_->SetSSInsert(item_checked(kInsertBefore) ? 1 : 0);
    select_->SetActiveDim(dimension_);
    select_->SetCurrentDimInfo(current_);
}

// Adds whatever is selected, not specifically the clicked line. add normally ends by clearing the
// selection, but returns early when there is no current dimension or no name; the clicked line is
// deselected in that case too.
void CMbrSelectDlg::on_double_click(LParam line) {
    add();
    (void)olb(OLB_DESELECT, 0, line);
    update_buttons();
}

void CMbrSelectDlg::on_expand_failed() {
    (void)message(kStrExpandNoMemory, winui::MB_OK | winui::MB_ICONERROR);
}

// ---- dialog 104 ----

CMbrPickDlg::CMbrPickDlg(Hwnd parent) : CSelectFrame(kPickDialog, parent, false) {}

// Fixed to member mode with single selection: the other two modes are disabled and the outline
// list is set up with 0 for both arguments. As in the rules dialog, the options are loaded before
// the list is set up.
void CMbrPickDlg::setup() {
    take_object_settings();
    check_radio_button(hwnd(), kModeMembers, kModeLevels, kModeMembers);
    enable_item(kModeGenerations, false);
    enable_item(kModeLevels, false);
    fill_combos();
    current_ = GetCurrentDimInfo();
    take_options();

    setup_outline_list(0, 0);
    change_dimension();

    // The member of the dimension's first rule, when it is a member rule,
    // starts selected.
    const CDimInfo* dim = select_->GetDimInfoFromDimName(dimension_.c_str());
    // Comes after change_dimension, because the search runs in the outline list and that call may
    // have moved it to another root. A member that is no longer found is reported to the user.
    if (dim != nullptr && !dim->rules.empty() && dim->rules.at(0)->rule_type == MSL_RULE_MEMBER) {
        (void)select_found(dim->rules.at(0)->text, true);
    }
    // Counts last, so that a preselected member is included in the count line.
    update_count(true, true);
}

void CMbrPickDlg::on_ok() {
    // Without exactly one selected member the dialog simply stays open.
    if (pick_member(MSL_RULE_MEMBER) != nullptr) end_dialog(winui::IDOK);
}

void CMbrPickDlg::on_double_click(LParam) {
    on_ok();
}

// ---- templates ----

namespace {

using winui::ItemTemplate;
using namespace styles;

// The left column that dialogs 102 and 104 share: the outline list with its
// selection styles, the count line, the dimension combo and the display
// modes.
std::vector<ItemTemplate> frame_items(std::uint32_t list_styles, const char* dimension_label, int width) {
    // The width applies to the list, count line and group box. The combo starts at 50 and is 43
    // narrower, so its right edge meets theirs: for 150 it is 107 wide and ends at 157, the same
    // as 7 + 150.
    const std::string S(winui::kStaticClass);
    const std::string B(winui::kButtonClass);
    // The three radio buttons form one group: the first has WS_GROUP, the others don't. The group
    // runs on until the next control with that style, so whatever a dialog appends after these
    // items has to begin with WS_GROUP.
    const std::uint32_t radio = winui::BS_AUTORADIOBUTTON;
    return {
        ItemTemplate{winui::IDC_STATIC, S, "Zde &vyberte členy:", 0, 7, 7, 120, 8},
        ItemTemplate{kOutlineList, CVN_OUTLIST_CLASS, "", kListFrame | list_styles, 7, 18, width, 150},
        ItemTemplate{kCountLine, S, "X vybráno, Y celkem", 0, 7, 170, width, 8},
        ItemTemplate{winui::IDC_STATIC, S, dimension_label, 0, 7, 184, 40, 8},
        ItemTemplate{kDimensions, std::string(winui::kComboBoxClass), "", kDropList, 50, 182, width - 43, 80},
        ItemTemplate{winui::IDC_STATIC, B, "Metoda zobrazení", winui::BS_GROUPBOX, 7, 198, width, 46},
        ItemTemplate{kModeMembers, B, "Podle &jména člena", radio | winui::WS_GROUP | winui::WS_TABSTOP, 12,
                     208, 130, 10},
        ItemTemplate{kModeGenerations, B, "Podle jména &generace", radio, 12, 219, 130, 10},
        ItemTemplate{kModeLevels, B, "Podle jména ú&rovně", radio, 12, 230, 130, 10},
    };
}

}  // namespace

// Registers both templates in the module under the ids that the two dialog constructors pass to
// the frame. The control ids used in the setup methods have to exist here; setup hides or disables
// controls but creates none.
void add_select_templates(winui::Module& m) {
    using winui::IDC_STATIC;
    using winui::IDCANCEL;
    using winui::IDOK;
    const std::string S(winui::kStaticClass);
    const std::string B(winui::kButtonClass);
    const std::string C(winui::kComboBoxClass);
    const std::string L(winui::kListBoxClass);
    const char* const kCaption = "Výběr členů Corvane";

    // The multiple selection styles go together with the 1 passed to setup_outline_list in this
    // dialog; change them together.
    std::vector<ItemTemplate> select =
        frame_items(winui::LBS_EXTENDEDSEL | winui::LBS_MULTIPLESEL | winui::LBS_NOTIFY, "Dimen&ze:", 150);
    // The order of items is also the tab order. The Add button comes first with WS_GROUP and so
    // closes the radio group of the left column.
    select.insert(
        select.end(),
        {
            ItemTemplate{kAdd, B, "-> &Přidat ->", kPush | winui::WS_GROUP, 163, 30, 70, 14},
            ItemTemplate{kRemove, B, "O&debrat <-", kPush, 163, 48, 70, 14},
            ItemTemplate{kRemoveAll, B, "Ode&brat vše <-", kPush, 163, 66, 70, 14},
            ItemTemplate{kClear, B, "-> S&mazat vše", kPush, 163, 84, 70, 14},
            ItemTemplate{kPreview, B, "Ná&hled... <-", kPush, 163, 102, 70, 14},
            ItemTemplate{kSubset, B, "Podmnožina...<-", kPush, 163, 120, 70, 14},
            ItemTemplate{kFormula, B, "-> Vz&orec...", kPush, 163, 138, 70, 14},
            ItemTemplate{IDC_STATIC, S, "Pravidla pro výběr č&lenů:", 0, 239, 7, 120, 8},
            ItemTemplate{
                kRuleList, L, "",
                kListFrame | winui::LBS_NOTIFY | winui::LBS_USETABSTOPS | winui::LBS_NOINTEGRALHEIGHT, 239,
                18, 174, 110},
            ItemTemplate{IDC_STATIC, S,
                         "Klepnete-li pravým tlačítkem myši na člena, můžete dále omezit výběr.", 0, 239, 130,
                         174, 16},
            ItemTemplate{IDC_STATIC, B, "Volby výstupu", winui::BS_GROUPBOX, 239, 148, 174, 96},
            ItemTemplate{kUseAliases, B, "Použít al&iasy", kCheck, 245, 158, 70, 10},
            ItemTemplate{kAliasTables, C, "", kDropList, 320, 156, 88, 80},
            ItemTemplate{kSuppressShared, B, "Potlačit &sdílené členy", kCheck, 245, 172, 120, 10},
            ItemTemplate{kLayoutGroup, B, "Rozvržení členů", winui::BS_GROUPBOX, 243, 186, 166, 36},
            ItemTemplate{kPlaceDown, B, "&Umístit na list pod sebe", kCheck, 249, 196, 150, 10},
            ItemTemplate{kInsertBefore, B, "Vložit s&eznam před aktivní buňku", kCheck, 249, 208, 150, 10},
            ItemTemplate{IDOK, B, "OK", kDefault, 163, 176, 70, 14},
            ItemTemplate{IDCANCEL, B, "Zrušit", kPush, 163, 194, 70, 14},
            ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 163, 212, 70, 14},
            ItemTemplate{kOpen, B, "Otevřít...", kPush, 163, 230, 34, 14, true},
            ItemTemplate{kSave, B, "Uložit...", kPush, 199, 230, 34, 14, true},
        });
    m.add_dialog(library_dialog(kSelectDialog, kCaption, 420, 250, std::move(select)));

    // A wider list without multiple selection. The right column starts at 175, which is 8 units
    // past the list's edge at 167.
    std::vector<ItemTemplate> pick = frame_items(winui::LBS_NOTIFY, "&Dimenze:", 160);
    // The alias check box carries WS_GROUP here, since it is the item that follows the radio
    // buttons in this dialog.
    pick.insert(pick.end(),
                {
                    ItemTemplate{kUseAliases, B, "Použít al&iasy", kCheck | winui::WS_GROUP, 175, 18, 70, 10},
                    ItemTemplate{kAliasTables, C, "", kDropList, 175, 32, 70, 80},
                    ItemTemplate{IDOK, B, "OK", kDefault, 175, 176, 70, 14},
                    ItemTemplate{IDCANCEL, B, "Zrušit", kPush, 175, 194, 70, 14},
                    ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 175, 212, 70, 14},
                });
    m.add_dialog(library_dialog(kPickDialog, kCaption, 250, 250, std::move(pick)));
}

}  // namespace cvn::msl
