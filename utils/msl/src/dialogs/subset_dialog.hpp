// CSubsetDlg (dialog 110): the conditions that narrow one rule. The user
// joins generation names, level names, user attributes and patterns with
// AND and OR, negates them with NOT and groups them with parentheses; the
// dialog works on copies of the rule's sub-items and hands back a new chain
// of sub-items on OK.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cvn/winui/framework.hpp"
#include "outline_calls.hpp"
#include "rule_list_box.hpp"

namespace cvn::msl {

inline constexpr int kSubsetDialog = 110;
// Conditions a rule can have at most.
inline constexpr std::uint32_t kMostConditions = 50;

class CSubsetDlg : public winui::Dialog {
public:
    // head: the rule whose sub-items are edited; parent: the rule list box.
    CSubsetDlg(CConditionItem* head, winui::Hwnd parent);
    ~CSubsetDlg() override;

    // The dialog that owns the rule list; set before the run.
    RuleListOwner* owner = nullptr;

    // After OK: the first item of the new chain of sub-items (null for
    // none), linked in line order; the caller takes it.
    std::unique_ptr<CConditionItem> TakeResult() { return std::move(result_); }

protected:
    bool on_init_dialog() override;
    void on_ok() override;
    void on_cancel() override;
    void on_destroy() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    // The condition type of the type combo's selected entry; 0 for none.
    std::uint32_t selected_type() const;
    void type_changed();
    void update_controls();
    void add_condition(bool as_and);
    void add_paren(bool opening);
    void remove_parens();
    void remove_all_parens();
    void remove_item();
    // False, after the message, when the parentheses do not pair up.
    bool check_parens();
    void preview();
    std::string title_for(const CConditionItem& head) const;

    CRuleListBox list_;
    int not_flag_ = 0;
    std::string title_;
    std::string pattern_;
    CVN_HOUTLINE outline_ = nullptr;
    CVN_HINSTANCE instance_ = nullptr;
    const OutlineCalls* calls_ = nullptr;
    CDimInfo* dim_ = nullptr;
    CConditionItem* head_;
    std::unique_ptr<CConditionItem> result_;
    std::uint32_t open_total_ = 0;
    std::uint32_t close_total_ = 0;
    std::uint32_t current_type_ = 0;
    std::uint32_t count_ = 0;
    // The listed items belong to the result (after OK).
    bool handed_over_ = false;
};

}  // namespace cvn::msl
