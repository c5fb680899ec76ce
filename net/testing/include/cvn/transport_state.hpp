// The transport's per-instance state that a session block's transport field
// points to: message database, name table, session list, the node-list and
// listen locks, the debug report switch, and the waits and name resolution
// the socket driver goes through (replaceable so tests run without real
// sleeps or resolver calls). start_transport/end_transport make and end the
// state with its message database; nxNetInit/nxNetTerm build on them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "cvn/session_node.hpp"
#include "cvn/status.hpp"
#include "cvnnet_base.h"
#include "cvnsession.h"

namespace cvn::net {
class MessageDb;

// Sleeps ms milliseconds on the calling thread.
using SleepFn = void (*)(void* context, std::uint32_t ms);
// Resolves a host name to an IPv4 address (network byte order) into *address.
// Answers 0 or a getaddrinfo error (EAI_*); EAI_AGAIN is worth another try.
using ResolveFn = std::int32_t (*)(void* context, const char* host, std::uint32_t* address);
}  // namespace cvn::net

// Transport state, one per started transport; allocated through the session
// block's allocator, owned by the transport.
struct CvnNetTransport {
    CvnSessionBlock* owner;           // the session block the transport was started on
    cvn::net::MessageDb* message_db;  // open message database (owned)
    // Debug report switch: 0 when the state is made. While it is 0, messages
    // of levels 1 (Debug) and 6 (Internal Error) are dropped.
    std::uint8_t debug_report;
    cvn::net::NameEntry* names;  // name table, in order of entry
    CvnNetSession* sessions;     // session list, newest first
    // Guards the session list, name table changes and connect set-up.
    std::mutex node_list_lock;
    // Guards the server side's name table lookup while it waits for a client.
    std::mutex listen_lock;
    // Waits and resolution of the socket driver; NULL means the real ones.
    cvn::net::SleepFn sleep_fn;
    void* sleep_context;
    cvn::net::ResolveFn resolve_fn;
    void* resolve_context;
    // Local address (network byte order) that listening and probe sockets
    // bind to: any address (0) unless the host narrows it.
    std::uint32_t listen_address;
};

namespace cvn::net {

// Opens the message database file_name with group cache_group kept in memory,
// allocates the transport state through the session's allocator and points
// the session block's transport field at it. Returns 0; 1040006 for an empty
// name (not reported); 1040007 when the file cannot be opened (reported at
// level 4 with the name as both arguments); 1040008 or 1040009 from the
// reader; or the allocator's status. On failure nothing is left made.
Status start_transport(CvnSessionBlock& session, std::string_view file_name, int cache_group = 1);

// Closes the message database, frees the transport state and clears the
// session block's transport field. A session block without one is left alone.
// Session nodes and name table entries are nxNetTerm's to free first.
void end_transport(CvnSessionBlock& session) noexcept;

}  // namespace cvn::net
