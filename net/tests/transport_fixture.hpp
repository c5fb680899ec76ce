// Test fixture: a session block in a private sandbox, started with
// nxNetInit on the database the build makes, whose messages are captured and
// whose transport sleeps are recorded instead of slept. Listening sockets
// bind to 127.0.0.1 only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <netdb.h>
#include <string>
#include <vector>

#include "cvn/message_capture.hpp"
#include "cvn/session.hpp"
#include "cvn/test/support.hpp"
#include "cvn/transport_state.hpp"
#include "cvnnet_transport.h"
#include "cvn/test/loopback_listener.hpp"

namespace cvn::test {

// The session block is byte-packed: its pointer fields are read by value,
// never bound to references (as the test macros would).
inline CvnNetSession* node_of(const CvnSessionBlock& sb) {
    return sb.session_node;
}
inline CvnNetTransport* state_of(const CvnSessionBlock& sb) {
    return sb.transport;
}

class NetSession {
public:
    NetSession() {
        cvn::net::use_builtin_allocator(sb);
        sb.status_pair = &pair;
        capture.install(sb);
    }
    ~NetSession() { (void)nxNetTerm(&sb); }
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // corvane.cfg of the sandbox's PEVRAPATH.
    void write_config(const std::string& text) const { sandbox.dir().write("pevra/bin/corvane.cfg", text); }

    std::int32_t init() {
        const std::int32_t rc = nxNetInit(&sb, CVN_MDB_FILE);
        if (rc == 0) {
            sb.transport->sleep_fn = &NetSession::record_sleep;
            sb.transport->sleep_context = this;
            sb.transport->listen_address = loopback_address();
        }
        return rc;
    }

    // Resolution through a table instead of the system's resolver; names not
    // in it answer EAI_NONAME, and every call is recorded.
    void fake_resolver(std::map<std::string, std::int32_t> answers) {
        resolver_answers = std::move(answers);
        sb.transport->resolve_fn = &NetSession::resolve;
        sb.transport->resolve_context = this;
    }

    Sandbox sandbox;
    CvnSessionBlock sb{};
    CvnSdStatus pair{};
    cvn::net::MessageCapture capture;
    std::vector<std::uint32_t> sleeps;
    std::vector<std::string> resolved;
    // Host -> IPv4 address in host byte order, or a negative EAI_* error.
    std::map<std::string, std::int32_t> resolver_answers;

private:
    static void record_sleep(void* self, std::uint32_t ms) {
        static_cast<NetSession*>(self)->sleeps.push_back(ms);
    }
    static std::int32_t resolve(void* context, const char* host, std::uint32_t* address) {
        auto* self = static_cast<NetSession*>(context);
        self->resolved.emplace_back(host);
        const auto it = self->resolver_answers.find(host);
        if (it == self->resolver_answers.end()) return EAI_NONAME;
        if (it->second < 0) return it->second;
        *address = htonl(static_cast<std::uint32_t>(it->second));
        return 0;
    }
};

}  // namespace cvn::test
