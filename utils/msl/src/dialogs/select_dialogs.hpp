// The main member selection dialogs: the frame they share (outline list
// 1000, count line 1016, dimension combo 1001, alias table combo 1018, the
// use-aliases check and the deferred setup), the rule list dialog 102
// (CMbrSelectDlg) and the single member pick dialog 104 (CMbrPickDlg).
//
// The dialogs hold no selection of their own: every change goes at once
// into the working rules and options of the current dimension's CDimInfo,
// which the display operation backs up before the run and restores after
// any end but OK.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cvn/winui/framework.hpp"
#include "member_select.hpp"
#include "outline_list_wnd.hpp"
#include "rule_list_box.hpp"

namespace cvn::msl {

inline constexpr int kSelectDialog = 102;
inline constexpr int kPickDialog = 104;

// Control ids the frame works with, the same in dialogs 102 to 105.
namespace frame_ids {
inline constexpr int kOutlineList = 1000;
inline constexpr int kDimensions = 1001;
inline constexpr int kUseAliases = 1008;
inline constexpr int kRuleList = 1010;
inline constexpr int kCountLine = 1016;
inline constexpr int kAliasTables = 1018;
inline constexpr int kSuppressShared = 1035;
}  // namespace frame_ids

// Control ids of dialogs 102 and 104 besides the frame's.
namespace select_ids {
inline constexpr int kModeMembers = 1002;
inline constexpr int kModeGenerations = 1003;
inline constexpr int kModeLevels = 1004;
inline constexpr int kAdd = 1005;
inline constexpr int kRemove = 1006;
inline constexpr int kSubset = 1007;
inline constexpr int kPlaceDown = 1011;
inline constexpr int kInsertBefore = 1012;
inline constexpr int kFormula = 1013;
inline constexpr int kClear = 1014;
inline constexpr int kRemoveAll = 1015;
inline constexpr int kLayoutGroup = 1021;
inline constexpr int kPreview = 1034;
inline constexpr int kOpen = 4;
inline constexpr int kSave = 5;
}  // namespace select_ids

// Posted by the dialogs to themselves at initialisation: the setup that
// needs the selection object runs when it arrives, with the dialog on
// screen.
inline constexpr std::uint32_t kMsgDeferredSetup = winui::WM_USER + 100;

// Adds the templates of dialogs 102 and 104 to the library's module.
void add_select_templates(winui::Module& module);

class CSelectFrame : public winui::Dialog {
public:
    // with_rules: the dialog keeps a rule list, the suppress-shared option
    // and button states (dialogs 102 and 103); such a dialog is also the
    // current dialog window while it is on screen.
    CSelectFrame(int template_id, winui::Hwnd parent, bool with_rules);
    ~CSelectFrame() override;

    // Given before the run; binds the outline list's notification.
    void SetMemberSelect(CMemberSelect* select);

protected:
    bool on_init_dialog() override;
    void on_destroy() override;
    void do_data_exchange(winui::DataExchange& dx) override;

    // The setup run by the deferred message (before the dialog is shown).
    virtual void setup() = 0;
    // The outline list's double click.
    virtual void on_double_click(winui::LParam line) = 0;
    // The outline list's selection changed (line: the line notified):
    // the count line with the selected count, then the button states.
    virtual void on_selection_change(winui::LParam line);
    // Within the dimension change, after the outline list shows the new
    // dimension and before the count line and button states follow.
    virtual void dimension_changed() {}
    // An expansion of the outline list failed for lack of memory.
    virtual void on_expand_failed() {}
    virtual void update_buttons() {}
    // The rule list (dialogs with rules): emptied, filled from the current
    // dimension's working rules.
    virtual void clear_rule_list() {}
    virtual void fill_rule_list() {}
    // The Help button's own operation: nothing in 102 and 104 (F1 reaches
    // help through the library's hook).
    virtual void OnHelp() {}

    // Sends a message to the outline list.
    winui::LResult olb(std::uint32_t msg, winui::WParam wp = 0, winui::LParam lp = 0) const;
    // The count line: the selected count fetched again with `selected`, the
    // total with `total`, written through control exchange.
    void update_count(bool selected, bool total);
    // The information object of the dimension combo 1001 shows, or null.
    CDimInfo* GetCurrentDimInfo() const;
    // Combo 1001 filled with the dimensions and the default one selected
    // (disabled without dimension changes); combo 1018 with the outline's
    // alias tables.
    void fill_combos();
    // The alias table name, use-aliases and suppress-shared flags from the
    // current dimension (the object's globals without one), shown in the
    // check boxes and the alias combo.
    void take_options();
    // OLB_SETUP for the dialog's context, instance, dimension and alias
    // choices, in the display mode, with multiple selection or not and
    // indentation.
    void setup_outline_list(std::uint32_t mode, std::uint32_t multiple) const;
    // Selects the entry of exactly this text, the first entry when absent.
    void select_exact(int id, const std::string& text) const;
    // The dimension change: combo 1001's text against the stored name.
    void change_dimension();
    void alias_table_changed();
    void use_aliases_clicked();
    // The member information dialog for the last selected member; nothing
    // when none is selected or an allocation fails.
    void member_information();
    // The pick of single selection: with exactly one member selected, the
    // object's active dimension, its information object and selected
    // member are set, and a head of the rule type with the member's name
    // replaces the current dimension's rules; the head, or null (nothing
    // changed) for another count or a failing allocation.
    CConditionItem* pick_member(std::uint32_t rule_type);
    // The dimension, context and instance the selection object gives the
    // dialog at setup.
    void take_object_settings();
    // The names of the members selected in the outline list, read through
    // buffers of the instance; empty when none is selected or a buffer
    // cannot be had.
    std::vector<std::string> selected_names() const;
    // Clears the outline list's selection; the count line and button states
    // follow and the focus goes to the outline list.
    void clear_selection();
    // A condition item of the rule type, text and link code.
    static std::unique_ptr<CConditionItem> new_item(std::uint32_t type, std::string text, std::uint16_t link);
    // The current dimension has dynamic time series and the object allows
    // that display mode.
    bool dts_offered() const;
    // The find dialog on the current dimension; alias_flag 1 searches the
    // aliases.
    void find_member(std::uint32_t alias_flag);
    // The preview dialog (owned by parent) with the names `list` makes while
    // the object's globals hold the dialog's alias and shared-member
    // choices; the globals are put back whatever the list does, and the
    // names are freed, also those a failing list handed back.
    using NameList = std::function<Status(char*** names, std::uint32_t* count)>;
    void show_names(winui::Hwnd parent, const NameList& list);
    // A message box of the library's string table with its caption.
    int message(std::uint32_t string, std::uint32_t type) const;
    // A member found by the find dialog selected in the outline list; the
    // outline list's answer. 2 (no memory) is reported; with
    // report_missing any other failure too.
    winui::LResult select_found(const std::string& name, bool report_missing);

    CMemberSelect* select_ = nullptr;
    CDimInfo* current_ = nullptr;
    std::string dimension_;
    std::string alias_table_;
    std::string count_line_;
    int suppress_shared_ = 0;
    int use_aliases_ = 0;
    std::uint32_t mode_ = 0;
    std::int32_t selected_count_ = 0;
    std::int32_t total_count_ = 0;
    CVN_HCTX context_ = nullptr;
    CVN_HINSTANCE instance_ = nullptr;

private:
    bool with_rules_;
    bool is_current_window_ = false;
    COutlineListWnd outline_list_;
};

// Dialog 102: rules of every dimension built from the outline list.
class CMbrSelectDlg : public CSelectFrame {
public:
    explicit CMbrSelectDlg(winui::Hwnd parent);

protected:
    void do_data_exchange(winui::DataExchange& dx) override;
    void setup() override;
    void on_ok() override;
    void on_double_click(winui::LParam line) override;
    void on_expand_failed() override;
    void update_buttons() override;
    void clear_rule_list() override;
    void fill_rule_list() override;

private:
    void add();
    void remove();
    void remove_all();
    void formula();
    void preview();
    void set_mode(std::uint32_t mode);
    // Appends a line for the item to the rule list.
    void add_line(const std::string& text, CConditionItem* item);
    // Without an owner dialog and without indentation: its right-click
    // menu offers the relationship and pattern commands.
    CRuleListBox rule_list_;
};

// Dialog 104: exactly one member of one dimension.
class CMbrPickDlg : public CSelectFrame {
public:
    explicit CMbrPickDlg(winui::Hwnd parent);

protected:
    void setup() override;
    void on_ok() override;
    void on_double_click(winui::LParam line) override;
};

}  // namespace cvn::msl
