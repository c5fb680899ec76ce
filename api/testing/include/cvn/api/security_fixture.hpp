// Fixture of the security administration tests: an API world whose agent is
// an in-process test server on loopback, logins of its sample users, and
// checks on the items a request carried and on the messages reported.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvn/testserver/server.hpp"

namespace cvn::test {

inline constexpr const char* kSecAdminPassword = "Pw-sec-admin-31";
inline constexpr const char* kSecViewerPassword = "Pw-sec-viewer-31";

// An API world whose agent is an in-process test server on loopback that
// keeps its request log (the tests read what the server saw) and knows the
// sample users admin and viewer with these passwords; the world's instance
// is started on it once `prepare` has set the init record's other fields.
class ServerApiWorld : public ApiWorld {
public:
    ServerApiWorld(const char* admin_password, const char* viewer_password,
                   const std::function<void(CvnInitRec&)>& prepare = {})
        : server_(options(admin_password, viewer_password)) {
        EXPECT_TRUE(cvn::test::start_server_for(server_, sandbox));
        if (prepare) prepare(init);
        h = start_ok();
    }
    ~ServerApiWorld() { end_all(); }

    cvn::testserver::Server& server() { return server_; }
    CVN_HINSTANCE h = nullptr;

protected:
    cvn::testserver::Server server_;

private:
    static cvn::testserver::ServerOptions options(const char* admin_password, const char* viewer_password) {
        cvn::testserver::ServerOptions o;
        o.request_log = cvn::testserver::kTestRequestLog;
        o.passwords.passwords = {{"admin", admin_password}, {"viewer", viewer_password}};
        return o;
    }
};

class SecurityWorld : public ServerApiWorld {
public:
    explicit SecurityWorld(std::uint32_t api_version = CVNAPI_VERSION)
        : ServerApiWorld(kSecAdminPassword, kSecViewerPassword,
                         [api_version](CvnInitRec& init) { init.api_version = api_version; }) {}

    CVN_HCTX login(const char* user, const char* password) {
        char server[32] = "127.0.0.1";
        char name[32];
        std::strcpy(name, user);
        std::uint16_t n = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnLogin(h, server, name, password, &n, &pairs, &ctx), 0);
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(h, pairs), 0);
        }
        return ctx;
    }
    CVN_HCTX admin() { return login("admin", kSecAdminPassword); }
    CVN_HCTX viewer() { return login("viewer", kSecViewerPassword); }

    // The one request of code the server read since the log was cleared.
    cvn::testserver::LoggedRequest only(std::uint16_t code) {
        auto got = server_.requests(code);
        EXPECT_EQ(got.size(), 1u) << "requests of code " << code;
        return got.empty() ? cvn::testserver::LoggedRequest{} : got.back();
    }

    // No captured message may show one of the passwords.
    void expect_no_secret_in_messages(const std::vector<std::string>& secrets) const {
        for (const auto& m : capture.messages()) {
            for (const std::string& pw : secrets) {
                EXPECT_EQ(m.text.find(pw), std::string::npos) << "message " << m.number;
                EXPECT_EQ(m.header.find(pw), std::string::npos) << "message " << m.number;
            }
        }
    }
    bool reported(std::uint32_t number, std::uint16_t level) const {
        for (const auto& m : capture.messages())
            if (m.number == number && m.level == level) return true;
        return false;
    }
};

// An item a request should carry: type, and its text or number.
struct WantItem {
    std::uint16_t type;
    std::string text;
    std::uint32_t value = 0;
};

inline void expect_request_items(const cvn::testserver::LoggedRequest& r, const std::vector<WantItem>& want) {
    EXPECT_TRUE(r.refused.empty()) << r.refused;
    EXPECT_EQ(r.items_expected, want.size());
    ASSERT_EQ(r.items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(r.items[i].type, want[i].type);
        switch (want[i].type) {
            case 10:
                EXPECT_EQ(r.items[i].str(), want[i].text);
                EXPECT_EQ(r.items[i].data.size(), want[i].text.size() + 1);  // with its NUL, no more
                break;
            case 1:
            case 9:
                EXPECT_EQ(r.items[i].data.size(), 1u);
                EXPECT_EQ(r.items[i].u8(), want[i].value);
                break;
            case 4:
                EXPECT_EQ(r.items[i].data.size(), 2u);
                EXPECT_EQ(r.items[i].u16(), want[i].value);
                break;
            case 6:
                EXPECT_EQ(r.items[i].data.size(), 4u);
                EXPECT_EQ(r.items[i].u32(), want[i].value);
                break;
            default:
                break;  // records: checked by the test
        }
    }
}

}  // namespace cvn::test
