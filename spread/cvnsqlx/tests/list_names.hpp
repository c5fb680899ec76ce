// The names of a named list in order, for comparing lists in tests, a save
// that hands back the sections the file refused, and a profile's rule list
// filled for a test.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "named_list.hpp"
#include "profile_model.hpp"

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

// Adds dimension to the profile's rules with the rule entries given as its
// child list, and its scope entry.
inline void add_rule(ProfileModel& m, std::string_view dimension, const std::vector<std::string>& entries,
                     std::string_view scope) {
    auto list = std::make_unique<CNamedList>();
    for (const std::string& e : entries) list->AddEntry(e);
    m.rules.AddEntry(dimension);
    m.rules.CurrentChildSlot() = std::move(list);
    m.scope.AddEntry(scope);
}

}  // namespace cvn::sqlx::testing
