// Test fixture of the stream, table and process calls: an API world whose
// agent is an in-process test server on loopback, with one login that has
// Acme/Plan active, and the connection counts the server sees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "cvn/api/api_fixture.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnnet_transport.h"

namespace cvn::test {

class StreamWorld : public ApiWorld {
public:
    // table_echo: the server echoes table blocks (the transfer path alone)
    // instead of answering them with its grid engine.
    explicit StreamWorld(bool table_echo = true) : server_(options(table_echo)) {
        std::string error;
        EXPECT_TRUE(server_.start(error)) << error;
        ctx = start_and_login(server_.agent_port(), kPassword, "Acme", "Plan", h);
        server_.clear_request_log();
    }

    ~StreamWorld() { end_all(); }
    cvn::testserver::Server& server() { return server_; }

    // The context's own view of its connection.
    bool connected() {
        std::uint8_t c = 0;
        (void)nxNetIsConnected(ctx->session, &c);
        return c != 0;
    }
    std::uint16_t pending() const { return val(ctx->pending); }

    // Connections the server has seen end; waits (polling) until at least
    // `want` have, so that a close the client made is seen.
    std::uint64_t closed_at_least(std::uint64_t want) {
        for (int i = 0; i < 500 && server_.closed_connections() < want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return server_.closed_connections();
    }
    // Distinct connections that carried requests of `code`.
    std::size_t connections_of(std::uint16_t code) {
        std::vector<std::uint64_t> seen;
        for (const auto& r : server_.requests(code))
            if (std::find(seen.begin(), seen.end(), r.connection) == seen.end()) seen.push_back(r.connection);
        return seen.size();
    }

    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;
    static constexpr const char* kPassword = "Pw-admin-4711";

private:
    static cvn::testserver::ServerOptions options(bool table_echo) {
        cvn::testserver::ServerOptions o;
        o.request_log = cvn::testserver::kTestRequestLog;  // the tests read what the server saw
        o.passwords.passwords = {{"admin", kPassword}};
        o.table_echo = table_echo;
        return o;
    }
    cvn::testserver::Server server_;
};

}  // namespace cvn::test
