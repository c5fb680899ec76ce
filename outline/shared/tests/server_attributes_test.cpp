// The dimension attributes of a read-only outline come from the server:
// the outline's owning context is logged in on the test server (loopback)
// with the sample database Acme:Plan active, and the server's request log
// shows the question.
#include <gtest/gtest.h>

#include <string>

#include "cvn/api/api_fixture.hpp"
#include "cvn/testserver/server.hpp"
#include "engine_world.hpp"

namespace cvn::outline::test {
namespace {

namespace ts = cvn::testserver;
using cvn::test::TestHeap;
using cvn::test::TestSession;

constexpr const char* kPassword = "Pw-outline-7";

TEST(ServerAttributes, AReadOnlyOutlineAsksItsContextsServer) {
    ts::ServerOptions options;
    options.request_log = ts::kTestRequestLog;
    options.passwords.passwords = {{"admin", kPassword}};
    ts::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    cvn::test::ApiWorld world;
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = world.start_and_login(server.agent_port(), kPassword, "Acme", "Plan", h);
    ASSERT_NE(ctx, nullptr);

    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "outline read-only\nRegion uda=Local\n");
    o->context = ctx;
    const CvnMemberQueryRec query{0, 0, "Region", nullptr, nullptr};
    CvnMemberQueryCounts counts{1, 10, 0, 0};
    char* names = nullptr;
    ASSERT_EQ(nxShrOtlGetDimensionUserAttributes(o.get(), &query, &counts, &names), 0);
    ASSERT_EQ(counts.returned, 2u);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names, "Major");
    EXPECT_STREQ(names + CVN_ATTRIBUTE_NAME_SIZE, "Coastal");
    EXPECT_EQ(CvnFree(h, names), 0);
    EXPECT_FALSE(server.requests(11602).empty());
}

}  // namespace
}  // namespace cvn::outline::test
