// The temporary outline file of an open or a write that goes through a
// server: a free "CVN%.5d.TMP" name in the client's temporary folder,
// reserved by creating it, and removed by the call that took it.
#pragma once

#include <string>

#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::otlapi {

// Reserves the file into `path` (its name as the system spells paths, "\"
// before the file name) in the client's temporary folder: TEMP, else the
// client folder below PEVRAPATH, else the system's temporary folder
// (TMPDIR, else /tmp); in a folder that others may write to, the name is
// unpredictable instead. 1060044 when all names are taken or the folder
// takes no file; with `report_to`, that failure is also reported there (at
// level 4, naming the folder and the system's words for what failed), and
// so is, once a process, a warning (1008109) when the files go to a folder
// of the user's own because the client folder is not the user's. The
// file exists, empty and the owner's only, until remove_temp_file.
Status reserve_temp_outline_file(std::string& path, CvnSessionBlock* report_to = nullptr) noexcept;

// Removes the file; a missing one is not an error.
void remove_temp_file(const std::string& path) noexcept;

// A reserved file that goes when the holder goes, whatever happened.
class TempOutlineFile {
public:
    TempOutlineFile() = default;
    ~TempOutlineFile() { remove_temp_file(path_); }
    TempOutlineFile(const TempOutlineFile&) = delete;
    TempOutlineFile& operator=(const TempOutlineFile&) = delete;

    Status reserve(CvnSessionBlock* report_to) noexcept {
        return reserve_temp_outline_file(path_, report_to);
    }
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

}  // namespace cvn::otlapi
