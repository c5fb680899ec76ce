// CvnInit and CvnTerm: init record rules, allocators and message callback,
// the client id file, the instance count of the user (its own beside another
// user's, and a planted shared segment refused); the memory exports
// and the default message callback.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/api_testing.hpp"
#include "call_checks.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"
#include "cvnapi_instance.h"
#include "cvnsys_sync.h"

using cvn::test::ApiWorld;
using cvn::test::ScopedEnv;

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(CvnInit, InitRecordEdgeCases) {
    struct Case {
        const char* name;
        std::uint32_t version;
        bool no_record;
        bool no_msgdb;  // neither the record, PEVRAMSGPATH nor PEVRAPATH names one
        const char* lang;
        std::int32_t want;
    };
    const Case kCases[] = {
        {"current version", 0x50200, false, false, nullptr, 0},
        {"older version", 0x40000, false, false, nullptr, 0},
        {"version 0", 0, false, false, nullptr, 0},
        {"later version", 0x50201, false, false, nullptr, CVNAPI_BAD_VERSION},
        {"no init record", 0x50200, true, false, nullptr, CVNAPI_NO_INIT_RECORD},
        {"no message database", 0x50200, false, true, nullptr, CVNAPI_NO_MSGDB_PATH},
        {"unknown CVNLANG", 0x50200, false, false, "xx_NOWHERE.bogus", CVNAPI_LOCALE_SET},
        {"CVNLANG C", 0x50200, false, false, "C", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ApiWorld w;
        std::optional<ScopedEnv> msg, pevra, lang;
        if (c.no_msgdb) {
            msg.emplace("PEVRAMSGPATH", std::nullopt);
            pevra.emplace("PEVRAPATH", std::nullopt);
        }
        if (c.lang != nullptr) lang.emplace("CVNLANG", c.lang);
        w.init.api_version = c.version;
        CVN_HINSTANCE h = reinterpret_cast<CVN_HINSTANCE>(0x1);
        const std::int32_t rc = c.no_record ? CvnInit(nullptr, &h) : w.start(&h);
        EXPECT_EQ(rc, c.want);
        EXPECT_EQ(h != nullptr, c.want == 0) << "the handle is NULL on every failure";
    }
}

// A locale that cannot be set is told in the message database's words,
// though the instance's own transport (which opens the database) never
// started.
TEST(CvnInit, LocaleFailureIsToldInWords) {
    for (const char* lang : {"xx_NOWHERE.bogus", ""}) {
        SCOPED_TRACE(std::string("CVNLANG=[") + lang + "]");
        ApiWorld w;
        ScopedEnv env("CVNLANG", std::string(lang));
        w.init.message_fn = nullptr;
        CVN_HINSTANCE h = nullptr;
        testing::internal::CaptureStderr();
        const std::int32_t rc = w.start(&h);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(rc, CVNAPI_LOCALE_SET);
        EXPECT_EQ(h, nullptr);
        EXPECT_NE(err.find("Error(1030724)\nThe locale cannot be set\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("No message for message"), std::string::npos) << err;
    }
}

TEST(CvnInit, MaximumContextsAndBufferSizeRules) {
    struct Case {
        std::uint16_t contexts;
        std::uint16_t want_contexts;
        std::uint32_t buffer;
        std::uint32_t want_buffer;
    };
    const Case kCases[] = {
        {0, 255, 0, 0xFFFFFFFF},   {1, 1, 100, 100},  {255, 255, 1, 1},
        {256, 255, 0, 0xFFFFFFFF}, {1000, 255, 7, 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.contexts);
        ApiWorld w;
        w.init.max_contexts = c.contexts;
        w.init.max_buffer_size = c.buffer;
        CVN_HINSTANCE h = w.start_ok();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::uint16_t{h->max_contexts}, c.want_contexts);
        EXPECT_EQ(std::uint32_t{h->max_buffer_size}, c.want_buffer);
    }
}

// A message database that cannot be read leaves no text for any later
// status: with the default message output CvnInit says on stderr which file
// it tried and which variable named it.
TEST(CvnInit, UnreadableMessageDatabaseIsNamedWithItsVariableOnStderr) {
    cvn::test::TempDir dir;
    dir.write("bad.mdb", std::string("\x01\x02"));
    struct Case {
        const char* name;
        std::optional<std::string> msgpath;  // PEVRAMSGPATH; unset with PEVRAPATH when nullopt
        std::int32_t want;
        std::vector<std::string> says;
    };
    const Case kCases[] = {
        {"missing file",
         dir.file("missing.mdb"),
         CVNNET_MSGDB_OPEN,
         {dir.file("missing.mdb"), "PEVRAMSGPATH"}},
        {"unreadable file", dir.file("bad.mdb"), CVNNET_MSGDB_READ, {dir.file("bad.mdb"), "PEVRAMSGPATH"}},
        {"nothing names one", std::nullopt, CVNAPI_NO_MSGDB_PATH, {"PEVRAMSGPATH", "PEVRAPATH"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ApiWorld w;
        std::optional<ScopedEnv> msg, pevra;
        msg.emplace("PEVRAMSGPATH", c.msgpath);
        if (!c.msgpath) pevra.emplace("PEVRAPATH", std::nullopt);
        w.init.message_fn = nullptr;
        CVN_HINSTANCE h = nullptr;
        testing::internal::CaptureStderr();
        const std::int32_t rc = w.start(&h);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.want);
        EXPECT_EQ(h, nullptr);
        for (const std::string& part : c.says)
            EXPECT_NE(err.find(part), std::string::npos) << err << " / " << part;
    }
}

TEST(CvnInit, NullCallbacksGiveBuiltinAllocatorAndDefaultMessages) {
    ApiWorld w;
    w.init.message_fn = nullptr;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    const CvnSessionBlock& t = *h->session_template;
    EXPECT_EQ(t.alloc_style, CVN_ALLOC_BUILTIN);
    EXPECT_EQ(t.realloc_style, CVN_ALLOC_BUILTIN);
    EXPECT_EQ(t.free_style, CVN_ALLOC_BUILTIN);
    // Packed fields are read by value.
    const CvnMessageFunc message_fn = t.message_fn;
    const void* owner = t.owner;
    const CvnSdStatus* pair = t.status_pair;
    const CvnNetTransport* transport = t.transport;
    EXPECT_EQ(message_fn, static_cast<CvnMessageFunc>(&cvn::api::default_message_callback));
    EXPECT_EQ(std::uint32_t{t.api_version}, CVNAPI_VERSION);
    EXPECT_EQ(owner, static_cast<void*>(h));
    EXPECT_NE(pair, nullptr);
    EXPECT_NE(transport, nullptr) << "the transport is started on the template";
    EXPECT_EQ(std::uint32_t{t.locale_handle}, 0u);
    EXPECT_NE(std::uint32_t{h->locale_handle}, 0u);
}

namespace {
int g_caller_allocs = 0;
int g_caller_frees = 0;
std::int32_t caller_alloc(std::uint32_t size, void** block) {
    ++g_caller_allocs;
    *block = std::malloc(size);
    return *block != nullptr ? 0 : 1;
}
std::int32_t caller_realloc(std::uint32_t size, void** block) {
    void* p = std::realloc(*block, size);
    if (p == nullptr) return 1;
    *block = p;
    return 0;
}
std::int32_t caller_free(void* block) {
    ++g_caller_frees;
    std::free(block);
    return 0;
}
}  // namespace

TEST(CvnInit, CallerAllocatorServesTheMemoryExports) {
    ApiWorld w;
    w.init.alloc_fn = &caller_alloc;
    w.init.realloc_fn = &caller_realloc;
    w.init.free_fn = &caller_free;
    g_caller_allocs = g_caller_frees = 0;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->session_template->alloc_style, CVN_ALLOC_CALLER);
    const int allocs_at_init = g_caller_allocs;
    EXPECT_GT(allocs_at_init, 0) << "context table and paths come from the caller's allocator";
    void* block = nullptr;
    ASSERT_EQ(CvnAlloc(h, 64, &block), 0);
    EXPECT_EQ(g_caller_allocs, allocs_at_init + 1);
    ASSERT_EQ(CvnRealloc(h, 128, &block), 0);
    EXPECT_EQ(CvnFree(h, block), 0);
    EXPECT_EQ(g_caller_frees, 1);
    EXPECT_EQ(w.end(h), 0);
    EXPECT_EQ(g_caller_frees, allocs_at_init + 1) << "CvnTerm frees what the caller's allocator gave";
}

TEST(CvnInit, LocalAndHelpPathRules) {
    struct Case {
        const char* name;
        const char* given;
        bool pevra;
        std::string want;  // "$P" stands for PEVRAPATH
    };
    const Case kCases[] = {
        {"given without backslash", "C:\\data\\client", true, "C:\\data\\client\\"},
        {"given with backslash", "C:\\data\\client\\", true, "C:\\data\\client\\"},
        {"empty takes PEVRAPATH", "", true, "$P\\"},
        {"NULL takes PEVRAPATH", nullptr, true, "$P\\"},
        {"neither", nullptr, false, "\\pevra32\\client\\"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ApiWorld w;
        std::optional<ScopedEnv> pevra;
        if (!c.pevra) pevra.emplace("PEVRAPATH", std::nullopt);
        w.init.local_path = c.given;
        CVN_HINSTANCE h = w.start_ok();
        ASSERT_NE(h, nullptr);
        std::string want = c.want;
        if (want.rfind("$P", 0) == 0) want = w.sandbox.pevra() + want.substr(2);
        EXPECT_EQ(std::string(h->local_path), want);
        EXPECT_EQ(std::string(h->help_file), c.pevra ? w.sandbox.pevra() + "\\bin\\cvnapiw.hlp" : "");
    }
}

TEST(CvnInit, ClientIdFileIsCreatedOnceWithFourBytes) {
    ApiWorld w;
    ASSERT_FALSE(std::filesystem::exists(w.client_id_file()));
    CVN_HINSTANCE first = w.start_ok();
    ASSERT_NE(first, nullptr);
    const auto bytes = read_file(w.client_id_file());
    ASSERT_EQ(bytes.size(), 4u);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);
    EXPECT_EQ(value % 100, 0u);
    EXPECT_LT(value, 100000u * 100u);
    EXPECT_EQ(std::filesystem::status(w.client_id_file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A second instance reads nothing and writes nothing.
    w.sandbox.dir().write("windows/Corvane.id", cvn::test::hex("01 02 03 04"));
    ASSERT_NE(w.start_ok(), nullptr);
    EXPECT_EQ(read_file(w.client_id_file()), cvn::test::hex("01 02 03 04"));
    EXPECT_TRUE(cvn::test::recorded_sleeps().empty());
}

TEST(CvnInit, ClientIdFileThatCannotBeMadeStillDeliversTheInstance) {
    ApiWorld w;
    ScopedEnv windir("WINDIR", w.sandbox.dir().file("no/such/folder"));
    CVN_HINSTANCE h = nullptr;
    EXPECT_EQ(w.start(&h), CVNAPI_CLIENT_ID_FILE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{CVNAPI_CLIENT_ID_FILE}));
    EXPECT_EQ(w.capture.messages().at(0).level, CVN_MSG_ERROR);
    EXPECT_EQ(cvn::test::recorded_sleeps(), std::vector<std::uint32_t>(10, 1000))
        << "11 tries, a sleep between each";
    void* block = nullptr;
    EXPECT_EQ(CvnAlloc(h, 8, &block), 0) << "the instance works";
    EXPECT_EQ(CvnFree(h, block), 0);
}

TEST(CvnInit, InstancesAreCountedAndTheCountIsInTheId) {
    ApiWorld w;
    CVN_HINSTANCE a = w.start_ok();
    CVN_HINSTANCE b = w.start_ok();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->instance_id & 0xFF, 1);
    EXPECT_EQ(b->instance_id & 0xFF, 2);
    EXPECT_EQ(a->instance_id & 0x81FF & ~0xFF, 0) << "only bits 0x7E00 come from the random value";
    EXPECT_EQ(w.end(a), 0);
    CVN_HINSTANCE c = w.start_ok();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->instance_id & 0xFF, 2) << "CvnTerm lowered the count by one";
}

TEST(CvnInit, AMachineCountPast255NeverGivesThePrivilegedBit) {
    // The machine-wide count lives at byte 4 of the shared data "CVNAPIGLOBDATA";
    // counts left high by crashed processes are set there directly.
    struct Case {
        std::uint16_t shared_before;
        int want_low_byte;
    };
    const Case kCases[] = {{254, 255}, {255, 0}, {256, 1}, {511, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shared_before);
        ApiWorld w;
        CVN_HINSTANCE first = w.start_ok();
        ASSERT_NE(first, nullptr);
        CvnSdStatus st{};
        CvnSdHandle segment = 0;
        void* base = nullptr;
        ASSERT_EQ(CvnSdSharedMemAlloc(&st, "CVNAPIGLOBDATA", 16, 4, 0x60000000u, &segment, &base), 0);
        auto* count = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(base) + 4);
        *count = c.shared_before;
        CVN_HINSTANCE h = w.start_ok();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->instance_id & 0x100, 0) << "an ordinary caller is never privileged";
        EXPECT_EQ(h->instance_id & 0xFF, c.want_low_byte);
        CVN_HCTX ctx = nullptr;
        ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
        EXPECT_EQ(ctx->context_id & 0x100, 0) << "nor is a context of its instance";
        w.end_all();
        *count = 0;
        (void)CvnSdSharedMemFree(&st, segment, base);
    }
}

TEST(CvnInit, FailingOnSeveralThreadsAtOnceReportsSafely) {
    // A CvnInit that fails on the locale reports through the process's default
    // session block while other threads' CvnInit set it up again; readers of
    // GetDefaultContext meanwhile always see a block that is set up.
    ApiWorld w;
    ScopedEnv lang("CVNLANG", std::string("xx_NOWHERE.bogus"));
    CVN_HINSTANCE none = nullptr;
    ASSERT_EQ(w.start(&none), CVNAPI_LOCALE_SET);
    CvnSessionBlock* shared = nullptr;
    ASSERT_EQ(GetDefaultContext(&shared), 0);
    ASSERT_NE(shared, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            CvnInitRec init{};
            init.api_version = CVNAPI_VERSION;
            for (int i = 0; i < 300; ++i) {
                CVN_HINSTANCE h = nullptr;
                if (CvnInit(&init, &h) != CVNAPI_LOCALE_SET || h != nullptr) ++wrong;
            }
        });
    }
    std::thread reader([&] {
        while (!stop.load()) {
            if (shared->message_fn == nullptr || shared->alloc_style != 1 || shared->free_style != 1) ++wrong;
        }
    });
    for (std::thread& t : threads) t.join();
    stop.store(true);
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CvnInit, TheCountIsSharedWithOtherProcesses) {
    ApiWorld w;
    ASSERT_NE(w.start_ok(), nullptr);
    EXPECT_EQ(cvn::test::run_program({CVNAPI_PROBE}), 2) << "the child's instance is the machine's second";
    EXPECT_EQ(cvn::test::run_program({CVNAPI_PROBE}), 2) << "the child's CvnTerm took its instance off";
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->instance_id & 0xFF, 2);
}

// The shared data (GLOBDATA) between users of one machine: each user's
// programs count their own instances, and a segment of that name that
// another user planted is refused with the system layer's status, never
// mapped.
namespace {

// Runs the instance probe as the second user, with a Windows directory and
// home of that user's own; gives the probe's exit code (the instance count
// of that user after its CvnInit, 255 when CvnInit failed), or 200 and up
// when the child could not be set up.
int probe_as_other_user() {
    char dir[] = "/tmp/cvn-other-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 200;
    if (::chown(dir, cvn::test::kOtherUid, cvn::test::kOtherGid) != 0) return 201;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setenv("WINDIR", dir, 1) != 0 || ::setenv("HOME", dir, 1) != 0 ||
            ::setenv("PEVRAPATH", dir, 1) != 0)
            ::_exit(202);
        if (!cvn::test::become_other_user()) ::_exit(203);
        ::execl(CVNAPI_PROBE, CVNAPI_PROBE, static_cast<char*>(nullptr));
        ::_exit(204);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string id_file = std::string(dir) + "/Corvane.id";
    ::unlink(id_file.c_str());
    ::rmdir(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 205;
}

}  // namespace

TEST(CvnInit, TwoUsersRunTheClientApiSideBySide) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    ApiWorld w;
    CVN_HINSTANCE a = w.start_ok();
    CVN_HINSTANCE b = w.start_ok();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(probe_as_other_user(), 1) << "the other user's first instance, beside two of ours";
    CVN_HINSTANCE c = w.start_ok();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->instance_id & 0xFF, 3) << "our count is our own";
}

TEST(CvnInit, APlantedSegmentFailsCvnInitWithTheSegmentStatus) {
    struct Case {
        const char* name;
        bool other_user;
    };
    const Case kCases[] = {
        {"ours, left open to everyone", false},
        {"planted by another user", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.other_user && !cvn::test::can_become_other_user()) {
            std::printf("skipped (%s): a second user needs the tests to run as root\n", c.name);
            continue;
        }
        ApiWorld w;
        const std::string name = cvn::sys::kernel_object_name("CVNAPIGLOBDATA");
        int planted = -1;
        if (c.other_user) {
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(cvn::test::become_other_user() ? cvn::test::plant_segment(name, 0666, 16) : 10);
            int status = 0;
            ::waitpid(pid, &status, 0);
            planted = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
        } else {
            planted = cvn::test::plant_segment(name, 0666, 16);
        }
        ASSERT_EQ(planted, 0);
        CVN_HINSTANCE h = reinterpret_cast<CVN_HINSTANCE>(0x1);
        EXPECT_EQ(w.start(&h), 1130500);  // segment not created, opened or mapped
        EXPECT_EQ(h, nullptr);
        ::shm_unlink(name.c_str());
    }
}

TEST(CvnInit, CallerIdentificationGivesThePrivilegedBit) {
    struct Case {
        std::uint16_t marker;
        std::uint32_t check;
        bool want;
    };
    const Case kCases[] = {
        {cvn::api::kDefaultCallerMarker, cvn::api::kDefaultCallerCheck, true},
        {cvn::api::kDefaultCallerMarker, cvn::api::kDefaultCallerCheck + 1, false},
        {0, cvn::api::kDefaultCallerCheck, false},
    };
    for (const Case& c : kCases) {
        ApiWorld w;
        std::uint8_t record[16] = {};
        std::memcpy(record, &c.marker, 2);
        std::memcpy(record + 10, &c.check, 4);
        w.init.reserved = record;
        CVN_HINSTANCE h = w.start_ok();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ((h->instance_id & 0x100) != 0, c.want);
    }
}

TEST(CvnInit, CallerPairComesFromTheSettings) {
    struct Case {
        const char* marker;
        const char* check;
        std::uint16_t want_marker;
        std::uint32_t want_check;
    };
    const Case kCases[] = {
        {nullptr, nullptr, cvn::api::kDefaultCallerMarker, cvn::api::kDefaultCallerCheck},
        {"0x1234", "0x89ABCDEF", 0x1234, 0x89ABCDEFu},
        {"70000", "12", cvn::api::kDefaultCallerMarker, 12},  // marker out of range: default kept
        {"abc", "", cvn::api::kDefaultCallerMarker, cvn::api::kDefaultCallerCheck},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.marker ? c.marker : "(unset)");
        cvn::test::ScopedEnv m("CVN_CALLER_MARKER",
                               c.marker ? std::optional<std::string>(c.marker) : std::nullopt);
        cvn::test::ScopedEnv k("CVN_CALLER_CHECK",
                               c.check ? std::optional<std::string>(c.check) : std::nullopt);
        const cvn::api::CallerPair p = cvn::api::caller_pair();
        EXPECT_EQ(p.marker, c.want_marker);
        EXPECT_EQ(p.check, c.want_check);
    }
    // A record carrying the configured pair is privileged; the default no longer is.
    cvn::test::ScopedEnv m("CVN_CALLER_MARKER", std::string("0x1234"));
    cvn::test::ScopedEnv k("CVN_CALLER_CHECK", std::string("0x89ABCDEF"));
    for (const bool configured : {true, false}) {
        ApiWorld w;
        std::uint8_t record[16] = {};
        const std::uint16_t marker = configured ? 0x1234 : cvn::api::kDefaultCallerMarker;
        const std::uint32_t check = configured ? 0x89ABCDEFu : cvn::api::kDefaultCallerCheck;
        std::memcpy(record, &marker, 2);
        std::memcpy(record + 10, &check, 4);
        w.init.reserved = record;
        CVN_HINSTANCE h = w.start_ok();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ((h->instance_id & 0x100) != 0, configured);
    }
}

TEST(CvnTerm, RefusesNullAndEndedInstances) {
    ApiWorld w;
    EXPECT_EQ(CvnTerm(nullptr), CVNAPI_BAD_INSTANCE);
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_EQ(w.end(h), 0);
    // The handle's memory is freed: it is refused without being read.
    EXPECT_EQ(CvnTerm(h), CVNAPI_BAD_INSTANCE);
    void* block = nullptr;
    EXPECT_EQ(CvnAlloc(h, 8, &block), CVNAPI_BAD_INSTANCE);
    CvnInstanceRec foreign{};
    EXPECT_EQ(CvnFree(&foreign, &block), CVNAPI_BAD_INSTANCE);
}

TEST(MemoryExports, ChecksAndLimits) {
    ApiWorld w;
    w.init.max_buffer_size = 100;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);

    void* block = reinterpret_cast<void*>(0x10);
    EXPECT_EQ(CvnAlloc(h, 101, &block), CVNAPI_TOO_BIG);
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(w.capture.size(), 1u);
    EXPECT_EQ(w.capture.messages()[0].level, CVN_MSG_ERROR);
    EXPECT_NE(w.capture.messages()[0].text.find("100"), std::string::npos) << w.capture.messages()[0].text;
    w.capture.clear();

    ASSERT_EQ(CvnAlloc(h, 100, &block), 0);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 100);
    void* grown = block;
    EXPECT_EQ(CvnRealloc(h, 101, &grown), CVNAPI_TOO_BIG);
    EXPECT_EQ(grown, nullptr) << "the old block is left to the caller";
    EXPECT_EQ(static_cast<std::uint8_t*>(block)[99], 0xAB);
    grown = block;
    ASSERT_EQ(CvnRealloc(h, 50, &grown), 0);
    w.capture.clear();

    struct Case {
        const char* name;
        std::int32_t rc;
        const char* text;
    };
    const Case kCases[] = {
        {"CvnAlloc without result", CvnAlloc(h, 8, nullptr), "Argument 3 of CvnAlloc is missing"},
        {"CvnRealloc without result", CvnRealloc(h, 8, nullptr), "Argument 3 of CvnRealloc is missing"},
        {"CvnFree without block", CvnFree(h, nullptr), "Argument 2 of CvnFree is missing"},
    };
    const auto messages = w.capture.messages();
    ASSERT_EQ(messages.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kCases[i].name);
        EXPECT_EQ(kCases[i].rc, CVNAPI_MISSING_ARG);
        EXPECT_EQ(messages[i].number, static_cast<std::uint32_t>(CVNAPI_MISSING_ARG));
        EXPECT_EQ(messages[i].level, CVN_MSG_ERROR);
        EXPECT_EQ(messages[i].text, kCases[i].text);
    }
    EXPECT_EQ(CvnFree(h, grown), 0);
}

TEST(MemoryExports, NoLimitTakesAnySize) {
    ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    void* block = nullptr;
    ASSERT_EQ(CvnAlloc(h, 1u << 20, &block), 0);
    EXPECT_EQ(CvnFree(h, block), 0);
}

TEST(DefaultMessageCallback, PrintsLevelFourAndPassesHigherLevelsOn) {
    struct Case {
        std::uint16_t level;
        std::int32_t want;
        const char* printed;
    };
    const Case kCases[] = {
        {1, 0, ""}, {3, 0, ""}, {4, 0, "header line\nthe text\n"}, {5, 1030001, ""}, {7, 1030001, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.level);
        testing::internal::CaptureStderr();
        const std::int32_t rc =
            cvn::api::default_message_callback(0, 1030001, c.level, "header line", "the text");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(rc, c.want);
    }
}
