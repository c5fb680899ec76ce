// The network keys of corvane.cfg, read once by nxNetInit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cvnsession.h"

namespace cvn::net {

inline constexpr std::size_t kConfigLineBytes = 500;  // at most 499 characters a line
inline constexpr std::size_t kConfigTokens = 64;      // tokens kept of a line
inline constexpr std::string_view kMissingValue = "xxxxx";

// Cuts a line into at most 64 tokens; slots past the tokens found read
// "xxxxx". A token starts at a byte above 32 as a signed character (so
// control characters, blanks and bytes 128 to 255 are skipped) and runs to
// the next blank, comma, tab, line end or the end of the text.
std::vector<std::string> config_tokens(std::string_view line);

// "%PEVRAPATH%\bin\corvane.cfg" as the system spells it ("\PEVRA\bin\..."
// without the variable).
std::string config_file_path();

// What is wrong with a line of the file, told to the user as a warning.
enum class ConfigProblem {
    None,
    NotASetting,  // its first word is no key ("AgentPort=1499")
    BadPort,      // a port key whose value is no port from 1 to 65535 (or 0): the line is ignored
    NotANumber,   // a numeric key whose value is not wholly a number: read as atol reads it
    MisspeltKey,  // a key one slip away from a network key ("AgentPrt"): the line is ignored
};

// The network key a line's key is a slip for, or empty.
std::string config_key_suggestion(std::string_view line);

// Reads the file and applies its network keys to the session block (and the
// node name). A missing file changes nothing. Never fails; each line that
// cannot be read as written is reported at the warning level with the file
// and its line number, and so are a file that is there but cannot be read
// (a folder, no read permission), a PEVRAPATH that names no folder, and a
// file beside PEVRAPATH's bin folder instead of in it.
void read_net_config(CvnSessionBlock& session);

// Applies one line's key and value to the session block; what, if anything,
// is wrong with the line. Keys of other readers of the file are no problem.
ConfigProblem apply_config_line(CvnSessionBlock& session, std::string_view line);

// A line as a warning shows it: without the blanks around it and the CR
// and blank of its line end; well-formed UTF-8 characters (Czech letters
// included) and tabs as they stand, and every byte of a control character
// (below 32, 127, U+0080 to U+009F) or of bytes that make no UTF-8
// character as "\x" and two small hex digits. With cut (the line is the
// part of a longer one that fits the buffer) a character split at its end
// is left out.
std::string shown_config_line(std::string_view line, bool cut);

// Reports a problem of line `line_number` of the file at `path`; cut as
// for shown_config_line.
void report_config_problem(CvnSessionBlock& session, ConfigProblem problem, const std::string& path,
                           std::uint32_t line_number, std::string_view line, bool cut = false);

}  // namespace cvn::net
