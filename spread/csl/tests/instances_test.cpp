// Layer instances: numbering (in order, never reused, the smallest free
// one after the wrap), failing client-API starts, unknown numbers, what an
// interactive cslInit hands the adapter and writes to the profile, the
// record for CvnInit, and the detach step against the test server.
#include <cstring>
#include <filesystem>
#include <optional>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/profile.hpp"
#include "cvnapi.h"
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

using InstanceTest = LayerTest;

TEST_F(InstanceTest, NumbersGoUpAndAreNotReused) {
    testing::seed_instance_counter(100);
    TestAdapter a;
    const std::uint16_t n1 = start(a), n2 = start(a), n3 = start(a);
    EXPECT_EQ(n1, 100);
    EXPECT_EQ(n2, 101);
    EXPECT_EQ(n3, 102);
    EXPECT_EQ(cslTerminate(n2), 0);
    forget(n2);
    EXPECT_EQ(start(a), 103);
}

TEST_F(InstanceTest, AfterTheWrapTheSmallestFreeNumberIsTaken) {
    testing::seed_instance_counter(0xFFFE);
    TestAdapter a;
    EXPECT_EQ(start(a), 0xFFFE);
    EXPECT_EQ(start(a), 0xFFFF);  // the counter wraps to 0 behind this one
    testing::seed_instance_counter(1);
    const std::uint16_t one = start(a), two = start(a);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(two, 2);
    EXPECT_EQ(cslTerminate(one), 0);
    forget(one);
    testing::seed_instance_counter(0);
    EXPECT_EQ(start(a), 1);
    EXPECT_EQ(start(a), 3);
}

TEST_F(InstanceTest, UnknownNumbers) {
    EXPECT_EQ(cslTerminate(54321), CSL_UNKNOWN_INSTANCE_TERM);
    std::int32_t v = 0;
    EXPECT_EQ(cslGetGlobalOption(54321, 1, &v), CSL_UNKNOWN_INSTANCE);
    CslGlobalOptionsChange change{};
    EXPECT_EQ(cslSetGlobalOptions(54321, &change), CSL_UNKNOWN_INSTANCE);
}

TEST_F(InstanceTest, FailingClientApiStartKeepsNoInstanceInEitherMode) {
    // Without PEVRAMSGPATH and PEVRAPATH, and without a message database
    // beside the layer or installed with the libraries (the build has
    // neither), the client API finds none.
    cvn::test::ScopedEnv msgdb("PEVRAMSGPATH", std::nullopt);
    cvn::test::ScopedEnv pevra("PEVRAPATH", std::nullopt);
    for (std::int16_t mode : {CSL_MODE_INTERACTIVE, CSL_MODE_NO_UI}) {
        SCOPED_TRACE(mode);
        TestAdapter a(mode);
        const std::int16_t before = testing::instance_count();
        const long blocks = testing::live_blocks();
        std::uint16_t n = 4242;
        const std::int32_t rc = a.start(&n);
        EXPECT_GT(rc, 0);
        EXPECT_EQ(n, 4242);
        EXPECT_EQ(testing::instance_count(), before);
        EXPECT_EQ(testing::live_blocks(), blocks);
    }
}

// A client API that starts with the client id file's warning (here a
// Windows folder that is not there) delivers a working instance: an
// interactive layer instance keeps it and goes on, one without a user
// interface fails with the warning's number and keeps nothing.
TEST_F(InstanceTest, TheClientIdFileWarningKeepsTheInstanceOnlyInInteractiveMode) {
    cvn::test::TempDir dir;
    cvn::test::ScopedEnv windir("WINDIR", dir.file("no/such/folder"));
    {
        TestAdapter a(CSL_MODE_INTERACTIVE);
        const std::int16_t before = testing::instance_count();
        std::uint16_t n = 0;
        ASSERT_EQ(a.start(&n), 0);
        EXPECT_NE(n, 0);
        EXPECT_EQ(testing::instance_count(), before + 1);
        CVN_HINSTANCE api = nullptr;
        EXPECT_EQ(cslGetInstFromSS(n, &api), 0);
        EXPECT_NE(api, nullptr) << "the client API instance is kept";
        EXPECT_EQ(cslTerminate(n), 0);
    }
    TestAdapter a(CSL_MODE_NO_UI);
    const std::int16_t before = testing::instance_count();
    const long blocks = testing::live_blocks();
    std::uint16_t n = 4242;
    EXPECT_EQ(a.start(&n), CVNAPI_CLIENT_ID_FILE);
    EXPECT_EQ(n, 4242);
    EXPECT_EQ(testing::instance_count(), before);
    EXPECT_EQ(testing::live_blocks(), blocks);
}

TEST_F(InstanceTest, MissingArgumentsAreRefused) {
    TestAdapter a;
    CslInitRecord* r = a.make_init_record();
    std::uint16_t n = 0;
    EXPECT_EQ(cslInit(nullptr, &n), CSL_BAD_ITEM);
    EXPECT_EQ(cslInit(r, nullptr), CSL_BAD_ITEM);
    CSLFree(r);
}

TEST_F(InstanceTest, InitRecordForTheClientApi) {
    TestAdapter a;
    const std::uint16_t n = start(a);
    const CslInstance* inst = testing::instance(n);
    ASSERT_NE(inst, nullptr);
    // The layer names its own folder's message database only when that file
    // is there: otherwise the client API looks for one as for any program.
    const std::filesystem::path beside = testing::message_db_path();
    ASSERT_FALSE(std::filesystem::exists(beside)) << "the build keeps no message database beside the layer";
    const struct {
        const char* name;
        std::optional<std::string> msgpath, pevra;
        bool file_beside;
        bool carries_path;
    } kCases[] = {
        {"neither set, no file beside the layer", std::nullopt, std::nullopt, false, false},
        {"neither set, the file beside the layer", std::nullopt, std::nullopt, true, true},
        {"PEVRAMSGPATH set", "/x/corvane.mdb", std::nullopt, true, false},
        {"PEVRAPATH set", std::nullopt, "/x", true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::ScopedEnv m("PEVRAMSGPATH", c.msgpath);
        cvn::test::ScopedEnv p("PEVRAPATH", c.pevra);
        if (c.file_beside) std::filesystem::copy_file(CVN_MDB_FILE, beside);
        const struct Remove {
            std::filesystem::path path;
            ~Remove() {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
        } remove{c.file_beside ? beside : std::filesystem::path()};
        const CvnInitRec r = testing::api_init_record(*inst);
        EXPECT_EQ(val(r.api_version), 0x50200u);
        EXPECT_EQ(val(r.user_context), n);
        EXPECT_EQ(val(r.max_contexts), 250);
        EXPECT_EQ(val(r.max_buffer_size), 0xFFFFFFFFu);
        EXPECT_EQ(val(r.local_path), nullptr);
        EXPECT_EQ(val(r.message_fn), &CSLErrorFunc);
        EXPECT_STREQ(r.help_file, "C:\\pevra\\bin\\cvnexcel.hlp");
        if (c.carries_path)
            EXPECT_EQ(std::string(r.message_db_path), testing::message_db_path());
        else
            EXPECT_EQ(val(r.message_db_path), nullptr);
    }
}

TEST_F(InstanceTest, InstanceContextCopiesTheInitRecord) {
    TestAdapter a(CSL_MODE_NO_UI);
    a.max_rows = 1000;
    a.max_columns = 50;
    a.extension = "123";
    a.host_version = 11;
    const std::uint16_t n = start(a);
    const CslInstance* inst = testing::instance(n);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(val(inst->number), n);
    EXPECT_EQ(val(inst->maxRows), 1000);
    EXPECT_EQ(val(inst->maxColumns), 50);
    EXPECT_STREQ(inst->file_extension, "123");
    EXPECT_EQ(val(inst->hostVersion), 11);
    EXPECT_EQ(val(inst->adapterMode), CSL_MODE_NO_UI);
    EXPECT_EQ(val(inst->messageUserData), 77);
    EXPECT_NE(val(inst->api_instance), nullptr);
    EXPECT_NE(val(inst->callbacks.readRange), nullptr);
}

TEST_F(InstanceTest, InteractiveInitHandsOptionsToTheAdapterAndRewritesTheKeys) {
    const std::string profile = testing::profile_path();
    ASSERT_TRUE(cvn::w32::write_profile_string(profile, "CSL Global Options", "RedizAroz", "5"));
    TestAdapter a;
    start(a);
    const CslGlobalOptions* o = testing::global_options();
    EXPECT_EQ(a.double_click_switch, val(o->double_click));
    EXPECT_EQ(a.right_mouse_switch, val(o->right_mouse));
    EXPECT_EQ(a.navigation_check, val(o->dataless_nav));
    const auto writes = a.calls_of("writeNamedValue");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].args, "(null) 1 (null) " + std::to_string(o->double_click));
    EXPECT_EQ(writes[1].args, "(null) 2 (null) " + std::to_string(o->right_mouse));
    EXPECT_EQ(cvn::w32::get_profile_string(profile, "CSL Global Options", "RedizAroz", ""), "1");
    EXPECT_EQ(cvn::w32::get_profile_string(profile, "CSL Global Options", "ErrorLevel", ""),
              std::to_string(o->message_level));
}

TEST_F(InstanceTest, NoUiInitHandsNothingAndWritesNothing) {
    const std::string profile = testing::profile_path();
    ASSERT_TRUE(cvn::w32::write_profile_string(profile, "CSL Global Options", "RedizAroz", "5"));
    TestAdapter a(CSL_MODE_NO_UI);
    start(a);
    EXPECT_TRUE(a.calls_of("writeNamedValue").empty());
    EXPECT_TRUE(a.calls_of("setNavigationCheck").empty());
    EXPECT_EQ(cvn::w32::get_profile_string(profile, "CSL Global Options", "RedizAroz", ""), "5");
}

TEST_F(InstanceTest, DetachEndsEveryInstanceAndItsLogins) {
    cvn::testserver::ServerOptions opts;
    opts.request_log = cvn::testserver::kTestRequestLog;  // the test reads what the server saw
    opts.passwords.passwords = {{"admin", "Pw-layer-admin-7"}};
    cvn::testserver::Server server(opts);
    ASSERT_TRUE(cvn::test::start_server_for(server, LayerEnvironment::sandbox()));
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    CslInstance* inst = testing::instance(n);
    ASSERT_NE(inst, nullptr);
    char host[32] = "127.0.0.1", user[32] = "admin";
    std::uint16_t pairs = 0;
    CvnAppDb* list = nullptr;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnLogin(inst->api_instance, host, user, "Pw-layer-admin-7", &pairs, &list, &ctx), 0);
    if (list != nullptr) CvnFree(inst->api_instance, list);
    server.clear_request_log();
    const CslGlobalOptions saved = *testing::global_options();
    testing::detach();
    forget(n);
    EXPECT_EQ(server.requests(10001).size(), 1u);  // the login was logged out
    EXPECT_EQ(testing::instance(n), nullptr);
    EXPECT_EQ(val(testing::global_options()->message_level), 4);
    EXPECT_EQ(val(testing::global_options()->message_threshold), 9);
    *testing::global_options() = saved;
}

// A host that ends without cslTerminate, in a process that really exits
// (the probe): the instance left alive is ended at the end of the process,
// its sheet's login logged out and its cell session ended, and nothing the
// process has already destroyed is touched (the sanitized build would end
// the probe with a report and a failing status).
TEST_F(InstanceTest, ProcessEndLogsOutTheInstancesLeftAlive) {
    constexpr const char* kPassword = "Pw-layer-exit-4";
    cvn::testserver::ServerOptions opts;
    opts.request_log = cvn::testserver::kTestRequestLog;
    opts.passwords.passwords = {{"admin", kPassword}};
    cvn::testserver::Server server(opts);
    ASSERT_TRUE(cvn::test::start_server_for(server, LayerEnvironment::sandbox()));
    cvn::test::ScopedEnv password("CVNSHEET_PROBE_PASSWORD", std::string(kPassword));
    EXPECT_EQ(cvn::test::run_program({CVNSHEET_EXIT_PROBE}), 0);
    EXPECT_EQ(server.requests(10004).size(), 1u) << "the probe's one login";
    EXPECT_EQ(server.requests(10106).size(), 1u) << "its cell call";
    EXPECT_EQ(server.requests(10001).size(), 1u) << "the logout at the end of the process";
}

}  // namespace
}  // namespace cvn::sheet::test
