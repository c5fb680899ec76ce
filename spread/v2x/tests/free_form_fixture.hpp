// Fixture of the end-to-end tests: the test server on loopback with its
// request log, and a free-form sheet of the test adapter connected to
// Acme/Plan through the real layer, which loads this library from its own
// folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {

inline constexpr const char* kFreeFormSheet = "[Book1]Sheet1";
inline constexpr const char* kFreeFormPassword = "Pw-v2x-e2e-4";
// The built-in sheet options with free-form mode (position 6) on.
inline constexpr const char* kFreeFormOptions = "A1100010000030000000001100000_0000";

class FreeFormSheetTest : public LayerTest {
protected:
    void SetUp() override {
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", kFreeFormPassword}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
    }
    void TearDown() override {
        LayerTest::TearDown();
        server_.reset();
    }
    // Starts the adapter's instance and connects its free-form sheet; the
    // request log, calls and messages start empty.
    void connect(TestAdapter& a) {
        n_ = start(a);
        a.sheets[kFreeFormSheet].names["CvnOptions"] = kFreeFormOptions;
        ASSERT_EQ(cslConnect(n_, kFreeFormSheet, "admin", kFreeFormPassword, "127.0.0.1", "Acme", "Plan",
                             CSL_OP_QUIET),
                  0);
        server_->clear_request_log();
        a.calls.clear();
        a.messages.clear();
    }
    std::unique_ptr<cvn::testserver::Server> server_;
    std::uint16_t n_ = 0;
};

}  // namespace cvn::sheet::test
