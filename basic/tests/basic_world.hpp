// The world of the binding tests: a sandbox with the build's message
// database, the Basic caller over cvbapi, Basic init records, a test server
// on loopback, and the instances a test starts, ended with the world.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_export_table.hpp"
#include "basic_caller.hpp"
#include "cvbapi.h"
#include "cvn/api/sleep_hook.hpp"
#include "cvn/basic_handles.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"

namespace cvn::basic::test {

inline void no_sleep(std::uint32_t) {}

// A packed record's field, read by value (gtest's macros bind references).
template <class T>
T val(T v) {
    return v;
}

// The admin password of the test server's sample database.
inline constexpr const char* kAdminPassword = "Acme-admin-5";
// The admin's access level in the sample data.
inline constexpr std::int16_t kAdminAccess = 311;

// A Basic init record: version, maximum contexts, three 120-character paths
// (blank-filled), stack wanted and capacity.
inline Record init_record(bool stack, std::uint16_t capacity = 0) {
    Record r(CVB_INIT_RECORD_SIZE);
    r.put_u32(0, CVNAPI_VERSION);
    r.put_u16(4, 0);
    r.put_fixed(6, CVB_PATH_FIELD, "");
    r.put_fixed(126, CVB_PATH_FIELD, "");
    r.put_fixed(246, CVB_PATH_FIELD, "");
    r.put_u16(366, stack ? 1 : 0);
    r.put_u16(368, capacity);
    return r;
}

// The seam for instances made directly: CvnInit over the active counting
// heap (a cvn::test::TestHeap), numbered for the Basic caller. The caller
// ends it with CvbTerm.
inline std::int32_t heap_instance(CVN_HINSTANCE& inst) {
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    init.alloc_fn = &cvn::test::TestHeap::allocate;
    init.realloc_fn = &cvn::test::TestHeap::reallocate;
    init.free_fn = &cvn::test::TestHeap::release;
    EXPECT_EQ(CvnInit(&init, &inst), 0);
    const auto h =
        static_cast<std::int32_t>(cvn::api::handle_number(inst, cvn::api::HandleKind::Instance, nullptr));
    EXPECT_NE(h, 0);
    return h;
}

class BasicWorld {
public:
    BasicWorld() : msgdb_("PEVRAMSGPATH", std::string(CVN_MDB_FILE)), lang_("CVNLANG", std::nullopt) {
        cvn::api::set_sleep_hook(&no_sleep);
    }
    ~BasicWorld() {
        for (std::int32_t h : instances_) (void)basic.call(CvbTerm, Long{h});
        cvn::api::set_sleep_hook(nullptr);
    }
    BasicWorld(const BasicWorld&) = delete;
    BasicWorld& operator=(const BasicWorld&) = delete;

    // CvbInit with the record; the instance is ended with the world.
    std::int32_t init(Record& record, std::int32_t& handle) {
        const std::int32_t rc = basic.call(CvbInit, record, &handle);
        if (handle != 0 && cvn::api::handle_pointer(static_cast<std::uint32_t>(handle),
                                                    cvn::api::HandleKind::Instance) != nullptr)
            instances_.push_back(handle);
        return rc;
    }
    std::int32_t start(bool stack = true, std::uint16_t capacity = 0) {
        Record r = init_record(stack, capacity);
        std::int32_t h = 0;
        EXPECT_EQ(init(r, h), 0);
        return h;
    }
    // Ends an instance early (and forgets it).
    std::int32_t term(std::int32_t h) {
        std::erase(instances_, h);
        return basic.call(CvbTerm, Long{h});
    }
    void forget(std::int32_t h) { std::erase(instances_, h); }

    static CvnInstanceRec* instance(std::int32_t h) {
        return static_cast<CvnInstanceRec*>(
            cvn::api::handle_pointer(static_cast<std::uint32_t>(h), cvn::api::HandleKind::Instance));
    }
    static CvnContextRec* context(std::int32_t h) {
        return static_cast<CvnContextRec*>(
            cvn::api::handle_pointer(static_cast<std::uint32_t>(h), cvn::api::HandleKind::Context));
    }

    // Starts the test server and points the sandbox at it (instances read
    // the setting when they start).
    cvn::testserver::Server& server(cvn::testserver::ServerOptions options = {}) {
        if (!server_) {
            server_ = std::make_unique<cvn::testserver::Server>(std::move(options));
            EXPECT_TRUE(cvn::test::start_server_for(*server_, sandbox));
        }
        return *server_;
    }

    // Logs in as admin on the test server through CvbLogin: the context's
    // handle number.
    std::int32_t login(std::int32_t h) {
        BasicString server("127.0.0.1");
        BasicString user("admin");
        BasicString password(kAdminPassword);
        std::int16_t count = 0;
        std::int32_t ctx = 0;
        EXPECT_EQ(basic.call(CvbLogin, Long{h}, server, user, password, &count, &ctx), 0);
        return ctx;
    }

    // A new admin context with Acme/Plan active.
    std::int32_t active_login(std::int32_t h) {
        const std::int32_t ctx = login(h);
        BasicString app("Acme");
        BasicString db("Plan");
        std::int16_t access = 0;
        EXPECT_EQ(basic.call(CvbSetActive, Long{ctx}, app, db, &access), 0);
        return ctx;
    }

    // Pops one message through CvbGetMessage.
    struct Popped {
        std::int16_t level = -1;
        std::int32_t number = -1;
        std::string text;
    };
    Popped pop(std::int32_t h, std::size_t buffer = 400) {
        Popped p;
        BasicString buf(spaces(buffer));
        EXPECT_EQ(basic.call(CvbGetMessage, Long{h}, &p.level, &p.number, buf,
                             Integer{static_cast<std::int16_t>(buffer)}),
                  0);
        p.text = buf.whole();
        return p;
    }

    cvn::test::Sandbox sandbox;
    BasicCaller basic{CVB_API_LIBRARY, cvn::basic::api_export_table()};

private:
    cvn::test::ScopedEnv msgdb_;
    cvn::test::ScopedEnv lang_;
    std::unique_ptr<cvn::testserver::Server> server_;
    std::vector<std::int32_t> instances_;
};

}  // namespace cvn::basic::test
