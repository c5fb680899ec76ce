// Whole-file reads and safe whole-file replacement for the small text files
// of this library (profile files, the environment store).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::w32 {

// The file's bytes, or nullopt when it cannot be opened or read.
std::optional<std::string> read_file(const std::string& path);

// Replaces the file with content: writes a temporary file beside it, flushes
// it to disk and renames it over the old one. On any failure the temporary
// file is removed and the old file stays as it was.
bool replace_file(const std::string& path, std::string_view content);

// The lines of text without their LF or CR LF ends.
std::vector<std::string> split_lines(std::string_view text);

// Blanks (space and tab) removed at both ends.
std::string_view trim(std::string_view s);

}  // namespace cvn::w32
