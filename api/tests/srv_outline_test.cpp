// The outline queries against the test server on loopback, logged in as
// admin with the sample database Acme:Plan active.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api_fixture.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnnet_status.h"

namespace cvn::test {
namespace {

constexpr const char* kPassword = "Pw-outline-1";

class SrvOutlineTest : public ::testing::Test {
protected:
    SrvOutlineTest() : server_(options()) {
        std::string error;
        EXPECT_TRUE(server_.start(error)) << error;
        world_.sandbox.dir().write("pevra/bin/corvane.cfg",
                                   "AgentPort " + std::to_string(server_.agent_port()) + "\n");
        h_ = world_.start_ok();
    }

    // A login with Acme:Plan active (or none when active is false).
    CVN_HCTX login(bool active = true) {
        char server[32] = "127.0.0.1";
        char user[32] = "admin";
        std::uint16_t n = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnLogin(h_, server, user, kPassword, &n, &pairs, &ctx), 0);
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(h_, pairs), 0);
        }
        std::uint16_t access = 0;
        if (active) {
            EXPECT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
        }
        return ctx;
    }

    static cvn::testserver::ServerOptions options() {
        cvn::testserver::ServerOptions o;
        o.passwords.passwords = {{"admin", kPassword}};
        return o;
    }

    cvn::testserver::Server server_;
    ApiWorld world_;
    CVN_HINSTANCE h_ = nullptr;
};

TEST_F(SrvOutlineTest, OutlineInfoCarriesTheAliasTables) {
    CVN_HCTX ctx = login();
    CvnOutlineInfo* info = nullptr;
    ASSERT_EQ(otlGetSrvOutlineInfo(ctx, "Acme", "Plan", &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(val(info->case_sensitive), 0);
    EXPECT_EQ(val(info->outline_type), 0);
    ASSERT_EQ(val(info->alias_count), 2);
    EXPECT_STREQ(info->alias_tables[0], "Default");
    EXPECT_STREQ(reinterpret_cast<const char*>(info) + 6 + 31, "LongNames");
    EXPECT_EQ(otlFreeSrvOutlineInfo(ctx, info), 0);
    // The context is idle again: a second query runs.
    ASSERT_EQ(otlGetSrvOutlineInfo(ctx, "Acme", "Plan", &info), 0);
    EXPECT_EQ(otlFreeSrvOutlineInfo(ctx, info), 0);
}

TEST_F(SrvOutlineTest, OutlineInfoRefusals) {
    CVN_HCTX ctx = login(false);
    CvnOutlineInfo* info = reinterpret_cast<CvnOutlineInfo*>(&ctx);  // must be replaced
    EXPECT_EQ(otlGetSrvOutlineInfo(nullptr, "Acme", "Plan", &info), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(otlGetSrvOutlineInfo(ctx, "Acme Co", "Plan", &info), CVNAPI_NAME_BLANK);
    EXPECT_EQ(otlGetSrvOutlineInfo(ctx, "Acme", nullptr, &info), CVNAPI_MISSING_ARG);
    EXPECT_EQ(otlGetSrvOutlineInfo(ctx, "Acme", "Plan", nullptr), CVNAPI_MISSING_ARG);
    // No active application: no service to ask.
    EXPECT_NE(otlGetSrvOutlineInfo(ctx, "Acme", "Plan", &info), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(otlFreeSrvOutlineInfo(nullptr, nullptr), CVNAPI_BAD_CONTEXT);
}

}  // namespace
}  // namespace cvn::test
