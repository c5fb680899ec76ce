// The add-in's process-wide state: its own module (file and string table),
// the instance entry of the process, what the open learnt of the host
// (version, main window, sheet limits) and the texts kept from open to
// close. The host calls the add-in on its user-interface thread only, so
// the state takes no lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cvn/winui/base.hpp"
#include "cvnsheet.h"

namespace cvn::excel {

// The add-in's file as the loader mapped it ("" when unknown).
const std::string& own_file();
// The add-in's module: its string table, registered under its file name.
CSL_HMODULE own_module();

// One instance entry per process, made at the end of a good open.
struct InstanceEntry {
    std::uint16_t number = 0;  // from cslInit
    pid_t process = 0;
    cvn::winui::Hwnd main_window = nullptr;
};

// One hook command announced to the host, in slot order: its library, its
// procedure (also its host name; emptied once removed), its menu item and
// the item's place among the hook items of the add-in's menu (-1 removed).
struct HookCommand {
    std::string library;
    std::string procedure;
    std::string menu_text;
    std::string status_help;
    std::string context_help;
    int position = -1;
};

struct AddinState {
    std::optional<InstanceEntry> entry;
    // The values of the last lookup; they stay when no entry matches.
    std::uint16_t instance = 0;
    cvn::winui::Hwnd main_window = nullptr;

    char version_char = '\0';  // first character of the host's version text
    int version = 0;           // that character as a number (0 when not a digit)
    bool excel5_or_later = false;

    std::uint16_t last_row = 0;  // row limit minus one
    std::uint8_t last_column = 255;
    std::string help_file;  // copy of the init record's help path

    // The VBA exports' error texts "#N/A", "#VALUE!" and "#NUM!", kept from
    // open to close (blocks of the layer's allocator; null when not loaded).
    char* error_na = nullptr;
    char* error_value = nullptr;
    char* error_num = nullptr;
    // Automation names (versions 8 and 9): the program id, the four
    // command names and the members Application, Run and Macro.
    std::vector<std::u16string> automation_names;

    // Gesture switches from writeNamedValue kinds 1 and 2.
    bool double_click = false;
    bool right_mouse = false;

    // The hook commands by slot; slots are never reused.
    std::vector<HookCommand> hook_commands;
};

AddinState& state();

// Looks the instance entry of the current process up and makes its values
// current; false (the last values staying) when there is none.
bool lookup_instance();

}  // namespace cvn::excel
