// The rule entries of a dimension and the rules editor (dialog 188): the
// three entry forms (value, match pattern, "!" match pattern, each followed
// by ":" and the clause template), the scope entry's text, and the dialog
// that composes one entry and previews its template for the drilled member.
//
// Member names come from the server. A value-form entry is read back
// through the matcher, so a name is composed with each character the
// matcher would read as pattern syntax ("*", "?", "{", "|", "\", and "!"
// at its start) escaped by "\", and reads back as a value; a name or a
// pattern holding ":" cannot be written (the entry splits at its first
// ":") and is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cvn/winui/framework.hpp"

namespace cvn::sqlx {

class CDrillApp;

inline constexpr int kRulesEditorTemplate = 188;
inline constexpr std::uint32_t kRulesEditorHelp = 50106;

// The comparison of a rule, in the order of the dialog's list.
enum class Comparison { Equals = 0, Matches = 1, NotMatches = 2 };

struct RuleParts {
    Comparison comparison = Comparison::Equals;
    std::string operand;  // the value (unescaped) or the match pattern
    std::string clause;   // the clause template
};

// An entry split into its form: "!" first gives NotMatches; a first part
// with a "*", "?", "{" or "|" not escaped by "\" gives Matches; else
// Equals with its escapes undone. An entry without ":" serves as operand
// and clause.
RuleParts ParseRuleEntry(std::string_view entry);

// The entry of parts; for Equals the value escaped for the matcher. Empty
// (nullopt) when the value or the pattern holds ":".
std::optional<std::string> ComposeRuleEntry(const RuleParts& parts);

// value with the matcher's pattern characters escaped.
std::string EscapeRuleValue(std::string_view value);

// The scope entry "%d%d%d".
std::string ScopeEntry(int enforce, int refuse, int min_generation);

// The dialog's template, in the library's module.
void AddRulesEditorTemplate(winui::Module& m);

// New rule for the dimension list's current dimension: the composed entry
// on OK, nullopt on Cancel.
std::optional<std::string> NewRule(CDrillApp& app);
// Edits entry: replaced by the composed text on OK (true), unless its
// comparison, operand and clause were left as they were; unchanged on
// Cancel (false). The value form offers the rule's own member only.
bool EditRule(CDrillApp& app, std::string& entry);

}  // namespace cvn::sqlx
