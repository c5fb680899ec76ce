// CDimInfo: one dimension of the member selection object: its name, its
// working rules and output options, their backups while a dialog runs, the
// generation names, level names and user attributes read on demand, and
// the dynamic-time-series flag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "condition_list.hpp"
#include "outline_calls.hpp"

namespace cvn::msl {

inline constexpr const char* kDefaultAliasTable = "Default";

class CDimInfo {
public:
    CDimInfo() = default;
    virtual ~CDimInfo() = default;
    CDimInfo(const CDimInfo&) = delete;
    CDimInfo& operator=(const CDimInfo&) = delete;

    std::string name;
    CConditionList rules;
    int use_aliases = 0;
    std::string alias_table = kDefaultAliasTable;
    int suppress_shared = 0;

    CConditionList backup_rules;
    int backup_use_aliases = 0;
    std::string backup_alias_table;
    int backup_suppress_shared = 0;

    std::vector<std::string> generation_names;
    std::vector<std::string> level_names;
    std::vector<std::string> user_attributes;

    int dts = 0;  // 1: the dimension offers dynamic-time-series rules

    // The name with backslashes doubled.
    std::string GetEscapedName() const;

    // Fill their list from the outline when it is empty; a failing outline
    // call leaves the list empty and is not reported.
    void LoadGenNames(const OutlineCalls& calls, CVN_HINSTANCE instance, CVN_HOUTLINE outline);
    void LoadLevelNames(const OutlineCalls& calls, CVN_HINSTANCE instance, CVN_HOUTLINE outline);
    void LoadUserAttributes(const OutlineCalls& calls, CVN_HINSTANCE instance, CVN_HOUTLINE outline);

    // Backup of the rules and the three options before a dialog runs; the
    // backup rules are empty between dialog runs.
    void Backup();
    // Puts the backup back (rules and options) and empties it.
    void Restore();
    // Empties the backup rules: the dialog's edits stay.
    void Commit() { backup_rules.DeleteAll(); }
};

}  // namespace cvn::msl
