// The names of a named list in order, for comparing lists in tests.
#pragma once

#include <string>
#include <vector>

#include "named_list.hpp"

namespace cvn::sqlx::testing {

inline std::vector<std::string> names(const CNamedList& l) {
    std::vector<std::string> out;
    for (auto pos = l.GetHeadPosition(); pos != CNamedList::kNone;) out.push_back(l.GetNextName(pos));
    return out;
}

}  // namespace cvn::sqlx::testing
