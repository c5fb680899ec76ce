// File information entries of the exception log: the size of a list and
// its fill from a list of database file paths.
#pragma once

#include <cstdint>

#include "cvnutil_dbinfo.h"

namespace cvn::util {

// count x 159.
void file_info_size(std::uint32_t count, std::uint32_t* out);

// Fills entries[0 .. count - 1] from paths: kind, the file's status bits
// ORed in, the path, the size when the file can be queried, the entry's
// number from 1 and the count. Nothing for NULL paths or entries or count 0;
// a NULL path in the list gets its kind and numbers only.
void fill_file_info(const char* const* paths, std::uint16_t count, std::uint32_t kind,
                    CvnUtilFileInfo* entries);

}  // namespace cvn::util
