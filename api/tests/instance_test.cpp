// CvnInit and CvnTerm: init record rules, allocators and message callback,
// the client id file and its folder, the instance count of the user (its own
// beside another user's, and names another user made first in shared
// folders); the memory exports and the default message callback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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
#include "cvn/api/security_fixture.hpp"
#include "cvn/api_testing.hpp"
#include "call_checks.hpp"
#include "client_id.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/user_namespace.hpp"
#include "cvnapi_instance.h"
#include "cvnnet_status.h"
#include "cvnsys_sync.h"
#include "cvn/testserver/server.hpp"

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
// The text names the variable and the value it holds, and what would do
// instead. An empty CVNLANG names no locale: it is taken as unset.
TEST(CvnInit, LocaleFailureIsToldInWords) {
    for (const char* lang : {"xx_NOWHERE.bogus", "cs_CZ.bogus-1"}) {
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
        EXPECT_NE(
            err.find("Error(1030724)\nThe locale cannot be set: the variable CVNLANG names [" +
                     std::string(lang) +
                     "], which is no locale installed here (locale -a lists them); unset CVNLANG for the "
                     "system's locale\n"),
            std::string::npos)
            << err;
        EXPECT_EQ(err.find("No message for message"), std::string::npos) << err;
    }
    ApiWorld w;
    ScopedEnv env("CVNLANG", std::string());
    CVN_HINSTANCE h = nullptr;
    EXPECT_EQ(w.start(&h), 0);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(w.capture.size(), 0u);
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

namespace {

// Runs check as a user that cannot write a folder root made: the second
// user in a child when the tests run as root (root writes anywhere), else
// this process. Gives check's answer (0 when everything held).
template <class Check>
int as_unprivileged(Check&& check) {
    return cvn::test::can_become_other_user() ? cvn::test::as_other_user(check) : check();
}

// CvnInit where the client id file cannot be made: 1030018 at once (no
// retry sleeps), one message that names the file and the variable the
// folder came from, and a working instance. Gives 0 or the failed step,
// printing the message when one is wrong.
int init_fails_naming(ApiWorld& w, const std::string& file, const char* variable) {
    CVN_HINSTANCE h = nullptr;
    const std::int32_t rc = CvnInit(&w.init, &h);
    // Beside the client id file's error, only the warning that the shared
    // state could not be had either (its folder lies in the same place).
    auto messages = w.capture.messages();
    const bool others_warn = std::all_of(messages.begin(), messages.end(), [](const auto& m) {
        return m.number == CVNAPI_CLIENT_ID_FILE || (m.number == 1130500u && m.level == CVN_MSG_WARNING);
    });
    std::erase_if(messages, [](const auto& m) { return m.number == 1130500u; });
    int step = 0;
    if (!others_warn) {
        step = 7;
    } else if (rc != CVNAPI_CLIENT_ID_FILE) {
        step = 1;
    } else if (h == nullptr) {
        step = 2;
    } else if (!cvn::test::recorded_sleeps().empty()) {
        step = 3;
    } else if (messages.size() != 1 || messages[0].number != CVNAPI_CLIENT_ID_FILE ||
               messages[0].level != CVN_MSG_ERROR) {
        step = 4;
    } else if (messages[0].text.find("[" + file + "]") == std::string::npos ||
               messages[0].text.find(variable) == std::string::npos) {
        step = 5;
    }
    if (step != 0) {
        std::fprintf(stderr, "CvnInit answered %ld, step %d\n", static_cast<long>(rc), step);
        for (const auto& m : messages) std::fprintf(stderr, "  %u: %s\n", m.number, m.text.c_str());
    }
    if (h != nullptr) {
        void* block = nullptr;
        if (step == 0 && (CvnAlloc(h, 8, &block) != 0 || CvnFree(h, block) != 0)) step = 6;
        (void)CvnTerm(h);
    }
    return step;
}

}  // namespace

// A Windows directory that cannot be used fails the client id file at once:
// waiting cannot mend a missing or read-only folder. The message names the
// file and the variable that chose the folder; the instance still works.
TEST(CvnInit, AClientIdFolderThatCannotBeUsedFailsAtOnceNamingTheFile) {
    struct Case {
        const char* name;
        const char* windir;  // under the sandbox; nullptr leaves it unset
        const char* home;    // under the sandbox
        const char* file;    // made as a plain file, when set
        bool read_only;      // the home is a folder the user cannot write
        const char* want_file;
        const char* variable;
    };
    const Case kCases[] = {
        {"missing WINDIR", "no/such/folder", "home", nullptr, false, "no/such/folder/Corvane.id", "WINDIR"},
        {"missing HOME", nullptr, "gone", nullptr, false, "gone/.corvane/Corvane.id", "HOME"},
        {"HOME is a file", nullptr, "plain", "plain", false, "plain/.corvane/Corvane.id", "HOME"},
        {"read-only HOME", nullptr, "ro", nullptr, true, "ro/.corvane/Corvane.id", "HOME"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ApiWorld w;
        const std::string root = w.sandbox.dir().path();
        if (c.file != nullptr) w.sandbox.dir().write(c.file, "x");
        if (c.read_only) ASSERT_EQ(::mkdir((root + "/" + c.home).c_str(), 0755), 0);
        ScopedEnv windir(
            "WINDIR", c.windir != nullptr ? std::optional<std::string>(root + "/" + c.windir) : std::nullopt);
        ScopedEnv home("HOME", root + "/" + c.home);
        const std::string want = root + "/" + c.want_file;
        if (!c.read_only) {
            EXPECT_EQ(init_fails_naming(w, want, c.variable), 0);
            continue;
        }
        if (cvn::test::can_become_other_user()) {
            ASSERT_EQ(::chmod(root.c_str(), 0755), 0);  // the second user may pass through
        } else {
            ASSERT_EQ(::chmod((root + "/" + c.home).c_str(), 0555), 0);
        }
        EXPECT_EQ(as_unprivileged([&] { return init_fails_naming(w, want, c.variable); }), 0);
    }
}

// A whole client id file the user cannot read (root's own, in a settings
// folder of root's) is told at once, naming the file and the variable, and
// is left as it is: logins would otherwise go without a client id unsaid.
TEST(CvnInit, AWholeClientIdFileTheUserCannotReadIsToldAtOnce) {
    ApiWorld w;
    const std::string root = w.sandbox.dir().path();
    const std::string file = root + "/site/Corvane.id";
    w.sandbox.dir().write("site/Corvane.id", cvn::test::hex("01 02 03 04"));
    const bool other = cvn::test::can_become_other_user();
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);  // the second user may pass through
    ASSERT_EQ(::chmod((root + "/site").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), other ? 0600 : 0200), 0);
    ScopedEnv windir("WINDIR", root + "/site");
    EXPECT_EQ(as_unprivileged([&] { return init_fails_naming(w, file, "WINDIR"); }), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(read_file(file), cvn::test::hex("01 02 03 04"));
}

// Without HOME the Windows directory is the user's home in the password
// database; a user whose database home does not exist (the second user's is
// /nonexistent) gets his runtime folder when he has one of his own, and is
// otherwise told at once which home failed. Never a fixed folder that
// another user could make first.
TEST(CvnInit, WithoutHomeTheClientIdFileFollowsTheUsersOwnFolders) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "a user without a home needs the tests to run as root";
    ApiWorld w;
    ASSERT_EQ(::chmod(w.sandbox.dir().path().c_str(), 0755), 0);
    const std::string xdg = w.sandbox.dir().file("xdg");
    ASSERT_EQ(::mkdir(xdg.c_str(), 0700), 0);
    ASSERT_EQ(::chown(xdg.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    ScopedEnv windir("WINDIR", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", xdg);
        EXPECT_EQ(cvn::test::as_other_user([&] {
                      CVN_HINSTANCE h = nullptr;
                      if (CvnInit(&w.init, &h) != 0 || h == nullptr) return 1;
                      (void)CvnTerm(h);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(read_file(xdg + "/corvane/Corvane.id").size(), 4u);
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(cvn::test::as_other_user([&] {
                  return init_fails_naming(w, "/nonexistent/.corvane/Corvane.id", "the password database");
              }),
              0);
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
// programs count their own instances, in a file of the user's own runtime
// folder, which no other user can make or change.
namespace {

// Runs the instance probe as the second user, with a home (and so a
// runtime folder and Windows directory) of that user's own; gives the
// probe's exit code (the instance count of that user after its CvnInit, 255
// when CvnInit failed), or 200 and up when the child could not be set up.
// Whatever the probe leaves goes with its home.
int probe_as_other_user() {
    cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
    if (!home.ok()) return 201;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unsetenv("WINDIR") != 0 || ::setenv("HOME", home.path().c_str(), 1) != 0 ||
            ::setenv("PEVRAPATH", home.path().c_str(), 1) != 0)
            ::_exit(202);
        if (!cvn::test::become_other_user()) ::_exit(203);
        ::execl(CVNAPI_PROBE, CVNAPI_PROBE, static_cast<char*>(nullptr));
        ::_exit(204);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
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

// Another user makes, first, the names in the machine's shared folders that
// the user's shared data and module registry could have: CvnInit still
// works, its count is still shared with the user's other processes, and
// nothing of the user's is left in /dev/shm.
TEST(CvnInit, NamesAnotherUserMadeInSharedFoldersDoNotStopIt) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    ApiWorld w;
    const std::vector<std::string> names = cvn::test::shared_folder_names(
        ::geteuid(), w.sandbox.object_prefix(), {"CVNAPIGLOBDATA", "MODSHSEM", "MODSHMEM"}, false);
    ASSERT_EQ(cvn::test::as_other_user([&] { return cvn::test::plant_names(names); }), 0);
    CVN_HINSTANCE h = nullptr;
    EXPECT_EQ(w.start(&h), 0);
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(w.capture.messages().empty());
    EXPECT_EQ(cvn::test::run_program({CVNAPI_PROBE}), 2) << "the child's instance is the user's second";
    w.end_all();
    cvn::test::remove_names(names);
    EXPECT_EQ(cvn::test::dev_shm_entries(w.sandbox.object_prefix()), std::vector<std::string>{});
}

// A shared-data file of the user's that others may open is never mapped:
// CvnInit still delivers an instance, which counts for its process alone,
// says so, and the file is left as it was.
TEST(CvnInit, ASharedDataFileOpenToOthersIsNotUsed) {
    ApiWorld w;
    std::string path;
    ASSERT_EQ(cvn::sys::named_object_path("CVNAPIGLOBDATA", path), 0);
    ASSERT_EQ(cvn::test::plant_segment(path, 0666, 16), 0);
    const std::vector<std::uint8_t> before = read_file(path);
    CVN_HINSTANCE h = nullptr;
    EXPECT_EQ(w.start(&h), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->instance_id & 0xFF, 1);
    EXPECT_EQ(cvn::test::run_program({CVNAPI_PROBE}), 1) << "nothing shared through the file";
    EXPECT_EQ(read_file(path), before);
    // Said at warning level, naming the file.
    const auto messages = w.capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, 1130500u);
    EXPECT_EQ(messages[0].level, CVN_MSG_WARNING);
    EXPECT_NE(messages[0].text.find("[" + path + "] is not this user's alone"), std::string::npos)
        << messages[0].text;
}

// A CvnInit that fails after it took the shared data gives it back: nothing
// is left under the data's name.
TEST(CvnInit, AFailedCvnInitLeavesNoSharedData) {
    struct Case {
        const char* name;
        const char* variable;
        const char* value;  // under the sandbox when it starts with "/"
        std::int32_t want;
    };
    const Case kCases[] = {
        {"locale", "CVNLANG", "xx_NOWHERE.bogus", CVNAPI_LOCALE_SET},
        {"message database", "PEVRAMSGPATH", "/no/such/corvane.mdb", CVNNET_MSGDB_OPEN},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ApiWorld w;
        const std::string value = c.value[0] == '/' ? w.sandbox.dir().path() + c.value : std::string(c.value);
        ScopedEnv failing(c.variable, value);
        CVN_HINSTANCE h = nullptr;
        EXPECT_EQ(w.start(&h), c.want);
        EXPECT_EQ(h, nullptr);
        std::string path;
        ASSERT_EQ(cvn::sys::named_object_path("CVNAPIGLOBDATA", path), 0);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(cvn::test::dev_shm_entries(w.sandbox.object_prefix()), std::vector<std::string>{});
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

// A home with no free block (a full or over-quota disk), or with room for
// the API's shared data but not for the module registry's segment, no
// XDG_RUNTIME_DIR: every library of the program still loads (their module
// registry entries find no segment and go on), CvnInit delivers a working
// instance, and it says, at warning level, which segments could not be
// made, naming the runtime folder, the system's words and the variable.
TEST(CvnInit, AFullHomeStillStartsAndNamesTheFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a full file system of its own needs the tests to run as root";
    struct Case {
        const char* what;
        off_t left;             // bytes freed again after the disk was filled
        bool api_data_missing;  // the API's shared data (16 bytes and its header) does not fit either
    };
    const Case kCases[] = {
        {"no free block", 0, true},
        {"8 KB free", 8192, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        cvn::test::Sandbox sb;
        const std::string home = sb.dir().file("full-home");
        const std::string out = sb.dir().file("probe.out");
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        const int rc = cvn::test::on_small_disk(home, 0700, [&] {
            const off_t taken = cvn::test::fill_disk(home);
            if (c.left > 0 && ::truncate((home + "/fill").c_str(), taken - c.left) != 0) return 197;
            const int shown = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (shown < 0 || ::dup2(shown, 1) < 0) return 198;
            if (::setenv("HOME", home.c_str(), 1) != 0 || ::unsetenv("XDG_RUNTIME_DIR") != 0 ||
                ::setenv("CVNAPI_PROBE_SHOW", "1", 1) != 0 || ::setenv("PEVRAMSGPATH", CVN_MDB_FILE, 1) != 0)
                return 199;
            ::execl(CVNAPI_PROBE, CVNAPI_PROBE, static_cast<char*>(nullptr));
            return 200;
        });
        if (rc == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no mount namespace or tmpfs mount here";
        std::ifstream in(out);
        const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rc, 1) << "an instance, counted in its process alone (over 100: killed by a signal)\n"
                         << shown;
        EXPECT_NE(shown.find("status 0"), std::string::npos) << shown;
        const std::size_t at = shown.find("1130500 3 ");
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(shown.find("1130500 3 ", at + 1), std::string::npos) << "told once\n" << shown;
        const std::string line = shown.substr(at, shown.find('\n', at) - at);
        for (const std::string& words :
             {"[" + home + "/.corvane/run.", std::string("No space left on device"),
              std::string("the folder comes from HOME"), std::string("XDG_RUNTIME_DIR"),
              std::string("MODSHMEM")})
            EXPECT_NE(line.find(words), std::string::npos) << "no \"" << words << "\" in: " << line;
        EXPECT_EQ(line.find("CVNAPIGLOBDATA") != std::string::npos, c.api_data_missing) << line;
    }
}

// A start on a full home cannot write the client id file and leaves none
// behind (an empty one would be taken as made, and every login would send
// key 0); the next start, with room, makes it whole.
TEST(CvnInit, AClientIdFileAFullHomeCouldNotTakeIsMadeWholeLater) {
    if (::geteuid() != 0) GTEST_SKIP() << "a full file system of its own needs the tests to run as root";
    cvn::test::Sandbox sb;
    const std::string home = sb.dir().file("full-home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const int rc = cvn::test::on_small_disk(home, 0700, [&] {
        const std::string id = home + "/.corvane/Corvane.id";
        if (::mkdir((home + "/.corvane").c_str(), 0700) != 0) return 199;
        cvn::test::fill_disk(home);
        if (::setenv("HOME", home.c_str(), 1) != 0 || ::unsetenv("WINDIR") != 0 ||
            ::unsetenv("XDG_RUNTIME_DIR") != 0 || ::setenv("PEVRAMSGPATH", CVN_MDB_FILE, 1) != 0)
            return 198;
        (void)cvn::test::run_program({CVNAPI_PROBE});
        struct stat st;
        if (::lstat(id.c_str(), &st) == 0) return 20 + static_cast<int>(st.st_size % 10);  // left behind
        if (::unlink((home + "/fill").c_str()) != 0) return 197;
        (void)cvn::test::run_program({CVNAPI_PROBE});
        if (::lstat(id.c_str(), &st) != 0) return 30;
        return st.st_size == 4 ? 0 : 40 + static_cast<int>(st.st_size % 10);
    });
    if (rc == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no mount namespace or tmpfs mount here";
    EXPECT_EQ(rc, 0) << "20-29: a file of (n - 20) bytes left by the full start; 30: none made with room; "
                        "40-49: one of (n - 40) bytes";
}

// A home others can write, where another user made .corvane first, with a
// client id file and a profile of his in it: the user's settings and
// runtime folders are refused, never taken, and nothing in them is read or
// written. CvnInit still delivers an instance; the client id file fails
// naming the folder and its owner and that no settings are kept there until
// it is mended, and the shared state's warning names the folder too.
TEST(CvnInit, ASettingsFolderAnotherUserMadeIsRefusedWithItsOwner) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    ApiWorld w;
    const std::string home = w.sandbox.dir().file("shared-home");
    const std::string corvane = home + "/.corvane";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(home.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(w.sandbox.dir().path().c_str(), 0755), 0);
    const std::string his_id("\x01\x02\x03\x04", 4);
    const std::string his_ini = "[Login]\r\nServer=his.example\r\nUser=Him\r\n";
    ASSERT_EQ(cvn::test::as_other_user([&] {
                  if (::mkdir(corvane.c_str(), 0755) != 0) return 1;
                  std::ofstream(corvane + "/Corvane.id", std::ios::binary) << his_id;
                  std::ofstream(corvane + "/corvane.ini", std::ios::binary) << his_ini;
                  return 0;
              }),
              0);
    ScopedEnv h("HOME", home);
    ScopedEnv windir("WINDIR", std::nullopt);
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    CVN_HINSTANCE inst = nullptr;
    EXPECT_EQ(w.start(&inst), CVNAPI_CLIENT_ID_FILE);
    EXPECT_NE(inst, nullptr);
    // The warning comes from the CvnInit that maps the shared data first in
    // this process (no other instance of the process is live here).
    const auto messages = w.capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].number, 1130500u);
    EXPECT_EQ(messages[0].level, CVN_MSG_WARNING);
    EXPECT_EQ(messages[1].number, static_cast<std::uint32_t>(CVNAPI_CLIENT_ID_FILE));
    for (const auto& m : messages) {
        for (const std::string& words :
             {"[" + corvane + "]", std::string("belongs to nobody"), std::string("HOME")})
            EXPECT_NE(m.text.find(words), std::string::npos) << "no \"" << words << "\" in: " << m.text;
    }
    EXPECT_NE(messages[1].text.find("until it is mended no settings are read from that folder or kept in it"),
              std::string::npos)
        << messages[1].text;
    EXPECT_EQ(cvn::api::read_client_id(), 0u) << "his client id is not sent as the user's login key";
    EXPECT_EQ(cvn::api::client_id_path(), "");
    const auto bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    EXPECT_EQ(read_file(corvane + "/Corvane.id"), bytes(his_id)) << "nothing written in another's folder";
    EXPECT_EQ(read_file(corvane + "/corvane.ini"), bytes(his_ini));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(corvane)) ++entries;
    EXPECT_EQ(entries, 2u) << "no file made in another's folder";
}

// Corvane.id is never reached through a link, not even one of the user's:
// a dangling one is not followed to create a file where it points, and one
// to an existing file is not read as the client id.
TEST(CvnInit, TheClientIdFileIsNeverReachedThroughALink) {
    ApiWorld w;
    const std::string id = w.sandbox.windows() + "/Corvane.id";
    const std::string target = w.sandbox.dir().file("chosen");
    ASSERT_EQ(::symlink(target.c_str(), id.c_str()), 0);
    CVN_HINSTANCE inst = nullptr;
    EXPECT_EQ(w.start(&inst), CVNAPI_CLIENT_ID_FILE);
    EXPECT_NE(inst, nullptr);
    EXPECT_FALSE(std::filesystem::exists(target)) << "the link was followed";
    const auto messages = w.capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, static_cast<std::uint32_t>(CVNAPI_CLIENT_ID_FILE));
    EXPECT_NE(messages[0].text.find("[" + id + "]: is a link"), std::string::npos) << messages[0].text;
    std::ofstream(target, std::ios::binary) << std::string("\x01\x02\x03\x04", 4);
    EXPECT_EQ(cvn::api::read_client_id(), 0u);
}

// A program that set no callback sees the warnings about its corvane.cfg on
// the standard error stream, each naming the file and the line, and each
// once however many instances read the file.
TEST(DefaultMessageCallback, ShowsSettingsWarningsOnceWithFileAndLine) {
    ApiWorld w;
    w.sandbox.dir().write("pevra/bin/corvane.cfg", "NetDelay 300\nAgentPrt 1499\n!!! junk\nAgentPort=1499\n");
    w.init.message_fn = nullptr;
    testing::internal::CaptureStderr();
    CVN_HINSTANCE first = nullptr;
    CVN_HINSTANCE second = nullptr;
    EXPECT_EQ(w.start(&first), 0);
    EXPECT_EQ(w.start(&second), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string file = w.sandbox.pevra() + "/bin/corvane.cfg";
    const std::string kWarnings[] = {
        file + ", line 2: [AgentPrt 1499] is ignored: is its key a misspelling of AgentPort?\n",
        file + ", line 3: [!!! junk] is no setting (a key, a blank and its value) and is ignored\n",
        file + ", line 4: [AgentPort=1499] is no setting (a key, a blank and its value) and is ignored\n",
    };
    for (const std::string& warning : kWarnings) {
        const std::size_t at = printed.find(warning);
        ASSERT_NE(at, std::string::npos) << warning << "\nnot in:\n" << printed;
        EXPECT_EQ(printed.find(warning, at + 1), std::string::npos) << "told twice: " << warning;
    }
    // Warnings of other kinds keep to the callback's rule: not printed.
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        cvn::api::default_message_callback(0, 1020019, CVN_MSG_WARNING, "header line", "Unknown member"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The shared state a full home keeps from CvnInit is told as well: the
    // program goes on, but the user learns which folder is in the way.
    testing::internal::CaptureStderr();
    EXPECT_EQ(cvn::api::default_message_callback(0, 1130500, CVN_MSG_WARNING, "header line",
                                                 "Shared memory segment not created: [/h/.corvane/run.x]"),
              0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[/h/.corvane/run.x]"), std::string::npos);
}

// What starts that were killed while they wrote Corvane.id left beside it
// ("Corvane.id.~<pid>") is removed by the next start, made whole or not:
// files of processes that still run, or that are not old enough to be
// surely left, are kept.
TEST(CvnInit, FilesKilledStartsLeftBesideTheClientIdFileAreSwept) {
    const auto dead_pid = [] {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        return pid;
    };
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "beside a whole Corvane.id" : "with no Corvane.id");
        ApiWorld w;
        const std::string stem = w.sandbox.windows() + "/Corvane.id.~";
        if (whole) std::ofstream(w.client_id_file(), std::ios::binary) << std::string("\x01\x02\x03\x04", 4);
        const std::string dead = stem + std::to_string(dead_pid());
        const std::string fresh = stem + std::to_string(dead_pid());
        const std::string running = stem + std::to_string(::getppid());
        for (const std::string& f : {dead, fresh, running}) std::ofstream(f, std::ios::binary) << "\x01\x02";
        const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        for (const std::string& f : {dead, running}) ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), old, 0), 0);
        CVN_HINSTANCE h = nullptr;
        EXPECT_EQ(w.start(&h), 0);
        EXPECT_FALSE(std::filesystem::exists(dead));
        EXPECT_TRUE(std::filesystem::exists(fresh)) << "changed less than 30 s ago";
        EXPECT_TRUE(std::filesystem::exists(running)) << "its process runs";
        EXPECT_EQ(std::filesystem::file_size(w.client_id_file()), 4u);
        if (whole) EXPECT_EQ(cvn::api::read_client_id(), 0x04030201u);
    }
}

// The settings folder (Windows directory) as CvnInit and a login meet it in
// the shapes users have: a folder only the user or root can change is read
// (its whole client id sent, its [Login] and machine environment read)
// though the user cannot write it; one another user can write is used by
// nothing. Each start runs as its own process (the instance probe, which
// logs in and tells what it read when given a password), as the
// second user or in a mount of its own, against the test server.
namespace {

constexpr const char* kSiteAdminPassword = "Pw-admin-4711";
constexpr const char* kSiteViewerPassword = "Pw-viewer-4711";
// The client id of the site's Corvane.id: bytes 01 02 03 04 in the
// machine's (little-endian) order.
constexpr std::uint32_t kSiteId = 0x04030201u;

// The site's settings: a whole client id, a last server in [Login] and a
// variable of the machine environment.
void write_site_settings(const std::string& folder, bool with_id) {
    if (with_id)
        std::ofstream(folder + "/Corvane.id", std::ios::binary) << std::string("\x01\x02\x03\x04", 4);
    std::ofstream(folder + "/corvane.ini", std::ios::binary)
        << "[Login]\r\nServer=Site.example\r\nUser=Admin\r\n";
    std::ofstream(folder + "/environment", std::ios::binary) << "CVNSITEVAR=from-the-site\n";
}

void chown_folder_and_files(const std::string& folder, uid_t uid, gid_t gid) {
    ASSERT_EQ(::chown(folder.c_str(), uid, gid), 0);
    for (const auto& e : std::filesystem::directory_iterator(folder))
        ASSERT_EQ(::chown(e.path().c_str(), uid, gid), 0);
}

struct SettingsProbeRun {
    int exit = -1;
    std::string out;
    bool has(const std::string& line) const { return out.find(line + "\n") != std::string::npos; }
};

// Root; the second user; a user (not the overflow id) in a user namespace
// that maps only that user's ids, as desktop sandboxes run programs.
enum class ProbeUser { Root, OtherUser, Sandboxed };

// Runs the instance probe with a password and the variables given
// (nullopt: unset), as
// `as`, with read_only (when not empty) mounted read-only for it; the
// probe's output is what it printed. exit: the probe's (its instance
// count; 255 when CvnInit delivered none), kNoSmallDisk when no mount
// namespace could be had, 200 and up when the child could not be set up.
SettingsProbeRun run_settings_probe(
    const std::vector<std::pair<const char*, std::optional<std::string>>>& env, ProbeUser as,
    const std::string& read_only = {}) {
    SettingsProbeRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (::dup2(out[1], 1) < 0) ::_exit(201);
        for (const auto& [name, value] : env) {
            if (value ? ::setenv(name, value->c_str(), 1) != 0 : ::unsetenv(name) != 0) ::_exit(202);
        }
        if (::setenv("CVNAPI_PROBE_PASSWORD", kSiteAdminPassword, 1) != 0) ::_exit(202);
        if (!read_only.empty() && !cvn::test::mount_read_only_here(read_only))
            ::_exit(cvn::test::kNoSmallDisk);
        if (as == ProbeUser::OtherUser && !cvn::test::become_other_user()) ::_exit(203);
        if (as == ProbeUser::Sandboxed) {
            if (!cvn::test::become_user(cvn::test::kThirdUid, cvn::test::kThirdGid)) ::_exit(203);
            if (!cvn::test::enter_own_user_namespace()) ::_exit(cvn::test::kNoUserNamespace);
        }
        ::execl(CVNAPI_PROBE, CVNAPI_PROBE, static_cast<char*>(nullptr));
        ::_exit(204);
    }
    ::close(out[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        run.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    return run;
}

// The login key of the last login the server read, or nullopt without one.
std::optional<std::uint32_t> last_login_key(cvn::testserver::Server& server) {
    const auto logins = server.requests(10004);
    if (logins.empty()) return std::nullopt;
    return logins.back().login_key;
}

class SettingsWorld : public cvn::test::ServerApiWorld {
public:
    SettingsWorld() : ServerApiWorld(kSiteAdminPassword, kSiteViewerPassword) {
        // The second user reaches the sandbox's corvane.cfg and message
        // database; nothing else of it is its own.
        EXPECT_EQ(::chmod(sandbox.dir().path().c_str(), 0755), 0);
        EXPECT_EQ(::chmod(sandbox.pevra().c_str(), 0755), 0);
        EXPECT_EQ(::chmod((sandbox.pevra() + "/bin").c_str(), 0755), 0);
    }
};

}  // namespace

// A settings folder only the user or root can change works as it did
// before folders were checked: the user's own .corvane made read-only, a
// home mounted read-only (a read-only container image) and a site folder
// of root's named by WINDIR, each holding a whole Corvane.id, corvane.ini
// and the machine environment. CvnInit answers 0, the login sends the
// site's client id, and [Login] and the environment are read.
TEST(SettingsFolder, AFolderOnlyTheUserOrRootCanChangeIsRead) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    SettingsWorld w;
    {
        SCOPED_TRACE("the user's own .corvane, 0500");
        cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
        ASSERT_TRUE(home.ok());
        const std::string corvane = home.file(".corvane");
        ASSERT_EQ(::mkdir(corvane.c_str(), 0700), 0);
        write_site_settings(corvane, true);
        chown_folder_and_files(corvane, cvn::test::kOtherUid, cvn::test::kOtherGid);
        ASSERT_EQ(::chmod(corvane.c_str(), 0500), 0);
        const SettingsProbeRun run = run_settings_probe(
            {{"HOME", home.path()}, {"WINDIR", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
            ProbeUser::OtherUser);
        EXPECT_LT(run.exit, 200) << run.out;
        for (const char* line : {"status 0", "login 0", "server Site.example", "env C:from-the-site"})
            EXPECT_TRUE(run.has(line)) << line << "\nnot in:\n" << run.out;
        EXPECT_EQ(last_login_key(w.server()), std::make_optional(kSiteId));
    }
    {
        SCOPED_TRACE("a home mounted read-only");
        const std::string home = w.sandbox.dir().file("ro-home");
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((home + "/.corvane").c_str(), 0700), 0);
        write_site_settings(home + "/.corvane", true);
        const SettingsProbeRun run =
            run_settings_probe({{"HOME", home}, {"WINDIR", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
                               ProbeUser::Root, home);
        if (run.exit == cvn::test::kNoSmallDisk) {
            std::printf("skipped (read-only mount): no mount namespace here\n");
        } else {
            EXPECT_LT(run.exit, 200) << run.out;
            for (const char* line : {"status 0", "login 0", "server Site.example", "env C:from-the-site"})
                EXPECT_TRUE(run.has(line)) << line << "\nnot in:\n" << run.out;
            EXPECT_EQ(last_login_key(w.server()), std::make_optional(kSiteId));
        }
    }
    {
        SCOPED_TRACE("a site folder of root's, 0755, named by WINDIR");
        cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
        ASSERT_TRUE(home.ok());
        const std::string site = w.sandbox.dir().file("site");
        ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
        write_site_settings(site, true);
        const SettingsProbeRun run =
            run_settings_probe({{"HOME", home.path()}, {"WINDIR", site}, {"XDG_RUNTIME_DIR", std::nullopt}},
                               ProbeUser::OtherUser);
        EXPECT_LT(run.exit, 200) << run.out;
        for (const char* line : {"status 0", "login 0", "server Site.example", "env C:from-the-site"})
            EXPECT_TRUE(run.has(line)) << line << "\nnot in:\n" << run.out;
        EXPECT_EQ(last_login_key(w.server()), std::make_optional(kSiteId));
    }
}

// In a user namespace that maps only the user's own id, where "/" and
// root's folders show as the overflow id's, the user's own .corvane in a
// home below them is read as outside: CvnInit answers 0, [Login] and the
// environment are read, and the login sends its client id.
TEST(SettingsFolder, TheUsersOwnFolderIsReadInASandboxThatMapsOnlyTheUser) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "the sandbox's user needs the tests to run as root";
    const cvn::test::FolderOffShared d;
    if (!d.ok()) GTEST_SKIP() << "the working folder lies below a folder others can write";
    SettingsWorld w;
    const std::string home = d.file("home");
    const std::string corvane = home + "/.corvane";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), cvn::test::kThirdUid, cvn::test::kThirdGid), 0);
    ASSERT_EQ(::mkdir(corvane.c_str(), 0700), 0);
    write_site_settings(corvane, true);
    chown_folder_and_files(corvane, cvn::test::kThirdUid, cvn::test::kThirdGid);
    const SettingsProbeRun run = run_settings_probe(
        {{"HOME", home}, {"WINDIR", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}}, ProbeUser::Sandboxed);
    if (run.exit == cvn::test::kNoUserNamespace) GTEST_SKIP() << cvn::test::kNoUserNamespaceWhy;
    EXPECT_LT(run.exit, 200) << run.out;
    for (const char* line : {"status 0", "login 0", "server Site.example", "env C:from-the-site"})
        EXPECT_TRUE(run.has(line)) << line << "\nnot in:\n" << run.out;
    EXPECT_EQ(last_login_key(w.server()), std::make_optional(kSiteId));
}

// Root's site folder without a Corvane.id, which the user cannot make
// there: CvnInit delivers its instance with 1030018 at once, in words that
// say why and what would mend it (never "remove it" for root's folder);
// nothing is made there, the login sends no client id, and the site's
// other settings are still read.
TEST(SettingsFolder, AClientIdFileThatCannotBeMadeInRootsFolderIsToldInWords) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    SettingsWorld w;
    cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(home.ok());
    const std::string site = w.sandbox.dir().file("site");
    ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
    write_site_settings(site, false);
    const SettingsProbeRun run = run_settings_probe(
        {{"HOME", home.path()}, {"WINDIR", site}, {"XDG_RUNTIME_DIR", std::nullopt}}, ProbeUser::OtherUser);
    EXPECT_LT(run.exit, 200) << run.out;
    for (const std::string& line : {std::string("status 1030018"), std::string("login 0"),
                                    std::string("server Site.example"), std::string("env C:from-the-site")})
        EXPECT_TRUE(run.has(line)) << line << "\nnot in:\n" << run.out;
    const std::string told = "1030018 4 ";
    const std::size_t at = run.out.find(told);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string message = run.out.substr(at, run.out.find('\n', at) - at);
    for (const std::string& words : {"[" + site + "/Corvane.id]", std::string("cannot be made"),
                                     std::string("is root's, and user nobody cannot write it"),
                                     std::string("ask root"), std::string("WINDIR")})
        EXPECT_NE(message.find(words), std::string::npos) << "no \"" << words << "\" in: " << message;
    EXPECT_EQ(message.find("remove it"), std::string::npos) << message;
    EXPECT_EQ(last_login_key(w.server()), std::make_optional(0u));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(site)) ++entries;
    EXPECT_EQ(entries, 2u) << "nothing made in root's folder";
}

// A settings folder of root's (0755, a whole Corvane.id, corvane.ini and
// the machine environment in it) that lies in a folder of the second
// user's is used by nothing: he could rename it away after the start's
// look and put his own folder at its name, and every later read would read
// his. CvnInit answers 1030018 naming the folder above, its owner and the
// variable; the client id is not sent and [Login] and the environment are
// not read.
TEST(SettingsFolder, AFolderInAFolderOfAnotherUserIsRefused) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    SettingsWorld w;
    const std::string theirs = w.sandbox.dir().file("theirs");
    const std::string site = theirs + "/sub";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
    write_site_settings(site, true);
    ASSERT_EQ(::chown(theirs.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    const SettingsProbeRun run = run_settings_probe({{"WINDIR", site}}, ProbeUser::Root);
    EXPECT_LT(run.exit, 200) << run.out;
    for (const char* line : {"status 1030018", "login 0", "server ", "env "})
        EXPECT_TRUE(run.has(line)) << line << "\nnot in:\n" << run.out;
    for (const std::string& words : {"[" + theirs + "] lies on the way to [" + site + "]",
                                     std::string("belongs to nobody (owner nobody"), std::string("WINDIR")})
        EXPECT_NE(run.out.find(words), std::string::npos) << "no \"" << words << "\" in:\n" << run.out;
    EXPECT_EQ(last_login_key(w.server()), std::make_optional(0u));
}

// A folder of the user's own, 0700 by its mode, whose access ACL lets
// another user write it is used by nothing: CvnInit answers 1030018 naming
// the ACL's user, its Corvane.id is not sent and its [Login] and
// environment are not read.
TEST(SettingsFolder, AFolderAnotherUserCanWriteThroughItsAclIsRefused) {
    SettingsWorld w;
    const std::string own = w.sandbox.dir().file("acl");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    write_site_settings(own, true);
    // owner rwx, user 65534 rwx, owning group ---, mask rwx, others ---
    const std::vector<std::uint8_t> acl = cvn::test::hex(
        "02 00 00 00 01 00 07 00 ff ff ff ff 02 00 07 00 fe ff 00 00 04 00 00 00 ff ff ff ff"
        " 10 00 07 00 ff ff ff ff 20 00 00 00 ff ff ff ff");
    if (::setxattr(own.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on this file system";
    const SettingsProbeRun run = run_settings_probe({{"WINDIR", own}}, ProbeUser::Root);
    EXPECT_LT(run.exit, 200) << run.out;
    for (const char* line : {"status 1030018", "login 0", "server ", "env "})
        EXPECT_TRUE(run.has(line)) << line << "\nnot in:\n" << run.out;
    EXPECT_NE(run.out.find("[" + own + "] can be written by user nobody through its access ACL"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(last_login_key(w.server()), std::make_optional(0u));
}
