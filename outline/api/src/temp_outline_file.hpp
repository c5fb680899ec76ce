// The temporary outline file of an open or a write that goes through a
// server: "CVN%.5d.TMP" with the first free number in TEMP, else in
// PEVRAPATH, reserved by creating it, and removed by the call that took it.
#pragma once

#include <string>

#include "cvn/status.hpp"

namespace cvn::otlapi {

// Reserves the file into `path` (its name as the system spells paths, "\"
// before the file name): 1060044 without TEMP and PEVRAPATH, when all
// 99,999 names are taken or the folder takes no file. The file exists,
// empty and the owner's only, until remove_temp_file.
Status reserve_temp_outline_file(std::string& path) noexcept;

// Removes the file; a missing one is not an error.
void remove_temp_file(const std::string& path) noexcept;

// A reserved file that goes when the holder goes, whatever happened.
class TempOutlineFile {
public:
    TempOutlineFile() = default;
    ~TempOutlineFile() { remove_temp_file(path_); }
    TempOutlineFile(const TempOutlineFile&) = delete;
    TempOutlineFile& operator=(const TempOutlineFile&) = delete;

    Status reserve() noexcept { return reserve_temp_outline_file(path_); }
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

}  // namespace cvn::otlapi
