// Temporary files of selection objects.
#pragma once

#include <string>

#include "cvn/status.hpp"

namespace cvn::msl {

// Numbers of temporary names: 0 up to this one.
inline constexpr int kLastTempNumber = 99997;

// Reserves a free name "CVNnnnnn.TMP" in the client libraries' temporary
// folder (cvn::util::client_temp_folder) by creating the file;
// 3 when there is none.
Status MakeTempSelFileName(std::string& path);

}  // namespace cvn::msl
