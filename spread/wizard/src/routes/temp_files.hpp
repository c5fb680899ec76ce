// Temporary files of the wizard: names "CVNnnnnn.TMP" in the client
// libraries' temporary folder, each reserved by an exclusive create.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/status.hpp"

namespace cvn::wizard {

inline constexpr std::int32_t kNoTempName = 3;
inline constexpr std::int32_t kFileFailed = 2;

// Reserves a free name (its file made, empty) into path; 3 when no name
// can be made (no TEMP and no PEVRAPATH, or every name taken).
Status make_temp_file(std::string& path);

// Opens a file of the system layer: for reading, or created (truncated) for
// writing. 2 when it cannot be opened.
Status open_for_reading(const std::string& path, std::int32_t& fd);
Status open_for_writing(const std::string& path, std::int32_t& fd);
void close_file(std::int32_t fd);
void remove_file(const std::string& path);
// Copies the file `from` over `to` (created or truncated), 256 bytes at a
// time; 2 when either cannot be opened or a read or write fails.
Status copy_file(const std::string& from, const std::string& to);

}  // namespace cvn::wizard
