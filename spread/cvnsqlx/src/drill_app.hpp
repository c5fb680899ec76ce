// The drill application object: one per process, it holds the state of the
// SQL drill-down (today the profile model) and the library's resources (its
// string table), and shows the library's message boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/framework.hpp"
#include "profile_model.hpp"
#include "settings.hpp"

namespace cvn::sqlx {

// The module the library's resources are found by.
inline constexpr const char* kModuleName = "sql_add.dll";

// Message box flag: the box is modal for every window of the task.
inline constexpr std::uint32_t kMbTaskModal = 0x2000;

// Strings.
inline constexpr std::uint32_t kStrNoProfile = 1075;     // no profile in the settings file
inline constexpr std::uint32_t kStrNoSettings = 1105;    // no settings file
inline constexpr std::uint32_t kStrAddinCaption = 1045;  // "Přídavný modul tabulkového procesoru Corvane"
inline constexpr std::uint32_t kStrErrorCaption = 1046;  // "Chyba Corvane"
inline constexpr std::uint32_t kStrInfoCaption = 1047;   // "Informace Corvane"
inline constexpr std::uint32_t kStrWarningCaption = 1048;  // "Varování Corvane"

// The drill point: the generation of each member of the drilled cell, at
// the index of the member and dimension lists of the profile model.
struct DrillPoint {
    std::vector<int> generations;
};

// The SQL parts of the query: the texts after SELECT, FROM and WHERE.
struct SqlParts {
    std::string select_text;
    std::string from_text;
    std::string where_text;
};

class CDrillApp : public winui::App {
public:
    // The one application object, made on first use.
    static CDrillApp& get();

    DrillPoint drill;
    SqlParts sql;

    // Settings, output and user-exit groups: the [Login], [Output] and
    // [UserExit] keys.
    LoginSettings settings;
    OutputSettings output;
    UserExitSettings user_exit;

    // Profile group: the profile list, the current profile and the lists the
    // editors and the SQL generator work on.
    ProfileModel profile;

    // The parent window: the window active when the library was loaded,
    // owner of the library's message boxes.
    winui::Hwnd parent_window = nullptr;

    CDrillApp();

    // A task-modal error box owned by the parent window, captioned with
    // string 1046, showing string id.
    void error_box(std::uint32_t id) const;
};

}  // namespace cvn::sqlx
