// Requests to open a document (ShellExecute) or a help file (WinHelp). The
// stand-in only records them: opening a file or URL is the job of the caller
// that asks, and outside tests nothing happens. Tests read the record.
// The record is process-wide and guarded by one mutex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/w32/base.hpp"

namespace cvn::w32 {

struct ShellRequest {
    std::uintptr_t window = 0;  // owner window handle, 0 for none
    std::string verb;           // "open", "print", ... or empty for the default
    std::string file;           // document, program or URL
    std::string parameters;
    std::string directory;
    int show = 0;  // show command as the caller gave it
};

// Commands of a help request.
enum class HelpCommand : std::uint32_t {
    Context = 1,   // data: the help context number
    Quit = 2,      // close the help file
    Contents = 3,  // the contents topic
    Key = 4,       // data: address of a keyword text (recorded in keyword)
    Index = 5,     // the index
};

struct HelpRequest {
    std::uintptr_t window = 0;
    std::string file;
    HelpCommand command = HelpCommand::Context;
    std::uintptr_t data = 0;
    std::string keyword;  // for HelpCommand::Key
};

// Records the request; always succeeds.
CVNW32_EXPORT bool shell_execute(std::uintptr_t window, std::string_view verb, std::string_view file,
                                 std::string_view parameters, std::string_view directory, int show);

// Records the request; false (nothing recorded) when file is empty and the
// command is not Quit.
CVNW32_EXPORT bool win_help(std::uintptr_t window, std::string_view file, HelpCommand command,
                            std::uintptr_t data, std::string_view keyword = {});

CVNW32_EXPORT std::vector<ShellRequest> shell_requests();
CVNW32_EXPORT std::vector<HelpRequest> help_requests();
// Forgets every recorded request of both kinds.
CVNW32_EXPORT void clear_requests();

}  // namespace cvn::w32
