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

// Creates the file when it is missing: up to 11 tries to open it, sleeping
// 1000 ms after each failed try but the last; then writes the value. Answers
// true when the file existed, false when it was made. A file that cannot be
// made or written reports 1030018 at level 4 through session and *status
// gets that report's answer; so does a failed existence check, which leaves
// the file as it is.
bool ensure_client_id_file(CvnSessionBlock& session, Status* status) noexcept;

// The u32 the file holds; 0 when it is missing, short or unreadable.
std::uint32_t read_client_id() noexcept;

}  // namespace cvn::api
