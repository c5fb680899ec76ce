// Whole-file reads and safe whole-file replacement for small text files
// (the environment store here, the profile files of the Windows stand-in),
// and the ASCII name comparison both use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvnutil_base.h"

namespace cvn::util {

// The file's bytes, or nullopt when it cannot be opened or read.
CVNUTIL_EXPORT std::optional<std::string> read_file(const std::string& path);

// Replaces the file with content as every file a user keeps is saved
// (cvn::sys::save_whole_file): a new file beside it, flushed to disk and
// renamed over it, keeping its owner, mode, ACL and attributes (a file of
// several names or of another owner is written in place instead); a new
// file gets what a plain create in its folder gives. False, with the file
// as it was, when the save rule refuses the file (a link or a file of
// another user in a folder others can write, a file that cannot be
// written; errno EACCES) or a step fails (errno the failure's, EIO when
// unknown). What writes of the earlier kind killed part
// way left beside it ("<name>.~<pid>.<n>") is removed once their process
// is gone.
CVNUTIL_EXPORT bool replace_file(const std::string& path, std::string_view content);

// The lines of text without their LF or CR LF ends.
CVNUTIL_EXPORT std::vector<std::string> split_lines(std::string_view text);

// Blanks (space and tab) removed at both ends.
CVNUTIL_EXPORT std::string_view trim(std::string_view s);

// True when a and b are equal ignoring the case of ASCII letters, as
// Windows compares section, key and environment names.
CVNUTIL_EXPORT bool same_name(std::string_view a, std::string_view b);

}  // namespace cvn::util
