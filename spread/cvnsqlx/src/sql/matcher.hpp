// The rule matcher of the SQL drill-down: whether a member name fits a rule
// pattern (literal bytes, "\" escapes, "a|b" alternation, "{holdN}" hold
// elements, "?" runs and "*" wildcards, "!" negation) and what it captures.
// The recursion is the rules' own algorithm, with failed sub-matches
// remembered so that many stars stay polynomial.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cvn::sqlx {

// The texts a match captured, in the order of their elements in the
// pattern; empty captures are kept here and dropped when numbered.
using Captures = std::vector<std::string>;

// 1 when pattern matches the whole member name, else 0. captures is
// emptied first and filled on a match. hold is the run's hold text: a match
// appends what its hold elements held; a failed match leaves it as it was.
// A pattern beginning with "!" matches every name the rest does not match
// (capturing and holding nothing).
int MatchRule(std::string_view member, std::string_view pattern, Captures& captures, std::string& hold);

// The captured values numbered as the templates use them: the non-empty
// captures in order.
std::vector<std::string> captured_values(const Captures& captures);

// The capture list as one text, "first,second,...", as the rules editor
// shows it.
std::string join_captures(const Captures& captures);

}  // namespace cvn::sqlx
