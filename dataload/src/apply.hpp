// C++ helpers of rule application that the record reader, the dimension
// build and the tests share: field list nodes and the number parser.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/status.hpp"
#include "file_ops.hpp"
#include "cvnshare_apply.h"

namespace cvn::share {

// Parses a field text as a number (sign, currency, grouping, percent and
// parentheses allowed; "#Mi..." in any case is the missing value). True and
// the value when it is one, and the text is rewritten in place in normal
// form; false when not (bytes already rewritten stay).
bool parse_number(char* text, double& value) noexcept;

// Frees a field list (texts, then nodes); stops at the first failing free
// and answers its status.
[[nodiscard]] cvn::Status free_fields(CvnSessionBlock& session, CvnShrField* head) noexcept;

}  // namespace cvn::share
