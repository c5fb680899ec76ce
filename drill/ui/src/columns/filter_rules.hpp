// The filter pages' rules, apart from the dialogs: the operators a column
// offers, a term joined to a filter text within the condition's length,
// chosen values joined into a term's value, setting a column's condition,
// and the text a failure of the drill-through client is shown with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvndtapi.h"

namespace cvn::dt {

// The longest condition a column info holds.
inline constexpr std::size_t kConditionMax = 255;

// "in", "not in"; for a column of data kind 10 also "like", "not like";
// then "=", "<>", "<", "<=", ">", ">=".
std::vector<std::string> operators_for(std::int16_t kind);

// The text without trailing blanks.
std::string_view trim_right(std::string_view text);

// Join choices of the filter sheet.
enum class Join { And = 0, Or = 1 };

// The filter text with the term "column op value" of `table` added: behind
// a current text (trailing blanks removed) " OR " or " AND " with CR LF,
// then "table.column op value". Nothing when the result would not be
// shorter than 256 characters.
std::optional<std::string> add_term(std::string_view current, std::string_view table, std::string_view column,
                                    std::string_view op, std::string_view value, Join join);

// Chosen values joined by ",": a character column's (kind 10) each in
// single quotes with its quotes doubled; in parentheses for a multiple
// selection.
std::string join_values(const std::vector<std::string>& values, bool multiple, std::int16_t kind);

// Whether the operator takes a list of values ("in", "not in", without
// regard to case).
bool takes_list(std::string_view op);

// Sets a column's condition: the condition and the filter-only flag are
// cleared, and a text that is not empty becomes the condition, with the
// filter-only flag 1 when the column is not displayed. A text longer than
// a condition holds changes nothing and answers false.
bool set_condition(CvnDTColumnInfo& info, std::string_view text);
// Clears the condition and the filter-only flag.
void clear_condition(CvnDTColumnInfo& info);
// The condition as text, read within its field.
std::string condition_text(const CvnDTColumnInfo& info);

// The text a failure is shown with: `given` when not empty; else the
// context's last-error text (at most 254 characters) without trailing
// blanks, or "Drill-Through Error : <number>" when that is empty.
std::string failure_text(CVNDT_HANDLE context, std::string_view given);

}  // namespace cvn::dt
