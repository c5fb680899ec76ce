// The rule entry forms and the rules editor dialog.
#include "rules_editor.hpp"

#include <cstring>
#include <vector>

#include "clause_text.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "hook_services.hpp"
#include "matcher.hpp"

namespace cvn::sqlx {
namespace {

constexpr int kIdDimension = 129;
constexpr int kIdInsertCode = 110;
constexpr int kIdLabel = 143;
constexpr int kIdHint = 144;
constexpr int kIdPattern = 147;
constexpr int kIdComparison = 148;
constexpr int kIdShowCodes = 155;
constexpr int kIdMembers = 158;
constexpr int kIdClause = 180;
constexpr int kIdHelp = 192;
constexpr std::uint16_t kKindMembers = 2;

// In the order of the Comparison values: the combo's line number is cast to a Comparison and back,
// so a text moved here would select another kind of rule.
constexpr std::uint32_t kComparisonTexts[] = {kStrEquals, kStrMatches, kStrNotMatches};

// A pattern character the matcher reads as such: one not escaped by "\"
// (the value form escapes them, so that a value matches only itself).
bool has_pattern_char(std::string_view s) {
    // "A*" gives true and "A\*" false, because a backslash skips the character after it. A
    // backslash at the very end just ends the loop.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (std::string_view("*?{|").find(s[i]) != std::string_view::npos) return true;
    }
    return false;
}

// Undoes EscapeRuleValue(): "A\*B" becomes "A*B" and a doubled backslash becomes one. A single
// backslash at the end has nothing to escape and is kept.
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// One dialog with two forms, a member combo for a value and an edit for a pattern, switched by the
// comparison combo. The entry is built in on_ok() alone and kept in result_; the caller's rule is
// not touched from here.
class CRulesEditorDlg : public winui::Dialog {
public:
    // A new rule, and a rule opened with a pattern, have no value of their
    // own: the value form offers the first member. A rule opened with a
    // value offers that value only, so that OK without a change keeps it.
    CRulesEditorDlg(CDrillApp& app, RuleParts parts, bool new_rule)
        : Dialog(app, kRulesEditorTemplate, winui::get_active_window()),
          drill_(app),
          parts_(std::move(parts)),
          own_value_(!new_rule && parts_.comparison == Comparison::Equals) {
        // Kept apart from the member list, so that a value the list does not contain can still be
        // written back by selected_member().
        if (own_value_) stored_value_ = parts_.operand;
        on_command(kIdComparison, winui::CBN_SELCHANGE, [this] { comparison_changed(); });
        on_command(kIdInsertCode, winui::BN_CLICKED, [this] { insert_code(); });
        on_command(kIdShowCodes, winui::BN_CLICKED, [this] { show_codes_changed(); });
        on_command(kIdHelp, winui::BN_CLICKED, [this] { (void)drill_.win_help(hwnd(), kRulesEditorHelp); });
    }
    const std::optional<std::string>& result() const { return result_; }

protected:
    bool on_init_dialog() override {
        drill_.help_context = kRulesEditorHelp;
        set_item_text(kIdDimension, drill_.profile.dimensions.GetCurrentName());
        (void)winui::send_message(item(kIdDimension), winui::WM_SETFONT, drill_.dialog_font, 1);
        check_item(kIdShowCodes, true);
        const winui::Hwnd combo = item(kIdComparison);
        for (std::uint32_t id : kComparisonTexts) {
            const std::string text = drill_.load_string(id);
            (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(text.c_str()));
        }
        (void)winui::send_message(combo, winui::CB_SETCURSEL, static_cast<winui::WParam>(parts_.comparison));
        // The pattern edit is filled for a pattern rule only. A value lives in stored_value_ and
        // is shown through the member combo.
        if (parts_.comparison != Comparison::Equals) set_item_text(kIdPattern, parts_.operand);
        set_item_text(kIdClause, parts_.clause);
        // Both calls read comparison() from the combo, so its selection has to be set before them.
        fill_members();
        switch_form();
        return true;
    }

    void on_ok() override {
        const Comparison c = comparison();
        const std::string pattern = item_text(kIdPattern);
        // An empty pattern is refused, while an empty value is let through.
        if (c != Comparison::Equals && pattern.empty()) {
            drill_.error_text(hwnd(), drill_.load_string(kStrEmptyPattern));
            return;
        }
        RuleParts out;
        out.comparison = c;
        out.operand = c == Comparison::Equals ? selected_member() : pattern;
        // With the codes hidden the edit may show the expanded preview. Taking its text would
        // write one member's values into the rule in place of codes such as \1, so the template
        // saved in kept_clause_ is used.
        out.clause = item_checked(kIdShowCodes) ? item_text(kIdClause) : kept_clause_;
        // A rule entry is one value of the settings file: one line.
        if (out.clause.find_first_of("\r\n") != std::string::npos) {
            drill_.error_text(hwnd(), drill_.load_string(kStrLineBreakInClause));
            return;
        }
        std::optional<std::string> entry = ComposeRuleEntry(out);
        if (!entry) {
            // The entry splits at its first ":": neither a value nor a
            // pattern can hold one.
            drill_.error_text(
                hwnd(), drill_.load_string(c == Comparison::Equals ? kStrColonInValue : kStrColonInPattern));
            return;
        }
        result_ = std::move(entry);
        end_dialog(winui::IDOK);
    }

private:
    Comparison comparison() const {
        const winui::LResult sel = winui::send_message(item(kIdComparison), winui::CB_GETCURSEL);
        // No selection (-1) or a line beyond the third counts as Equals, which keeps the cast
        // within the three known values.
        return sel >= 0 && sel <= 2 ? static_cast<Comparison>(sel) : Comparison::Equals;
    }

    // The chosen member; with none chosen the rule's own value stays.
    std::string selected_member() const {
        const winui::Hwnd box = item(kIdMembers);
        const winui::LResult sel = winui::send_message(box, winui::CB_GETCURSEL);
        // The combo's line number is used as an index into members_, so the two must stay
        // parallel. When the rule's value is not among the members nothing is selected, and the
        // value comes back unchanged.
        if (sel < 0 || static_cast<std::size_t>(sel) >= members_.size()) return stored_value_;
        return members_[static_cast<std::size_t>(sel)];
    }

    void fill_members() {
        HookServices& s = hook_services();
        std::int32_t count = 0;
        unsigned char** names = nullptr;
        const std::string dimension = drill_.profile.dimensions.GetCurrentName();
        const std::int32_t rc =
            s.member_info(static_cast<std::uint16_t>(drill_.instance), drill_.sheet_name.c_str(),
                          dimension.c_str(), 0, kKindMembers, &count, &names);
        // On failure the combo and members_ stay as they were. At opening both are empty, so OK
        // keeps a rule's own value.
        if (rc != 0) {
            drill_.error_text(hwnd(), drill_.load_string(kStrNoMembers));
            return;
        }
        const winui::Hwnd box = item(kIdMembers);
        (void)winui::send_message(box, winui::CB_RESETCONTENT);
        members_.clear();
        for (std::int32_t i = 0; names != nullptr && i < count; ++i) {
            const unsigned char* t = names[i];
            // A name is a length byte followed by its text: the bytes 3, A, b, c give "Abc".
            // strnlen() stops at the length or at an earlier null. A null pointer becomes an empty
            // name, not a skipped one, so that lines and indexes stay equal.
            members_.push_back(t == nullptr
                                   ? std::string()
                                   : std::string(reinterpret_cast<const char*>(t + 1),
                                                 ::strnlen(reinterpret_cast<const char*>(t + 1), t[0])));
            (void)winui::send_message(box, winui::CB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(members_.back().c_str()));
        }
        // Possible only now that the texts have been copied into members_; the names must not be
        // used after this call.
        if (names != nullptr && count > 0)
            (void)s.data_free(static_cast<std::uint16_t>(drill_.instance), static_cast<std::uint16_t>(count),
                              names);
        select_member();
    }

    // The member the rule holds, byte for byte, or none: a box that
    // offered another name would write it at OK. Without a value of its
    // own the rule is offered the first member in the value form, which
    // OK then writes.
    void select_member() {
        const winui::Hwnd box = item(kIdMembers);
        (void)winui::send_message(box, winui::CB_SETCURSEL, static_cast<winui::WParam>(-1));
        // A pattern rule shows no member until the user turns to the value form;
        // comparison_changed() then comes through here again and the first member is offered.
        if (!own_value_ && comparison() != Comparison::Equals) return;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (!own_value_ || members_[i] == stored_value_) {
                (void)winui::send_message(box, winui::CB_SETCURSEL, static_cast<winui::WParam>(i));
                return;
            }
        }
    }

    void switch_form() {
        const Comparison c = comparison();
        const bool value_form = c == Comparison::Equals;
        // Both controls occupy the same place in the template, so exactly one may be visible. The
        // hidden pattern edit keeps its text, which is there again when the user switches back.
        show_item(kIdMembers, value_form);
        show_item(kIdPattern, !value_form);
        set_item_text(kIdLabel, drill_.load_string(value_form ? kStrValueLabel : kStrPatternLabel));
        set_item_text(kIdHint, value_form ? std::string() : drill_.load_string(kStrPatternHint));
        enable_item(kIdInsertCode, c == Comparison::Matches);
        enable_item(kIdShowCodes, c == Comparison::Matches);
    }

    void comparison_changed() {
        // The refill also selects anew: the rule's own value, or the first member for the value
        // form of a rule without one.
        fill_members();
        switch_form();
    }

    // EM_REPLACESEL puts the two characters \1 at the caret or over the selected text; the 1
    // passed with it lets the user undo this.
    void insert_code() {
        (void)winui::send_message(item(kIdClause), winui::EM_REPLACESEL, 1,
                                  reinterpret_cast<winui::LParam>("\\1"));
    }

    void show_codes_changed() {
        const winui::Hwnd clause = item(kIdClause);
        if (item_checked(kIdShowCodes)) {
            // Puts the template back in place of the preview before the edit becomes writable
            // again.
            set_item_text(kIdClause, kept_clause_);
            (void)winui::send_message(clause, winui::EM_SETREADONLY, 0);
            return;
        }
        // Has to be saved before the preview overwrites the edit, since no other copy of the
        // edited template exists. The edit is then read-only, because on_ok() would ignore changes
        // made to the preview.
        kept_clause_ = item_text(kIdClause);
        (void)winui::send_message(clause, winui::EM_SETREADONLY, 1);
        const ProfileModel& m = drill_.profile;
        // The preview uses the member at the current dimension's index in the model's members
        // list, not the one selected in the combo.
        const std::string member = m.members.GetNameAt(m.dimensions.GetCurrentIndex());
        const std::string pattern = item_text(kIdPattern);
        Captures captures;
        std::string hold;
        // A value the chosen source's engine cannot take safely shows as
        // refused where it would stand.
        const auto refused = [this](std::string_view value) {
            return winui::format_string(drill_.load_string(kStrRefusedInPreview), {std::string(value)});
        };
        // With an empty pattern, or when the member does not match it, there are no captured
        // values to insert and the template is shown as it stands.
        if (!pattern.empty() && MatchRule(member, pattern, captures, hold) == 1)
            set_item_text(kIdClause, expand_template_marked(kept_clause_, captured_values(captures), "",
                                                            drill_.login.dialect, refused));
        else
            set_item_text(kIdClause, kept_clause_);
    }

    CDrillApp& drill_;
    RuleParts parts_;
    bool own_value_;            // the rule was opened with a value
    std::string stored_value_;  // that value
    // The texts of the member combo, in line order.
    std::vector<std::string> members_;
    // The clause with its codes, valid while they are hidden; while they are shown the edit holds
    // the current text.
    std::string kept_clause_;
    // Empty until on_ok() has accepted the input.
    std::optional<std::string> result_;
};

std::optional<std::string> run_editor(CDrillApp& app, RuleParts parts, bool new_rule) {
    CRulesEditorDlg dlg(app, std::move(parts), new_rule);
    if (dlg.do_modal() != winui::IDOK) return std::nullopt;
    return dlg.result();
}

}  // namespace

RuleParts ParseRuleEntry(std::string_view entry) {
    RuleParts p;
    const std::size_t colon = entry.find(':');
    // Only the first ":" splits, so "A:B:C" gives the operand A and the clause B:C. Without a ":"
    // the whole entry serves as both operand and clause.
    std::string_view first = entry.substr(0, colon);
    p.clause = std::string(colon == std::string_view::npos ? entry : entry.substr(colon + 1));
    // The leading "!" is tested before the pattern characters, so "!A*" is NotMatches with the
    // operand A*. An escaped "\!x" fails both tests and becomes the value "!x".
    if (!first.empty() && first.front() == '!') {
        p.comparison = Comparison::NotMatches;
        p.operand = std::string(first.substr(1));
    } else if (has_pattern_char(first)) {
        p.comparison = Comparison::Matches;
        p.operand = std::string(first);
    } else {
        p.operand = unescape(first);
    }
    return p;
}

std::string EscapeRuleValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // "A*" becomes "A\*" and "!x" becomes "\!x", while "x!" stays as it is: "!" has a meaning
        // only at the start of an entry.
        if (std::string_view("*?{|\\").find(c) != std::string_view::npos || (i == 0 && c == '!')) out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::string> ComposeRuleEntry(const RuleParts& parts) {
    // The value "A*B" with the clause X=1 gives "A\*B:X=1"; the pattern N* under NotMatches gives
    // "!N*:X=1". Patterns are not escaped, since their special characters must keep their effect.
    // The clause may contain ":" because parsing splits at the first one.
    switch (parts.comparison) {
        case Comparison::Equals:
            if (parts.operand.find(':') != std::string::npos) return std::nullopt;
            return EscapeRuleValue(parts.operand) + ":" + parts.clause;
        case Comparison::Matches:
            if (parts.operand.find(':') != std::string::npos) return std::nullopt;
            return parts.operand + ":" + parts.clause;
        case Comparison::NotMatches:
            if (parts.operand.find(':') != std::string::npos) return std::nullopt;
            return "!" + parts.operand + ":" + parts.clause;
    }
    return std::nullopt;
}

std::string ScopeEntry(int enforce, int refuse, int min_generation) {
    // The numbers are joined without separators: 1, 0 and 12 give "1012". The first two must
    // therefore be single digits for the generation to start at the third character.
    return std::to_string(enforce) + std::to_string(refuse) + std::to_string(min_generation);
}

void AddRulesEditorTemplate(winui::Module& m) {
    using namespace winui;
    // Neither combo may get CBS_SORT, as their line numbers serve as a Comparison and as an index
    // into members_. The clause edit is multiline, so its text can hold line breaks, which on_ok()
    // refuses.
    m.add_dialog(
        {kRulesEditorTemplate,
         "Editor pravidel SQL",
         WS_CAPTION | DS_MODALFRAME,
         0,
         0,
         260,
         170,
         {{kIdDimension, "static", "Jméno dimenze", SS_LEFT, 8, 8, 160, 10},
          {kIdComparison, "combobox", "", WS_TABSTOP | CBS_DROPDOWNLIST, 8, 22, 120, 60},
          {kIdLabel, "static", "", SS_LEFT, 132, 24, 120, 10},
          {kIdMembers, "combobox", "", WS_TABSTOP | CBS_DROPDOWNLIST, 8, 40, 244, 80},
          {kIdPattern, "edit", "", WS_TABSTOP | WS_BORDER, 8, 40, 244, 12, true},
          {kIdHint, "static", "", SS_LEFT, 8, 56, 244, 10},
          {kIdInsertCode, "button", "&Vložit vyhovující vzorek", WS_TABSTOP | BS_PUSHBUTTON, 8, 70, 110, 14},
          {kIdShowCodes, "button", "Od&halit kódy", WS_TABSTOP | BS_AUTOCHECKBOX, 130, 72, 100, 10},
          {kIdClause, "edit", "", WS_TABSTOP | WS_BORDER | ES_MULTILINE, 8, 88, 244, 50},
          {IDOK, "button", "&OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 148, 50, 14},
          {IDCANCEL, "button", "&Zrušit", WS_TABSTOP | BS_PUSHBUTTON, 114, 148, 50, 14},
          {kIdHelp, "button", "&Nápověda", WS_TABSTOP | BS_PUSHBUTTON, 168, 148, 50, 14}}});
}

std::optional<std::string> NewRule(CDrillApp& app) {
    // new_rule keeps the empty default operand from being taken for a value of the rule's own, so
    // the first member is offered.
    return run_editor(app, RuleParts{}, true);
}

bool EditRule(CDrillApp& app, std::string& entry) {
    // Kept for the comparison below; the editor works on a copy.
    const RuleParts before = ParseRuleEntry(entry);
    std::optional<std::string> edited = run_editor(app, before, false);
    if (!edited) return false;
    // An entry whose parts the user left as they were stays as it was
    // written (a value may be escaped more than it needs, an entry may
    // lack its ":").
    const RuleParts after = ParseRuleEntry(*edited);
    // The entry "a\bc:X" has the value abc and would be composed as "abc:X". Both parse to the
    // same parts, so the original text is kept. The result is true after OK even then; false means
    // the user cancelled.
    if (after.comparison != before.comparison || after.operand != before.operand ||
        after.clause != before.clause)
        entry = std::move(*edited);
    return true;
}

}  // namespace cvn::sqlx
