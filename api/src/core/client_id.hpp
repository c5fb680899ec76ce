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

// "<Windows directory>\Corvane.id" as the system spells it.
std::string client_id_path();

// Creates the file when it is missing, in the Windows directory
// (cvn::sys::windows_folder): up to 11 tries to open it while another
// process holds it, sleeping 1000 ms after each failed try but the last;
// then writes the value. A folder that cannot be used, or an open that
// fails for any other reason, fails at once. Answers true when the file
// existed, false when it was made. A file that cannot be made or written
// reports 1030018 at level 4 through session, naming the file and why (the
// folder in the way and the variable it came from), and *status gets that
// report's answer; so does a failed existence check, which leaves the file
// as it is, and a link (or anything but a plain file) under the file's
// name, which is never followed.
bool ensure_client_id_file(CvnSessionBlock& session, Status* status) noexcept;

// The u32 the file holds; 0 when it is missing, short, unreadable or a link.
std::uint32_t read_client_id() noexcept;

}  // namespace cvn::api
