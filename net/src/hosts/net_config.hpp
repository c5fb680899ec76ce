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

// Reads the file and applies its network keys to the session block (and the
// node name). A missing file changes nothing. Never fails.
void read_net_config(CvnSessionBlock& session);

// Applies one line's key and value to the session block.
void apply_config_line(CvnSessionBlock& session, std::string_view line);

}  // namespace cvn::net
