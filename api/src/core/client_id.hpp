// The client id file Corvane.id in the Windows directory: 4 bytes, a u32
// in the machine's byte order, written once per machine as
// (seconds since 1970 modulo 100000) x 100. Logins send it as the login key
// of their request header.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::api {

// "<Windows directory>\Corvane.id" as the system spells it; empty when the
// Windows directory cannot be used.
std::string client_id_path();

// Creates the file when it is missing or not whole (not 4 bytes), in the
// Windows directory (cvn::sys::windows_folder): written under a name of
// this process's own beside it, up to 11 tries to open that while another
// process holds it, sleeping 1000 ms after each failed try but the last;
// then put in place whole, so that a write that fails (a full disk) leaves
// no file. A whole file another start put there meanwhile is kept. Answers
// true when a whole file existed, false otherwise. A Windows directory that
// cannot be used is not touched at all (nothing read, nothing written); one
// the user can only read (root's, a read-only home) gives its whole file,
// and one missing there is reported at once, since no wait can make it.
// Files "Corvane.id.~<pid>" that killed starts left beside are removed. A
// file that cannot be made or written reports 1030018 at level 4 through
// session, naming the file and why (the folder in the way and the variable
// it came from, and that no settings are kept there until it is mended),
// and *status gets that report's answer; so does a failed existence check,
// which leaves the file as it is, and a link (or anything but a plain file)
// under the file's name, which is never followed.
bool ensure_client_id_file(CvnSessionBlock& session, Status* status) noexcept;

// The u32 the file holds; 0 when it is missing, not exactly 4 bytes,
// unreadable or a link, or when the Windows directory cannot be used.
std::uint32_t read_client_id() noexcept;

}  // namespace cvn::api
