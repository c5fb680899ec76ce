// Start-up of the layer in fresh processes (the probe): defaults, the
// profile keys, the message threshold, the log path, the purge, the second
// CSLLibMain, and cslGetLocalData before and after.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "cvn/sheet/layer_fixture.hpp"
#include "cvn/test/other_user.hpp"
#include "sheet_testing.hpp"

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

// The purge at start-up in a folder other users can write (an installation
// folder a team shares, 2775) removes only what the user may own there: a
// log another member made, and his link, stay; the user's own log, root's,
// and the user's own link or second name (removing a name leaves the file
// it names) go as before. In a folder only the user can change, whatever
// is at the name goes.
TEST(LayerStartup, ThePurgeInAFolderOthersCanWriteRemovesOnlyWhatTheUserMayOwn) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    using cvn::test::kOtherGid;
    using cvn::test::kOtherUid;
    using cvn::test::kThirdGid;
    using cvn::test::kThirdUid;
    cvn::test::TempDir dir;
    const std::string team = cvn::test::make_team_folder(dir, "pevra");
    ASSERT_FALSE(team.empty());
    cvn::test::UserHome home(kOtherUid, kOtherGid);
    ASSERT_TRUE(home.ok());
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    const std::string own_folder = home.file("pevra");
    ASSERT_EQ(::mkdir(own_folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(own_folder.c_str(), kOtherUid, kOtherGid), 0);
    // A file of another member's outside the folder, and one of the user's.
    dir.write("his/notes.txt", "his notes");
    ASSERT_EQ(::chown(dir.file("his/notes.txt").c_str(), kThirdUid, kThirdGid), 0);
    const std::string mine = home.file("mine.txt");
    const auto make = [](const std::string& path, uid_t uid, gid_t gid) {
        std::ofstream(path, std::ios::binary) << "an earlier log";
        return ::chown(path.c_str(), uid, gid) == 0 && ::chmod(path.c_str(), 0664) == 0;
    };
    const auto link_of = [](const std::string& target, const std::string& path, uid_t uid, gid_t gid) {
        return ::symlink(target.c_str(), path.c_str()) == 0 && ::lchown(path.c_str(), uid, gid) == 0;
    };
    struct Case {
        const char* name;
        std::string folder;
        std::function<bool(const std::string& log)> plant;
        bool removed;
    };
    const Case cases[] = {
        {"another member's log", team,
         [&](const std::string& log) { return make(log, kThirdUid, kThirdGid); }, false},
        {"another member's link", team,
         [&](const std::string& log) {
             return link_of(dir.file("his/notes.txt"), log, kThirdUid, kThirdGid);
         },
         false},
        {"root's log", team, [&](const std::string& log) { return make(log, 0, 0); }, true},
        {"the user's own log", team, [&](const std::string& log) { return make(log, kOtherUid, kOtherGid); },
         true},
        {"the user's own link to another member's file", team,
         [&](const std::string& log) {
             return link_of(dir.file("his/notes.txt"), log, kOtherUid, kOtherGid);
         },
         true},
        {"a second name of the user's own file", team,
         [&](const std::string& log) {
             return make(mine, kOtherUid, kOtherGid) && ::link(mine.c_str(), log.c_str()) == 0;
         },
         true},
        {"another user's log in a folder only the user can change", own_folder,
         [&](const std::string& log) { return make(log, kThirdUid, kThirdGid); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = c.folder + "/messages.log";
        ASSERT_TRUE(c.plant(log));
        const int started = cvn::test::in_child_as_team_member(kOtherUid, kOtherGid, home, [&] {
            ::setenv("PEVRAPATH", c.folder.c_str(), 1);
            ::unsetenv("WINDIR");
            return testing::make_spare_state() ? 0 : 1;
        });
        EXPECT_EQ(started, 0);
        struct stat st {};
        EXPECT_EQ(::lstat(log.c_str(), &st) != 0, c.removed);
        EXPECT_EQ(dir.read("his/notes.txt"), "his notes") << "a file a link names stays";
        if (::lstat(mine.c_str(), &st) == 0) {
            std::ifstream in(mine, std::ios::binary);
            std::ostringstream kept;
            kept << in.rdbuf();
            EXPECT_EQ(kept.str(), "an earlier log") << "the file of a removed name stays";
            (void)::unlink(mine.c_str());
        }
        (void)::unlink(log.c_str());
    }
}

// Runs the probe with "message" and PEVRAPATH set to pevra, WINDIR a fresh
// folder of dir's.
Values probe_message(const cvn::test::TempDir& dir, const std::string& pevra) {
    dir.write("windows/keep", "");
    cvn::test::ScopedEnv windir("WINDIR", dir.file("windows"));
    cvn::test::ScopedEnv path("PEVRAPATH", pevra);
    EXPECT_EQ(cvn::test::run_program({CVNSHEET_PROBE, dir.file("out.txt"), "message"}), 0);
    Values v;
    std::istringstream in(dir.read("out.txt"));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    (void)::unlink(dir.file("out.txt").c_str());
    return v;
}

// The names in a folder.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") out.insert(name);
        }
        ::closedir(d);
    }
    return out;
}

// The log path holds at most 255 bytes. A PEVRAPATH of a Czech folder name
// (two bytes a letter) whose log path is exactly that long is used whole;
// one longer is not used at all (never cut, which would name another file,
// whether the cut falls in the file's name or in the folder's): the purge
// removes nothing, no log is made or written, and the one warning of a log
// that cannot be written comes before the message, which is still shown.
TEST(LayerStartup, ALogPathThatDoesNotFitIsNotUsedCut) {
    const std::string warning =
        "Chyba při vytváření souboru MESSAGES.LOG. Zkontrolujte proměnnou prostředí PEVRAPATH.";
    for (const std::size_t length : {std::size_t{255}, std::size_t{256}, std::size_t{255 + 14}}) {
        SCOPED_TRACE(length);
        cvn::test::TempDir dir;
        // dir/<name>\messages.log, length bytes in all.
        const std::size_t name_bytes = length - dir.path().size() - 1 - 13;
        std::string name = name_bytes % 2 == 0 ? "" : "a";
        while (name.size() < name_bytes) name += "č";
        const std::string pevra = dir.file(name);
        ASSERT_EQ(::mkdir(pevra.c_str(), 0755), 0);
        const std::string whole = pevra + "\\messages.log";
        ASSERT_EQ(whole.size(), length);
        // What a cut to 255 bytes would name (never half a letter), with a
        // file of its own there.
        std::size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
        std::string cut_path = whole.substr(0, cut);
        for (char& c : cut_path)
            if (c == '\\') c = '/';
        if (length > 255) std::ofstream(cut_path, std::ios::binary) << "jiný soubor";
        const std::set<std::string> before = names_in(dir.path());
        const std::set<std::string> before_in = names_in(pevra);

        const Values v = probe_message(dir, pevra);
        EXPECT_EQ(v.at("message"), "0");
        if (length <= 255) {
            EXPECT_EQ(v.at("log"), whole);
            EXPECT_EQ(dir.read(name + "/messages.log"), "\r\nzpráva\r\n");
            EXPECT_EQ(v.at("box1"), "zpráva");
            EXPECT_EQ(v.count("box2"), 0u);
            continue;
        }
        EXPECT_EQ(v.at("log"), "") << "no log";
        std::ifstream in(cut_path, std::ios::binary);
        std::ostringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), "jiný soubor") << cut_path;
        std::set<std::string> after = names_in(dir.path());
        after.erase("windows");
        EXPECT_EQ(after, before) << "nothing made beside the folder";
        EXPECT_EQ(names_in(pevra), before_in) << "nothing made in it";
        EXPECT_EQ(v.at("box1"), warning);
        EXPECT_EQ(v.at("box2"), "zpráva");
        EXPECT_EQ(v.count("box3"), 0u);
    }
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
