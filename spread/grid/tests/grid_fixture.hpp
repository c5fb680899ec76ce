// Fixture of the grid API's tests: one sandbox for the process (the layer's
// global state is built once per process, so its Windows directory and
// PEVRAPATH outlive every test), a script-less driver that sees every
// dialog and box, instances ended at the end of each test, and the test
// server on loopback for the tests that connect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cvn/grid/grid_client.hpp"
#include "cvn/grid/grid_testing.hpp"
#include "cvn/sheet/sheet_testing.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/winui/driver.hpp"
#include "cvngrid.h"
#include "cvnsheet.h"

namespace cvn::grid::test {

inline constexpr const char* kAdminPassword = "Pw-grid-admin-7";
inline constexpr const char* kViewerPassword = "Pw-grid-view-7";

class GridEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        sandbox_ = std::make_unique<cvn::test::Sandbox>();
        msgdb_ = std::make_unique<cvn::test::ScopedEnv>("PEVRAMSGPATH", std::string(CVN_MDB_FILE));
        lang_ = std::make_unique<cvn::test::ScopedEnv>("CVNLANG", std::nullopt);
        // One start and end builds what the layer keeps for the process, so
        // that tests count only their own blocks.
        CvnGInitRec rec{CVNG_VERSION, 65536, 256, nullptr, 0};
        CVNG_HINSTANCE inst = nullptr;
        if (CvnGInit(&rec, &inst) == 0) (void)CvnGTerm(inst);
    }
    void TearDown() override {
        cvn::sheet::testing::detach();
        msgdb_.reset();
        lang_.reset();
        sandbox_.reset();
    }
    static cvn::test::Sandbox& sandbox() { return *instance_->sandbox_; }
    static inline GridEnvironment* instance_ = nullptr;

private:
    std::unique_ptr<cvn::test::Sandbox> sandbox_;
    std::unique_ptr<cvn::test::ScopedEnv> msgdb_;
    std::unique_ptr<cvn::test::ScopedEnv> lang_;
};

class GridTest : public ::testing::Test {
protected:
    void SetUp() override { driver_ = std::make_unique<cvn::winui::Driver>(); }
    void TearDown() override {
        cvn::sheet::testing::fail_allocation_after(0);
        for (CVNG_HINSTANCE i : started_) (void)CvnGTerm(i);
        // No dialog and no box opened unless the test expected it.
        if (driver_) {
            EXPECT_TRUE(driver_->log().empty()) << ::testing::PrintToString(driver_->log());
            EXPECT_TRUE(driver_->unused().empty()) << ::testing::PrintToString(driver_->unused());
        }
        driver_.reset();
    }
    CVNG_HINSTANCE start(const MessageRecorder& messages) {
        const CvnGInitRec rec = messages.init_record();
        CVNG_HINSTANCE inst = nullptr;
        EXPECT_EQ(CvnGInit(&rec, &inst), 0);
        if (inst != nullptr) started_.push_back(inst);
        return inst;
    }
    CVNG_HGRID new_grid(CVNG_HINSTANCE inst) {
        CVNG_HGRID g = nullptr;
        EXPECT_EQ(CvnGNewGrid(inst, &g), 0);
        return g;
    }
    // For a test that ends the instance itself.
    void forget(CVNG_HINSTANCE inst) { std::erase(started_, inst); }

    std::unique_ptr<cvn::winui::Driver> driver_;
    std::vector<CVNG_HINSTANCE> started_;
};

// With the test server started for the sandbox (every client API instance
// started afterwards reaches it) and a request log.
class ServerGridTest : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", kAdminPassword}, {"viewer", kViewerPassword}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, GridEnvironment::sandbox()));
    }
    void TearDown() override {
        GridTest::TearDown();
        server_.reset();
    }
    // A grid connected quietly as admin to Acme/Plan.
    CVNG_HGRID connected_grid(CVNG_HINSTANCE inst) {
        CVNG_HGRID g = new_grid(inst);
        char server[] = "127.0.0.1", user[] = "admin", password[CVNG_PASSWORD_SIZE] = {}, app[] = "Acme",
             db[] = "Plan";
        std::snprintf(password, sizeof password, "%s", kAdminPassword);
        EXPECT_EQ(CvnGConnect(g, server, user, password, app, db, CVNG_CONNECT_QUIET), 0);
        return g;
    }
    std::unique_ptr<cvn::testserver::Server> server_;
};

}  // namespace cvn::grid::test
