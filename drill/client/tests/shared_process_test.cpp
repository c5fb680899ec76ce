// The drill-through client beside other users of the transport in one
// process: two service sessions with transports of their own and a client
// API login, their requests interleaved; and the allocator callback failing
// at each call in turn, with nothing left allocated.
#include <gtest/gtest.h>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/test_session.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "drill_world.hpp"
#include "session_callbacks.hpp"

namespace cvn::dtapi::test {
namespace {

constexpr const char* kAdminPassword = "Api-admin-pw-3";

TEST(SharedProcess, TwoSessionsAndAClientApiLogin) {
    cvn::test::ApiWorld api;
    testserver::ServerOptions o;
    o.passwords.passwords = {{"admin", kAdminPassword}};
    testserver::Server server(o);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    auto a = std::make_unique<DrillWorld>();
    ASSERT_TRUE(a->login().ok());
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = api.start_and_login(server.agent_port(), kAdminPassword, "Acme", "Plan", h);
    ASSERT_NE(ctx, nullptr);
    DrillWorld b;
    ASSERT_TRUE(b.login().ok());
    EXPECT_NE(a->transport->block(), b.transport->block());

    EXPECT_EQ(a->reports().size(), 2u);
    EXPECT_EQ(b.reports({"Sales"}).size(), 1u);
    std::uint16_t access = 0;
    EXPECT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);

    // Ending one transport leaves the other and the client API's alone.
    a.reset();
    EXPECT_EQ(b.reports().size(), 2u);
    EXPECT_EQ(CvnLogout(ctx), 0);
    EXPECT_EQ(b.service.closing_requests(), b.service.request_count());
}

// A report list and a data block with the allocate callback failing at each
// of its calls in turn: the failure is recorded and nothing leaks.
TEST(SharedProcess, AllocationFailingAtEachCall) {
    cvn::test::Sandbox sandbox;
    cvn::test::TestHeap heap;
    const HeapFunctions functions{&cvn::test::TestHeap::allocate, &cvn::test::TestHeap::reallocate,
                                  &cvn::test::TestHeap::release};
    set_heap_for_testing(&functions);
    for (const bool data : {false, true}) {
        for (std::size_t n = 1;; ++n) {
            SCOPED_TRACE((data ? "data block, call " : "report list, call ") + std::to_string(n));
            Status s;
            std::size_t calls = 0;
            {
                DrillWorld w;
                const auto display = w.ready(3);
                ASSERT_FALSE(display.empty());
                heap.fail_at(n);
                if (data) {
                    DataBlock block;
                    s = w.data(display, true, block);
                    if (!s.ok()) {
                        EXPECT_TRUE(block.cells.empty());
                    }
                } else {
                    std::vector<WireEntry> out;
                    s = w.note(w.session->list_reports("c", std::vector<std::string>{"East"}, nullptr, out));
                    if (!s.ok()) {
                        EXPECT_TRUE(out.empty());
                    }
                }
                calls = heap.calls();
                heap.fail_at(0);
                if (!s.ok()) {
                    EXPECT_EQ(w.session->failure().number, s.code());
                    EXPECT_FALSE(w.session->failure().text.empty());
                }
            }
            EXPECT_EQ(heap.live_blocks(), 0u);
            if (calls < n) {
                EXPECT_TRUE(s.ok());
                break;
            }
            EXPECT_FALSE(s.ok());
        }
    }
    set_heap_for_testing(nullptr);
}

}  // namespace
}  // namespace cvn::dtapi::test
