// CRuleListBox: the list box that shows selection rules one element per
// line (a head, its sub-items and the AND/OR connector lines between them),
// deletes a line with the lines that depend on it, edits parentheses, keeps
// the horizontal extent at the widest line and offers the right-click menus
// that change a rule's relationship, its subset conditions, its patterns or
// its latest period. RuleListOwner is what the list needs of the dialog that
// owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "condition_list.hpp"
#include "cvn/winui/framework.hpp"

namespace cvn::msl {

class CDimInfo;
class CMemberSelect5;

// Menus of the library's module: 108 on a rule line, 117 on a
// dynamic-time-series rule.
inline constexpr int kRuleMenu = 108;
inline constexpr int kDtsMenu = 117;

// Their commands.
inline constexpr int kCmdAllChildren = 32775;  // 32775..32778: relationship values 1..4
inline constexpr int kCmdMemberAndChildren = 32776;
inline constexpr int kCmdAllDescendants = 32777;
inline constexpr int kCmdMemberAndDescendants = 32778;
inline constexpr int kCmdSubset = 32779;
inline constexpr int kCmdPattern = 32783;
inline constexpr int kCmdLatestPeriod = 32784;

// Adds menus 108 and 117 to the library's module.
void add_rule_list_menus(winui::Module& module);

// Takes the items that follow head out of its chain, each an item of its
// own, in chain order.
std::vector<std::unique_ptr<CConditionItem>> take_sub_items(CConditionItem& head);

// What the rule list box and the subset dialog need of the dialog that owns
// a rule list.
class RuleListOwner {
public:
    // The dialog's selection object: its outline query handle, instance
    // handle, outline calls, NOT flag and latest dynamic-time-series member.
    virtual CMemberSelect5& selection_object() = 0;
    // The current dimension's information object; null when there is none.
    virtual CDimInfo* current_dim_info() = 0;
    // Brings the dialog's buttons up to date with the rule list.
    virtual void update_button_states() = 0;
    // Expands the rules for the current dimension and shows the members in
    // the preview dialog, owned by parent.
    virtual void preview_rules(const CConditionList& rules, winui::Hwnd parent) = 0;
    // A right-click command changed the rules of the list.
    virtual void rules_changed() {}

protected:
    ~RuleListOwner() = default;
};

// Bound to a plain list box (neither owner-drawn nor sorted). Each line's
// item data is a condition item, or null for a connector line. The list does
// not own its items, except that DeleteLine destroys the items of the lines
// it removes: a head's line is deleted only once the head is out of its rule
// list (the caller has released it), and the head's chain goes with it.
class CRuleListBox : public winui::Wnd {
public:
    CRuleListBox() = default;

    RuleListOwner* owner = nullptr;  // null: no owner dialog
    std::int32_t menu_flag = 1;      // 0: no right-click menus
    std::int32_t widest = 0;         // pixels; the horizontal extent
    std::int32_t indent = 0;         // non-zero: sub-item lines are indented
    // The string table of the line texts; null: the library's.
    const winui::Module* strings = nullptr;

    // The line text of an item; empty when a string it needs is missing.
    std::string LineText(const CConditionItem& item) const;
    // The AND or OR connector line that goes above a sub-item; empty for
    // other link codes.
    std::string ConnectorText(const CConditionItem& item) const;

    // Inserts the item's line, after its connector line when it has one, at
    // pos; pos ends as the index of the item's line. Nothing for pos -1 or
    // above the line count, or a null item.
    void InsertItem(int& pos, CConditionItem* item);
    // InsertItem for the item and each item along its next links.
    void InsertChain(int& pos, CConditionItem* item);
    // The chains of the list's heads from pos (which ends after the last
    // line inserted); the line at the starting position is then selected.
    void InsertRules(int& pos, const CConditionList* rules);
    // As InsertRules, but selects and answers the line of the key head (the
    // starting position when the key is not among the heads); -1 for pos
    // -1 or a null list.
    int FillRules(int& pos, const CConditionList* rules, const CConditionItem* key);

    // Deletes line n with the lines that depend on it and destroys their
    // items: a head's line takes every line up to the next head; the first
    // sub-item's takes the next connector line (the next sub-item becomes
    // the first); an AND or OR sub-item's takes its connector line above.
    // Nothing for -1, an out-of-range line or a line without item.
    void DeleteLine(int n);

    // 1 when a parenthesis was added; 0 when refused (an item already closed
    // or opened by the other kind, after a message box) or for a line
    // without item.
    int AddOpenParen(int n);
    int AddCloseParen(int n);
    // Removes one opening parenthesis, else one closing one.
    void RemoveParen(int n);
    void ClearParens(int n);

    // Measures line n (or, with recompute, every line after resetting the
    // widest line) and sets the horizontal extent to the widest line.
    void UpdateExtent(bool recompute, int n);

    // ---- The list box ----
    int count() const;
    // The item of line n; null for a connector line or an out-of-range line.
    CConditionItem* item_at(int n) const;
    std::string line_text(int n) const;
    int selection() const;
    void select(int n) const;

protected:
    winui::LResult window_proc(std::uint32_t msg, winui::WParam wp, winui::LParam lp) override;

private:
    int add_paren(int n, bool opening);
    // Replaces the text of line n, keeping its item data and the selection.
    void replace_line(int n, const std::string& text);
    void delete_string(int n) const;
    // Destroys a sub-item that is no longer on any line: its predecessor
    // takes its next item.
    static void destroy_sub_item(CConditionItem* item);

    void right_button(winui::LParam lp);
    void on_menu_command(int id);
    // Each true when it changed the rules.
    bool set_relationship(std::uint32_t value);
    bool subset();
    bool pattern();
    bool latest_period();
};

}  // namespace cvn::msl
