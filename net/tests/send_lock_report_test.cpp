// Messages reported while a session's send lock is held (a send on a
// connection that is gone) reach the message callback after the lock is
// released, so that a callback that sends on the same session goes through.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "cvnnet_framing.h"
#include "cvnnet_msg.h"
#include "cvnnet_status.h"
#include "transport_fixture.hpp"

namespace {

using cvn::test::NetSession;

constexpr std::uint32_t kCallbackNotice = 1040010;

struct Seen {
    std::uint32_t number;
    bool lock_free;     // another thread could take the send lock meanwhile
    std::int32_t sent;  // what the callback's own nxNetSendMessage answered
};

// The callback of the session under test (callbacks carry no pointer).
CvnSessionBlock* g_session = nullptr;
std::vector<Seen> g_seen;

bool lock_free_elsewhere(CvnNetSession* node) {
    return std::async(std::launch::async,
                      [node] {
                          if (!node->send_lock.try_lock()) return false;
                          node->send_lock.unlock();
                          return true;
                      })
        .get();
}

std::int32_t sending_callback(std::uint32_t, std::uint32_t number, std::uint16_t, const char*, const char*) {
    if (number == kCallbackNotice) return 0;  // the callback's own message, reported on the way out
    Seen s{number, lock_free_elsewhere(g_session->session_node), -99};
    // Sends a message to the peer of the same session from inside the report.
    s.sent = nxNetSendMessage(g_session, kCallbackNotice, CVN_MSG_INFO, nullptr, 0, nullptr, 0);
    g_seen.push_back(s);
    return 0;
}

class SendLockReports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(w.init(), 0);
        ASSERT_EQ(nxNetNewSession(&w.sb), 0);  // a node whose socket is closed
        w.sb.message_fn = &sending_callback;
        g_session = &w.sb;
        g_seen.clear();
    }
    void TearDown() override { g_session = nullptr; }
    NetSession w;
};

// Each sending path that takes the send lock: its socket error is reported
// once the lock is free, with the answer the caller would have had.
TEST_F(SendLockReports, SocketErrorsReachACallbackThatSendsAfterTheLockIsFree) {
    struct Case {
        const char* name;
        std::int32_t (*send)(CvnSessionBlock*);
        std::int32_t answer;
    };
    const Case cases[] = {
        {"response without items", [](CvnSessionBlock* sb) { return nxNetSendResponse(sb, 0, 0); },
         CVNNET_SOCK_SEND},
        {"last item of a request",
         [](CvnSessionBlock* sb) {
             (void)nxNetSendRequest(sb, 10020, 1, 0);
             const std::uint32_t v = 7;
             return nxNetSendData(sb, &v, 6, 4);
         },
         CVNNET_SOCK_SEND},
        {"level-4 server message",
         [](CvnSessionBlock* sb) {
             return nxNetSendMessage(sb, 1040000, CVN_MSG_ERROR, nullptr, 0, nullptr, 0);
         },
         1040000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        EXPECT_EQ(c.send(&w.sb), c.answer);
        bool reported = false;
        for (const Seen& s : g_seen) {
            if (s.number != CVNNET_SOCK_SEND) continue;
            reported = true;
            EXPECT_TRUE(s.lock_free);
            EXPECT_EQ(s.sent, 0);  // a level-2 message answers 0 once appended
        }
        EXPECT_TRUE(reported);
    }
}

// A request begins its message under the send lock, as every other send
// path does: while another thread holds the lock the request waits and
// leaves the packet being built alone.
TEST_F(SendLockReports, RequestWaitsForTheSendLockAnotherThreadHolds) {
    CvnNetSession* node = w.sb.session_node;
    ASSERT_NE(node, nullptr);
    std::future<std::int32_t> sent;
    {
        std::lock_guard<std::mutex> held(node->send_lock);
        sent = std::async(std::launch::async, [this] { return nxNetSendRequest(&w.sb, 10020, 1, 0); });
        EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "the request went on while another thread held the send lock";
    }
    EXPECT_EQ(sent.get(), 0);
    EXPECT_EQ(node->items_expected, 1);
}

}  // namespace
