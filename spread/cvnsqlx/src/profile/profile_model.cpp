// The profile-level operations: loading, creating, saving and deleting a
// profile's sections in cvnsqlx.ini.
#include "profile_model.hpp"

#include <string>

#include "cvn/w32/profile.hpp"

namespace cvn::sqlx {

// Joins the two with one dot and checks neither: "Sales" and "Rules" give "Sales.Rules", below
// which the list code puts a child section such as "Sales.Rules.Region".
std::string profile_section(std::string_view profile, std::string_view part) {
    std::string s(profile);
    s += '.';
    s += part;
    return s;
}

// Replaces the five lists, but leaves pending_links and the edited flags alone. Loading can also
// write: LoadSection repairs a Current that names no entry.
void ProfileModel::LoadProfile(std::string_view p) {
    rules.LoadSection(profile_section(p, "Rules"));
    scope.LoadSection(profile_section(p, "Scope"));
    tables.LoadSection(profile_section(p, "Tables"));
    links.LoadSection(profile_section(p, "Links"));
    const std::string columns_section = profile_section(p, "Columns");
    columns.LoadSection(columns_section);
    allow_star = w32::get_profile_int(kSettingsFile, columns_section, "AllowStar", 0);
    star_flag = w32::get_profile_int(kSettingsFile, columns_section, "StarFlag", 0);
}

void ProfileModel::UnqualifyColumnsOfOneTable() {
    // An empty table list passes too, so its columns are also cut.
    if (tables.GetCount() > 1) return;
    for (int i = 0; i < columns.GetCount(); ++i) {
        std::string& name = columns.EntryAt(i).name;
        // Cuts at the last dot: "dbo.Orders.Id" becomes "Id", and a name without a dot stays
        // whole.
        if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    }
}

void ProfileModel::CreateEmptyProfile(std::string_view p, RefusedWrites& refused) {
    for (const char* part : {"Rules", "Scope", "Tables", "Links", "Columns"}) {
        const std::string section = profile_section(p, part);
        // A present Entries key, even an empty one, makes LoadNames choose the Entries form;
        // without it the numbered keys would be read.
        WriteProfileKey(section, "Entries", "", refused);
        WriteProfileKey(section, "Current", "", refused);
    }
    const std::string columns_section = profile_section(p, "Columns");
    WriteProfileKey(columns_section, "AllowStar", "1", refused);
    WriteProfileKey(columns_section, "StarFlag", "1", refused);
}

void ProfileModel::SaveProfile(std::string_view p, RefusedWrites& refused) const {
    rules.SaveSection(profile_section(p, "Rules"), refused);
    scope.SaveSection(profile_section(p, "Scope"), refused);
    tables.SaveSection(profile_section(p, "Tables"), refused);
    links.SaveSection(profile_section(p, "Links"), refused);
    const std::string columns_section = profile_section(p, "Columns");
    columns.SaveSection(columns_section, refused);
    // The star keys must follow the columns list: in the numbered form SaveSection first deletes
    // the whole section, which would take them with it.
    WriteProfileKey(columns_section, "AllowStar", std::to_string(allow_star), refused);
    WriteProfileKey(columns_section, "StarFlag", std::to_string(star_flag), refused);
}

void ProfileModel::DeleteProfileSections(std::string_view p) const {
    // The dimensions are read from p's own Rules section before it goes:
    // the loaded Rules list belongs to whichever profile is current.
    const std::string rules_section = profile_section(p, "Rules");
    CNamedList own_rules;
    // LoadNames, unlike LoadSection, does not repair Current, so nothing is written to a section
    // about to go.
    own_rules.LoadNames(rules_section);
    for (const char* part : {"Tables", "Links", "Columns", "Scope", "Rules"})
        (void)w32::delete_profile_section(kSettingsFile, profile_section(p, part));
    // Works from the names in memory, so the Rules section may already be gone.
    own_rules.DeleteChildSections(rules_section);
    rules.DeleteChildSections(rules_section);
}

}  // namespace cvn::sqlx
