// No password outlives the call that sent it in memory the library owns:
// every block the library takes goes through a tracking allocator given in
// the init record, so the test can look into each block while it lives and
// at the moment it is freed (the transport's send and receive blocks
// included), through a login, a password change, a logout and CvnTerm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "cvn/api/api_fixture.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_login.h"
#include "cvnapi_security.h"

namespace {

// Every live block of the library with its size, and the blocks that
// still held a secret when they were freed.
struct Tracker {
    std::mutex mutex;
    std::map<void*, std::size_t> live;
    std::vector<std::string> secrets;
    int freed_with_secret = 0;

    bool holds_secret(const void* block, std::size_t size) const {
        const std::string_view bytes(static_cast<const char*>(block), size);
        for (const std::string& s : secrets)
            if (bytes.find(s) != std::string_view::npos) return true;
        return false;
    }
    // Live blocks that hold a secret now.
    int live_with_secret() {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& [block, size] : live) n += holds_secret(block, size) ? 1 : 0;
        return n;
    }
};

Tracker g_tracker;

std::int32_t track_alloc(std::uint32_t size, void** block) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return 1;
    std::lock_guard<std::mutex> lock(g_tracker.mutex);
    g_tracker.live[p] = size;
    *block = p;
    return 0;
}

std::int32_t track_free(void* block) {
    if (block == nullptr) return 0;
    {
        std::lock_guard<std::mutex> lock(g_tracker.mutex);
        const auto it = g_tracker.live.find(block);
        if (it != g_tracker.live.end()) {
            if (g_tracker.holds_secret(block, it->second)) ++g_tracker.freed_with_secret;
            g_tracker.live.erase(it);
        }
    }
    std::free(block);
    return 0;
}

std::int32_t track_realloc(std::uint32_t size, void** block) {
    // A new block and a copy, so that the old one passes through track_free.
    void* fresh = nullptr;
    if (track_alloc(size, &fresh) != 0) return 1;
    if (*block != nullptr) {
        std::size_t old = 0;
        {
            std::lock_guard<std::mutex> lock(g_tracker.mutex);
            old = g_tracker.live[*block];
        }
        std::memcpy(fresh, *block, std::min<std::size_t>(old, size));
        (void)track_free(*block);
    }
    *block = fresh;
    return 0;
}

// A password made for this run, so that no other memory holds it by chance.
std::string fresh_password(const char* prefix) {
    std::random_device rd;
    std::string pw = prefix;
    for (int i = 0; i < 12; ++i) pw += static_cast<char>('a' + rd() % 26);
    return pw;
}

}  // namespace

TEST(LoginSecrets, NoPasswordStaysInTheLibrarysMemory) {
    const std::string admin_password = fresh_password("Adm-");
    const std::string new_password = fresh_password("New-");
    {
        std::lock_guard<std::mutex> lock(g_tracker.mutex);
        g_tracker.secrets = {admin_password, new_password};
        g_tracker.freed_with_secret = 0;
    }

    cvn::testserver::ServerOptions options;
    options.passwords.passwords = {{"admin", admin_password}, {"viewer", "Pw-viewer-1"}};
    cvn::testserver::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    cvn::test::ApiWorld w;
    w.sandbox.dir().write("pevra/bin/corvane.cfg", "AgentPort " + std::to_string(server.agent_port()) + "\n");
    w.init.alloc_fn = track_alloc;
    w.init.realloc_fn = track_realloc;
    w.init.free_fn = track_free;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);

    char host[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnLogin(h, host, user, admin_password.c_str(), &count, &pairs, &ctx), 0);
    if (pairs != nullptr) {
        EXPECT_EQ(CvnFree(h, pairs), 0);
    }
    EXPECT_EQ(g_tracker.live_with_secret(), 0) << "after the login";

    char viewer[32] = "viewer";
    ASSERT_EQ(CvnSetPassword(ctx, viewer, new_password.c_str()), 0);
    EXPECT_EQ(g_tracker.live_with_secret(), 0) << "after the password change";

    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
    ASSERT_EQ(CvnLogout(ctx), 0);
    EXPECT_EQ(g_tracker.live_with_secret(), 0) << "after the logout";
    EXPECT_EQ(w.end(h), 0);
    {
        std::lock_guard<std::mutex> lock(g_tracker.mutex);
        EXPECT_TRUE(g_tracker.live.empty()) << "CvnTerm frees every block";
        EXPECT_EQ(g_tracker.freed_with_secret, 0) << "no block still held a password when it was freed";
    }
    server.stop();
}
