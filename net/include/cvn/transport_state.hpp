// The transport's per-instance state that a session block's transport field
// points to, and the calls that make and end it with its message database.
// The connection work (name table, session list, locks) joins this record
// and these calls when the transport's start and end are built on them.
#pragma once

#include <cstdint>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnnet_base.h"
#include "cvnsession.h"

namespace cvn::net {
class MessageDb;
}

// Transport state, one per started transport; allocated through the session
// block's allocator, owned by the transport.
struct CvnNetTransport {
    CvnSessionBlock* owner;           // the session block the transport was started on
    cvn::net::MessageDb* message_db;  // open message database (owned)
    // Debug report switch: 0 when the state is made. While it is 0, messages
    // of levels 1 (Debug) and 6 (Internal Error) are dropped.
    std::uint8_t debug_report;
};

namespace cvn::net {

// Opens the message database file_name with group cache_group kept in memory,
// allocates the transport state through the session's allocator and points
// the session block's transport field at it. Returns 0; 1040006 for an empty
// name (not reported); 1040007 when the file cannot be opened (reported at
// level 4 with the name as both arguments); 1040008 or 1040009 from the
// reader; or the allocator's status. On failure nothing is left made.
CVNNET_EXPORT Status start_transport(CvnSessionBlock& session, std::string_view file_name, int cache_group = 1);

// Closes the message database, frees the transport state and clears the
// session block's transport field. A session block without one is left alone.
CVNNET_EXPORT void end_transport(CvnSessionBlock& session) noexcept;

}  // namespace cvn::net
