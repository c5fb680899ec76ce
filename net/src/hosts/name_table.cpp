// The name table: lookup, nxNetSetName's entry replacement and
// nxNetCreateName's port search.
#include "name_table.hpp"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "cvn/session.hpp"
#include "socket_driver.hpp"
#include "cvn/transport_state.hpp"
#include "cvnnet_msg.h"

namespace cvn::net {
namespace {

// An allocated copy of text with its NUL.
Status copy_text(const CvnSessionBlock& session, const char* text, char*& out) {
    const std::size_t n = std::strlen(text);
    // The length plus its NUL must fit 32 bits. At 0xFFFFFFFF the cast of n + 1 would wrap to 0,
    // and the copy would run past the block.
    if (n >= 0xFFFFFFFFu) return Status(CVNSD_BAD_ARG);
    void* block = nullptr;
    if (Status s = session_alloc(session, static_cast<std::uint32_t>(n + 1), &block); !s.ok()) return s;
    std::memcpy(block, text, n + 1);
    out = static_cast<char*>(block);
    return Status();
}

// A new entry (service copy, host copy when given, socket -1, no address).
Status new_entry(const CvnSessionBlock& session, const char* service, const char* host, NameEntry*& out) {
    void* block = nullptr;
    if (Status s = session_alloc(session, sizeof(NameEntry), &block); !s.ok()) return s;
    auto* entry = static_cast<NameEntry*>(block);
    *entry = NameEntry{};
    // Set before the first copy that can fail, so the entry never appears to own a descriptor; 0
    // would be a valid one.
    entry->socket = kClosedSocket;
    Status s = copy_text(session, service, entry->service);
    if (s.ok() && host != nullptr) s = copy_text(session, host, entry->host);
    if (!s.ok()) {
        // Releases the entry with whatever was copied so far. out is assigned only on success, so
        // the caller has nothing to free after an error.
        free_name_entry(session, entry);
        return s;
    }
    out = entry;
    return Status();
}

// The caller holds the node-list lock. New entries go to the end because order matters: find_entry
// takes the first match, and create_name counts on from the last entry's port.
void append(CvnNetTransport& state, NameEntry* entry) noexcept {
    NameEntry** link = &state.names;
    while (*link != nullptr) link = &(*link)->next;
    *link = entry;
}

// Takes the entry out without freeing it or closing its socket; both stay with the caller, who
// holds the lock. Walking the links rather than the entries lets the head be removed like any
// other, and an entry not in the list changes nothing.
void unlink(CvnNetTransport& state, NameEntry* entry) noexcept {
    for (NameEntry** link = &state.names; *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            entry->next = nullptr;
            return;
        }
    }
}

}  // namespace

NameEntry* find_entry(NameEntry* head, const char* service, const char* host) noexcept {
    for (NameEntry* e = head; e != nullptr; e = e->next) {
        // A null on either side matches anything, so an entry without a host answers for every
        // host. If it stands before an entry that names the host, it is the one found.
        if (service != nullptr && e->service != nullptr && std::strcmp(service, e->service) != 0) continue;
        if (host != nullptr && e->host != nullptr && std::strcmp(host, e->host) != 0) continue;
        return e;
    }
    return nullptr;
}

bool lookup_target(CvnSessionBlock& session, const char* service, const char* host, NameTarget& out) {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return false;
    std::lock_guard<std::mutex> lock(state->node_list_lock);
    const NameEntry* e = find_entry(state->names, service, host);
    if (e == nullptr) return false;
    out.service = service != nullptr ? service : "";
    // Kept apart from the text, so that cache_address can tell a null host from an empty one and
    // repeat the same search.
    out.has_host = host != nullptr;
    out.host = host != nullptr ? host : "";
    out.port = e->port;
    // An entry for any host serves several hosts: one cached address would
    // send every later connect to the first host resolved.
    out.address_cached = e->host != nullptr && e->address_cached != 0;
    // Meaningful only when address_cached is set; the value is copied either way.
    out.address = e->address;
    return true;
}

void cache_address(CvnSessionBlock& session, const NameTarget& target, std::uint32_t address) {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return;
    std::lock_guard<std::mutex> lock(state->node_list_lock);
    // The lock was released since lookup_target, so the entry is searched for again instead of
    // being kept by pointer. One replaced meanwhile with another port fails the port check and
    // does not take the old address.
    NameEntry* e =
        find_entry(state->names, target.service.c_str(), target.has_host ? target.host.c_str() : nullptr);
    if (e == nullptr || e->host == nullptr || e->port != target.port) return;
    e->address = address;
    e->address_cached = 1;
}

void free_name_entry(const CvnSessionBlock& session, NameEntry* entry) noexcept {
    if (entry == nullptr) return;
    (void)session_free(session, entry->service);
    (void)session_free(session, entry->host);
    (void)session_free(session, entry);
}

Status set_name(CvnSessionBlock& session, const char* host, const char* service, const std::uint16_t* port) {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return Status(CVNNET_FIRST);
    if (service == nullptr) return Status(CVNSD_BAD_ARG);
    // The agent's port is the session block's, whatever the caller passes
    // (the whole name with its NUL is compared).
    const bool agent = std::string_view(service) == kAgentService;
    // A null port is accepted for the agent only, since its value is not read there.
    if (!agent && port == nullptr) return Status(CVNSD_BAD_ARG);

    // Held to the end, socket creation included, so no lookup can see the table between removal
    // and append.
    std::lock_guard<std::mutex> lock(state->node_list_lock);
    NameEntry* entry = nullptr;
    if (Status s = new_entry(session, service, host, entry); !s.ok()) return s;
    entry->port = agent ? session.agent_port : *port;

    // The null rules of find_entry hold here too: with a null host, the first entry of the service
    // is the one replaced, whichever host it names.
    NameEntry* old = find_entry(state->names, service, host);
    if (session.side_flag == 1) {
        if (old != nullptr && old->socket != kClosedSocket && old->port == entry->port) {
            // Same port: the old entry's listening socket carries over; a
            // second bind to the port would fail while it is open.
            entry->socket = old->socket;
            // Ownership moves to the new entry. Without this, the close below would shut the
            // socket just handed over.
            old->socket = kClosedSocket;
        } else if (Status s = make_listen_socket(session, *entry); !s.ok()) {
            // The new entry is not linked yet and the old one is untouched, so freeing it here
            // leaves the table as it was.
            free_name_entry(session, entry);
            return s;
        }
    }
    if (old != nullptr) {
        unlink(*state, old);
        // Reached with an open socket when the port changed, or when side_flag is not 1.
        // free_name_entry does not close it, so it must be closed before the entry goes.
        if (old->socket != kClosedSocket) (void)::close(old->socket);
        free_name_entry(session, old);
    }
    append(*state, entry);
    return Status();
}

Status create_name(CvnSessionBlock& session, const char* service, std::uint16_t& port) {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return Status(CVNNET_FIRST);
    if (service == nullptr) return Status(CVNSD_BAD_ARG);

    std::lock_guard<std::mutex> lock(state->node_list_lock);
    // With a null host any entry of the service matches, and its port is returned without a new
    // entry or a probe.
    if (const NameEntry* found = find_entry(state->names, service, nullptr); found != nullptr) {
        port = found->port;
        return Status();
    }
    NameEntry* entry = nullptr;
    if (Status s = new_entry(session, service, nullptr, entry); !s.ok()) return s;
    if (state->names == nullptr) {
        // The first entry of an empty table takes the agent's port, and takes it without a probe.
        entry->port = session.agent_port;
    } else {
        const NameEntry* last = state->names;
        while (last->next != nullptr) last = last->next;
        // Follows the last entry in the list, not the highest port. With agent port 1499, begin
        // 1500 and step 5, a last port of 1499 gives 1500, and a last port of 1500 gives 1505.
        const std::uint32_t candidate = last->port == session.agent_port
                                            ? std::uint32_t{session.server_port_begin}
                                            : std::uint32_t{last->port} + session.port_step;
        // The sum is made in 32 bits so that it can be seen to overflow: 65530 + 10 is 65540 and
        // is refused, where 16 bits would give 4.
        if (candidate > 0xFFFFu) {
            free_name_entry(session, entry);
            const std::int32_t no_error = 0;
            const std::uint16_t last_port = last->port;
            return Status(nxNetLocalMessage(&session, CVNNET_SOCK_NO_PORT, CVN_MSG_ERROR, &no_error,
                                            CVN_ARG_INT32, &last_port, CVN_ARG_UINT16));
        }
        std::uint16_t probe = static_cast<std::uint16_t>(candidate);
        if (Status s = probe_port(session, probe); !s.ok()) {
            free_name_entry(session, entry);
            return s;
        }
        // Read from probe after the call, not from candidate, so a change probe_port makes to it
        // is kept.
        entry->port = probe;
    }
    // Linked only once its port is settled; the error returns above free the entry and leave both
    // the table and the caller's port unchanged.
    append(*state, entry);
    port = entry->port;
    return Status();
}

}  // namespace cvn::net
