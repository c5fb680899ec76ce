// The SQL text generator: the select, from and where texts of a drill from
// the current profile and the drill point.
#pragma once

#include <string>
#include <utility>
#include <string_view>

namespace cvn::sqlx {

class CDrillApp;
struct ProfileModel;
struct SqlParts;

// A scope entry: enforce digit, refuse digit, minimum generation.
struct Scope {
    int enforce = 0;
    int refuse = 0;
    int min_generation = 0;
};
Scope parse_scope(std::string_view entry);

// A rule entry split at its first ":" into pattern and clause template; an
// entry without ":" serves as both.
std::pair<std::string_view, std::string_view> split_entry(std::string_view entry);

// The drill point's index of a rule's dimension: the first dimension of
// that exact name, the first dimension for an empty name; -1 when the
// drill point has no such dimension (or no member for it). The generator
// and the login dialog's scope check both find a rule's member here.
int RuleDimensionIndex(const ProfileModel& m, std::string_view dimension);

// When the Scope list is empty, loads it from the profile's Scope section;
// when that is empty too, fills it with "001" (not enforced) per dimension
// of the drill point and saves it there.
void LoadScope(ProfileModel& m);

// Replaces the three SQL parts of app from its profile and drill point;
// fills an empty Scope list (and its section) with "001" per dimension of
// the drill point. 0.
int Generate(CDrillApp& app);

// The statement's text before its where text, as the SQL services make it
// from the select and from texts.
std::string StatementBefore(const SqlParts& sql);

// The values of the where text (generated or edited by hand) placed again
// for the engine of the chosen data source (app.login.dialect): the where
// text becomes what that engine reads as the members, and a member it
// cannot hold safely is left out and refused (app.refused_value).
void PlaceForDataSource(CDrillApp& app);

}  // namespace cvn::sqlx
