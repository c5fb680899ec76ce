// The sandbox an end-to-end executable on the layer shares (the Excel
// add-in's and the 1-2-3 add-in's): made once before the layer's first
// start-up (the layer reads its message file, language and corvane.ini
// then), with the layer file the add-in binds. Each test starts its own
// test server and points the sandbox's corvane.cfg at it; the table
// requests it read are checked by their command codes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/grid_codec.hpp"
#include "cvn/testserver/server.hpp"

namespace cvn::excel {

class EndToEndEnvironment : public ::testing::Environment {
public:
    // `profile`, when not empty, becomes the sandbox's corvane.ini.
    explicit EndToEndEnvironment(std::string profile = {}) : profile_(std::move(profile)) {
        instance_ = this;
    }

    void SetUp() override {
        sandbox_ = std::make_unique<cvn::test::Sandbox>();
        env_.push_back(std::make_unique<cvn::test::ScopedEnv>("PEVRAMSGPATH", std::string(CVN_MDB_FILE)));
        env_.push_back(std::make_unique<cvn::test::ScopedEnv>("CVNLANG", std::nullopt));
        env_.push_back(
            std::make_unique<cvn::test::ScopedEnv>("CVN_SHEET_LIBRARY", std::string(CVNSHEET_FILE)));
        if (!profile_.empty()) sandbox_->dir().write("windows/corvane.ini", profile_);
    }
    void TearDown() override {
        env_.clear();
        sandbox_.reset();
    }
    static cvn::test::Sandbox& sandbox() { return *instance_->sandbox_; }

private:
    static inline EndToEndEnvironment* instance_ = nullptr;
    std::string profile_;
    std::unique_ptr<cvn::test::Sandbox> sandbox_;
    std::vector<std::unique_ptr<cvn::test::ScopedEnv>> env_;
};

// Starts a test server with `opts` on loopback for the shared sandbox.
inline ::testing::AssertionResult start_test_server(std::unique_ptr<cvn::testserver::Server>& server,
                                                    const cvn::testserver::ServerOptions& opts) {
    server = std::make_unique<cvn::testserver::Server>(opts);
    return cvn::test::start_server_for(*server, EndToEndEnvironment::sandbox());
}

// The table requests the server read, decoded; a request the server's
// reader cannot read fails the test and is left out.
inline std::vector<cvn::testserver::grid::TableRequest> table_requests(
    const cvn::testserver::Server& server) {
    std::vector<cvn::testserver::grid::TableRequest> out;
    for (const auto& r : server.requests(10105)) {
        cvn::testserver::grid::TableRequest req;
        std::string error;
        if (r.items.empty() || !cvn::testserver::grid::read_table_request(r.items[0].data, req, error)) {
            ADD_FAILURE() << "table request not read: " << error;
            continue;
        }
        out.push_back(std::move(req));
    }
    return out;
}

// The table requests the server read, by their command code.
inline std::vector<int> table_commands(const cvn::testserver::Server& server) {
    std::vector<int> out;
    for (const auto& req : table_requests(server)) out.push_back(req.command);
    return out;
}

}  // namespace cvn::excel
