// The subset dialog: condition types and their values, adding conditions
// joined by AND and OR, NOT, parentheses with their check, removing
// conditions, OK, Cancel and the preview through the owner dialog.
#include "subset_dialog.hpp"

#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "dim_info.hpp"
#include "member_select.hpp"
#include "msl_app.hpp"
#include "small_dialogs.hpp"

namespace cvn::msl {

namespace {

namespace ui = cvn::winui;

constexpr int kPreviewButton = 1034;
constexpr int kNotCheck = 1036;
constexpr int kTypeCombo = 1051;
constexpr int kValueCombo = 1053;
constexpr int kTitle = 1055;
constexpr int kAddOr = 1056;
constexpr int kAddAnd = 1057;
constexpr int kConditionList = 1058;
constexpr int kRemoveItem = 1059;
constexpr int kAddOpenParen = 1060;
constexpr int kAddCloseParen = 1061;
constexpr int kRemoveParens = 1062;
constexpr int kRemoveAllParens = 1063;
constexpr int kPatternEdit = 1064;
constexpr std::uint32_t kHelpSubset = 70005;
constexpr std::size_t kPatternChars = 80;

// Codes stored in an item's link. An AND condition added to an empty list takes kFirstSubItem, as
// there is nothing before it to join; later ones take kAnd or kOr.
constexpr std::uint16_t kFirstSubItem = 2;
constexpr std::uint16_t kAnd = 3;
constexpr std::uint16_t kOr = 4;

// A copy of the item's own fields, without the items that follow it.
std::unique_ptr<CConditionItem> single_copy(const CConditionItem& item) {
    auto copy = std::make_unique<CConditionItem>(item);
    // Without this cut, a copy placed on a list line or in a new chain would bring its followers
    // along, and they would appear twice.
    copy->DeleteSubItems();
    return copy;
}

}  // namespace

// The dialog reads the caller's rule from head and works on copies: on_init_dialog puts a copy of
// each following condition on a list line, the buttons change those copies, and on_ok chains them
// into result_. Until then the items belong to the lines, so each way of closing must either hand
// them over or delete them.
CSubsetDlg::CSubsetDlg(CConditionItem* head, winui::Hwnd parent)
    : Dialog(cvn::msl::app(), kSubsetDialog, parent), head_(head) {
    // The totals cover the conditions after the head, not the head itself. They are kept in step
    // by the add and remove methods, so the button states and the first check in check_parens need
    // no walk through the list. Items with 2 opening, 1 opening and 3 closing parentheses give 3
    // and 3.
    if (head_ != nullptr)
        for (const CConditionItem* it = head_->next(); it != nullptr; it = it->next()) {
            open_total_ += it->open_parens;
            close_total_ += it->close_parens;
        }
    on_command(kTypeCombo, ui::CBN_SELCHANGE, [this] { type_changed(); });
    on_command(kValueCombo, ui::CBN_SELCHANGE, [this] { update_controls(); });
    on_command(kPatternEdit, ui::EN_CHANGE, [this] { update_controls(); });
    on_command(kConditionList, ui::LBN_SELCHANGE, [this] { update_controls(); });
    // The flag follows the box by flipping at each click. It goes into the next condition added
    // and leaves the lines already in the list as they are.
    on_command(kNotCheck, ui::BN_CLICKED, [this] { not_flag_ = not_flag_ != 0 ? 0 : 1; });
    on_command(kAddAnd, ui::BN_CLICKED, [this] { add_condition(true); });
    on_command(kAddOr, ui::BN_CLICKED, [this] { add_condition(false); });
    on_command(kRemoveItem, ui::BN_CLICKED, [this] { remove_item(); });
    on_command(kAddOpenParen, ui::BN_CLICKED, [this] { add_paren(true); });
    on_command(kAddCloseParen, ui::BN_CLICKED, [this] { add_paren(false); });
    on_command(kRemoveParens, ui::BN_CLICKED, [this] { remove_parens(); });
    on_command(kRemoveAllParens, ui::BN_CLICKED, [this] { remove_all_parens(); });
    on_command(kPreviewButton, ui::BN_CLICKED, [this] { preview(); });
    on_command(kHelpButton, ui::BN_CLICKED, [this] { (void)app().win_help(hwnd(), kHelpSubset); });
}

CSubsetDlg::~CSubsetDlg() = default;

void CSubsetDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.control(kConditionList, list_);
    dx.check(kNotCheck, not_flag_);
    dx.text(kTitle, title_);
    dx.text(kPatternEdit, pattern_, kPatternChars);
}

// Picks the title by the head's rule type and puts the head's text in place of "xxx". A rule type
// or relationship value without a title gives an empty string.
std::string CSubsetDlg::title_for(const CConditionItem& head) const {
    std::uint32_t id = 0;
    switch (head.rule_type) {
        case MSL_RULE_MEMBER:
            id = kStrSubsetMember;
            break;
        case MSL_RULE_RELATIONSHIP: {
            const std::uint32_t by_value[] = {kStrSubsetChildren, kStrSubsetMemberChildren,
                                              kStrSubsetDescendants, kStrSubsetMember};
            // An absent value counts as 0, which the range test turns away before the table is
            // indexed. The values start at 1, so value 1 reads entry 0, the children title.
            const std::uint32_t value = head.value ? head.value->value : 0;
            if (value >= 1 && value <= 4) id = by_value[value - 1];
            break;
        }
        case MSL_RULE_GENERATION:
            id = kStrSubsetGeneration;
            break;
        case MSL_RULE_LEVEL:
            id = kStrSubsetLevel;
            break;
        default:
            break;
    }
    if (id == 0) return {};
    std::string title = load_string(id);
    if (const auto at = title.find("xxx"); at != std::string::npos) title.replace(at, 3, head.text);
    return title;
}

bool CSubsetDlg::on_init_dialog() {
    (void)list_.subclass_dlg_item(kConditionList, hwnd());
    // The outline, call table and dimension must be in place before type_changed runs below, as it
    // loads the value names through them. Without an owner they stay unset, and the types other
    // than pattern get no values.
    if (owner != nullptr) {
        CMemberSelect5& selection = owner->selection_object();
        outline_ = selection.outline();
        instance_ = selection.instance();
        calls_ = &selection.calls();
        dim_ = owner->current_dim_info();
        if (selection.GetNot() == 0) show_item(kNotCheck, false);
    }
    // Without a head there is no rule to refine: the type combo and the list stay empty, and on_ok
    // and preview refuse to run.
    if (head_ == nullptr) return true;
    title_ = title_for(*head_);

    list_.menu_flag = 0;
    // A rule that already names a generation or level is not offered those two types again. A
    // member rule gets all four entries, a level rule just the user attribute and pattern ones.
    const bool named_levels = head_->rule_type != MSL_RULE_GENERATION && head_->rule_type != MSL_RULE_LEVEL;
    const std::pair<std::uint32_t, std::uint32_t> types[] = {{kStrUserAttribute, MSL_RULE_ATTRIBUTE},
                                                             {kStrGenerationName, MSL_RULE_GENERATION},
                                                             {kStrLevelName, MSL_RULE_LEVEL},
                                                             {kStrPatternType, MSL_RULE_PATTERN}};
    const ui::Hwnd combo = item(kTypeCombo);
    for (const auto& [text, type] : types) {
        if (!named_levels && (type == MSL_RULE_GENERATION || type == MSL_RULE_LEVEL)) continue;
        const std::string entry = load_string(text);
        const ui::LResult at =
            ui::send_message(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LParam>(entry.c_str()));
        // The rule type travels with the entry as its item data, so selected_type depends neither
        // on the entry's position nor on its text, and leaving out two types needs no index
        // mapping.
        if (at >= 0) (void)ui::send_message(combo, ui::CB_SETITEMDATA, static_cast<ui::WParam>(at), type);
    }
    (void)ui::send_message(combo, ui::CB_SETCURSEL, 0);
    type_changed();
    list_.indent = 0;

    for (const CConditionItem* it = head_->next(); it != nullptr; it = it->next()) {
        // The copy is released to the list before it is known to be stored. If the line does not
        // hold it afterwards, it is still owned here and is deleted, and it is not counted in
        // count_.
        int pos = list_.count();
        CConditionItem* copy = single_copy(*it).release();
        list_.InsertItem(pos, copy);
        if (list_.item_at(pos) != copy) {
            delete copy;
            continue;
        }
        ++count_;
    }
    if (count_ > 0) list_.select(0);

    const bool result = Dialog::on_init_dialog();
    // The base initialisation comes first, so the button states are worked out from the controls
    // as they stand at the end of the setup.
    update_controls();
    return result;
}

std::uint32_t CSubsetDlg::selected_type() const {
    const ui::LResult at = ui::send_dlg_item_message(hwnd(), kTypeCombo, ui::CB_GETCURSEL);
    // No selection, a failed read and an entry without item data all come out as 0, which the
    // callers take as a reason to stop.
    if (at < 0) return 0;
    const ui::LResult type =
        ui::send_dlg_item_message(hwnd(), kTypeCombo, ui::CB_GETITEMDATA, static_cast<ui::WParam>(at));
    return type > 0 ? static_cast<std::uint32_t>(type) : 0;
}

void CSubsetDlg::type_changed() {
    const std::uint32_t type = selected_type();
    // Picking the same type again returns here, so the value list and the value chosen in it
    // survive.
    if (type == 0 || type == current_type_) return;
    current_type_ = type;
    const ui::Hwnd values = item(kValueCombo);
    // Pattern uses the edit control, so the old values can stay in the hidden combo. Going from
    // attribute to pattern and back still fills it afresh, because current_type_ has become
    // pattern in between.
    if (type != MSL_RULE_PATTERN) (void)ui::send_message(values, ui::CB_RESETCONTENT);
    const std::vector<std::string>* names = nullptr;
    if (dim_ != nullptr && calls_ != nullptr) {
        // The loaded lists live in the dimension object, and names merely points at the one to
        // show. A type without a list leaves it null and adds nothing.
        if (type == MSL_RULE_GENERATION) {
            dim_->LoadGenNames(*calls_, instance_, outline_);
            names = &dim_->generation_names;
        } else if (type == MSL_RULE_LEVEL) {
            dim_->LoadLevelNames(*calls_, instance_, outline_);
            names = &dim_->level_names;
        } else if (type == MSL_RULE_ATTRIBUTE) {
            dim_->LoadUserAttributes(*calls_, instance_, outline_);
            names = &dim_->user_attributes;
        }
    }
    if (names != nullptr)
        for (const std::string& name : *names)
            (void)ui::send_message(values, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LParam>(name.c_str()));
    (void)ui::send_message(values, ui::CB_SETCURSEL, 0);
    update_controls();
}

void CSubsetDlg::update_controls() {
    const std::uint32_t type = selected_type();
    // Without a type the controls keep the state they had.
    if (type == 0) return;
    bool value = false;
    // A pattern counts as a value once something is typed; for the other types it is enough that
    // the combo has entries. The two controls swap places, one hidden and one shown.
    if (type == MSL_RULE_PATTERN) {
        show_item(kValueCombo, false);
        show_item(kPatternEdit, true);
        value = !item_text(kPatternEdit).empty();
    } else {
        show_item(kPatternEdit, false);
        show_item(kValueCombo, true);
        value = ui::send_dlg_item_message(hwnd(), kValueCombo, ui::CB_GETCOUNT) > 0;
    }
    // Both add buttons need a value and room under the limit, so they go off together once count_
    // reaches kMostConditions.
    const bool can_add = value && count_ < kMostConditions;
    enable_item(kAddAnd, can_add);
    enable_item(kPreviewButton, true);
    const CConditionItem* selected = list_.item_at(list_.selection());
    // OR needs a condition to join, so it stays off while the list is empty; the first condition
    // has to come in through the AND button.
    if (list_.count() > 0) enable_item(kAddOr, can_add);
    if (list_.count() == 0) enable_item(kAddOr, false);
    enable_item(kRemoveItem, selected != nullptr);
    // A line takes parentheses of one kind: while it has opening ones it is offered no closing
    // one, and the other way round.
    enable_item(kAddCloseParen, selected != nullptr && selected->open_parens == 0);
    enable_item(kAddOpenParen, selected != nullptr && selected->close_parens == 0);
    enable_item(kRemoveParens,
                selected != nullptr && (selected->open_parens != 0 || selected->close_parens != 0));
    // The totals tell whether there is a parenthesis anywhere in the list, but a line must be
    // selected as well.
    enable_item(kRemoveAllParens, selected != nullptr && (open_total_ != 0 || close_total_ != 0));
}

void CSubsetDlg::add_condition(bool as_and) {
    const std::uint32_t type = selected_type();
    if (type == 0) return;
    std::string value;
    if (type == MSL_RULE_PATTERN) {
        value = item_text(kPatternEdit);
        // The pattern is checked by the same function as in the pattern dialog. On refusal nothing
        // is added, and the focus goes back to the edit control so that the text can be corrected.
        if (const std::uint32_t refused = refused_pattern(value); refused != 0) {
            (void)app().message_box(hwnd(), load_string(refused), ui::MB_OK | ui::MB_ICONWARNING,
                                    load_string(kStrCaption));
            goto_item(kPatternEdit);
            return;
        }
    } else {
        const ui::Hwnd values = item(kValueCombo);
        const ui::LResult at = ui::send_message(values, ui::CB_GETCURSEL);
        if (at < 0) return;
        const ui::LResult length = ui::send_message(values, ui::CB_GETLBTEXTLEN, static_cast<ui::WParam>(at));
        if (length < 0) return;
        // One extra character holds the terminating null that CB_GETLBTEXT writes; the string is
        // then cut to the reported length.
        value.assign(static_cast<std::size_t>(length) + 1, '\0');
        (void)ui::send_message(values, ui::CB_GETLBTEXT, static_cast<ui::WParam>(at),
                               reinterpret_cast<ui::LParam>(value.data()));
        value.resize(static_cast<std::size_t>(length));
    }
    if (value.empty()) return;

    auto fresh = std::make_unique<CConditionItem>();
    fresh->rule_type = type;
    fresh->text = std::move(value);
    fresh->not_flag = static_cast<std::uint8_t>(not_flag_ != 0 ? 1 : 0);
    // Adding by AND, AND and OR to an empty list gives the links 2, 3 and 4.
    fresh->link = as_and ? (list_.count() == 0 ? kFirstSubItem : kAnd) : kOr;
    int pos = list_.count();
    // Ownership passes to the list line. The check after the insertion catches a line that did not
    // take the item, which is then deleted here with count_ unchanged.
    CConditionItem* added = fresh.release();
    list_.InsertItem(pos, added);
    if (list_.item_at(pos) != added) {
        delete added;
        return;
    }
    list_.select(pos);
    // The count rises before the comparison, so the message comes with the condition that reaches
    // the limit. That condition is kept, and update_controls then turns the add buttons off.
    if (++count_ == kMostConditions)
        (void)app().message_box(hwnd(), load_string(kStrConditionLimit), ui::MB_OK, load_string(kStrCaption));
    update_controls();
}

void CSubsetDlg::add_paren(bool opening) {
    const int line = list_.selection();
    // The matching total rises only if the list reports that it added the parenthesis; otherwise
    // it would drift from the lines and upset check_parens.
    if (opening ? list_.AddOpenParen(line) : list_.AddCloseParen(line))
        ++(opening ? open_total_ : close_total_);
    list_.select(line);
    update_controls();
}

void CSubsetDlg::remove_parens() {
    const int line = list_.selection();
    const CConditionItem* it = list_.item_at(line);
    if (it == nullptr) return;
    // The kind is read before RemoveParen changes the line. One click takes one off the total, so
    // a line with two opening parentheses needs two clicks.
    if (it->open_parens > 0)
        --open_total_;
    else if (it->close_parens > 0)
        --close_total_;
    list_.RemoveParen(line);
    list_.select(line);
    update_controls();
}

void CSubsetDlg::remove_all_parens() {
    // The selected line is remembered so that it can be selected again after the whole list has
    // been cleared. Both totals can then be set to 0 directly.
    const int line = list_.selection();
    for (int i = 0; i < list_.count(); ++i) list_.ClearParens(i);
    open_total_ = 0;
    close_total_ = 0;
    list_.select(line);
    update_controls();
}

void CSubsetDlg::remove_item() {
    const int line = list_.selection();
    const CConditionItem* it = list_.item_at(line);
    if (it == nullptr) return;
    // The item's parentheses are taken off the totals while it still exists; after DeleteLine the
    // pointer must not be used. Removing a line with 2 opening ones lowers open_total_ by 2.
    open_total_ -= it->open_parens;
    close_total_ -= it->close_parens;
    list_.DeleteLine(line);
    list_.select(line);
    --count_;
    update_controls();
}

bool CSubsetDlg::check_parens() {
    const auto fail = [this] {
        (void)cvn::msl::app().error_box(hwnd(), load_string(kStrUnmatchedParens));
        return false;
    };
    if (open_total_ != close_total_) return fail();
    std::uint64_t opened = 0;
    std::uint64_t closed = 0;
    for (int i = 0; i < list_.count(); ++i) {
        const CConditionItem* it = list_.item_at(i);
        if (it == nullptr) continue;
        opened += it->open_parens;
        closed += it->close_parens;
        // At balance a group is complete and counting starts again. Opening ones left over at the
        // end need no test, since the totals were found equal and no line closed too many.
        if (opened == closed) {
            opened = 0;
            closed = 0;
        } else if (closed > opened) {
            list_.select(i);
            return fail();
        }
    }
    return true;
}

void CSubsetDlg::on_ok() {
    // The checks come before any item changes owner, so a refusal leaves the dialog open with its
    // list intact.
    if (head_ == nullptr || !check_parens() || !update_data(true)) return;
    CConditionItem* tail = nullptr;
    for (int i = 0; i < list_.count(); ++i) {
        CConditionItem* it = list_.item_at(i);
        if (it == nullptr) continue;
        // The first item becomes the head of result_ and each later one is hung behind the tail,
        // which keeps the order of the lines. With an empty list result_ is not set here, and the
        // dialog still ends with OK.
        if (tail == nullptr) {
            result_.reset(it);
            tail = it;
        } else {
            tail = tail->InsertAfter(std::unique_ptr<CConditionItem>(it));
        }
    }
    // The lines still carry the pointers now owned by result_. The flag must be set before the
    // dialog ends, or on_destroy would delete the same items.
    handed_over_ = true;
    end_dialog(ui::IDOK);
}

void CSubsetDlg::on_cancel() {
    while (list_.count() > 0 && list_.item_at(0) != nullptr) list_.DeleteLine(0);
    Dialog::on_cancel();
}

void CSubsetDlg::on_destroy() {
    // Items the run left on their lines (the list did not hand them over).
    if (handed_over_) return;
    // Covers an end in which neither OK took the items nor Cancel emptied the list. The item data
    // is set to 0 after each deletion, so no line keeps a pointer to a deleted item.
    for (int i = 0; i < list_.count(); ++i) {
        delete list_.item_at(i);
        (void)list_.send(ui::LB_SETITEMDATA, static_cast<ui::WParam>(i), 0);
    }
}

void CSubsetDlg::preview() {
    if (!check_parens() || head_ == nullptr) return;
    // The owner needs a complete rule, so a list is built from a copy of the head and the items
    // themselves, not copies of them. For the length of the call rules and the list lines refer to
    // the same items, and the owner must not keep or delete them.
    CConditionList rules;
    CConditionItem* tail = rules.Append(single_copy(*head_));
    // The items are chained in line order behind the head's copy, so the preview follows the
    // conditions as they stand now, before OK.
    for (int i = 0; i < list_.count(); ++i)
        if (CConditionItem* it = list_.item_at(i))
            tail = tail->InsertAfter(std::unique_ptr<CConditionItem>(it));
    if (owner != nullptr) owner->preview_rules(rules, hwnd());
    // The items go back to their lines; the copy of the head goes.
    for (std::unique_ptr<CConditionItem>& it : take_sub_items(*rules.at(0))) (void)it.release();
}

}  // namespace cvn::msl
