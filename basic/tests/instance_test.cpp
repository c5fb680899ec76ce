// CvbGetAPIVersion, CvbInit and CvbTerm through the Basic caller: the init
// record's fields, the message stack's set-up, the privileged mark, the
// failures, and the handle numbers of instances and contexts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "basic_world.hpp"
#include "cvn/test/settings_shapes.hpp"
#include "cvn/test/test_session.hpp"
#include "cvn/test/user_namespace.hpp"
#include "instance_start.hpp"

namespace cvn::basic::test {
namespace {

TEST(BasicInstance, ApiVersionNeedsNoInstance) {
    BasicWorld w;
    std::int32_t version = 0;
    EXPECT_EQ(w.basic.call(CvbGetAPIVersion, &version), 0);
    EXPECT_EQ(version, 0x50200);
}

TEST(BasicInstance, BlankPathsGiveTheClientApiDefaults) {
    BasicWorld w;
    const std::int32_t h = w.start(false);
    CvnInstanceRec* inst = BasicWorld::instance(h);
    ASSERT_NE(inst, nullptr);
    // Blank fields are empty texts: PEVRAPATH is the local path, and the
    // help file sits in its bin folder.
    EXPECT_EQ(std::string(inst->local_path), w.sandbox.pevra() + "\\");
    EXPECT_EQ(std::string(inst->help_file), w.sandbox.pevra() + "\\bin\\cvnapiw.hlp");
    EXPECT_EQ(val(inst->message_stack), nullptr);
    EXPECT_EQ(val(inst->message_capacity), 0);
}

TEST(BasicInstance, FullWidthPathIsPassedWholeAndShortOnesTrimmed) {
    BasicWorld w;
    Record r = init_record(true, 7);
    // 119 characters and a backslash, then the message database field.
    const std::string local = "/" + std::string(118, 'p') + "\\";
    ASSERT_EQ(local.size(), 120u);
    r.put_fixed(6, 120, local);
    r.put_fixed(126, 120, CVN_MDB_FILE);
    r.put_fixed(246, 120, "cvbhelp.hlp");
    std::int32_t h = 0;
    ASSERT_EQ(w.init(r, h), 0);
    CvnInstanceRec* inst = BasicWorld::instance(h);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(std::string(inst->local_path), local);
    EXPECT_EQ(std::string(inst->help_file), "cvbhelp.hlp");
    EXPECT_NE(val(inst->message_stack), nullptr);
    EXPECT_EQ(val(inst->message_capacity), 7);
}

TEST(BasicInstance, StackSettings) {
    struct Case {
        const char* name;
        bool wanted;
        std::uint16_t capacity;
        std::uint16_t want_capacity;
    };
    const Case kCases[] = {
        {"capacity 0 means 100", true, 0, 100},
        {"capacity given", true, 3, 3},
        {"not wanted", false, 50, 0},
    };
    BasicWorld w;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::int32_t h = w.start(c.wanted, c.capacity);
        CvnInstanceRec* inst = BasicWorld::instance(h);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(val(inst->message_capacity), c.want_capacity);
        EXPECT_EQ(val(inst->message_stack) != nullptr, c.wanted);
        EXPECT_EQ(val(inst->message_count), 0);
        // The binding's instances are privileged.
        EXPECT_EQ(val(inst->instance_id) & 0x100, 0x100);
    }
}

TEST(BasicInstance, NoRecordGivesAnInstanceWithoutStack) {
    BasicWorld w;
    std::int32_t h = 0;
    ASSERT_EQ(w.basic.call(CvbInit, NullRef{}, &h), 0);
    CvnInstanceRec* inst = BasicWorld::instance(h);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(val(inst->message_stack), nullptr);
    EXPECT_EQ(val(inst->instance_id) & 0x100, 0x100);
    const BasicWorld::Popped p = w.pop(h, 8);
    EXPECT_EQ(p.number, 0);
    EXPECT_EQ(p.text, std::string(8, '\0'));
    EXPECT_EQ(w.term(h), 0);
}

TEST(BasicInstance, FailingInitLeavesTheVariableUnwritten) {
    BasicWorld w;
    Record r = init_record(true);
    r.put_u32(0, CVNAPI_VERSION + 1);
    std::int32_t h = 0x1234;
    EXPECT_EQ(w.basic.call(CvbInit, r, &h), CVNAPI_BAD_VERSION);
    EXPECT_EQ(h, 0x1234);
}

// A start on the client id file's warning: CvbInit fails with 1030018 and
// the stack tells the program, newest first, the binding's words (that it
// stops, what to change, and the reason), then the client API's message.
// 0 when the binding's reason holds each of parts and the client API's
// message holds that reason whole: both give the settings folder rule's
// own words (where the folder can be used and written, the binding names
// it and the client API's message the file that failed there). The
// instance is handed back for reading them and ends with CvbTerm.
int client_id_failure_is_told(BasicWorld& w, const std::vector<std::string>& parts) {
    Record r = init_record(true);
    std::int32_t h = 0;
    if (w.init(r, h) != CVNAPI_CLIENT_ID_FILE) return 1;
    if (BasicWorld::instance(h) == nullptr) return 2;
    constexpr std::size_t kRoom = 4000;
    auto trimmed = [](std::string text) {
        while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
        return text;
    };
    const BasicWorld::Popped words = w.pop(h, kRoom);
    const std::string text = trimmed(words.text);
    std::fprintf(stderr, "  %d: %s\n", words.number, text.c_str());
    if (words.number != CVNAPI_CLIENT_ID_FILE || words.level != 4) return 3;
    for (const char* part : {"CvbInit failed", "does not go on without its client id file Corvane.id",
                             "in the settings folder (WINDIR, else ~/.corvane)", "start the program again",
                             "end this instance with CvbTerm. Reason: ["})
        if (text.find(part) == std::string::npos) return 4;
    // Never the advice to make a folder one's own that may be root's.
    if (text.find("your own, writable by no one else") != std::string::npos) return 5;
    const std::string reason = text.substr(text.find("Reason: ") + 8);
    for (const std::string& part : parts)
        if (reason.find(part) == std::string::npos) return 6;
    // The runtime folder's warning (1130500) may come first, from the same
    // settings folder.
    BasicWorld::Popped api = w.pop(h, kRoom);
    for (int skipped = 0; api.number == 1130500 && skipped < 4; ++skipped) api = w.pop(h, kRoom);
    std::fprintf(stderr, "  %d: %s\n", api.number, trimmed(api.text).c_str());
    // Where the folder can be used and written, what failed is the file's,
    // which the client API's message names.
    const bool file_failed = reason.find("] the folder is yours and can be written") != std::string::npos;
    const std::string agreed = file_failed ? reason.substr(0, reason.find(']')) + "/Corvane.id]" : reason;
    if (api.number != CVNAPI_CLIENT_ID_FILE || api.text.find(agreed) == std::string::npos) return 7;
    if (w.term(h) != 0) return 8;
    return 0;
}

TEST(BasicInstance, AStartOnTheClientIdFileWarningFailsAndSaysWhatToChange) {
    {
        BasicWorld w;
        const std::string folder = w.sandbox.dir().file("no/such/folder");
        cvn::test::ScopedEnv windir("WINDIR", folder);
        EXPECT_EQ(client_id_failure_is_told(w, {"[" + folder + "]", "(the folder comes from WINDIR)"}), 0);
    }
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "the shapes need the tests to run as root";
    for (const cvn::test::SettingsShape shape : cvn::test::kShapesWithoutClientId) {
        cvn::test::TempDir dir;
        const cvn::test::ShapeSetup s = cvn::test::make_shape(shape, dir);
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.ok);
        const int step = cvn::test::in_shape(s, [&] {
            BasicWorld w;
            // The world's sandbox names its own folders: the shape's again.
            if (::setenv("HOME", s.home.c_str(), 1) != 0 || ::unsetenv("WINDIR") != 0 ||
                ::unsetenv("XDG_RUNTIME_DIR") != 0)
                return 9;
            return client_id_failure_is_told(w, {"[" + s.home});
        });
        if (step == cvn::test::kNoSmallDisk && shape == cvn::test::SettingsShape::FullHome) continue;
        EXPECT_EQ(step, 0);
    }
}

// The settings folders a user meets that keep CvbInit from its client id
// file: the words name the folder and give its reason and remedy as the
// folder rule says them, and so as the client API and the grid's start do:
// the user's own .corvane that is not a folder, and one he cannot write;
// root's site folder without the file ("ask root", never "make it your
// own"); a folder of the user's that others can write, and another user's;
// and in a sandbox that maps only the user's id, root's site folder, which
// shows there as nobody's.
TEST(BasicInstance, TheWordsOfAStartThatStopsNameTheFolderAndItsReason) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "the cases need the tests to run as root";
    // Below folders only root can change, so that the folder itself is
    // what the words are about.
    const cvn::test::FolderOffShared d;
    if (!d.ok()) GTEST_SKIP() << "the working folder lies below a folder others can write";
    using cvn::test::kOtherGid;
    using cvn::test::kOtherUid;
    const auto make = [](const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
        return ::mkdir(path.c_str(), mode) == 0 && ::chown(path.c_str(), uid, gid) == 0 &&
               ::chmod(path.c_str(), mode) == 0;
    };
    const std::string home = d.file("home");
    const std::string site = d.file("site");
    const std::string open = d.file("open");
    const std::string his = d.file("his");
    ASSERT_TRUE(make(home, 0700, kOtherUid, kOtherGid));
    ASSERT_TRUE(make(home + "/.corvane", 0500, kOtherUid, kOtherGid));
    const std::string plain_home = d.file("plain-home");
    ASSERT_TRUE(make(plain_home, 0700, kOtherUid, kOtherGid));
    {
        const int fd = ::open((plain_home + "/.corvane").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::chown((plain_home + "/.corvane").c_str(), kOtherUid, kOtherGid), 0);
    }
    ASSERT_TRUE(make(site, 0755, 0, 0));
    ASSERT_TRUE(make(open, 0777, kOtherUid, kOtherGid));
    ASSERT_TRUE(make(his, 0700, kOtherUid, kOtherGid));

    struct Case {
        const char* what;
        std::string home;
        std::string windir;  // empty: unset, the folder is HOME's .corvane
        bool other_user;     // run as the second user, else as root
        std::vector<std::string> parts;
    };
    const Case kCases[] = {
        {"the user's own .corvane that is not a folder",
         plain_home,
         "",
         true,
         {"[" + plain_home + "/.corvane] is not a folder (the folder comes from HOME)"}},
        {"the user's own folder that he cannot write",
         home,
         "",
         true,
         {"[" + home + "/.corvane] cannot be written", "make it writable for you (chmod u+w)",
          "(the folder comes from HOME)"}},
        {"root's site folder without the file",
         home,
         site,
         true,
         {"[" + site + "] is root's", "ask root to put there what is to be kept, or set WINDIR",
          "(the folder comes from WINDIR)"}},
        {"a folder of the user's that others can write",
         home,
         open,
         true,
         {"[" + open + "] is writable by other users", "make it writable by you alone (chmod go-w)",
          "(the folder comes from WINDIR)"}},
        {"another user's folder",
         home,
         his,
         false,
         {"[" + his + "] belongs to", "remove it (its owner or root can), or name a folder of your own",
          "(the folder comes from WINDIR)"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (c.other_user && !cvn::test::become_other_user()) ::_exit(110);
            BasicWorld w;
            // The world's sandbox names its own folders: the case's again.
            if (::setenv("HOME", c.home.c_str(), 1) != 0 ||
                (c.windir.empty() ? ::unsetenv("WINDIR") : ::setenv("WINDIR", c.windir.c_str(), 1)) != 0 ||
                ::unsetenv("XDG_RUNTIME_DIR") != 0)
                ::_exit(9);
            ::_exit(client_id_failure_is_told(w, c.parts));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    // In the sandbox, root's site folder shows as the overflow id's, whose
    // owner may be anyone: the settings folder must be the user's own.
    const int step = cvn::test::in_own_user_namespace(cvn::test::kThirdUid, cvn::test::kThirdGid, [&] {
        BasicWorld w;
        if (::setenv("WINDIR", site.c_str(), 1) != 0 || ::unsetenv("XDG_RUNTIME_DIR") != 0) return 9;
        return client_id_failure_is_told(
            w, {"[" + site + "] shows as", "this user namespace does not map its owner",
                "the settings folder must be yours: set WINDIR to a folder of your own",
                "(the folder comes from WINDIR)"});
    });
    if (step == cvn::test::kNoUserNamespace) GTEST_SKIP() << cvn::test::kNoUserNamespaceWhy;
    EXPECT_EQ(step, 0);
}

// In a user namespace that maps only the user's own id, where "/" and
// root's folders show as the overflow id's, CvbInit starts as it does
// outside: the user's own .corvane in a home below them is the settings
// folder, its client id file is made there, and the stack is empty.
TEST(BasicInstance, StartsInASandboxThatMapsOnlyTheUser) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "the sandbox's user needs the tests to run as root";
    const cvn::test::FolderOffShared d;
    if (!d.ok()) GTEST_SKIP() << "the working folder lies below a folder others can write";
    const std::string home = d.file("home");
    for (const std::string& folder : {home, home + "/.corvane"}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), cvn::test::kThirdUid, cvn::test::kThirdGid), 0);
    }
    const int step = cvn::test::in_own_user_namespace(cvn::test::kThirdUid, cvn::test::kThirdGid, [&] {
        BasicWorld w;
        // The world's sandbox names its own folders: the home's again.
        if (::setenv("HOME", home.c_str(), 1) != 0 || ::unsetenv("WINDIR") != 0 ||
            ::unsetenv("XDG_RUNTIME_DIR") != 0)
            return 9;
        Record r = init_record(true);
        std::int32_t h = 0;
        const std::int32_t rc = w.init(r, h);
        if (rc != 0) {
            std::fprintf(stderr, "  CvbInit: %d\n", rc);
            for (int told = 0; h != 0 && told < 8; ++told) {
                const BasicWorld::Popped p = w.pop(h);
                if (p.number == 0) break;
                std::fprintf(stderr, "  %d: %s\n", p.number, p.text.c_str());
            }
            return 1;
        }
        if (w.pop(h).number != 0) return 2;
        return w.term(h) == 0 ? 0 : 3;
    });
    if (step == cvn::test::kNoUserNamespace) GTEST_SKIP() << cvn::test::kNoUserNamespaceWhy;
    EXPECT_EQ(step, 0);
    struct stat sb {};
    EXPECT_EQ(::stat((home + "/.corvane/Corvane.id").c_str(), &sb), 0) << "the client id file made there";
    EXPECT_EQ(sb.st_size, 4);
}

TEST(BasicInstance, EveryAllocationOfInitCanFail) {
    // Over a counting heap: each failing allocation either fails CvnInit
    // (nothing written, nothing left) or is the stack's (its number, an
    // instance without a stack that works).
    BasicWorld w;
    Record r = init_record(true);
    const std::uint8_t* record = r.bytes.data();
    const InitAllocators heap_fns{&cvn::test::TestHeap::allocate, &cvn::test::TestHeap::reallocate,
                                  &cvn::test::TestHeap::release};
    bool stack_failure_seen = false;
    for (std::size_t fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        cvn::test::TestHeap heap;
        heap.fail_at(fail_at, CVNSD_NO_MEMORY);
        std::int32_t h = 0x4321;
        const Status s = start_instance(record, &h, heap_fns);
        if (s.ok()) {
            EXPECT_EQ(w.term(h), 0);
            EXPECT_EQ(heap.live_blocks(), 0u);
            break;
        }
        EXPECT_EQ(s.code(), CVNSD_NO_MEMORY);
        if (h == 0x4321) {
            EXPECT_EQ(heap.live_blocks(), 0u);
            continue;
        }
        stack_failure_seen = true;
        CvnInstanceRec* inst = BasicWorld::instance(h);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(val(inst->message_stack), nullptr);
        std::int32_t ctx = 0;
        EXPECT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &ctx), 0);
        EXPECT_NE(BasicWorld::context(ctx), nullptr);
        EXPECT_EQ(w.pop(h).number, 0);
        EXPECT_EQ(w.term(h), 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
    EXPECT_TRUE(stack_failure_seen);
}

TEST(BasicHandles, UnknownDeadAndWrongKindNumbersAreNull) {
    BasicWorld w;
    const std::int32_t h = w.start();
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &ctx), 0);
    ASSERT_NE(ctx, 0);
    const std::int32_t ended = w.start();
    std::int32_t ended_ctx = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{ended}, Long{0}, Long{0}, &ended_ctx), 0);
    ASSERT_EQ(w.term(ended), 0);

    struct Case {
        const char* name;
        std::int32_t instance_number;  // given where an instance belongs
        std::int32_t context_number;   // given where a context belongs
    };
    const Case kCases[] = {
        {"unknown", 0x7FFFFF00, 0x7FFFFF01},
        {"ended", ended, ended_ctx},
        {"another kind", ctx, h},
        {"zero", 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::int32_t out = -7;
        EXPECT_EQ(w.basic.call(CvbCreateLocalContext, Long{c.instance_number}, Long{0}, Long{0}, &out),
                  CVNAPI_BAD_INSTANCE);
        EXPECT_EQ(out, -7);
        std::int16_t v[3] = {-7, -7, -7};
        EXPECT_EQ(w.basic.call(CvbGetVersion, Long{c.context_number}, &v[0], &v[1], &v[2]),
                  CVNAPI_BAD_CONTEXT);
        EXPECT_EQ(v[0], -7);
        EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{c.context_number}), CVNAPI_BAD_CONTEXT);
        EXPECT_EQ(w.basic.call(CvbTerm, Long{c.instance_number}), CVNAPI_BAD_INSTANCE);
    }
    // The live ones are untouched by all that.
    EXPECT_NE(BasicWorld::context(ctx), nullptr);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{ctx}), 0);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{ctx}), CVNAPI_BAD_CONTEXT) << "deleted: dead";
}

TEST(BasicHandles, OnePointerKeepsOneNumberAndNoNumberIsGivenTwice) {
    BasicWorld w;
    const std::int32_t h = w.start();
    std::int32_t a = 0;
    std::int32_t b = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &a), 0);
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &b), 0);
    EXPECT_NE(a, b);
    CvnContextRec* ctx = BasicWorld::context(a);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(cvn::api::handle_number(ctx, cvn::api::HandleKind::Context, ctx->instance),
              static_cast<std::uint32_t>(a));
    EXPECT_EQ(cvn::api::handle_number(BasicWorld::instance(h), cvn::api::HandleKind::Instance, nullptr),
              static_cast<std::uint32_t>(h));
    // A context made in the freed slot (perhaps at the same address) gets a
    // new number; the old one stays dead.
    ASSERT_EQ(w.basic.call(CvbDeleteLocalContext, Long{a}), 0);
    std::int32_t c = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &c), 0);
    EXPECT_GT(c, b);
    EXPECT_EQ(BasicWorld::context(a), nullptr);
    const std::int32_t h2 = w.start();
    EXPECT_GT(h2, c);
}

TEST(BasicHandles, TermEndsTheNumbersOfTheInstanceAndItsContexts) {
    BasicWorld w;
    const std::int32_t h = w.start();
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &ctx), 0);
    ASSERT_EQ(w.term(h), 0);
    EXPECT_EQ(BasicWorld::instance(h), nullptr);
    EXPECT_EQ(BasicWorld::context(ctx), nullptr);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{ctx}), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), CVNAPI_BAD_INSTANCE);
}

TEST(BasicHandles, InstanceMadeDirectlyIsNumberedAndItsSlotsFreed) {
    // The seam: an instance over a counting heap, made with CvnInit and
    // numbered for the Basic caller. A context whose slot cannot be
    // allocated still comes back and works without one.
    BasicWorld w;
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    ASSERT_NE(h, 0);
    const std::size_t before = heap.live_blocks();

    std::int32_t with_slot = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &with_slot), 0);
    EXPECT_EQ(heap.live_blocks(), before + 1) << "the slot";
    heap.fail_at(1, CVNSD_NO_MEMORY);
    std::int32_t without_slot = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &without_slot), 0);
    ASSERT_NE(BasicWorld::context(without_slot), nullptr);
    EXPECT_EQ(cvn::api::context_basic_slot(BasicWorld::context(without_slot)), nullptr);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{without_slot}), 0);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{with_slot}), 0);
    EXPECT_EQ(heap.live_blocks(), before);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
}  // namespace cvn::basic::test
