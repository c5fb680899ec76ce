// Test fixture of the local SQL road: an API world with a local context
// whose session block the road reports through, the settings that choose
// the driver manager, and helpers to read the captured messages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/session.hpp"
#include "odbc_local.hpp"

namespace cvn::test {

// An SQL connection record whose texts live in the fixture.
struct SqlRec {
    std::string dsn = {}, uid = {}, pwd = {}, server = {}, app = {}, database = {}, files = {}, dict = {},
                select = {}, tables = {}, where = {}, for_clause = {};
    CvnSqlConnectRec rec() const {
        return CvnSqlConnectRec{dsn.c_str(),    uid.c_str(),      pwd.c_str(),   server.c_str(),
                                app.c_str(),    database.c_str(), files.c_str(), dict.c_str(),
                                select.c_str(), tables.c_str(),   where.c_str(), for_clause.c_str()};
    }
};

class OdbcWorld {
public:
    // library: the driver manager to load (nullopt: the real default).
    explicit OdbcWorld(std::optional<std::string> library, std::optional<std::string> installer)
        : lib_("CVN_ODBC_LIBRARY", library),
          inst_("CVN_ODBCINST_LIBRARY", installer),
          set_("CVN_ODBC_DRIVER_SET", std::nullopt) {
        instance_ = world_.start_ok();
        EXPECT_EQ(CvnCreateLocalContext(instance_, nullptr, nullptr, &ctx_), 0);
        cvn::api::odbc::forget_driver_manager();
    }
    ~OdbcWorld() { cvn::api::odbc::forget_driver_manager(); }

    CvnSessionBlock& session() { return *ctx_->session; }
    ApiWorld& world() { return world_; }
    std::vector<std::uint32_t> numbers() const { return world_.capture.numbers(); }
    void clear() { world_.capture.clear(); }
    // True when the captured numbers hold want in this order (others may lie
    // between them).
    bool reported_in_order(std::initializer_list<std::uint32_t> want) const {
        const auto got = numbers();
        auto it = got.begin();
        for (std::uint32_t n : want) {
            it = std::find(it, got.end(), n);
            if (it == got.end()) return false;
            ++it;
        }
        return true;
    }
    // Level of the last message reported, 0 when none.
    std::uint16_t last_level() const {
        const auto m = world_.capture.messages();
        return m.empty() ? 0 : m.back().level;
    }
    // True when some captured message text holds needle.
    bool any_text_holds(const std::string& needle) const {
        for (const auto& m : world_.capture.messages())
            if (m.text.find(needle) != std::string::npos || m.header.find(needle) != std::string::npos)
                return true;
        return false;
    }
    void free(void* block) { (void)cvn::net::session_free(session(), block); }

private:
    ApiWorld world_;
    ScopedEnv lib_, inst_, set_;
    CVN_HINSTANCE instance_ = nullptr;
    CVN_HCTX ctx_ = nullptr;
};

}  // namespace cvn::test
