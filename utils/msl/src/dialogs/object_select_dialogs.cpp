// Dialogs 103 (rules with movable conditions, selection objects and a save
// prompt) and 105 (one member, with the latest period of a
// dynamic-time-series pick).
#include "object_select_dialogs.hpp"

#include <cstring>
#include <memory>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvnapi.h"
#include "cvnapi_active.h"
#include "cvnoutlist.h"
#include "msl_app.hpp"
#include "small_dialogs.hpp"
#include "name_buffers.hpp"
#include "template_styles.hpp"

namespace cvn::msl {

using namespace frame_ids;
using namespace select5_ids;

namespace {

using winui::Hwnd;
using winui::LParam;
using winui::WParam;

// A line whose link is kHead begins a condition, and kFirstSubItem marks an item that hangs below
// such a head. A dynamic-time-series condition is built from one of each: the head names the
// series and the sub-item holds the latest period.
constexpr std::uint16_t kHead = MSL_LINK_HEAD;
constexpr std::uint16_t kFirstSubItem = MSL_LINK_FIRST;

// The rule type of a head added or picked in a display mode.
std::uint32_t rule_type_of(std::uint32_t mode) {
    // Mode 0 and numbers above 3 both end in the default branch, so an unexpected mode gives a
    // member rule. Mode 2, for example, gives MSL_RULE_LEVEL.
    switch (mode) {
        case 1:
            return MSL_RULE_GENERATION;
        case 2:
            return MSL_RULE_LEVEL;
        case 3:
            return MSL_RULE_DTS;
        default:
            return MSL_RULE_MEMBER;
    }
}

// Shows the wait cursor for the length of a scope. The destructor ends it on each way out, which
// matters in methods with several early returns such as open() and save(). Copying is off because
// a copy would end the cursor a second time.
class WaitCursor {
public:
    WaitCursor() { winui::begin_wait_cursor(); }
    ~WaitCursor() { winui::end_wait_cursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A definition that dialog 113 may have moved to a local context of its
// own: that context goes when the command is over.
class LocalContextBack {
public:
    // The definition is held by reference, so the destructor sees the context that def has at the
    // end of the scope. The definition must therefore be declared before this object and outlive
    // it.
    LocalContextBack(const cvn_objdefex_t& def, CVN_HCTX server) : def_(def), server_(server) {}
    ~LocalContextBack() {
        // The server context belongs to the caller and must survive, so a context is deleted here
        // only when it is set and differs from the server's.
        if (def_.context != nullptr && def_.context != server_) (void)CvnDeleteLocalContext(def_.context);
    }
    LocalContextBack(const LocalContextBack&) = delete;
    LocalContextBack& operator=(const LocalContextBack&) = delete;
    // Decides in open() and save() whether the object's lock is entered in the selection's list.
    bool local() const { return def_.context != server_; }

private:
    const cvn_objdefex_t& def_;
    CVN_HCTX server_;
};

// The size N comes from the destination array itself, so a plain pointer cannot be passed as the
// target by mistake.
template <std::size_t N>
void copy_field(char (&to)[N], const char* from, std::size_t from_size) {
    // The source need not be terminated: at most from_size characters are read. One place is kept
    // for the terminator. With both sizes 8 the limit is 7 characters; with a source of 6 and a
    // target of 8 all 6 can be copied.
    const std::size_t n = ::strnlen(from, from_size < N ? from_size : N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// A definition of a selection object in the active database of the
// login, without a name.
cvn_objdefex_t object_definition(CVN_HCTX context, const CvnActiveLogin& login) {
    // Value initialization zeroes the whole structure, which is what leaves the object's name
    // empty and the fields not set below at zero.
    cvn_objdefex_t def{};
    def.context = context;
    def.type = MSL_SELECTION_OBJECT;
    copy_field(def.server, login.server, sizeof login.server);
    copy_field(def.application, login.application, sizeof login.application);
    copy_field(def.database, login.database, sizeof login.database);
    return def;
}

std::string login_user(const CvnActiveLogin& login) {
    // The length is bounded by the field size, so a user name that fills the field without a
    // terminator is still read correctly.
    return {login.user, ::strnlen(login.user, sizeof login.user)};
}

}  // namespace

// ---- dialog 103 ----

CMbrSelectDlg5::CMbrSelectDlg5(Hwnd parent) : CSelectFrame(kSelectDialog5, parent, true) {
    // The rule list reaches the selection, the current dimension and the button states through
    // this pointer, so it is set before the list can have any lines.
    rule_list_.owner = this;
    rule_list_.indent = 1;
    on_command(kAdd, winui::BN_CLICKED, [this] { add(); });
    on_command(kClear, winui::BN_CLICKED, [this] { clear_selection(); });
    on_command(kExpandAll, winui::BN_CLICKED, [this] { (void)olb(OLB_EXPAND, 0, -1); });
    on_command(kFind, winui::BN_CLICKED, [this] { find(); });
    on_command(kMemberInfo, winui::BN_CLICKED, [this] { member_information(); });
    on_command(kMoveUp, winui::BN_CLICKED, [this] { move(-1); });
    on_command(kMoveDown, winui::BN_CLICKED, [this] { move(1); });
    on_command(kOpen, winui::BN_CLICKED, [this] { open(); });
    on_command(kSave, winui::BN_CLICKED, [this] { save(); });
    on_command(kPreview, winui::BN_CLICKED, [this] { preview(); });
    on_command(kRemove, winui::BN_CLICKED, [this] { remove(); });
    on_command(kRemoveAll, winui::BN_CLICKED, [this] { remove_all(); });
    // The four mode radios have consecutive ids, so 1042 + 3 is kModeDts. The mode is captured by
    // value because the loop variable no longer exists when a handler runs.
    for (std::uint32_t mode = 0; mode < 4; ++mode)
        on_command(kModeMembers + static_cast<int>(mode), winui::BN_CLICKED,
                   [this, mode] { set_mode(mode); });
    on_command(kInsertBefore, winui::BN_CLICKED, [this] {
        // The state is read back from the check box instead of being flipped here, so the field
        // cannot drift away from what is shown. The selection itself receives the setting in
        // on_ok().
        insert_ = item_checked(kInsertBefore) ? 1 : 0;
        select5_->SetDirty(1);
    });
    on_command(kPlaceDown, winui::BN_CLICKED, [this] {
        place_down_ = item_checked(kPlaceDown) ? 1 : 0;
        select5_->SetDirty(1);
    });
    on_command(kSuppressShared, winui::BN_CLICKED, [this] {
        suppress_shared_ = item_checked(kSuppressShared) ? 1 : 0;
        // This choice is stored with the current dimension at once, unlike the two placement
        // boxes, because preview_rules() hands that dimension's info to PreviewList().
        if (current_ != nullptr) current_->suppress_shared = suppress_shared_;
        select5_->SetDirty(1);
    });
    on_command(kUseAliases, winui::BN_CLICKED, [this] {
        use_aliases_clicked();
        select5_->SetDirty(1);
    });
    on_command(kAliasTables, winui::CBN_SELCHANGE, [this] {
        // A copy is needed, since alias_table_changed() can overwrite alias_table_. Choosing the
        // same table again, or another one while aliases are off, does not count as a change to be
        // saved.
        const std::string before = alias_table_;
        alias_table_changed();
        if (alias_table_ != before && use_aliases_ != 0) select5_->SetDirty(1);
    });
    on_command(kRuleList, winui::LBN_SELCHANGE, [this] { update_buttons(); });
    on_command(kDimensions, winui::CBN_SELCHANGE, [this] {
        WaitCursor wait;
        change_dimension();
    });
    on_message(kMsgSelectFoundMember, [this](WParam, LParam lp) {
        // The message carries a pointer to the sender's string, which must stay alive until the
        // handler returns. A null pointer is answered with 1 and no search is made.
        const auto* name = reinterpret_cast<const std::string*>(lp);
        return name != nullptr ? select_found(*name, false) : winui::LResult{1};
    });
}

CMbrSelectDlg5::~CMbrSelectDlg5() = default;

void CMbrSelectDlg5::SetMemberSelect5(CMemberSelect5* select) {
    // Both pointers name the same selection: select5_ gives access to the calls of CMemberSelect5,
    // the frame works through its own. This must be set before the dialog runs, because setup()
    // and the handlers use both without a null test.
    select5_ = select;
    SetMemberSelect(select);
}

bool CMbrSelectDlg5::on_init_dialog() {
    const bool result = CSelectFrame::on_init_dialog();
    set_help_context(kHelpContextApp);
    return result;
}

void CMbrSelectDlg5::do_data_exchange(winui::DataExchange& dx) {
    CSelectFrame::do_data_exchange(dx);
    dx.control(kRuleList, rule_list_);
    // The radio group is exchanged as an index, which equals the display mode because the radios
    // follow the order of the modes. Code that changes mode_ must change mode_index_ with it, or
    // the next exchange works with the old value.
    dx.radio(kModeMembers, mode_index_);
    dx.check(kInsertBefore, insert_);
    dx.check(kPlaceDown, place_down_);
}

void CMbrSelectDlg5::setup() {
    // A start mode outside the four known ones falls back to member names; 7, for example, becomes
    // 0.
    mode_ = select_->start_mode() <= 3 ? select_->start_mode() : 0;
    take_object_settings();
    mode_index_ = static_cast<int>(mode_);
    selected_count_ = 0;
    total_count_ = 0;

    fill_combos();
    if (select_->change_dims() == 0) goto_item(kOutlineList);

    // Bit m of the mask turns off the radio of mode m. A mask of 5 (binary 101) disables 1042 and
    // 1044, the member and level radios.
    const std::uint32_t disallowed = select_->disallowed_modes();
    for (std::uint32_t mode = 0; mode < 4; ++mode)
        if (disallowed & (1u << mode)) enable_item(kModeMembers + static_cast<int>(mode), false);

    // Both boxes are created disabled by the template and become usable only in this case. The
    // selection stores "across" while the box says "down", so the value is inverted here and
    // inverted back in on_ok().
    if (select_->ss_mode() != 0) {
        enable_item(kInsertBefore, true);
        enable_item(kPlaceDown, true);
        place_down_ = select_->GetSSAcross() == 0 ? 1 : 0;
        insert_ = select_->GetSSInsert() != 0 ? 1 : 0;
    }
    if (select_->open_and_save() == 0) {
        enable_item(kOpen, false);
        enable_item(kSave, false);
    }
    if (select_->preview() == 0) enable_item(kPreview, false);

    current_ = GetCurrentDimInfo();
    // fill_rule_list() reads through current_ without a test of its own, so a missing dimension
    // info has to be caught here.
    if (current_ != nullptr) fill_rule_list();
    take_options();

    setup_outline_list(mode_, 1);

    // This comes after setup_outline_list() because the button states are partly taken from the
    // outline list, which is asked for its selection count.
    update_buttons();
    update_count(true, true);
    dimension_changed();
}

void CMbrSelectDlg5::dimension_changed() {
    const bool offered = dts_offered();
    // Mode 3 is left before its radio is disabled, so that the outline list does not stay in a
    // mode that the dimension does not offer.
    if (!offered && mode_ == 3) set_mode(0);
    enable_item(kModeDts, offered);
}

void CMbrSelectDlg5::update_buttons() {
    enable_item(kAdd, selected_count_ != 0);
    enable_item(kClear, selected_count_ != 0);

    // Without a current line, current stays null and head false, which turns off both move buttons
    // and Remove.
    const int line = rule_list_.selection();
    const CConditionItem* current = line >= 0 ? rule_list_.item_at(line) : nullptr;
    const bool head = current != nullptr && current->link == kHead;
    bool later_head = false;
    if (head)
        for (int n = line + 1; n < rule_list_.count() && !later_head; ++n) {
            const CConditionItem* it = rule_list_.item_at(n);
            later_head = it != nullptr && it->link == kHead;
        }
    enable_item(kMoveUp, head && line > 0);
    enable_item(kMoveDown, later_head);
    // Besides a head, a line of the dynamic-time-series type can be removed. Other sub-items
    // cannot be removed on their own with this button.
    enable_item(kRemove, head || (current != nullptr && current->rule_type == MSL_RULE_DTS));

    const bool rules = rule_list_.count() > 0;
    enable_item(kRemoveAll, rules);
    // Without the preview setting the button stays off.
    enable_item(kPreview, rules && select_->preview() != 0);
    enable_item(kMemberInfo, selected_count_ >= 1 && mode_ == 0);
    enable_item(kFind, mode_ == 0);
    enable_item(kSuppressShared, mode_ == 1 || mode_ == 2);
    enable_item(kExpandAll, olb(OLB_GETSELCOUNT) > 0 && mode_ == 0);
}

void CMbrSelectDlg5::clear_rule_list() {
    (void)rule_list_.send(winui::LB_RESETCONTENT);
    // LB_RESETCONTENT takes away the lines but not the horizontal extent of a list box, so the
    // extent is brought up to date separately.
    rule_list_.UpdateExtent(true, 0);
}

void CMbrSelectDlg5::fill_rule_list() {
    int pos = 0;
    rule_list_.InsertRules(pos, &current_->rules);
}

void CMbrSelectDlg5::add() {
    WaitCursor wait;
    if (current_ == nullptr) return;
    // The names are copied out first, because the selection they come from is cleared at the end.
    // With nothing selected the method leaves without marking the selection as changed.
    const std::vector<std::string> names = selected_names();
    if (names.empty()) return;
    const std::uint32_t type = rule_type_of(mode_);
    for (const std::string& name : names) {
        // The rule list's line refers to the very item that the working rules hold, not to a copy,
        // so changes made through the list reach the rules directly.
        CConditionItem* head = current_->rules.Append(new_item(type, name, kHead));
        int pos = rule_list_.count();
        rule_list_.InsertItem(pos, head);
        if (type == MSL_RULE_DTS) {
            // The latest period is chosen later, through the rule list.
            CConditionItem* sub = head->AppendSubItem(new_item(MSL_RULE_LATEST, "", kFirstSubItem));
            ++pos;
            rule_list_.InsertItem(pos, sub);
        }
    }
    clear_selection();
    select5_->SetDirty(1);
}

void CMbrSelectDlg5::move(int step) {
    if (current_ == nullptr) return;
    const CConditionItem* head = rule_list_.item_at(rule_list_.selection());
    CConditionList& rules = current_->rules;
    // IndexOf() gives size() for an item that heads no condition. With a sub-item's line current,
    // nothing moves.
    const std::size_t at = rules.IndexOf(head);
    if (at == rules.size()) return;
    // The first condition cannot go up nor the last one down. Comparing at + 1 with the size
    // avoids a subtraction on unsigned numbers: with three conditions and at 2, 3 >= 3 stops the
    // move.
    if (step < 0 ? at == 0 : at + 1 >= rules.size()) return;
    const std::size_t other = step < 0 ? at - 1 : at + 1;
    // Whole conditions change places, each with its sub-items. Since they can take different
    // numbers of lines, the list is emptied and filled again rather than having single lines
    // moved, with drawing off meanwhile.
    rules.Swap(at, other);
    (void)rule_list_.send(winui::WM_SETREDRAW, 0);
    (void)rule_list_.send(winui::LB_RESETCONTENT);
    int pos = 0;
    (void)rule_list_.FillRules(pos, &rules, head);
    (void)rule_list_.send(winui::WM_SETREDRAW, 1);
    update_buttons();
}

void CMbrSelectDlg5::remove() {
    const int line = rule_list_.selection();
    CConditionItem* picked = rule_list_.item_at(line);
    if (picked == nullptr) return;
    if (current_ != nullptr) {
        // Only a head is found among the rules. For another removable line the index equals
        // size(), nothing is released, and DeleteLine() below does all the work.
        CConditionList& rules = current_->rules;
        // The list's line takes the condition's items with it: the head
        // leaves the working rules first, without being destroyed there.
        if (const std::size_t at = rules.IndexOf(picked); at != rules.size())
            (void)rules.Remove(at).release();
    }
    // The line takes its items with it, so picked must not be used after this call.
    rule_list_.DeleteLine(line);
    update_buttons();
    // update_buttons() has just disabled the Remove button that was pressed. The focus is moved
    // because a disabled control cannot handle the keyboard.
    if (rule_list_.count() == 0) goto_item(kRuleList);
    select5_->SetDirty(1);
}

void CMbrSelectDlg5::remove_all() {
    if (current_ != nullptr) current_->rules.DeleteAll();
    clear_rule_list();
    update_buttons();
    // Remove All is disabled by now, as the list is empty, so the focus goes to the place where
    // new rules are chosen.
    goto_item(kOutlineList);
    select5_->SetDirty(1);
}

void CMbrSelectDlg5::set_mode(std::uint32_t mode) {
    // Both copies of the mode are set before the outline list is switched and before
    // update_buttons(), which enables several buttons by mode_.
    mode_ = mode;
    mode_index_ = static_cast<int>(mode);
    (void)olb(OLB_SETMODE, 0, mode_);
    update_count(true, true);
    update_buttons();
}

void CMbrSelectDlg5::find() {
    // The search follows the check box as it stands at the moment of the click.
    find_member(item_checked(kUseAliases) ? 1 : 0);
}

void CMbrSelectDlg5::preview_rules(const CConditionList& rules, Hwnd parent) {
    if (current_ == nullptr) return;
    WaitCursor wait;
    // The lambda fills the array and its count through the two pointers. It captures the rules by
    // reference, so show_names() has to call it before it returns, while the caller's rules still
    // exist.
    show_names(parent, [this, &rules](char*** names, std::uint32_t* count) {
        return select5_->PreviewList(*current_, rules, names, count);
    });
}

void CMbrSelectDlg5::preview() {
    if (current_ != nullptr) preview_rules(current_->rules, hwnd());
}

int CMbrSelectDlg5::object_message(std::uint32_t string, std::uint32_t type) const {
    return message(string, type | winui::MB_ICONWARNING);
}

void CMbrSelectDlg5::tell_file_note() {
    if (const std::string& note = select5_->file_note(); !note.empty())
        (void)app().message_box(hwnd(), note, winui::MB_OK | winui::MB_ICONWARNING, load_string(kStrCaption));
}

void CMbrSelectDlg5::open() {
    CvnActiveLogin login{};
    if (CvnGetActiveEx(context_, &login) != 0) return;
    cvn_objdefex_t def = object_definition(context_, login);
    // Each opening starts with the lock requested. The dialog gets the address of the flag and may
    // change it; the value it leaves decides below whether a lock is recorded.
    lock_flag_ = 1;
    CSelObjectDlg dlg(instance_, login_user(login), &def, 1, &lock_flag_, hwnd());
    const std::intptr_t chosen = dlg.do_modal();
    // Placed before the test for OK, so that a local context made in the dialog is also deleted
    // when the user cancels.
    const LocalContextBack local(def, context_);
    if (chosen != winui::IDOK) return;

    WaitCursor wait;
    const int merge = dlg.merge();
    // Without a merge the present selection is given up: its changes no longer count as unsaved
    // and its locks are released. A merge keeps both.
    if (merge == 0) {
        select5_->SetDirty(0);
        (void)select5_->UnlockSelObjsAll();
    }
    msl_selobj_t* rec = nullptr;
    const Status opened = select5_->OpenSelectionObj(nullptr, &def, lock_flag_, &rec);
    tell_file_note();
    if (!opened.ok()) {
        // Client API message numbers (10 and up) were reported by the API.
        if (opened.code() < 10) (void)object_message(kStrOpenFailed, winui::MB_OK);
        // No rules have been read at this point, so the lists still match them and need no
        // rebuilding.
        return;
    }
    std::string active;
    const Status read = select5_->ReadSelObject(static_cast<std::int32_t>(rec->file), merge, active);
    if (!read.ok()) {
        (void)object_message(kStrReadObjectFailed, winui::MB_OK);
        (void)select5_->CloseSelFile(&def, &rec);
    } else {
        // The locked object's lock is this selection's to give up; a
        // local object holds no lock (and its context goes now).
        if (lock_flag_ != 0 && !local.local()) (void)select5_->AddLockInfo(&def);
        // The file is closed on both paths. After a good read a failing close is only reported,
        // because the rules are already in the selection.
        select5_->SetOpen();
        if (!select5_->CloseSelFile(&def, &rec).ok()) (void)object_message(kStrCloseFailed, winui::MB_OK);
    }
    // The rules were replaced, also as far as a failing read got: both
    // lists are made again for the dimension in the combo.
    dimension_.clear();
    change_dimension();
}

void CMbrSelectDlg5::save() {
    // The rules of all dimensions count here, not just those of the one shown, and the search ends
    // at the first dimension that has some. The question is asked only when none has.
    bool any = false;
    for (std::uint32_t i = 0; i < select_->GetNumDimensions() && !any; ++i)
        any = !select_->GetDimInfoFromDimIndex(i)->rules.empty();
    if (!any && message(kStrAskSaveWithoutRules, winui::MB_YESNO | winui::MB_ICONQUESTION) == winui::IDNO)
        return;

    CvnActiveLogin login{};
    if (CvnGetActiveEx(context_, &login) != 0) return;
    cvn_objdefex_t def = object_definition(context_, login);
    // The first locked object is proposed.
    if (const cvn_objdefex_t* first = select5_->first_lock(); first != nullptr) {
        // The whole definition is taken over, name included, but with the dialog's own context.
        // Otherwise the guard below could take the lock's context for a local one and delete it.
        def = *first;
        def.context = context_;
    }
    CSelObjectDlg dlg(instance_, login_user(login), &def, 0, &lock_flag_, hwnd());
    const std::intptr_t chosen = dlg.do_modal();
    const LocalContextBack local(def, context_);
    if (chosen != winui::IDOK) return;

    WaitCursor wait;
    // Saving runs in three steps: create a file, write the rules into it, then store it as the
    // object. A failure ends the method with the selection's changed state as it was.
    msl_selobj_t* rec = nullptr;
    if (!select5_->CreateSelFile(nullptr, &def, &rec).ok()) {
        (void)object_message(kStrCreateFailed, winui::MB_OK);
        return;
    }
    if (!select5_->WriteSelObject(static_cast<std::int32_t>(rec->file), dimension_).ok()) {
        (void)object_message(kStrWriteFailed, winui::MB_OK);
        (void)select5_->CloseSelFile(&def, &rec);
        // The file was created, so it is closed before leaving. A failed creation above has
        // nothing of the kind to undo.
        return;
    }
    if (!select5_->SaveSelectionObj(nullptr, &def, &rec, 0).ok()) {
        // Nothing was stored: the rules are still to be saved. A client
        // file the save refused or failed is named, with why, on a line
        // after.
        if (const std::string& why = select5_->save_refusal(); !why.empty())
            (void)app().message_box(hwnd(), load_string(kStrCloseFailed) + "\n" + why,
                                    winui::MB_OK | winui::MB_ICONWARNING, load_string(kStrCaption));
        else
            (void)object_message(kStrCloseFailed, winui::MB_OK);
        return;
    }
    tell_file_note();
    // Reached only after the object is stored. The selection then gives up its other locks and
    // records the one on the saved object, unless that object is local.
    select5_->SetDirty(0);
    (void)select5_->UnlockSelObjsExcpt(&def);
    if (!local.local()) (void)select5_->AddLockInfo(&def);
}

void CMbrSelectDlg5::on_ok() {
    // Brings the check boxes into insert_ and place_down_, which are handed to the selection
    // below. If the exchange fails, the dialog stays open.
    if (!update_data(true)) return;
    if (current_ == nullptr || current_->rules.empty()) {
        if (message(kStrAskEndWithoutRules, winui::MB_YESNO | winui::MB_ICONQUESTION) == winui::IDNO) return;
    } else if (select5_->IsDirty() != 0 && select5_->GetSavePrompt() != 0) {
        // Cancel returns to the dialog, No goes on without saving, and Yes saves first. The
        // question is put only when the current dimension has rules, there are unsaved changes and
        // the prompt is switched on.
        const int answer = message(kStrAskSave, winui::MB_YESNOCANCEL | winui::MB_ICONQUESTION);
        if (answer == winui::IDCANCEL) return;
        if (answer == winui::IDYES) save();
    }
    // The rules must expand; the list itself is not used here.
    char** names = nullptr;
    // The names and count start empty because free_names() runs whatever the result was. When the
    // expansion fails the dialog stays open with the settings not yet handed over.
    std::uint32_t count = 0;
    const Status listed = select5_->GetList5(dimension_.c_str(), &names, &count);
    free_names(instance_, names, count);
    if (!listed.ok()) return;
    end_dialog(winui::IDOK);
    // The settings go to the selection only after the expansion has succeeded. The box value is
    // turned round again: 1 for down becomes 0 for across.
    select_->SetSSAcross(place_down_ != 0 ? 0 : 1);
    select_->SetSSInsert(insert_ != 0 ? 1 : 0);
    select_->SetActiveDim(dimension_);
    select_->SetCurrentDimInfo(current_);
    (void)select5_->UnlockSelObjsAll();
}

void CMbrSelectDlg5::on_cancel() {
    (void)select5_->UnlockSelObjsAll();
    CSelectFrame::on_cancel();
}

void CMbrSelectDlg5::on_double_click(LParam line) {
    // add() works on the whole selection, not just on the line that was double-clicked. The line
    // is then deselected explicitly, and the buttons are refreshed to match.
    add();
    (void)olb(OLB_DESELECT, 0, line);
    update_buttons();
}

void CMbrSelectDlg5::on_expand_failed() {
    (void)message(kStrExpandNoMemory, winui::MB_OK | winui::MB_ICONERROR);
}

void CMbrSelectDlg5::OnHelp() {
    (void)app().win_help(hwnd(), kHelpContextSelect5);
}

// ---- dialog 105 ----

CMbrPickDlg5::CMbrPickDlg5(Hwnd parent) : CSelectFrame(kPickDialog5, parent, false) {
    // OnFind() is virtual and called through this, so a derived dialog can replace the search
    // without registering another handler.
    on_command(kFind, winui::BN_CLICKED, [this] { OnFind(); });
    on_command(kExpandLine, winui::BN_CLICKED, [this] { (void)olb(OLB_EXPAND, 0, reported_line_); });
    on_command(kPickInfo, winui::BN_CLICKED, [this] { member_information(); });
    on_command(kLatest, winui::BN_CLICKED, [this] { (void)latest(); });
    // The radio ids of this dialog are not consecutive (1002 to 1004, then 1009), so each one gets
    // its own handler instead of the loop used in dialog 103.
    on_command(kPickMembers, winui::BN_CLICKED, [this] { set_mode(0); });
    on_command(kPickGenerations, winui::BN_CLICKED, [this] { set_mode(1); });
    on_command(kPickLevels, winui::BN_CLICKED, [this] { set_mode(2); });
    on_command(kPickDts, winui::BN_CLICKED, [this] { set_mode(3); });
    on_message(kMsgSelectFoundMember, [this](WParam, LParam lp) {
        const auto* name = reinterpret_cast<const std::string*>(lp);
        return name != nullptr ? select_found(*name, true) : winui::LResult{1};
    });
}

void CMbrPickDlg5::SetMemberSelect5(CMemberSelect5* select) {
    select5_ = select;
    SetMemberSelect(select);
}

bool CMbrPickDlg5::has_current_line() const {
    return olb(OLB_GETSELCOUNT) > 0;
}

void CMbrPickDlg5::check_mode() const {
    // The position in this array is the display mode, so the order matters. For mode 3 the loop
    // checks 1009 and clears the other three.
    const int ids[] = {kPickMembers, kPickGenerations, kPickLevels, kPickDts};
    for (std::uint32_t m = 0; m < 4; ++m) check_item(ids[m], m == mode_);
}

void CMbrPickDlg5::setup() {
    // This is a starting value. A dynamic-time-series rule already present for the dimension
    // replaces it further down.
    latest_ = select5_->GetLatestDTSMbr();
    take_object_settings();
    mode_ = select_->start_mode() <= 3 ? select_->start_mode() : 0;

    // All mode-dependent controls start disabled, then those that fit the start mode are enabled.
    // Nothing later in this method enables the generation and level radios again.
    for (int id : {kLatest, kFind, kPickInfo, kPickGenerations, kPickLevels}) enable_item(id, false);
    if (mode_ == 0) {
        check_item(kPickMembers, true);
        enable_item(kFind, true);
        enable_item(kPickInfo, has_current_line());
    } else if (mode_ == 3) {
        check_item(kPickDts, true);
        enable_item(kLatest, true);
    }
    // The mask has the same meaning as in dialog 103, with 1, 2, 4 and 8 standing for modes 0 to
    // 3. It is written out because the ids have gaps.
    const std::uint32_t disallowed = select_->disallowed_modes();
    if (disallowed & 1) enable_item(kPickMembers, false);
    if (disallowed & 2) enable_item(kPickGenerations, false);
    if (disallowed & 4) enable_item(kPickLevels, false);
    if (disallowed & 8) enable_item(kPickDts, false);

    fill_combos();
    current_ = GetCurrentDimInfo();
    take_options();

    setup_outline_list(mode_, 0);
    change_dimension();

    // Looked up after change_dimension(), so that the outline list is ready before an earlier pick
    // is selected in it. Only the first rule is considered, as this dialog deals with one member.
    const CDimInfo* dim = select_->GetDimInfoFromDimName(dimension_.c_str());
    const CConditionItem* first = dim != nullptr && !dim->rules.empty() ? dim->rules.at(0) : nullptr;
    if (first != nullptr && first->rule_type == MSL_RULE_MEMBER) {
        (void)select_found(first->text, true);
    } else if (first != nullptr && first->rule_type == MSL_RULE_DTS) {
        // A result other than 0 means that the name was not selected, and the user is told which
        // one is missing.
        if (olb(OLB_SELECTNAME, 0, reinterpret_cast<LParam>(first->text.c_str())) != 0)
            select_->MemberNotFoundMsg(first->text);
    }
    if (dim == nullptr || dim->dts == 0) {
        check_item(kPickDts, false);
        enable_item(kPickDts, false);
        enable_item(kLatest, false);
    }
    // The item after the head carries the period chosen earlier, so the latest period dialog opens
    // with that text instead of the selection's general value.
    if (first != nullptr && first->rule_type == MSL_RULE_DTS && first->next() != nullptr)
        latest_ = first->next()->text;

    // Selecting the earlier pick may already have reported a line. If it did not, reported_line_
    // is still -1 and the button stays off.
    enable_item(kExpandLine, reported_line_ != -1 && mode_ == 0);
    update_count(true, true);
}

void CMbrPickDlg5::set_mode(std::uint32_t mode) {
    // Set first because check_mode() takes the radio to check from mode_.
    mode_ = mode;
    (void)olb(OLB_SETMODE, 0, mode_);
    check_mode();
    update_count(true, true);
    enable_item(kLatest, mode == 3);
    enable_item(kFind, mode == 0);
    enable_item(kPickInfo, mode == 0 && has_current_line());
    // A line number from the previous mode means nothing in the new display, so Expand stays off
    // until on_selection_change() reports another line.
    reported_line_ = -1;
    enable_item(kExpandLine, false);
}

void CMbrPickDlg5::dimension_changed() {
    const bool offered = dts_offered();
    if (!offered && mode_ == 3) set_mode(0);
    enable_item(kPickDts, offered);
    // The remembered line belonged to the previous dimension's list and must not be expanded in
    // this one.
    reported_line_ = -1;
    enable_item(kExpandLine, false);
}

void CMbrPickDlg5::on_selection_change(LParam line) {
    // The line is kept for the Expand button, whose handler reads it only when the button is
    // clicked.
    reported_line_ = static_cast<std::int32_t>(line);
    update_count(true, false);
    enable_item(kPickInfo, has_current_line() && mode_ == 0);
    // Expand works on the notified line.
    enable_item(kExpandLine, line != -1 && mode_ == 0);
}

void CMbrPickDlg5::OnFind() {
    // The pick dialog searches member names only.
    find_member(0);
}

void CMbrPickDlg5::OnHelp() {
    (void)app().win_help(hwnd(), kHelpContextApp);
}

std::intptr_t CMbrPickDlg5::latest() {
    CLatestPeriodDlg dlg(instance_, select_->outline(), dimension_, hwnd());
    // The member field works in both directions: it gives the dialog its first text and is read
    // back when the dialog ends. The result code tells the caller whether OK was chosen.
    dlg.member = latest_;
    const std::intptr_t result = dlg.do_modal();
    latest_ = dlg.member;
    return result;
}

void CMbrPickDlg5::on_ok() {
    // The head comes back as part of the rules, with the type of the present mode. Null keeps the
    // dialog open; a type other than dynamic time series needs no sub-item and ends the dialog
    // directly.
    CConditionItem* head = pick_member(rule_type_of(mode_));
    if (head == nullptr) return;
    if (head->rule_type == MSL_RULE_DTS) {
        // Cancelled: the dialog stays with the head alone in the rules.
        if (latest() != winui::IDOK) return;
        (void)head->AppendSubItem(new_item(MSL_RULE_LATEST, latest_, kFirstSubItem));
    }
    end_dialog(winui::IDOK);
}

void CMbrPickDlg5::on_double_click(LParam) {
    // A double click acts as OK, so in dynamic-time-series mode it also brings up the latest
    // period dialog before this one can end.
    on_ok();
}

// ---- templates ----

namespace {

using winui::ItemTemplate;
using namespace styles;

}  // namespace

void add_select5_templates(winui::Module& m) {
    using winui::IDC_STATIC;
    using winui::IDCANCEL;
    using winui::IDOK;
    const std::string S(winui::kStaticClass);
    const std::string B(winui::kButtonClass);
    const std::string C(winui::kComboBoxClass);
    const std::string L(winui::kListBoxClass);
    const char* const kCaption = "Výběr členů Corvane";

    // The order of the items is also the tab order, and a label's access key goes to the control
    // after it. The mode radios must stay together: WS_GROUP on the first opens their group and
    // WS_GROUP on Add closes it.
    m.add_dialog(library_dialog(
        kSelectDialog5, kCaption, 440, 270,
        {
            ItemTemplate{1080, S, "Členo&vé", 0, 7, 7, 120, 8},
            ItemTemplate{kOutlineList, CVN_OUTLIST_CLASS, "",
                         kListFrame | winui::LBS_EXTENDEDSEL | winui::LBS_MULTIPLESEL | winui::LBS_NOTIFY, 7,
                         18, 150, 130},
            ItemTemplate{1016, S, "X vybráno, Y celkem", 0, 7, 150, 150, 8},
            ItemTemplate{1032, S, "Dimen&ze:", 0, 7, 164, 40, 8},
            ItemTemplate{kDimensions, C, "", kDropList, 50, 162, 107, 80},
            ItemTemplate{1082, B, "Metod&a zobrazení", winui::BS_GROUPBOX, 7, 178, 150, 56},
            ItemTemplate{kModeMembers, B, "Podle jména člena", kRadio | winui::WS_GROUP | winui::WS_TABSTOP,
                         12, 188, 140, 10},
            ItemTemplate{1043, B, "Podle jména generace", kRadio, 12, 199, 140, 10},
            ItemTemplate{1044, B, "Podle jména úrovně", kRadio, 12, 210, 140, 10},
            ItemTemplate{kModeDts, B, "Podle dynamických časových řad", kRadio, 12, 221, 140, 10},
            ItemTemplate{kAdd, B, "&Přidat -->", kPush | winui::WS_GROUP, 163, 18, 70, 14},
            ItemTemplate{kFind, B, "&Hledat...", kPush, 163, 36, 70, 14},
            ItemTemplate{kExpandAll, B, "Rozbalit následník&y", kPush, 163, 54, 70, 14},
            ItemTemplate{kClear, B, "S&mazat", kPush, 163, 72, 70, 14},
            ItemTemplate{kMemberInfo, B, "&Informace o členu...", kPush, 163, 90, 70, 14},
            ItemTemplate{1037, S, "P&ravidla:", 0, 239, 7, 120, 8},
            ItemTemplate{kRuleList, L, "", kListFrame | winui::LBS_NOTIFY | winui::LBS_NOINTEGRALHEIGHT, 239,
                         18, 194, 100},
            ItemTemplate{1050, S,
                         "Poznámka: Pomocí pravého tlačítka myši můžete použít rozšířená pravidla pro výběr.",
                         0, 239, 120, 194, 16},
            ItemTemplate{kMoveUp, B, "Posunout polož&ku nahoru", kPush, 239, 138, 95, 14},
            ItemTemplate{kRemove, B, "Ode&brat položku", kPush, 338, 138, 95, 14},
            ItemTemplate{kMoveDown, B, "Posunout položku &dolů", kPush, 239, 155, 95, 14},
            ItemTemplate{kRemoveAll, B, "Odebrat vš&e", kPush, 338, 155, 95, 14},
            ItemTemplate{1048, B, "Volby výst&upu", winui::BS_GROUPBOX, 239, 172, 194, 62},
            ItemTemplate{kUseAliases, B, "Použít aliasy", kCheck | winui::WS_GROUP, 245, 182, 80, 10},
            ItemTemplate{kAliasTables, C, "", kDropList | winui::CBS_SORT, 330, 180, 98, 80},
            ItemTemplate{kSuppressShared, B, "Potlačit sdílené členy", kCheck, 245, 195, 150, 10},
            ItemTemplate{kPlaceDown, B, "Umístit na list pod sebe", kCheck | winui::WS_DISABLED, 245, 207,
                         150, 10},
            ItemTemplate{kInsertBefore, B, "Vložit seznam před aktivní buňku", kCheck | winui::WS_DISABLED,
                         245, 219, 150, 10},
            ItemTemplate{IDOK, B, "OK", kDefault | winui::WS_GROUP, 163, 130, 70, 14},
            ItemTemplate{IDCANCEL, B, "Zrušit", kPush, 163, 148, 70, 14},
            ItemTemplate{kOpen, B, "&Otevřít...", kPush, 163, 166, 70, 14},
            ItemTemplate{kSave, B, "Uloži&t...", kPush, 163, 184, 70, 14},
            ItemTemplate{kPreview, B, "Náh&led...", kPush, 163, 202, 70, 14},
            ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 163, 220, 70, 14},
        }));

    // Here the outline list has no multiple-selection styles, since one member is picked. Ids need
    // to be unique only within a dialog: 1034 is Latest here and Preview in dialog 103, and 1080
    // is a button here and a label there.
    m.add_dialog(library_dialog(
        kPickDialog5, kCaption, 260, 250,
        {
            ItemTemplate{IDC_STATIC, S, "&Výběr členů (počet synovských členů)", 0, 7, 7, 160, 8},
            ItemTemplate{kOutlineList, CVN_OUTLIST_CLASS, "", kListFrame | winui::LBS_NOTIFY, 7, 18, 160,
                         150},
            ItemTemplate{1016, S, "X vybráno, Y celkem", 0, 7, 170, 160, 8},
            ItemTemplate{IDC_STATIC, S, "&Dimenze:", 0, 7, 184, 40, 8},
            ItemTemplate{kDimensions, C, "", kDropList, 50, 182, 117, 80},
            ItemTemplate{kFind, B, "&Hledat...", kPush | winui::WS_GROUP, 175, 18, 78, 14},
            ItemTemplate{kExpandLine, B, "Rozbalit následník&y", kPush, 175, 36, 78, 14},
            ItemTemplate{kLatest, B, "&Poslední...", kPush, 175, 54, 78, 14},
            ItemTemplate{kPickInfo, B, "&Informace o členu...", kPush, 175, 72, 78, 14},
            ItemTemplate{IDC_STATIC, B, "Metod&a zobrazení", winui::BS_GROUPBOX, 7, 198, 246, 46},
            ItemTemplate{kPickMembers, B, "Podle jména člena", kRadio | winui::WS_GROUP | winui::WS_TABSTOP,
                         12, 208, 115, 10},
            ItemTemplate{kPickGenerations, B, "Podle jména generace", kRadio, 12, 219, 115, 10},
            ItemTemplate{kPickLevels, B, "Podle jména úrovně", kRadio, 12, 230, 115, 10},
            ItemTemplate{kPickDts, B, "Podle dynamických časových řad", kRadio, 130, 208, 120, 10},
            ItemTemplate{kUseAliases, B, "P&oužít aliasy", kCheck | winui::WS_GROUP, 175, 92, 78, 10},
            ItemTemplate{kAliasTables, C, "", kDropList, 175, 104, 78, 80},
            ItemTemplate{IDOK, B, "OK", kDefault | winui::WS_GROUP, 175, 140, 78, 14},
            ItemTemplate{IDCANCEL, B, "Zrušit", kPush, 175, 158, 78, 14},
            ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 175, 176, 78, 14},
        }));
}

}  // namespace cvn::msl
