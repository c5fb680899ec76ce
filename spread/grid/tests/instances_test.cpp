// Grid API instances: the start-up checks of the init record, a layer
// instance that cannot be made, two instances side by side, the end of an
// instance with its grids, handles that name nothing, the installation path
// and the version.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvn/test/settings_shapes.hpp"
#include "cvn/test/user_namespace.hpp"
#include "cvnapi.h"
#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

using GridInstanceTest = GridTest;

TEST_F(GridInstanceTest, InitChecksVersionAndLimits) {
    struct Case {
        const char* name;
        std::uint32_t version, rows, columns;
        std::int32_t want;
    };
    const Case kCases[] = {
        {"highest version and limits", 0x40000, 0x3FFFFFFF, 0x12492492, 0},
        {"version 0", 0, 1, 1, 0},
        {"version above", 0x40001, 65536, 256, CVNG_BAD_VERSION},
        {"rows above", 0x40000, 0x40000000, 256, CVNG_BAD_LIMITS},
        {"columns above", 0x40000, 65536, 0x12492493, CVNG_BAD_LIMITS},
        {"version checked before limits", 0x40001, 0x40000000, 0x12492493, CVNG_BAD_VERSION},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageRecorder m;
        const CvnGInitRec rec = m.init_record(c.rows, c.columns, c.version);
        auto* const untouched = reinterpret_cast<CVNG_HINSTANCE>(0x1);
        CVNG_HINSTANCE inst = untouched;
        EXPECT_EQ(CvnGInit(&rec, &inst), c.want);
        if (c.want == 0) {
            EXPECT_NE(inst, untouched);
            EXPECT_EQ(cvn::grid::testing::live_instances(), 1u);
            EXPECT_EQ(CvnGTerm(inst), 0);
        } else {
            EXPECT_EQ(inst, untouched);
        }
        EXPECT_TRUE(m.messages.empty()) << "start-up checks report nothing";
        EXPECT_EQ(cvn::grid::testing::live_instances(), 0u);
    }
}

// Every allocation of the layer instance's start fails in turn: the
// instance is refused with 1100005, no handle is given and no block stays.
TEST_F(GridInstanceTest, LayerInstanceThatCannotBeMadeLeavesNothing) {
    MessageRecorder m;
    const CvnGInitRec rec = m.init_record();
    // The layer's process-wide state is built by the first start.
    CVNG_HINSTANCE warm = nullptr;
    ASSERT_EQ(CvnGInit(&rec, &warm), 0);
    ASSERT_EQ(CvnGTerm(warm), 0);
    const long before = cvn::sheet::testing::live_blocks();
    int failures = 0;
    for (long n = 1; n < 500; ++n) {
        SCOPED_TRACE(n);
        cvn::sheet::testing::fail_allocation_after(n);
        CVNG_HINSTANCE inst = nullptr;
        const std::int32_t rc = CvnGInit(&rec, &inst);
        cvn::sheet::testing::fail_allocation_after(0);
        if (rc == 0) {
            ASSERT_NE(inst, nullptr);
            EXPECT_EQ(CvnGTerm(inst), 0);
            break;
        }
        ++failures;
        EXPECT_EQ(rc, CVNG_INIT_FAILED);
        EXPECT_EQ(inst, nullptr);
        EXPECT_EQ(cvn::grid::testing::live_instances(), 0u);
        EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
    }
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(m.messages.empty());
    EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
}

// A client API that cannot start under the layer: the program's callback
// is told why in the client API's words, under its number, and the start
// still answers 1100005 with no instance left. A Windows folder that cannot
// hold the client id file names the file; a message database that is not
// there is named as missing; for a locale that cannot be set the client API
// has no words for the program, and the grid's say what to look at.
TEST_F(GridInstanceTest, AClientApiThatCannotStartTellsTheCallbackWhy) {
    cvn::test::TempDir dir;
    dir.write("not-a-folder", "x");
    struct Case {
        const char* what;
        const char* variable;
        std::string value;
        std::int32_t number;
        const char* words;  // a part of the text
    } cases[] = {
        {"a Windows folder that is a file", "WINDIR", dir.file("not-a-folder"), CVNAPI_CLIENT_ID_FILE,
         "Corvane.id"},
        {"a Windows folder that is not there", "WINDIR", dir.file("gone/windows"), CVNAPI_CLIENT_ID_FILE,
         "Corvane.id"},
        {"a message database that is not there", "PEVRAMSGPATH", dir.file("gone.mdb"), 0, "message database"},
        {"a locale that does not exist", "CVNLANG", "xx_NOWHERE", 0, "CVNLANG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The layer shows the message of a start it could not make in a box
        // of its own as well: answered here.
        driver_->answer_message_box(cvn::winui::IDOK);
        MessageRecorder m;
        const CvnGInitRec rec = m.init_record();
        CVNG_HINSTANCE inst = nullptr;
        {
            cvn::test::ScopedEnv env(c.variable, c.value);
            EXPECT_EQ(CvnGInit(&rec, &inst), CVNG_INIT_FAILED);
        }
        EXPECT_EQ(inst, nullptr);
        EXPECT_EQ(cvn::grid::testing::live_instances(), 0u);
        // A client id file that cannot be made is followed by the grid's
        // words that the start ends (its own test below).
        ASSERT_EQ(m.messages.size(), c.number == CVNAPI_CLIENT_ID_FILE ? 2u : 1u);
        if (c.number != 0) EXPECT_EQ(m.messages[0].number, c.number);
        EXPECT_GT(m.messages[0].number, 1000000) << "the client API's number";
        EXPECT_EQ(m.messages[0].user_data, static_cast<std::int32_t>(m.user_data()));
        EXPECT_NE(m.messages[0].text.find(c.words), std::string::npos) << m.messages[0].text;
        driver_ = std::make_unique<cvn::winui::Driver>();
    }
    // With the settings back the grid API starts.
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    EXPECT_NE(inst, nullptr);
    EXPECT_TRUE(m.messages.empty());
}

// Settings folders in which the client API starts only with its client id
// file's warning (another user's .corvane in a shared home; a first start on
// a full home): the grid API, which has no user to go on for, does not
// start. The program's callback hears the client API's reason, naming the
// settings folder, then the grid's words: the start ends and what to change.
TEST_F(GridInstanceTest, AStartOnTheClientIdFileWarningStopsAndSaysWhatToChange) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "the shapes need the tests to run as root";
    for (const cvn::test::SettingsShape shape : cvn::test::kShapesWithoutClientId) {
        cvn::test::TempDir dir;
        const cvn::test::ShapeSetup s = cvn::test::make_shape(shape, dir);
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.ok);
        const int step = cvn::test::in_shape(s, [&] {
            cvn::winui::Driver boxes;
            MessageRecorder m;
            const CvnGInitRec rec = m.init_record();
            CVNG_HINSTANCE inst = nullptr;
            const std::int32_t rc = CvnGInit(&rec, &inst);
            for (const auto& msg : m.messages)
                std::fprintf(stderr, "  %d: %s\n", msg.number, msg.text.c_str());
            if (rc != CVNG_INIT_FAILED || inst != nullptr) return 1;
            if (cvn::grid::testing::live_instances() != 0) return 2;
            // Besides the warning that the runtime folder, in the same
            // settings folder, cannot hold shared state (1130500).
            const auto told = m.of(CVNAPI_CLIENT_ID_FILE);
            if (told.size() != 2 || told.size() + m.of(1130500).size() != m.messages.size()) return 3;
            const auto& reason = told[0];
            const auto& words = told[1];
            if (reason.number != CVNAPI_CLIENT_ID_FILE ||
                reason.text.find(s.settings_folder) == std::string::npos)
                return 4;
            // The grid's own words: CvnGInit ends, the grid API does not
            // start without Corvane.id, and the settings folder to mend.
            if (words.number != CVNAPI_CLIENT_ID_FILE || words.level != 4) return 5;
            for (const char* part : {"[CvnGInit] končí", "Corvane.id se API mřížky nespustí", "WINDIR",
                                     "~/.corvane", "spusťte znovu"})
                if (words.text.find(part) == std::string::npos) return 6;
            if (words.text.find("[" + s.settings_folder) == std::string::npos) return 7;
            return 0;
        });
        if (step == cvn::test::kNoSmallDisk && shape == cvn::test::SettingsShape::FullHome) continue;
        EXPECT_EQ(step, 0);
    }
}

// Root's site folder without a Corvane.id, which the user (the second
// user) cannot make there: the grid's words that the start ends name the
// folder and the reason themselves, in the words the client API gives
// ("ask root", "set WINDIR"), never that the folder must be the user's;
// they need no message before them, which the client API cannot give
// where its message database lies only beside the layer.
TEST_F(GridInstanceTest, TheWordsThatTheStartEndsNameTheFolderAndAgreeWithTheClientApi) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string site = dir.file("site");
    ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
    const cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(home.ok());
    const cvn::test::Sandbox& sandbox = GridEnvironment::sandbox();
    for (const std::string& folder : {sandbox.dir().path(), sandbox.pevra(), sandbox.pevra() + "/bin"})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const int step = cvn::test::as_other_user([&] {
        if (::setenv("HOME", home.path().c_str(), 1) != 0 || ::setenv("WINDIR", site.c_str(), 1) != 0 ||
            ::unsetenv("XDG_RUNTIME_DIR") != 0)
            return 9;
        cvn::winui::Driver boxes;
        MessageRecorder m;
        const CvnGInitRec rec = m.init_record();
        CVNG_HINSTANCE inst = nullptr;
        const std::int32_t rc = CvnGInit(&rec, &inst);
        for (const auto& msg : m.messages) std::fprintf(stderr, "  %d: %s\n", msg.number, msg.text.c_str());
        if (rc != CVNG_INIT_FAILED || inst != nullptr) return 1;
        const auto told = m.of(CVNAPI_CLIENT_ID_FILE);
        if (told.size() != 2) return 2;
        for (const auto& msg : told)
            for (const char* part : {"ask root", "set WINDIR"})
                if (msg.text.find(part) == std::string::npos) return 3;
        const std::string& words = told[1].text;
        if (words.find("[CvnGInit] končí") != 0 ||
            words.find("[" + site + "] is root's") == std::string::npos)
            return 4;
        if (words.find("musí být vaše") != std::string::npos ||
            words.find("zpráva před") != std::string::npos)
            return 5;
        return 0;
    });
    EXPECT_EQ(step, 0);
}

// In a user namespace that maps only the user's own id, where "/" and
// root's folders show as the overflow id's, CvnGInit starts as it does
// outside, with no message: the user's own .corvane in a home below them
// is the settings folder, and its client id file is made there.
TEST_F(GridInstanceTest, StartsInASandboxThatMapsOnlyTheUser) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "the sandbox's user needs the tests to run as root";
    const cvn::test::FolderOffShared d;
    if (!d.ok()) GTEST_SKIP() << "the working folder lies below a folder others can write";
    const std::string home = d.file("home");
    for (const std::string& folder : {home, home + "/.corvane"}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), cvn::test::kThirdUid, cvn::test::kThirdGid), 0);
    }
    // The sandbox's installation (PEVRAPATH) is readable by the user.
    const cvn::test::Sandbox& sandbox = GridEnvironment::sandbox();
    for (const std::string& folder : {sandbox.dir().path(), sandbox.pevra(), sandbox.pevra() + "/bin"})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const int step = cvn::test::in_own_user_namespace(cvn::test::kThirdUid, cvn::test::kThirdGid, [&] {
        if (::setenv("HOME", home.c_str(), 1) != 0 || ::unsetenv("WINDIR") != 0 ||
            ::unsetenv("XDG_RUNTIME_DIR") != 0)
            return 9;
        cvn::winui::Driver boxes;
        MessageRecorder m;
        const CvnGInitRec rec = m.init_record();
        CVNG_HINSTANCE inst = nullptr;
        const std::int32_t rc = CvnGInit(&rec, &inst);
        for (const auto& msg : m.messages) std::fprintf(stderr, "  %d: %s\n", msg.number, msg.text.c_str());
        if (rc != 0 || inst == nullptr) return 1;
        if (!m.messages.empty()) return 2;
        return CvnGTerm(inst) == 0 ? 0 : 3;
    });
    if (step == cvn::test::kNoUserNamespace) GTEST_SKIP() << cvn::test::kNoUserNamespaceWhy;
    EXPECT_EQ(step, 0);
    struct stat sb {};
    EXPECT_EQ(::stat((home + "/.corvane/Corvane.id").c_str(), &sb), 0) << "the client id file made there";
    EXPECT_EQ(sb.st_size, 4);
}

TEST_F(GridInstanceTest, TwoInstancesEachHaveTheirOwnLayerInstance) {
    MessageRecorder m1, m2;
    CVNG_HINSTANCE a = start(m1);
    CVNG_HINSTANCE b = start(m2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    CVN_HINSTANCE api_a = nullptr, api_b = nullptr;
    ASSERT_EQ(CvnGGetAPIInstance(a, &api_a), 0);
    ASSERT_EQ(CvnGGetAPIInstance(b, &api_b), 0);
    EXPECT_NE(api_a, nullptr);
    EXPECT_NE(api_a, api_b);

    EXPECT_EQ(CvnGTerm(a), 0);
    forget(a);
    EXPECT_EQ(CvnGGetAPIInstance(a, &api_a), CVNG_BAD_INSTANCE);
    CVNG_HGRID g = new_grid(b);
    EXPECT_NE(g, nullptr) << "the other instance goes on";
    EXPECT_TRUE(m1.messages.empty());
    EXPECT_TRUE(m2.messages.empty());
}

TEST_F(GridInstanceTest, TermDestroysEveryGridOfTheInstance) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID grids[3] = {new_grid(inst), new_grid(inst), new_grid(inst)};
    EXPECT_EQ(cvn::grid::testing::live_grids(), 3u);
    EXPECT_EQ(CvnGTerm(inst), 0);
    forget(inst);
    EXPECT_EQ(cvn::grid::testing::live_grids(), 0u);
    for (CVNG_HGRID g : grids) {
        EXPECT_EQ(CvnGDestroyGrid(g), CVNG_BAD_GRID);
        EXPECT_EQ(CvnGDisconnect(g, 0), CVNG_BAD_GRID);
    }
    EXPECT_EQ(CvnGTerm(inst), CVNG_BAD_INSTANCE);
    CVNG_HGRID g = nullptr;
    EXPECT_EQ(CvnGNewGrid(inst, &g), CVNG_BAD_INSTANCE);
    EXPECT_EQ(g, nullptr);
    EXPECT_TRUE(m.messages.empty());
}

// NULL, stale and garbage handles give 1100003 or 1100004 and are never
// read (ASan would stop a read of the freed or foreign bytes), with no
// message.
TEST_F(GridInstanceTest, HandlesThatNameNothingAreRefusedUnread) {
    MessageRecorder m;
    CVNG_HINSTANCE live = start(m);
    CVNG_HINSTANCE stale_inst = nullptr;
    CVNG_HGRID stale_grid = nullptr;
    {
        MessageRecorder gone;
        const CvnGInitRec rec = gone.init_record();
        ASSERT_EQ(CvnGInit(&rec, &stale_inst), 0);
        ASSERT_EQ(CvnGNewGrid(stale_inst, &stale_grid), 0);
        ASSERT_EQ(CvnGTerm(stale_inst), 0);
    }
    CVNG_HGRID destroyed = new_grid(live);
    ASSERT_EQ(CvnGDestroyGrid(destroyed), 0);
    // Bytes that begin like the records' markers.
    alignas(8) char fake[600] = "vivg";
    struct Case {
        const char* name;
        void* handle;
    };
    const Case kCases[] = {
        {"null", nullptr},
        {"stale instance", stale_inst},
        {"stale grid", stale_grid},
        {"destroyed grid", destroyed},
        {"marker bytes", fake},
        {"unmapped address", reinterpret_cast<void*>(0x10)},
        {"the live instance as a grid", live},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto* g = static_cast<CVNG_HGRID>(c.handle);
        char text[] = "x";
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnGDestroyGrid(g), CVNG_BAD_GRID);
        EXPECT_EQ(CvnGConnect(g, text, text, text, text, text, 7), CVNG_BAD_GRID) << "handle before flags";
        EXPECT_EQ(CvnGDisconnect(g, 1), CVNG_BAD_GRID);
        EXPECT_EQ(CvnGGetAPIContext(g, &ctx), CVNG_BAD_GRID);
        EXPECT_EQ(CvnGLoginSetPass(g, text, text, text, text), CVNG_BAD_GRID);
        if (c.handle == live) continue;
        auto* i = static_cast<CVNG_HINSTANCE>(c.handle);
        CVNG_HGRID out = nullptr;
        CVN_HINSTANCE api = nullptr;
        EXPECT_EQ(CvnGNewGrid(i, &out), CVNG_BAD_INSTANCE);
        EXPECT_EQ(CvnGNewGrid(i, nullptr), CVNG_BAD_INSTANCE);
        EXPECT_EQ(CvnGGetAPIInstance(i, &api), CVNG_BAD_INSTANCE);
        EXPECT_EQ(CvnGTerm(i), CVNG_BAD_INSTANCE);
    }
    EXPECT_TRUE(m.messages.empty());
}

TEST_F(GridInstanceTest, SetPathTakesAtMost121Characters) {
    const char* old = std::getenv("PEVRAPATH");
    cvn::test::ScopedEnv keep("PEVRAPATH", old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    const std::string longest = "/tmp/" + std::string(116, 'p');
    ASSERT_EQ(longest.size(), 121u);
    EXPECT_EQ(CvnGSetPath(longest.c_str()), 0);
    EXPECT_STREQ(std::getenv("PEVRAPATH"), longest.c_str());

    const std::string too_long = longest + "q";
    EXPECT_EQ(CvnGSetPath(too_long.c_str()), CVNG_LAYER_FAILED);
    EXPECT_STREQ(std::getenv("PEVRAPATH"), longest.c_str()) << "nothing changed";
    EXPECT_EQ(CvnGSetPath(nullptr), CVNG_NULL_ARGUMENT);
}

TEST_F(GridInstanceTest, VersionIs0x40000) {
    std::uint32_t v = 0;
    EXPECT_EQ(CvnGVersion(&v), 0);
    EXPECT_EQ(v, 0x40000u);
    EXPECT_EQ(CvnGVersion(nullptr), CVNG_NULL_ARGUMENT);
}

}  // namespace
}  // namespace cvn::grid::test
