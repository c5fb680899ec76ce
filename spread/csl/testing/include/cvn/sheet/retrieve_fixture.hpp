// Fixture of the end-to-end operation tests: the test server on loopback
// with its request log, the layer on the test adapter, a sheet connected to
// Acme/Plan, and the table requests the server read decoded again.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/testserver/grid_codec.hpp"
#include "cvn/sheet/layer_fixture.hpp"
#include "sheet_options.hpp"

namespace cvn::sheet::test {

inline constexpr const char* kOpSheet = "[Book1]Sheet1";

class OperationTest : public LayerTest {
protected:
    void SetUp() override {
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", "Pw-layer-ops-7"}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
        if (CslGlobalOptions* g = testing::global_options()) g->redizaroz = 1;
    }
    void TearDown() override {
        LayerTest::TearDown();
        server_.reset();
        if (CslGlobalOptions* g = testing::global_options()) g->redizaroz = 1;
        // Every interactive prologue leaves its sheet's options as the
        // profile's default: the tests that follow get the built-in one.
        (void)cvn::w32::write_profile_string(testing::profile_path(), "CSL Global Options", "SheetOpts",
                                             kDefaultSheetOptions);
    }
    // Starts the adapter's instance and connects the sheet.
    void connect(TestAdapter& a) {
        n_ = start(a);
        // The sheet's own options: never the profile's default, which the
        // sheets of earlier tests leave behind.
        a.sheets[kOpSheet].names["CvnOptions"] = std::string(kDefaultSheetOptions);
        ASSERT_EQ(
            cslConnect(n_, kOpSheet, "admin", "Pw-layer-ops-7", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
            0);
        server_->clear_request_log();
        a.calls.clear();
        a.messages.clear();
    }
    CslSheetConnection* record() {
        CslInstance* inst = nullptr;
        CslSheetConnection* rec = nullptr;
        (void)cslGetInfo(n_, kOpSheet, &inst, &rec);
        return rec;
    }
    // The table requests the server read, decoded.
    std::vector<cvn::testserver::grid::TableRequest> table_requests() {
        std::vector<cvn::testserver::grid::TableRequest> out;
        for (const auto& r : server_->requests(10105)) {
            cvn::testserver::grid::TableRequest req;
            std::string error;
            EXPECT_FALSE(r.items.empty());
            if (r.items.empty()) continue;
            EXPECT_TRUE(cvn::testserver::grid::read_table_request(r.items[0].data, req, error)) << error;
            out.push_back(std::move(req));
        }
        return out;
    }
    // The sheet laid out as a user does: columns Qtr1 Qtr2, rows Boston
    // Chicago, the page member Actual above.
    static void lay_out(Sheet& s) {
        s.set(0, 1, SheetCell::of_text("Actual"));
        s.set(1, 1, SheetCell::of_text("Qtr1"));
        s.set(1, 2, SheetCell::of_text("Qtr2"));
        s.set(2, 0, SheetCell::of_text("Boston"));
        s.set(3, 0, SheetCell::of_text("Chicago"));
    }
    static std::string text_at(const Sheet& s, int r, int c) {
        const SheetCell* cell = s.at(r, c);
        return cell == nullptr ? std::string() : cell->text;
    }
    // Texts of the layer's messages shown, in order.
    static std::vector<std::string> texts(const TestAdapter& a) {
        std::vector<std::string> out;
        for (const auto& m : a.messages) out.push_back(m.text);
        return out;
    }

    std::unique_ptr<cvn::testserver::Server> server_;
    std::uint16_t n_ = 0;
};

}  // namespace cvn::sheet::test
