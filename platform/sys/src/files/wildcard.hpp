// Directory-search name patterns as the system writes them: "*" any run of
// characters, "?" exactly one, ASCII case ignored, and two rules of the
// classic search: a pattern ending in ".*" also matches a name with no dot
// ("*.*" matches every name), and a pattern ending in a lone "." matches
// only names with no dot ("*." finds extension-less names).
#pragma once

#include <string_view>

#include "cvnsys_base.h"

namespace cvn::sys {

bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace cvn::sys
