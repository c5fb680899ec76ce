// The member selection dialogs of interface version 5 on the shared frame:
// dialog 103 (CMbrSelectDlg5), rules with movable conditions, a
// dynamic-time-series mode, find, member information, preview, selection
// objects with their locks and a save prompt; dialog 105 (CMbrPickDlg5),
// one member with find, member information and the latest period of a
// dynamic-time-series pick.
#pragma once

#include <cstdint>
#include <string>

#include "select_dialogs.hpp"

namespace cvn::msl {

inline constexpr int kSelectDialog5 = 103;
inline constexpr int kPickDialog5 = 105;

// Control ids of dialogs 103 and 105 besides the frame's.
namespace select5_ids {
inline constexpr int kFind = 1033;

// Dialog 103.
inline constexpr int kOpen = 3;
inline constexpr int kSave = 4;
inline constexpr int kMoveUp = 7;
inline constexpr int kClear = 8;
inline constexpr int kExpandAll = 9;
inline constexpr int kMemberInfo = 10;
inline constexpr int kAdd = 1005;
inline constexpr int kRemove = 1006;
inline constexpr int kRemoveAll = 1015;
inline constexpr int kPreview = 1034;
inline constexpr int kModeMembers = 1042;  // 1042..1045: display modes 0..3
inline constexpr int kModeDts = 1045;
inline constexpr int kPlaceDown = 1081;
inline constexpr int kMoveDown = 1083;
inline constexpr int kInsertBefore = 1084;

// Dialog 105.
inline constexpr int kPickMembers = 1002;
inline constexpr int kPickGenerations = 1003;
inline constexpr int kPickLevels = 1004;
inline constexpr int kPickDts = 1009;
inline constexpr int kPickInfo = 1020;
inline constexpr int kLatest = 1034;
inline constexpr int kExpandLine = 1080;
}  // namespace select5_ids

// Adds the templates of dialogs 103 and 105 to the library's module.
void add_select5_templates(winui::Module& module);

class CMbrSelectDlg5 : public CSelectFrame, public RuleListOwner {
public:
    explicit CMbrSelectDlg5(winui::Hwnd parent);
    ~CMbrSelectDlg5() override;

    // Given before the run.
    void SetMemberSelect5(CMemberSelect5* select);

    // What the rule list needs of its owner.
    CMemberSelect5& selection_object() override { return *select5_; }
    CDimInfo* current_dim_info() override { return current_; }
    void update_button_states() override { update_buttons(); }
    // The members of the rules for the current dimension, made with the
    // dialog's alias and shared-member choices, in the preview dialog.
    void preview_rules(const CConditionList& rules, winui::Hwnd parent) override;
    void rules_changed() override { select5_->SetDirty(1); }

protected:
    bool on_init_dialog() override;
    void do_data_exchange(winui::DataExchange& dx) override;
    void setup() override;
    void on_ok() override;
    void on_cancel() override;
    void on_double_click(winui::LParam line) override;
    void on_expand_failed() override;
    void update_buttons() override;
    void clear_rule_list() override;
    void fill_rule_list() override;
    // Radio 1045 follows the current dimension; member names replace the
    // dynamic-time-series mode where it is not offered.
    void dimension_changed() override;
    void OnHelp() override;

private:
    void add();
    // Moves the current line's condition one place up (-1) or down (1).
    void move(int step);
    void remove();
    void remove_all();
    void set_mode(std::uint32_t mode);
    void find();
    void preview();
    void open();
    void save();
    // Tells the selection's file note (CMemberSelect5::file_note) in a
    // warning box, when there is one.
    void tell_file_note();
    int object_message(std::uint32_t string, std::uint32_t type) const;

    CMemberSelect5* select5_ = nullptr;
    int mode_index_ = 0;
    int insert_ = 0;
    int place_down_ = 0;
    std::int32_t lock_flag_ = 1;
    CRuleListBox rule_list_;
};

class CMbrPickDlg5 : public CSelectFrame {
public:
    explicit CMbrPickDlg5(winui::Hwnd parent);

    void SetMemberSelect5(CMemberSelect5* select);

    // The latest period of a dynamic-time-series pick.
    const std::string& latest_period() const { return latest_; }

protected:
    void setup() override;
    void on_ok() override;
    void on_double_click(winui::LParam line) override;
    void on_selection_change(winui::LParam line) override;
    void dimension_changed() override;
    void OnHelp() override;
    virtual void OnFind();

private:
    void set_mode(std::uint32_t mode);
    // The latest period dialog from the dialog's latest period; the text
    // it holds at the end becomes the latest period. Its end code.
    std::intptr_t latest();
    void check_mode() const;
    bool has_current_line() const;

    CMemberSelect5* select5_ = nullptr;
    std::int32_t reported_line_ = -1;
    std::string latest_;
};

}  // namespace cvn::msl
