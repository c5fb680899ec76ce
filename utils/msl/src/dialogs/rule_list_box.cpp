// The rule list box: line texts, inserting chains and rules, deleting a line
// with its dependants, parentheses, the horizontal extent and the
// right-click menus with their commands.
#include "rule_list_box.hpp"

#include <algorithm>
#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "dim_info.hpp"
#include "member_select.hpp"
#include "msl_app.hpp"
#include "small_dialogs.hpp"
#include "subset_dialog.hpp"

namespace cvn::msl {

namespace {

namespace ui = cvn::winui;

constexpr const char* kIndent = "     ";
constexpr const char* kConnectorIndent = "       ";
// The link code of an item decides its wording and its deletion: a head starts a chain, the first
// sub-item follows without a connector line, and codes 3 and 4 put an AND or OR line above the
// item.
constexpr std::uint16_t kHead = 1;
constexpr std::uint16_t kFirstSubItem = 2;
constexpr std::uint16_t kAnd = 3;
constexpr std::uint16_t kOr = 4;

// The string of the table into out; false when it is missing.
bool string_of(const ui::Module* table, std::uint32_t id, std::string& out) {
    // A null table means the library's module, so LineText and ConnectorText can pass the strings
    // field as it stands. When the string is missing, out keeps its old content.
    if (table == nullptr) table = &app().module();
    if (!table->has_string(id)) return false;
    out = table->string(id);
    return true;
}

// The label before a sub-item's text, by rule type; 0 for none.
std::uint32_t label_string(std::uint32_t type) {
    switch (type) {
        case MSL_RULE_GENERATION:
            return kStrGenerationLabel;
        case MSL_RULE_LEVEL:
            return kStrLevelLabel;
        case MSL_RULE_PATTERN:
            return kStrPatternLabel;
        case MSL_RULE_ATTRIBUTE:
            return kStrAttributeLabel;
        default:
            return 0;
    }
}

// The screen position of a point in the window's client area.
ui::Point to_screen(ui::Hwnd w, ui::Point p) {
    // Adds up the origins of the window and its parents. A point (5, 10) in a list at (20, 30) of
    // a dialog at (100, 200) becomes (125, 240).
    for (; w != nullptr; w = ui::get_parent(w)) {
        const ui::Rect r = ui::window_rect(w);
        p.x += r.left;
        p.y += r.top;
        // The first window that is not a child ends the walk, after its own origin was added. Its
        // owner, which get_parent can answer for a popup window, must not be counted.
        if ((ui::get_window_long(w, ui::GWL_STYLE) & ui::WS_CHILD) == 0) break;
    }
    return p;
}

// An id that is not among the entries changes nothing, so right_button can remove entries without
// looking for them first.
void remove_entry(std::vector<ui::MenuItem>& items, int id) {
    std::erase_if(items, [id](const ui::MenuItem& m) { return m.id == id; });
}

}  // namespace

// Each menu has one top-level popup that holds the real entries, because right_button shows the
// submenu of the first item.
void add_rule_list_menus(winui::Module& m) {
    const auto entry = [](int id, const char* text) {
        ui::MenuItem item;
        item.id = id;
        item.text = text;
        return item;
    };
    const auto popup = [](const char* text, std::vector<ui::MenuItem> entries) {
        ui::MenuItem item;
        item.text = text;
        item.submenu = std::move(entries);
        return item;
    };
    // The first four commands have consecutive ids in the order of the relationship values.
    // on_menu_command computes the value from the id, and right_button removes the four as a
    // range, so the ids must stay together. Subset and pattern are both listed here; right_button
    // drops one of them.
    m.add_menu({kRuleMenu,
                {popup("Podmnožina", {entry(kCmdAllChildren, "Všechny &synovské členy"),
                                      entry(kCmdMemberAndChildren, "Tento člen a &všechny synovské"),
                                      entry(kCmdAllDescendants, "Všechny &následníky"),
                                      entry(kCmdMemberAndDescendants, "Tento člen a všechny nás&ledníky"),
                                      entry(kCmdSubset, "&Podmnožina..."),
                                      entry(kCmdPattern, "Vybrat p&odle vzorku...")})}});
    m.add_menu({kDtsMenu, {popup("Dynamické časové řady", {entry(kCmdLatestPeriod, "Určit &poslední...")})}});
}

std::vector<std::unique_ptr<CConditionItem>> take_sub_items(CConditionItem& head) {
    // The items are noted before anything is unlinked, since unlinking cuts the next links that
    // this walk follows. The head stays with the caller.
    std::vector<CConditionItem*> chain;
    for (CConditionItem* it = head.next(); it != nullptr; it = it->next()) chain.push_back(it);
    std::vector<std::unique_ptr<CConditionItem>> out(chain.size());
    // From the end, so that each item leaves the chain alone.
    for (std::size_t i = chain.size(); i-- > 0;) out[i] = chain[i]->previous()->UnlinkNext();
    return out;
}

// ---- line texts ----

std::string CRuleListBox::LineText(const CConditionItem& item) const {
    std::string word;
    // Tested before the link code, so that a latest-period item has this form whatever its link.
    // The line is indented even when the indent field is 0.
    if (item.rule_type == MSL_RULE_LATEST) {
        if (!string_of(strings, kStrLatestPeriodLabel, word)) return {};
        return kIndent + word + " \"" + item.text + "\"";
    }
    if (item.link == kHead) {
        if (item.rule_type != MSL_RULE_RELATIONSHIP) return item.text;
        std::string out = item.text + ", ";
        // A missing value counts as 0, which is outside 1..4, and the line then ends after the
        // comma. Value 3 takes the string kStrAllChildren + 2, so the four strings must have
        // consecutive ids in value order.
        const std::uint32_t value = item.value ? item.value->value : 0;
        if (value >= 1 && value <= 4) {
            if (!string_of(strings, kStrAllChildren + value - 1, word)) return {};
            out += word;
        }
        return out;
    }
    // A sub-item reads: indentation, opening parentheses, NOT, label, text, closing parentheses.
    // With two opening ones, no indent, no NOT and no label, the text X gives "( ( X". A missing
    // string makes the whole line empty rather than partly worded.
    std::string out;
    if (indent != 0) out += kIndent;
    for (std::uint32_t i = 0; i < item.open_parens; ++i) out += "( ";
    if (item.not_flag != 0) {
        if (!string_of(strings, kStrNot, word)) return {};
        out += word + " ";
    }
    if (const std::uint32_t label = label_string(item.rule_type); label != 0) {
        if (!string_of(strings, label, word)) return {};
        out += word;
    }
    out += item.text;
    for (std::uint32_t i = 0; i < item.close_parens; ++i) out += " )";
    return out;
}

std::string CRuleListBox::ConnectorText(const CConditionItem& item) const {
    std::string word;
    if (item.link == kAnd && string_of(strings, kStrAnd, word)) return kConnectorIndent + word;
    if (item.link == kOr && string_of(strings, kStrOr, word)) return kConnectorIndent + word;
    return {};
}

// ---- the list box ----

int CRuleListBox::count() const {
    // A failed query answers a negative number. It is taken as an empty list, so loops over the
    // lines do not run.
    const ui::LResult n = send(ui::LB_GETCOUNT);
    return n > 0 ? static_cast<int>(n) : 0;
}

CConditionItem* CRuleListBox::item_at(int n) const {
    // The range is checked first because the list box answers -1 for a bad index, which the cast
    // would turn into a non-null pointer.
    if (n < 0 || n >= count()) return nullptr;
    return reinterpret_cast<CConditionItem*>(send(ui::LB_GETITEMDATA, static_cast<ui::WParam>(n)));
}

std::string CRuleListBox::line_text(int n) const {
    const ui::LResult length = send(ui::LB_GETTEXTLEN, static_cast<ui::WParam>(n));
    if (length < 0) return {};
    // The length leaves out the terminating zero that LB_GETTEXT writes, hence one more byte here;
    // the resize below drops it again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    (void)send(ui::LB_GETTEXT, static_cast<ui::WParam>(n), reinterpret_cast<ui::LParam>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

int CRuleListBox::selection() const {
    // This is -1 when no line is selected. item_at answers null for it, so the commands that pass
    // it on do nothing.
    return static_cast<int>(send(ui::LB_GETCURSEL));
}

void CRuleListBox::select(int n) const {
    (void)send(ui::LB_SETCURSEL, static_cast<ui::WParam>(n));
}

void CRuleListBox::delete_string(int n) const {
    (void)send(ui::LB_DELETESTRING, static_cast<ui::WParam>(n));
}

void CRuleListBox::replace_line(int n, const std::string& text) {
    // A list box cannot change the text of a line in place, so the line is deleted and inserted
    // again. Item data and selection are lost with the old line and must be read before that.
    const ui::LResult data = send(ui::LB_GETITEMDATA, static_cast<ui::WParam>(n));
    const bool selected = selection() == n;
    delete_string(n);
    const ui::LResult at =
        send(ui::LB_INSERTSTRING, static_cast<ui::WParam>(n), reinterpret_cast<ui::LParam>(text.c_str()));
    if (at < 0) return;
    (void)send(ui::LB_SETITEMDATA, static_cast<ui::WParam>(at), data);
    if (selected) select(static_cast<int>(at));
}

// ---- inserting ----

void CRuleListBox::InsertItem(int& pos, CConditionItem* item) {
    if (pos == -1 || pos > count() || item == nullptr) return;
    if (item->link != kHead) {
        // The connector line gets no item data and so reads back as null. An AND item inserted at
        // 3 puts the connector on 3 and its own line on 4, and pos ends as 4.
        const std::string connector = ConnectorText(*item);
        if (!connector.empty()) {
            (void)send(ui::LB_INSERTSTRING, static_cast<ui::WParam>(pos),
                       reinterpret_cast<ui::LParam>(connector.c_str()));
            ++pos;
        }
    }
    const std::string text = LineText(*item);
    const ui::LResult at =
        send(ui::LB_INSERTSTRING, static_cast<ui::WParam>(pos), reinterpret_cast<ui::LParam>(text.c_str()));
    // A refused line leaves pos negative, which InsertChain and FillRules test in order to stop.
    pos = static_cast<int>(at);
    if (at >= 0)
        (void)send(ui::LB_SETITEMDATA, static_cast<ui::WParam>(at), reinterpret_cast<ui::LParam>(item));
    UpdateExtent(false, pos);
}

void CRuleListBox::InsertChain(int& pos, CConditionItem* item) {
    for (; item != nullptr; item = item->next()) {
        InsertItem(pos, item);
        if (pos < 0) return;  // the list refused the line
        // pos moves on only between items, so it ends on the last line of the chain, not after it.
        // A head at 0, a first sub-item at 1 and an AND item with its connector on 2 end with pos
        // 3; FillRules then starts the next head at 4.
        if (item->next() != nullptr) ++pos;
    }
}

void CRuleListBox::InsertRules(int& pos, const CConditionList* rules) {
    (void)FillRules(pos, rules, nullptr);
}

int CRuleListBox::FillRules(int& pos, const CConditionList* rules, const CConditionItem* key) {
    if (pos == -1 || rules == nullptr) return -1;
    const int start = pos;
    // Without a matching key the starting line is selected. InsertRules depends on this: it passes
    // a null key, which equals no head because null entries are skipped below.
    int key_line = start;
    for (std::size_t i = 0; i < rules->size(); ++i) {
        CConditionItem* head = rules->at(i);
        if (head == nullptr) continue;
        // A head has no connector line: its line is where the chain starts.
        if (head == key) key_line = pos;
        InsertChain(pos, head);
        // After a refused line pos stays negative for the caller, and the remaining heads are not
        // inserted.
        if (pos < 0) break;
        ++pos;
    }
    select(key_line);
    return key_line;
}

// ---- deleting ----

void CRuleListBox::destroy_sub_item(CConditionItem* item) {
    if (CConditionItem* before = item->previous()) {
        // The predecessor owns the item; its next item moves up.
        std::unique_ptr<CConditionItem> gone = before->UnlinkNext();
        // The links must agree both ways: the next item of the predecessor has to be this one, or
        // a different item would be destroyed.
        CVN_ASSERT(gone.get() == item);
        return;
    }
    // The first item of a chain without a head owns its followers: they
    // stay on their lines as items of their own.
    for (std::unique_ptr<CConditionItem>& follower : take_sub_items(*item)) (void)follower.release();
    // The followers have been taken out by now, so this destroys the one item and not the rest of
    // the chain.
    delete item;
}

void CRuleListBox::DeleteLine(int n) {
    CConditionItem* p = item_at(n);
    if (p == nullptr) return;
    if (p->link == kHead) {
        // The lines of the head's chain go first, read while the items
        // live; the head then destroys its chain.
        delete_string(n);
        while (n < count()) {
            const CConditionItem* item = item_at(n);
            if (item != nullptr && item->link == kHead) break;
            delete_string(n);
        }
        // The head must already be out of its rule list, or the list would destroy it a second
        // time.
        delete p;
        UpdateExtent(true, -1);
        // The selection stays at the same position or moves to the new last line. For an empty
        // list count() - 1 is -1, which clears the selection.
        select(n < count() ? n : count() - 1);
        return;
    }
    if (p->link == kFirstSubItem) {
        delete_string(n);
        destroy_sub_item(p);
        UpdateExtent(true, -1);
        if (n < count() && item_at(n) == nullptr) {
            delete_string(n);
            if (CConditionItem* next = item_at(n)) next->link = kFirstSubItem;
        }
        select(n < count() ? n : count() - 1);
        return;
    }
    // An AND or OR sub-item: its connector line is the line above. A
    // pattern line of the rule list without owner has none, which is why
    // that list's own Remove never comes here.
    delete_string(n);
    // The item's own line went first, so the index n - 1 of the connector line is still right.
    if (n > 0) delete_string(n - 1);
    destroy_sub_item(p);
    UpdateExtent(true, -1);
    const int line = n - 1;
    select(line < count() ? line : count() - 1);
}

// ---- parentheses ----

int CRuleListBox::add_paren(int n, bool opening) {
    CConditionItem* item = item_at(n);
    if (item == nullptr) return 0;
    // An item carries parentheses of one kind only, because a pair around a single item groups
    // nothing. The opposite kind is refused before any count or text changes.
    if ((opening ? item->close_parens : item->open_parens) != 0) {
        (void)app().message_box(ui::get_parent(hwnd()), load_string(kStrRedundantParens), ui::MB_OK,
                                load_string(kStrCaption));
        return 0;
    }
    std::string text = line_text(n);
    if (opening) {
        ++item->open_parens;
        text = "( " + text;
    } else {
        ++item->close_parens;
        text += " )";
    }
    // The counts on the item and the text of the line change together, so that a later LineText
    // gives the same number of parentheses.
    replace_line(n, text);
    UpdateExtent(false, n);
    return 1;
}

int CRuleListBox::AddOpenParen(int n) {
    return add_paren(n, true);
}

int CRuleListBox::AddCloseParen(int n) {
    return add_paren(n, false);
}

void CRuleListBox::RemoveParen(int n) {
    CConditionItem* item = item_at(n);
    if (item == nullptr) return;
    // One call takes away one parenthesis: three opening ones need three calls. The line is then
    // built again from the item's counts.
    if (item->open_parens > 0)
        --item->open_parens;
    else if (item->close_parens > 0)
        --item->close_parens;
    replace_line(n, LineText(*item));
}

void CRuleListBox::ClearParens(int n) {
    CConditionItem* item = item_at(n);
    if (item == nullptr) return;
    item->open_parens = 0;
    item->close_parens = 0;
    replace_line(n, LineText(*item));
}

// ---- extent ----

void CRuleListBox::UpdateExtent(bool recompute, int n) {
    if (hwnd() == nullptr) return;
    ui::DrawContext* dc = ui::get_dc(hwnd());
    // Without a drawing context a line counts as 0 wide, which leaves the widest line as it was.
    const auto width = [&](int line) { return dc != nullptr ? dc->text_extent(line_text(line)).x : 0; };
    if (recompute) {
        // Only this branch can shrink the extent, so deletions ask for it. The other one merely
        // raises it: with 120 as the widest, a line of 90 changes nothing and one of 150 makes it
        // 150.
        widest = 0;
        for (int i = 0; i < count(); ++i) widest = std::max(widest, width(i));
    } else if (n != -1) {
        widest = std::max(widest, width(n));
    }
    if (dc != nullptr) ui::release_dc(hwnd(), dc);
    (void)send(ui::LB_SETHORIZONTALEXTENT, static_cast<ui::WParam>(widest));
}

// ---- right-click menus ----

ui::LResult CRuleListBox::window_proc(std::uint32_t msg, ui::WParam wp, ui::LParam lp) {
    if (msg == ui::WM_RBUTTONDOWN) {
        right_button(lp);
        return 0;
    }
    // A zero lp marks a command from a menu; one from a control carries the control's handle and
    // goes to the base class.
    if (msg == ui::WM_COMMAND && lp == 0) {
        const int id = static_cast<int>(ui::low_word(wp));
        if ((id >= kCmdAllChildren && id <= kCmdSubset) || id == kCmdPattern || id == kCmdLatestPeriod) {
            on_menu_command(id);
            return 0;
        }
    }
    return Wnd::window_proc(msg, wp, lp);
}

void CRuleListBox::right_button(ui::LParam lp) {
    if (menu_flag == 0) return;
    const int top = static_cast<int>(send(ui::LB_GETTOPINDEX));
    // At least 1, because the height is a divisor below and a failed query answers a negative
    // number.
    const int height = std::max(1, static_cast<int>(send(ui::LB_GETITEMHEIGHT, 0)));
    const ui::Point at{ui::point_x(lp), ui::point_y(lp)};
    const int n = top + at.y / height;
    if (at.y < 0 || n >= count()) return;
    // The commands work on the selected line, so the clicked line must be selected before the menu
    // opens. Selecting by message sends no notification, hence the direct call to the owner.
    select(n);
    if (owner != nullptr) owner->update_button_states();
    const CConditionItem* item = item_at(n);
    if (item == nullptr || item->rule_type == MSL_RULE_LATEST) return;
    const bool dts = item->rule_type == MSL_RULE_DTS;
    const ui::MenuTemplate* menu = app().module().menu(dts ? kDtsMenu : kRuleMenu);
    if (menu == nullptr || menu->items.empty()) return;
    // A copy, so that the entries removed for this click are still in the module's menu for the
    // next one.
    std::vector<ui::MenuItem> popup = menu->items.front().submenu;
    if (!dts) {
        // The subset dialog needs the owner, so a list with an owner offers it, and a list without
        // one offers patterns instead.
        remove_entry(popup, owner != nullptr ? kCmdPattern : kCmdSubset);
        if (item->rule_type != MSL_RULE_MEMBER && item->rule_type != MSL_RULE_RELATIONSHIP)
            for (int id = kCmdAllChildren; id <= kCmdMemberAndDescendants; ++id) remove_entry(popup, id);
    }
    (void)ui::track_popup_menu(popup, 0, to_screen(hwnd(), at), hwnd());
}

void CRuleListBox::on_menu_command(int id) {
    bool changed = false;
    switch (id) {
        case kCmdSubset:
            changed = subset();
            break;
        case kCmdPattern:
            changed = pattern();
            break;
        case kCmdLatestPeriod:
            changed = latest_period();
            break;
        default:
            // window_proc lets only the four relationship commands get this far: 32777 - 32775 + 1
            // gives the value 3.
            changed = set_relationship(static_cast<std::uint32_t>(id - kCmdAllChildren + 1));
            break;
    }
    if (changed && owner != nullptr) owner->rules_changed();
}

bool CRuleListBox::set_relationship(std::uint32_t value) {
    const int n = selection();
    CConditionItem* item = item_at(n);
    if (item == nullptr || item->link != kHead) return false;
    // A member rule turns into a relationship rule here. Type and value must both be set before
    // LineText builds the new line from them.
    item->rule_type = MSL_RULE_RELATIONSHIP;
    item->value = std::make_unique<CRelationValue>(value);
    replace_line(n, LineText(*item));
    UpdateExtent(false, n);
    select(n);
    return true;
}

bool CRuleListBox::subset() {
    int head_line = selection();
    CConditionItem* head = nullptr;
    // The conditions belong to the whole chain, so the search goes up from the selected line to
    // its head. With no selection the loop does not run and the command ends.
    for (; head_line >= 0; --head_line) {
        head = item_at(head_line);
        if (head != nullptr && head->link == kHead) break;
    }
    if (head_line < 0) return false;
    CSubsetDlg dlg(head, hwnd());
    dlg.owner = owner;
    if (dlg.do_modal() != ui::IDOK) return false;
    std::unique_ptr<CConditionItem> result = dlg.TakeResult();
    // The old sub-items go with their lines, each unlinked from the head's
    // chain as its line is deleted.
    while (head_line + 1 < count()) {
        const CConditionItem* next = item_at(head_line + 1);
        // The next head ends the chain. Each DeleteLine before it makes the following sub-item the
        // first one, so the line under the head holds an item again.
        if (next == nullptr || next->link == kHead) break;
        DeleteLine(head_line + 1);
    }
    if (result != nullptr) {
        CConditionItem* first = result.get();
        // The result is a chain of its own. It is taken apart so that its items can be linked
        // behind the head one by one. A null result means no conditions: the old ones are gone and
        // nothing is inserted.
        std::vector<std::unique_ptr<CConditionItem>> rest = take_sub_items(*result);
        CConditionItem* tail = head->last()->InsertAfter(std::move(result));
        for (std::unique_ptr<CConditionItem>& it : rest) tail = tail->InsertAfter(std::move(it));
        // The items must be linked to the head before this, as InsertChain finds the later ones
        // through their next links.
        int line = head_line + 1;
        InsertChain(line, first);
    }
    select(head_line);
    return true;
}

bool CRuleListBox::pattern() {
    CPatternDlg dlg(ui::get_parent(hwnd()));
    if (dlg.do_modal() != ui::IDOK) return false;
    const int n = selection();
    CConditionItem* item = item_at(n);
    if (item == nullptr) return false;
    auto fresh = std::make_unique<CConditionItem>();
    fresh->rule_type = MSL_RULE_PATTERN;
    fresh->text = dlg.pattern;
    int line = n + 1;
    CConditionItem* last = item;
    if (item->next() == nullptr) {
        // Only a head's first sub-item goes without a connector word: a
        // pattern after a pattern line is joined by OR.
        fresh->link = item->link == kHead ? kFirstSubItem : kOr;
    } else {
        for (; last->next() != nullptr; last = last->next()) ++line;
        fresh->link = kOr;
    }
    CConditionItem* added = last->InsertAfter(std::move(fresh));
    // The line has no connector line above it (see DeleteLine).
    const std::string text = kIndent + added->text;
    const ui::LResult at =
        send(ui::LB_INSERTSTRING, static_cast<ui::WParam>(line), reinterpret_cast<ui::LParam>(text.c_str()));
    if (at >= 0) {
        (void)send(ui::LB_SETITEMDATA, static_cast<ui::WParam>(at), reinterpret_cast<ui::LParam>(added));
        UpdateExtent(false, static_cast<int>(at));
    }
    return true;
}

bool CRuleListBox::latest_period() {
    if (owner == nullptr) return false;
    CMemberSelect5& selection_object = owner->selection_object();
    const CDimInfo* dim = owner->current_dim_info();
    CLatestPeriodDlg dlg(selection_object.instance(), selection_object.outline(),
                         dim != nullptr ? dim->name : std::string(), ui::get_parent(hwnd()));
    dlg.member = selection_object.GetLatestDTSMbr();
    if (dlg.do_modal() != ui::IDOK) return false;
    const int n = selection();
    CConditionItem* item = item_at(n);
    if (item == nullptr) return false;
    // A rule has one latest-period item. An old one goes with its line first, so that no line
    // refers to a destroyed item.
    if (item->next() != nullptr) {
        delete_string(n + 1);
        (void)item->UnlinkNext();
    }
    auto fresh = std::make_unique<CConditionItem>();
    fresh->rule_type = MSL_RULE_LATEST;
    fresh->text = dlg.member;
    // As a first sub-item it gets no connector line, so InsertItem puts it right below the rule.
    fresh->link = kFirstSubItem;
    CConditionItem* added = item->InsertAfter(std::move(fresh));
    int line = n + 1;
    InsertItem(line, added);
    return true;
}

}  // namespace cvn::msl
