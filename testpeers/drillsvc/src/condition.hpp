// Filter conditions of column descriptors: the one form the client's filter
// pages compose, parsed against a report's columns and applied to its rows;
// and the value order used by sorts and distinct values.
//
//   condition := term { join term }
//   term      := table "." column " " op " " value
//   op        := "in" | "not in" | "like" | "not like" | "=" | "<>" | "<" | "<=" | ">" | ">="
//   value     := bare | "'" text with '' for ' "'" | "(" value { "," value } ")"   (lists: in, not in)
//   join      := " OR " CR LF | " AND " CR LF        (applied left to right)
//
// Words compare without regard to ASCII case. like and not like take a
// character column ("<C>"); % stands for any run of characters, _ for one.
// Values of a numeric column ("<N>") are numbers and compare by value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/drillsvc/records.hpp"

namespace cvn::drillsvc {

enum class CompareOp { In, NotIn, Like, NotLike, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

struct Term {
    std::size_t column = 0;  // index among the report's columns
    CompareOp op = CompareOp::Equal;
    std::vector<std::string> values;  // one, or a list for In and NotIn
};

struct Condition {
    std::vector<Term> terms;
    std::vector<bool> and_joins;  // and_joins[i] joins terms i and i + 1; false: OR
    bool empty() const noexcept { return terms.empty(); }
};

// Parses `text` (empty: no condition). False, with `why` saying where the
// text leaves the form, when it is not a condition on these columns.
bool parse_condition(std::string_view text, const std::vector<ColumnDescriptor>& columns, Condition& out,
                     std::string& why);

// True when `row` (one text per column) satisfies the condition.
bool satisfies(const Condition& c, const std::vector<ColumnDescriptor>& columns,
               const std::vector<std::string>& row);

// Order of two values of one column: numeric columns by value (texts that are
// no number come first, among themselves by bytes), others by bytes.
// Negative, 0 or positive.
int compare_values(std::string_view a, std::string_view b, bool numeric);

// SQL-style like: % any run of characters, _ exactly one (UTF-8) character.
bool like_match(std::string_view text, std::string_view pattern);

}  // namespace cvn::drillsvc
