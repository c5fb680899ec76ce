// The host tests over the node name, the resolver and the system host name.
#include "local_host.hpp"

#include <unistd.h>

#include <cerrno>

#include "socket_driver.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_transport.h"
#include "node_name.hpp"

namespace cvn::net {
namespace {

// The tests below compare resolved addresses, not spellings. This text goes through resolve_host
// like any other name, so both sides of the comparison in names_this_machine have the same form.
constexpr std::string_view kLoopback = "127.0.0.1";

bool same_text_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only a to z are folded, so the result does not depend on the locale; bytes above 127
        // must match exactly.
        const auto fold = [](char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The system's host name, cut to 30 characters; 1042022 reported on failure.
Status system_host_name(CvnSessionBlock& session, std::string& out) {
    char name[256] = {};
    // The size passed leaves out the last byte of the zeroed buffer, so the name ends in a NUL
    // even when the system cuts it without writing one.
    if (::gethostname(name, sizeof name - 1) != 0) {
        // Copied at once, since a later library call may change errno, and the message takes the
        // address of its argument.
        const std::int32_t err = errno;
        return Status(nxNetLocalMessage(&session, CVNNET_SOCK_HOST_NAME, CVN_MSG_ERROR, &err, CVN_ARG_INT32,
                                        nullptr, 0));
    }
    out.assign(std::string_view(name).substr(0, kNodeNameMax));
    return Status();
}

// The name against the loopback address, then against this host's name.
Status names_this_machine(CvnSessionBlock& session, std::string_view host, std::uint32_t address,
                          bool& local) {
    std::uint32_t loopback = 0;
    if (Status s = resolve_host(session, kLoopback, loopback); !s.ok()) return s;
    if (address == loopback) {
        local = true;
        return Status();
    }
    (void)host;
    std::string own;
    if (Status s = system_host_name(session, own); !s.ok()) return s;
    std::uint32_t own_address = 0;
    if (Status s = resolve_host(session, own, own_address); !s.ok()) return s;
    local = address == own_address;
    return Status();
}

}  // namespace

Status local_host(CvnSessionBlock& session, std::string& out) {
    if (std::string name = node_name(); !name.empty()) {
        out = std::move(name);
        return Status();
    }
    // No machine-wide computer name store is kept on this platform; the
    // system's host name is the machine's name.
    if (system_host_name(session, out).ok() && !out.empty()) return Status();
    return Status(CVNNET_NO_LOCAL_HOST);
}

Status is_local_host(CvnSessionBlock& session, std::string_view host, bool& local) {
    // Set first, so that an error return also leaves a definite answer.
    local = false;
    if (host.empty())
        return Status(
            nxNetLocalMessage(&session, CVNNET_EMPTY_HOST, CVN_MSG_INTERNAL, nullptr, 0, nullptr, 0));
    // Compared before any resolving: the configured node name counts as local even if the resolver
    // does not know it.
    if (const std::string node = node_name(); !node.empty() && same_text_nocase(host, node)) {
        local = true;
        return Status();
    }
    std::uint32_t address = 0;
    if (Status s = resolve_host(session, host, address); !s.ok()) return s;
    return names_this_machine(session, host, address, local);
}

Status is_same_host(CvnSessionBlock& session, std::string_view host1, std::string_view host2, bool& same) {
    same = false;
    // Equal texts need no resolver, so this also holds for a name that cannot be resolved.
    if (same_text_nocase(host1, host2)) {
        same = true;
        return Status();
    }
    std::uint32_t a1 = 0;
    std::uint32_t a2 = 0;
    if (Status s = resolve_host(session, host1, a1); !s.ok()) return s;
    if (Status s = resolve_host(session, host2, a2); !s.ok()) return s;
    if (a1 == a2) {
        same = true;
        return Status();
    }
    bool local1 = false;
    bool local2 = false;
    if (Status s = names_this_machine(session, host1, a1, local1); !s.ok()) return s;
    if (Status s = names_this_machine(session, host2, a2, local2); !s.ok()) return s;
    same = local1 && local2;
    return Status();
}

}  // namespace cvn::net
