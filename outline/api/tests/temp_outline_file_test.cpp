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
#include "cvn/test/support.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_transport.h"
#include "cvnoutshr.h"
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
