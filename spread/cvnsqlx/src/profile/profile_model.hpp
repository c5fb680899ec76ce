// The profile model of the SQL drill-down: the profile list, the current
// profile's lists and star keys, and the editors' working lists, with the
// profile-level operations on cvnsqlx.ini (load, create, save, delete).
#pragma once

#include <string>
#include <string_view>

#include "named_list.hpp"

namespace cvn::sqlx {

// The section of profile p for a part ("Tables", "Rules" ...): "p.part".
std::string profile_section(std::string_view profile, std::string_view part);

struct ProfileModel {
    CNamedList profile_list;  // [Profile]
    std::string current_profile;
    CNamedList tables;             // [P.Tables]
    CNamedList columns;            // [P.Columns]
    CNamedList links;              // [P.Links]
    CNamedList rules;              // [P.Rules], a child list of rule entries per dimension
    CNamedList scope;              // [P.Scope], one entry per Rules entry
    int allow_star = 0;            // [P.Columns] AllowStar
    int star_flag = 0;             // [P.Columns] StarFlag
    CNamedList pending_links;      // confirmed in the table links dialog, not yet stored
    int links_edited = 0;          // 1 while pending_links is to replace links
    int profile_edited = 0;        // the profile editor was confirmed from the query options
    CNamedList dimensions;         // the drilled cell's dimensions
    CNamedList members;            // the drilled cell's member of each dimension
    CNamedList database_tables;    // tables the data source lists
    CNamedList table_columns;      // columns of the table chosen on the tables and columns page
    std::string table_columns_of;  // that table; empty when the list holds no table's columns

    // Rules, Scope, Tables, Links and Columns of profile p, in that order,
    // then AllowStar and StarFlag (0 when missing).
    void LoadProfile(std::string_view p);
    // With at most one table the columns are named without their table:
    // each Columns entry keeps its text after its last "." (order and
    // selection stay).
    void UnqualifyColumnsOfOneTable();
    // Empty Entries and Current in the five sections of p; AllowStar and
    // StarFlag 1. Sections the file refuses are noted in refused.
    static void CreateEmptyProfile(std::string_view p, RefusedWrites& refused);
    // The five lists into the sections of p (the LoadProfile order), then
    // AllowStar and StarFlag. Sections the file refuses are noted in
    // refused.
    void SaveProfile(std::string_view p, RefusedWrites& refused) const;
    // Deletes the five sections of p and the rule sections [p.Rules.D] of
    // every dimension D that p's own [p.Rules] names (and of the loaded
    // Rules list).
    void DeleteProfileSections(std::string_view p) const;
};

}  // namespace cvn::sqlx
