// Temporary files of selection objects.
#pragma once

#include <string>

#include "cvn/status.hpp"

namespace cvn::msl {

// Numbers of temporary names: 0 up to this one.
inline constexpr int kLastTempNumber = 99997;

// The folder of the temporary files: TEMP without a trailing backslash,
// else the client folder (PEVRAPATH cut to 249 characters, without a
// trailing backslash, and "\client"), created when missing; false when
// neither variable is set.
bool temp_sel_folder(std::string& dir);

// Reserves a free name "CVNnnnnn.TMP" in that folder by creating the file;
// 3 when there is none.
Status MakeTempSelFileName(std::string& path);

}  // namespace cvn::msl
