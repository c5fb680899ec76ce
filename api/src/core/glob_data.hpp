// The data the client API shares with every process of the user that runs
// it (each user of the machine has data of his own): the count of live API
// instances and the login flag byte. The counter is read and changed without
// a cross-process lock; it only feeds instance ids and the test for the
// user's first instance.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::api {

// Maps the shared data while this process has a live instance (the first
// attach maps it, the last detach unmaps it). Where the user's runtime
// folder cannot hold it, the process counts its own instances alone, in
// memory of its own: nothing depends on the count being exact, and a user
// whose folder fails still gets a working instance. Answers 0, or the
// system layer's out-of-memory status.
Status attach_glob_data() noexcept;
void detach_glob_data() noexcept;

// When some named shared-memory segment of this process could not be made
// (this data's, the module registry's when its library was loaded):
// reports 1130500 at warning level through session, once, in words that
// name the runtime folder or the file in the way, why, the variable the
// folder came from, what would mend it, and every segment not made.
// Nothing when every segment was made. Gives what the report gave.
Status report_segments_not_made(CvnSessionBlock& session) noexcept;

// Instances of the user live on the machine. 0 when the data is not mapped.
std::uint16_t live_instance_count() noexcept;
// Adds 1 and answers the new count.
std::uint16_t add_live_instance() noexcept;
// Subtracts 1 (never below 0).
void remove_live_instance() noexcept;

// The login flag byte sent as the first item of every login request.
std::uint8_t login_flag() noexcept;
void clear_login_flag() noexcept;

}  // namespace cvn::api
