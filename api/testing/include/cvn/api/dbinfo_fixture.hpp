// Fixture of the information, alias and request activity tests: the
// security world's in-process server and logins, an admin context with
// Acme/Plan active, handlers replaced by canned replies, and hand-built
// item bytes for record fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/api/security_fixture.hpp"

namespace cvn::test {

class DbInfoWorld : public SecurityWorld {
public:
    explicit DbInfoWorld(std::uint32_t api_version = CVNAPI_VERSION) : SecurityWorld(api_version) {}

    // An admin login with Acme/Plan active.
    CVN_HCTX active_admin() {
        CVN_HCTX ctx = admin();
        std::uint16_t access = 0;
        EXPECT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
        return ctx;
    }

    // Answers every request of `code` with these items (the login checked).
    void reply_with(std::uint16_t code, std::vector<cvn::testserver::Item> items) {
        server().handlers().add(code, "canned", cvn::testserver::Service::Any,
                                [items](cvn::testserver::Exchange& ex) {
                                    cvn::testserver::Login login;
                                    if (!ex.require_login(login)) return;
                                    cvn::testserver::Reply r;
                                    for (const auto& i : items) r.add(i);
                                    ex.reply(r);
                                });
    }

    // The request codes the server read, in order, leaving out the closing
    // request that ends each connection.
    std::vector<std::uint16_t> codes() {
        constexpr std::uint16_t kClosing = 10040;
        std::vector<std::uint16_t> out;
        for (const auto& r : server().request_log())
            if (r.has_request_block && r.code != kClosing) out.push_back(r.code);
        return out;
    }

    std::string active_pair(CVN_HCTX ctx) {
        CvnActiveLogin login{};
        EXPECT_EQ(CvnGetActiveEx(ctx, &login), 0);
        return std::string(login.application) + "/" + login.database;
    }
};

// Hand-built item bytes, as hex: type and length little-endian, then data.
inline std::string item_hex(std::uint16_t type, std::string_view data_hex) {
    const std::size_t length = cvn::test::hex(data_hex).size();
    char head[32];
    std::snprintf(head, sizeof head, "%02x %02x %02x %02x ", type & 0xFF, type >> 8,
                  static_cast<unsigned>(length & 0xFF), static_cast<unsigned>(length >> 8));
    return std::string(head) + std::string(data_hex) + " ";
}
// A string field: its bytes and the NUL.
inline std::string str_hex(std::string_view text) {
    std::string data;
    char b[4];
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02x ", c);
        data += b;
    }
    return item_hex(10, data + "00");
}
// A local-time record whose seven parts are zero: one type-6 item and
// seven type-4 items.
inline std::string zero_time_hex(std::string_view calendar_hex) {
    std::string out = item_hex(6, calendar_hex);
    for (int i = 0; i < 7; ++i) out += item_hex(4, "00 00");
    return out;
}

inline cvn::testserver::Item record_item(std::string_view hex_bytes) {
    return cvn::testserver::make_item(cvn::testserver::kRecord50, cvn::test::hex(hex_bytes));
}

}  // namespace cvn::test
