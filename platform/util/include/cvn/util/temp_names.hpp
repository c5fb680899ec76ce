// Temporary file names: the reserving helpers behind the libraries'
// temporary-file calls, and the folders and variables they read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvnutil_base.h"

namespace cvn::util {

// The last number of a "CVN%.5d.TMP" name: the libraries try 0 to this one.
inline constexpr int kLastTempNumber = 99998;

// Reserves the first free name "CVN%.5d.TMP" (0 to 99998) in the folder
// named by TEMP (whole), else by PEVRAPATH (cut to 249 bytes), else
// `fallback_dir`; one trailing separator of the folder is dropped and "\"
// joins folder and name, as the system spells paths. A PEVRAPATH folder
// that is not this user's alone to write (another user's on a shared
// installation, or one others can write) is not used: the folder is then
// TMPDIR when it is the user's own and nobody else can write it, else the
// user's runtime folder (cvn::sys::user_runtime_folder), else the system's
// temporary folder; the first such move of a process is noted for
// take_temp_folder_notice.
// A name is taken by
// creating its file exclusively (owner read and write, no link followed),
// so no other process can have it; the caller writes over it or removes it.
// In a folder that other users may create files in (another user's, or one
// writable by group or others, as the system's temporary folder is), the
// name is "CVN" followed by five random letters or digits and ".TMP"
// instead, so that no other user can take the names first: EEXIST there
// after 100 taken names.
// Answers 0 and the path in `path`; EEXIST when every name is taken; the
// creation's error number at once for any other failure (a folder that
// cannot be written fails for every name). `path` is emptied first.
CVNUTIL_EXPORT int reserve_temp_file(std::string_view fallback_dir, std::string& path);

// The same in the folder `dir` as given (no trailing separator; "\" joins
// folder and name), trying the numbers 0 to `last`.
CVNUTIL_EXPORT int reserve_temp_file_in(std::string_view dir, int last, std::string& path);

// The folder of the client libraries' temporary files (selection files,
// wizard queries and scripts, outline files): TEMP without one trailing
// separator, else the client folder: PEVRAPATH cut to 249 bytes, without a
// trailing separator, and "\client" (made when missing, writable by its
// maker alone whatever the umask), else the system's temporary folder:
// TMPDIR when set and not empty, else "/tmp", without a trailing separator.
// A client folder that is not this user's alone to write is not used: the
// folder is then the user's own temporary folder, as reserve_temp_file
// chooses it, and the first move of a process is noted for
// take_temp_folder_notice. Always true: a folder
// that cannot be used fails when a file is made in it.
CVNUTIL_EXPORT bool client_temp_folder(std::string& dir);

// What the first move of the process away from a folder below PEVRAPATH
// says (the folder used and what named it, the folder left and why), for
// the caller to tell the user; empty when there was none or once it was
// taken, so that a process tells it once.
CVNUTIL_EXPORT std::string take_temp_folder_notice();

// The value of an environment variable from the process environment, else
// from the machine-wide environment; false when neither sets it (a built-in
// default does not count).
bool environment_value(const char* name, std::string& out);

}  // namespace cvn::util
