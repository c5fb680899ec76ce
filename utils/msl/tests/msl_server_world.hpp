// The member selection tests that talk to a server: an API instance on a
// counting heap, the test server on loopback with the shipped sample
// database (admin and viewer), and member selection objects over the
// outline of Acme/Plan.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnmbrsel.h"
#include "handle_registry.hpp"

namespace cvn::msl::test {

inline constexpr const char* kAdminPassword = "Pw-msl-admin-4";
inline constexpr const char* kViewerPassword = "Pw-msl-viewer-4";
inline constexpr std::uint16_t kReportRequest = 10100;

class MslServerWorld : public cvn::test::ApiWorld {
public:
    // item_bytes: the largest string item of a report's output; data: the
    // server's data file (empty: the shipped sample).
    explicit MslServerWorld(std::size_t item_bytes = 1000, std::string_view data = {},
                            std::uint16_t max_contexts = 0) {
        cvn::testserver::ServerOptions o;
        if (!data.empty()) {
            files_.write("data.txt", data);
            o.data_file = files_.file("data.txt");
        }
        o.passwords.passwords = {{"admin", kAdminPassword}, {"viewer", kViewerPassword}};
        o.report_item_bytes = item_bytes;
        o.request_log = cvn::testserver::kTestRequestLog;
        server_ = std::make_unique<cvn::testserver::Server>(o);
        EXPECT_TRUE(cvn::test::start_server_for(*server_, sandbox));
        init.alloc_fn = &cvn::test::TestHeap::allocate;
        init.realloc_fn = &cvn::test::TestHeap::reallocate;
        init.free_fn = &cvn::test::TestHeap::release;
        if (max_contexts != 0) init.max_contexts = max_contexts;
        h = start_ok();
    }
    ~MslServerWorld() {
        for (MSL_HANDLE m : handles_) (void)mslDestroy(m);
        // The instance's blocks live on the heap: the instance ends first.
        (void)end(h);
    }

    // A login with Acme/Plan active.
    CVN_HCTX login(const char* user = "admin", const char* password = kAdminPassword) {
        return login_active(h, user, password);
    }
    CVN_HCTX viewer() { return login("viewer", kViewerPassword); }

    // A member selection object over the context's outline, destroyed with
    // the world.
    MSL_HANDLE selection(CVN_HCTX ctx) {
        MSL_HANDLE m = nullptr;
        EXPECT_EQ(mslCreate(h, ctx, &m), 0);
        handles_.push_back(m);
        return m;
    }

    // The scripts of the report requests the server read since the log was
    // cleared, each joined from its string items.
    std::vector<std::string> report_scripts() const {
        std::vector<std::string> out;
        for (const auto& r : server_->request_log()) {
            if (!r.has_request_block || r.code != kReportRequest) continue;
            std::string script;
            for (std::size_t i = 3; i < r.items.size(); ++i) script += r.items[i].str();
            out.push_back(script);
        }
        return out;
    }

    cvn::testserver::Server& server() { return *server_; }

    cvn::test::TestHeap heap;  // before the instance: it serves its blocks
    CVN_HINSTANCE h = nullptr;

private:
    cvn::test::TempDir files_;
    std::unique_ptr<cvn::testserver::Server> server_;
    std::vector<MSL_HANDLE> handles_;
};

// Frees a member list of the library.
inline std::vector<std::string> take_names(CVN_HINSTANCE h, char** names, std::uint32_t count) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        out.emplace_back(names[i] != nullptr ? names[i] : "(null)");
        if (names[i] != nullptr) {
            EXPECT_EQ(CvnFree(h, names[i]), 0);
        }
    }
    if (names != nullptr) {
        EXPECT_EQ(CvnFree(h, names), 0);
    }
    return out;
}

}  // namespace cvn::msl::test
