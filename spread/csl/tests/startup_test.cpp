// Start-up of the layer in fresh processes (the probe): defaults, the
// profile keys, the message threshold, the log path, the purge, the second
// CSLLibMain, and cslGetLocalData before and after.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "cvn/sheet/layer_fixture.hpp"
#include "cvn/test/other_user.hpp"

namespace cvn::sheet::test {
namespace {

using Values = std::map<std::string, std::string>;

// Runs the probe with WINDIR and PEVRAPATH of a fresh folder (PEVRAPATH
// left unset when pevra is false) and corvane.ini as given ("" none).
Values probe(const std::string& ini, bool pevra, bool again = false, const std::string& log_content = "") {
    cvn::test::TempDir dir;
    dir.write("windows/keep", "");
    if (!ini.empty()) dir.write("windows/corvane.ini", ini);
    if (!log_content.empty()) dir.write("pevra/messages.log", log_content);
    cvn::test::ScopedEnv windir("WINDIR", dir.file("windows"));
    cvn::test::ScopedEnv path("PEVRAPATH",
                              pevra ? std::optional<std::string>(dir.file("pevra")) : std::nullopt);
    std::vector<std::string> argv = {CVNSHEET_PROBE, dir.file("out.txt")};
    if (again) argv.push_back("again");
    EXPECT_EQ(cvn::test::run_program(argv), 0);
    Values v;
    std::istringstream in(dir.read("out.txt"));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    v["log_exists"] = std::ifstream(dir.file("pevra/messages.log")).good() ? "1" : "0";
    v["dir"] = dir.path();
    return v;
}

TEST(LayerStartup, MissingProfileGivesEveryDefault) {
    const Values v = probe("", true);
    EXPECT_EQ(v.at("before"), "null");
    EXPECT_EQ(v.at("libmain"), "1");
    EXPECT_EQ(v.at("after"), "set");
    const std::map<std::string, std::string> want = {
        {"double_click", "1"},     {"right_mouse", "1"},    {"redizaroz", "1"},      {"member_select", "0"},
        {"display_unknowns", "1"}, {"unknown_answer", "1"}, {"message_level", "2"},  {"threshold", "3"},
        {"route_messages", "0"},   {"purge_log", "1"},      {"display_banner", "1"}, {"retrieve_dblclk", "0"},
        {"save_prompt", "0"},      {"dataless_nav", "0"},   {"persistent", "0"},     {"first_option", "1"},
        {"second_option", "1"},    {"fast_cvn_cell", "1"},
    };
    for (const auto& [k, val] : want) EXPECT_EQ(v.at(k), val) << k;
    EXPECT_EQ(v.at("profile"), v.at("dir") + "/windows\\corvane.ini");
}

TEST(LayerStartup, ProfileKeysAreRead) {
    const Values v = probe(
        "[CSL Global Options]\r\nDoubleClick=0\r\nRightMouse=0\r\nRedizAroz=0\r\nRouteMessages=1\r\n"
        "DisplayUnknowns=0\r\nPurgeLogOnInit=0\r\nDisplayBanner=0\r\nRetrieveOnDblClk=1\r\nMemSelSaveMsg="
        "1\r\n"
        "DatalessNav=1\r\nFastCvnCell=0\r\nErrorLevel=3\r\n",
        true);
    const std::map<std::string, std::string> want = {
        {"double_click", "0"},     {"right_mouse", "0"},    {"redizaroz", "0"},      {"route_messages", "1"},
        {"display_unknowns", "0"}, {"purge_log", "0"},      {"display_banner", "0"}, {"retrieve_dblclk", "1"},
        {"save_prompt", "1"},      {"dataless_nav", "1"},   {"fast_cvn_cell", "0"},  {"message_level", "3"},
        {"threshold", "4"},        {"unknown_answer", "1"}, {"first_option", "1"},   {"second_option", "1"},
    };
    for (const auto& [k, val] : want) EXPECT_EQ(v.at(k), val) << k;
}

TEST(LayerStartup, ErrorLevelGivesThreshold) {
    const struct {
        const char* level;
        const char* threshold;
    } kCases[] = {{"1", "2"}, {"2", "3"}, {"3", "4"}, {"4", "9"}, {"7", "2"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.level);
        const Values v = probe(std::string("[CSL Global Options]\nErrorLevel=") + c.level + "\n", true);
        EXPECT_EQ(v.at("message_level"), c.level);
        EXPECT_EQ(v.at("threshold"), c.threshold);
    }
}

TEST(LayerStartup, SecondLibMainIgnoresEditedProfile) {
    const Values v = probe("[CSL Global Options]\nErrorLevel=1\n", true, true);
    EXPECT_EQ(v.at("again.libmain"), "1");
    EXPECT_EQ(v.at("again.message_level"), "1");
    EXPECT_EQ(v.at("again.threshold"), "2");
    EXPECT_EQ(v.at("again.double_click"), "1");
}

TEST(LayerStartup, LogPathWithAndWithoutPevraPath) {
    const Values with = probe("", true);
    EXPECT_EQ(with.at("log"), with.at("dir") + "/pevra\\messages.log");
    const Values without = probe("", false);
    EXPECT_EQ(without.at("log"), "C:\\pevra\\messages.log");
}

TEST(LayerStartup, PurgeDeletesTheLogOnlyWhenOn) {
    EXPECT_EQ(probe("", true, false, "old entry").at("log_exists"), "0");
    EXPECT_EQ(probe("[CSL Global Options]\nPurgeLogOnInit=0\n", true, false, "old entry").at("log_exists"),
              "1");
}

// A Windows directory the owner rule refuses (another user's folder named
// by WINDIR) is used by nothing: the layer's global state holds no profile,
// its options are the defaults whatever his corvane.ini says, and what the
// layer saves never reaches his file.
TEST(LayerStartup, ARefusedWindowsDirectoryGivesNoProfile) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string his = "[CSL Global Options]\r\nDoubleClick=0\r\nErrorLevel=3\r\n";
    dir.write("windows/corvane.ini", his);
    ASSERT_EQ(::chown(dir.file("windows").c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    ASSERT_EQ(::chown(dir.file("windows/corvane.ini").c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid),
              0);
    cvn::test::ScopedEnv windir("WINDIR", dir.file("windows"));
    cvn::test::ScopedEnv path("PEVRAPATH", dir.file("pevra"));
    EXPECT_EQ(cvn::test::run_program({CVNSHEET_PROBE, dir.file("out.txt"), "again"}), 0);
    Values v;
    std::istringstream in(dir.read("out.txt"));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(v.at("profile"), "");
    EXPECT_EQ(v.at("double_click"), "1");
    EXPECT_EQ(v.at("message_level"), "2");
    EXPECT_EQ(dir.read("windows/corvane.ini"), his) << "nothing written into his profile";
}

TEST(LayerStartup, MessageDatabaseLiesBesideTheLayer) {
    // The build folder may hold periods; the path is the folder taken whole.
    const std::string lib = CVNSHEET_FILE;
    const Values v = probe("", true);
    const std::string folder = lib.substr(0, lib.find_last_of('/'));
    char real[4096];
    ASSERT_NE(::realpath(folder.c_str(), real), nullptr);
    EXPECT_EQ(v.at("msgdb"), std::string(real) + "/corvane.mdb");
}

}  // namespace
}  // namespace cvn::sheet::test
