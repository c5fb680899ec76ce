// The temporary outline file: the client's temporary folder (TEMP, else the
// client folder below PEVRAPATH, else TMPDIR or /tmp), one trailing
// separator dropped and "\" before the name, the first free number taken
// (and reserved); a folder that takes no file is told in words.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cvn/message_capture.hpp"
#include "cvn/session.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_transport.h"
#include "cvnoutshr.h"
#include "cvnutil_base.h"
#include "temp_outline_file.hpp"

namespace cvn::otlapi {
namespace {

namespace fs = std::filesystem;
using cvn::test::Sandbox;
using cvn::test::ScopedEnv;

std::string reserve(std::int32_t expected = 0) {
    std::string path = "stale";
    EXPECT_EQ(reserve_temp_outline_file(path).code(), expected);
    return path;
}

TEST(TempOutlineFile, OneSeparatorJoinsTheFolderAndTheName) {
    Sandbox sandbox;
    const std::string dir = sandbox.dir().file("t");
    fs::create_directories(dir);
    for (const std::string& value : {dir, dir + "/", dir + "\\"}) {
        SCOPED_TRACE(value);
        ScopedEnv temp("TEMP", value);
        const std::string path = reserve();
        EXPECT_EQ(path, dir + "\\CVN00000.TMP");
        EXPECT_TRUE(fs::exists(dir + "/CVN00000.TMP")) << "reserved";
        remove_temp_file(path);
        EXPECT_FALSE(fs::exists(dir + "/CVN00000.TMP"));
    }
}

TEST(TempOutlineFile, TakesTheFirstFreeNumber) {
    Sandbox sandbox;
    const std::string dir = sandbox.dir().file("t");
    sandbox.dir().write("t/CVN00000.TMP", "someone's");
    ScopedEnv temp("TEMP", dir);
    const std::string first = reserve();
    EXPECT_EQ(first, dir + "\\CVN00001.TMP");
    EXPECT_EQ(reserve(), dir + "\\CVN00002.TMP") << "a reserved name is taken";
    EXPECT_EQ(sandbox.dir().read("t/CVN00000.TMP"), "someone's");
}

// Without TEMP the client folder below PEVRAPATH (made when missing);
// without PEVRAPATH too, the system's temporary folder, as a user who runs
// a program by hand has neither variable.
TEST(TempOutlineFile, WithoutTempTheClientFolderThenTheSystemsFolder) {
    Sandbox sandbox;
    ScopedEnv temp("TEMP", std::nullopt);
    EXPECT_EQ(reserve(), sandbox.pevra() + "\\client\\CVN00000.TMP");
    EXPECT_TRUE(fs::exists(sandbox.pevra() + "/client/CVN00000.TMP"));

    ScopedEnv pevra("PEVRAPATH", std::nullopt);
    const std::string system = sandbox.dir().file("tmp");
    fs::create_directories(system);
    fs::permissions(system, fs::perms::owner_all);
    {
        ScopedEnv tmpdir("TMPDIR", system);
        const std::string path = reserve();
        EXPECT_EQ(path, system + "\\CVN00000.TMP");
        remove_temp_file(path);
    }
    ScopedEnv tmpdir("TMPDIR", std::nullopt);
    const std::string path = reserve();
    EXPECT_EQ(path.rfind("/tmp\\CVN", 0), 0u) << path;
    EXPECT_TRUE(fs::exists("/tmp/" + path.substr(5))) << path;
    remove_temp_file(path);
}

// A shared installation without TEMP: root's run makes the client folder
// below PEVRAPATH (root's, 0755); the second user's run after it still has
// its temporary outline file, in a folder of that user's own, where it
// once gave 1060044, and is told so once.
TEST(TempOutlineFile, EachUserOfASharedInstallationHasOne) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to become a second user";
    Sandbox sandbox;
    ScopedEnv temp("TEMP", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", std::nullopt);
    ASSERT_EQ(::chmod(sandbox.dir().path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sandbox.pevra().c_str(), 0755), 0);
    const std::string first = reserve();
    EXPECT_EQ(first, sandbox.pevra() + "\\client\\CVN00000.TMP");

    cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(home.ok());
    const std::string runtime = home.path() + "/.corvane/run.";
    const int rc = cvn::test::as_other_user([&] {
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        CvnSessionBlock sb{};
        CvnSdStatus pair{};
        cvn::net::use_builtin_allocator(sb);
        sb.status_pair = &pair;
        cvn::net::MessageCapture capture;
        capture.install(sb);
        if (nxNetInit(&sb, CVN_MDB_FILE) != 0) return 9;
        for (int run = 1; run <= 2; ++run) {
            std::string path;
            if (reserve_temp_outline_file(path, &sb).code() != 0) return 1;
            if (cvn::sys::map_path(path).rfind(runtime, 0) != 0) return 2;
            remove_temp_file(path);
        }
        // The move is told once, as a warning naming the folders.
        const auto told = capture.messages();
        (void)nxNetTerm(&sb);
        if (told.size() != 1 || told[0].number != NXUTIL_TEMP_ELSEWHERE || told[0].level != CVN_MSG_WARNING)
            return 3;
        if (told[0].text.rfind("Temporary files go to [" + runtime, 0) != 0) return 4;
        if (told[0].text.find("not to [" + sandbox.pevra() + "/client]") == std::string::npos) return 5;
        return 0;
    });
    EXPECT_EQ(rc, 0) << "1: no file (1060044); 2: not in the user's runtime folder; 3 to 5: not told once "
                        "as it should be; 9: no transport";
    EXPECT_EQ(reserve(), sandbox.pevra() + "\\client\\CVN00001.TMP") << "root's runs go on as before";
}

// A folder that takes no file gives 1060044; reported, its text names the
// folder and what the system said.
TEST(TempOutlineFile, AFolderThatTakesNoFileIsToldInWords) {
    Sandbox sandbox;
    const std::string missing = sandbox.dir().file("missing");
    ScopedEnv temp("TEMP", missing);
    EXPECT_EQ(reserve(CVNOTL_NO_TEMP_NAME), "");

    CvnSessionBlock sb{};
    CvnSdStatus pair{};
    cvn::net::use_builtin_allocator(sb);
    sb.status_pair = &pair;
    cvn::net::MessageCapture capture;
    capture.install(sb);
    ASSERT_EQ(nxNetInit(&sb, CVN_MDB_FILE), 0);
    std::string path = "stale";
    EXPECT_EQ(reserve_temp_outline_file(path, &sb).code(), CVNOTL_NO_TEMP_NAME);
    EXPECT_EQ(path, "");
    ASSERT_EQ(capture.numbers(), (std::vector<std::uint32_t>{CVNOTL_NO_TEMP_NAME}));
    EXPECT_EQ(capture.messages()[0].level, CVN_MSG_ERROR);
    EXPECT_EQ(capture.messages()[0].text,
              "No temporary outline file can be made in [" + missing +
                  "]: No such file or directory (set TEMP to a folder you can write to)");
    (void)nxNetTerm(&sb);
}

TEST(TempOutlineFile, ALongTempFolderWorks) {
    Sandbox sandbox;
    std::string dir = sandbox.dir().path();
    while (dir.size() < 300) dir += "/" + std::string(40, 'd');
    fs::create_directories(dir);
    ScopedEnv temp("TEMP", dir);
    const std::string path = reserve();
    EXPECT_EQ(path, dir + "\\CVN00000.TMP");
    EXPECT_GT(path.size(), 300u);
    EXPECT_TRUE(fs::exists(dir + "/CVN00000.TMP"));
}

}  // namespace
}  // namespace cvn::otlapi
