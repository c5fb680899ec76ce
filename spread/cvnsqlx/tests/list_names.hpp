// The names of a named list in order, for comparing lists in tests, and a
// save that hands back the sections the file refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "named_list.hpp"

namespace cvn::sqlx::testing {

inline std::vector<std::string> names(const CNamedList& l) {
    std::vector<std::string> out;
    for (auto pos = l.GetHeadPosition(); pos != CNamedList::kNone;) out.push_back(l.GetNextName(pos));
    return out;
}

inline RefusedWrites save(const CNamedList& l, std::string_view section) {
    RefusedWrites refused;
    l.SaveSection(section, refused);
    return refused;
}

}  // namespace cvn::sqlx::testing
