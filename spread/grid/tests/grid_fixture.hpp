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
#include "sheet_testing.hpp"
#include "message_box_seam.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/testserver/grid_codec.hpp"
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

// An instance with one grid connected, its messages recorded, and the
// helpers of the cycle: rows sent in one block, the whole result read in
// one window, the table requests the server read, the one message
// reported.
class CycleGridTest : public ServerGridTest {
protected:
    void SetUp() override {
        ServerGridTest::SetUp();
        inst_ = start(messages_);
        grid_ = connected_grid(inst_);
        server_->clear_request_log();
    }
    // Sends the rows as one block at (row, column).
    std::int32_t send(const Rows& rows, std::int32_t row = 0, std::int32_t column = 0,
                      CVNG_HGRID g = nullptr) {
        CslRange range{};
        CslCellTable t = make_table(rows, &range);
        range.first_row = row;
        range.first_column = column;
        const std::int32_t rc = CvnGSendRows(g != nullptr ? g : grid_, &range, t);
        free_table(t, range);
        return rc;
    }
    // The whole result, read in one window and freed.
    Rows results(CVNG_HGRID g = nullptr) {
        g = g != nullptr ? g : grid_;
        CslRange range{};
        std::int16_t has_rows = 0;
        EXPECT_EQ(CvnGGetResults(g, 0, &range, &has_rows), 0);
        EXPECT_EQ(has_rows, 1);
        CslRange got{};
        CslCellTable rows = nullptr;
        EXPECT_EQ(CvnGGetRows(g, 0, &range, &got, &rows), 0);
        Rows out = dump(rows, got);
        EXPECT_EQ(CvnGFreeRows(g, &got, rows), 0);
        return out;
    }
    std::vector<cvn::testserver::grid::TableRequest> table_requests() {
        std::vector<cvn::testserver::grid::TableRequest> out;
        for (const auto& r : server_->requests(10105)) {
            cvn::testserver::grid::TableRequest req;
            std::string error;
            if (r.items.empty()) continue;
            EXPECT_TRUE(cvn::testserver::grid::read_table_request(r.items[0].data, req, error)) << error;
            out.push_back(std::move(req));
        }
        return out;
    }
    // The one message reported since the last clear: its number and text.
    std::string reported() {
        if (messages_.messages.size() != 1)
            return "(" + std::to_string(messages_.messages.size()) + " messages)";
        const std::string out =
            std::to_string(messages_.messages[0].number) + " " + messages_.messages[0].text;
        messages_.messages.clear();
        return out;
    }

    MessageRecorder messages_;
    CVNG_HINSTANCE inst_ = nullptr;
    CVNG_HGRID grid_ = nullptr;
};

}  // namespace cvn::grid::test
