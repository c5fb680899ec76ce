// The name table of a transport: services with host, port and cached
// address. Lookups and changes run under the transport's node-list lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/session_node.hpp"
#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::net {

// What a connect needs of an entry, copied out under the lock so that a
// concurrent replacement cannot free it under the caller.
// The agent's service name: its port is the session block's agent port.
inline constexpr std::string_view kAgentService = "CORVANE0";

struct NameTarget {
    std::string service;
    std::string host;  // the looked-up host, empty for any
    bool has_host = false;
    std::uint16_t port = 0;
    bool address_cached = false;
    std::uint32_t address = 0;
};

// The first entry from head whose service equals service and whose host
// equals host, each compared only when both sides are present (exact case).
NameEntry* find_entry(NameEntry* head, const char* service, const char* host) noexcept;

// Looks the service up for a connect; false when no entry matches.
bool lookup_target(CvnSessionBlock& session, const char* service, const char* host, NameTarget& out);

// Stores a resolved address in the entry the target came from, if it is
// still there.
void cache_address(CvnSessionBlock& session, const NameTarget& target, std::uint32_t address);

// Frees an entry and its names (not its socket).
void free_name_entry(const CvnSessionBlock& session, NameEntry* entry) noexcept;

// nxNetSetName's work: builds the new entry (with its listening socket on the
// server side) before it replaces an entry of the same service and host, so
// a failure leaves the table as it was.
Status set_name(CvnSessionBlock& session, const char* host, const char* service, const std::uint16_t* port);

// nxNetCreateName's work: the service's port, making its entry with the
// first free port when it has none.
Status create_name(CvnSessionBlock& session, const char* service, std::uint16_t& port);

}  // namespace cvn::net
