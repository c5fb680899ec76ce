// Test fixture of the client API: a private sandbox (PEVRAPATH, Windows
// directory, named-object prefix) with the build's message database, an
// init record to fill, captured messages and recorded sleeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/api/sleep_hook.hpp"
#include "cvn/message_capture.hpp"
#include "cvn/test/support.hpp"
#include "cvnapi.h"
#include "cvnnet_msg.h"

namespace cvn::test {

// A packed record's field, read by value (gtest's macros bind references).
template <class T>
T val(T v) {
    return v;
}

// Sleeps of the library are recorded, never slept.
inline std::vector<std::uint32_t>& recorded_sleeps() {
    static std::vector<std::uint32_t> sleeps;
    return sleeps;
}
inline void record_sleep(std::uint32_t ms) {
    recorded_sleeps().push_back(ms);
}

// The capture's callback, for an init record (its user context is the
// capture's id).
inline CvnMessageFunc capture_callback(const cvn::net::MessageCapture& capture, std::uint32_t& user_context) {
    CvnSessionBlock sb{};
    capture.install(sb);
    user_context = sb.user_context;
    return sb.message_fn;
}

class ApiWorld {
public:
    ApiWorld() : msgdb_("PEVRAMSGPATH", std::string(CVN_MDB_FILE)), lang_("CVNLANG", std::nullopt) {
        recorded_sleeps().clear();
        cvn::api::set_sleep_hook(&record_sleep);
        init.api_version = CVNAPI_VERSION;
        init.message_fn = capture_callback(capture, user_context);
        init.user_context = user_context;
    }
    ~ApiWorld() {
        end_all();
        cvn::api::set_sleep_hook(nullptr);
    }
    ApiWorld(const ApiWorld&) = delete;
    ApiWorld& operator=(const ApiWorld&) = delete;

    // CvnInit on the world's init record; the instance is ended with the world.
    std::int32_t start(CVN_HINSTANCE* out) {
        const std::int32_t rc = CvnInit(&init, out);
        if (*out != nullptr) instances_.push_back(*out);
        return rc;
    }
    CVN_HINSTANCE start_ok() {
        CVN_HINSTANCE h = nullptr;
        EXPECT_EQ(start(&h), 0);
        EXPECT_NE(h, nullptr);
        return h;
    }
    // Ends an instance early (and forgets it).
    std::int32_t end(CVN_HINSTANCE h) {
        std::erase(instances_, h);
        return CvnTerm(h);
    }
    // Ends every instance the world started. A world that owns a test server
    // calls it first in its own destructor, so that the instances log out
    // while their server still answers (after it, each logout would wait out
    // the transport's connect retries against a closed port).
    void end_all() {
        for (CVN_HINSTANCE h : instances_) (void)CvnTerm(h);
        instances_.clear();
    }
    std::string client_id_file() const { return sandbox.windows() + "/Corvane.id"; }

    // Points the agent port setting at a test server's port, starts an
    // instance (into h: the setting is read at start) and logs in on it as
    // admin with `password`, with app:db active.
    CVN_HCTX start_and_login(std::uint16_t agent_port, const char* password, const char* app, const char* db,
                             CVN_HINSTANCE& h) {
        sandbox.dir().write("pevra/bin/corvane.cfg", "AgentPort " + std::to_string(agent_port) + "\n");
        h = start_ok();
        return login_active(h, "admin", password, app, db);
    }

    // Logs in on instance h at 127.0.0.1 as `user` with `password` (the
    // application and database list freed at once) and makes app:db active.
    static CVN_HCTX login_active(CVN_HINSTANCE h, const char* user, const char* password,
                                 const char* app = "Acme", const char* db = "Plan") {
        char host[32] = "127.0.0.1";
        char name[32] = {};
        std::strncpy(name, user, sizeof name - 1);
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnLogin(h, host, name, password, &count, &pairs, &ctx), 0);
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(h, pairs), 0);
        }
        std::uint16_t access = 0;
        EXPECT_EQ(CvnSetActive(ctx, app, db, &access), 0);
        return ctx;
    }

    Sandbox sandbox;
    cvn::net::MessageCapture capture;
    std::uint32_t user_context = 0;
    CvnInitRec init{};

private:
    ScopedEnv msgdb_;
    ScopedEnv lang_;
    std::vector<CVN_HINSTANCE> instances_;
};

}  // namespace cvn::test
