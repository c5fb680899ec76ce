// The temporary outline file: its folder from TEMP, else PEVRAPATH, one
// trailing separator dropped and "\" before the name, the first free
// number taken (and reserved), no file without either variable.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cvn/test/support.hpp"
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

TEST(TempOutlineFile, WithoutTempThePevraFolder) {
    Sandbox sandbox;
    ScopedEnv temp("TEMP", std::nullopt);
    EXPECT_EQ(reserve(), sandbox.pevra() + "\\CVN00000.TMP");
}

TEST(TempOutlineFile, NeitherVariableOrAFolderThatTakesNoFileGivesNoName) {
    Sandbox sandbox;
    {
        ScopedEnv temp("TEMP", std::nullopt);
        ScopedEnv pevra("PEVRAPATH", std::nullopt);
        EXPECT_EQ(reserve(CVNOTL_NO_TEMP_NAME), "");
    }
    ScopedEnv temp("TEMP", sandbox.dir().file("missing"));
    EXPECT_EQ(reserve(CVNOTL_NO_TEMP_NAME), "");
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
