// Private profile files: reads, updates and the Windows rules.
#include "cvn/w32/profile.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "cvn/test/support.hpp"

namespace {

using namespace cvn::w32;

// Runs the profile calls against small files written into a fresh Sandbox for each test, where a
// bare name such as corvane.ini is looked up in the sandbox's windows folder. The read tests share
// this text, whose odd lines each stand for one parsing rule. The write tests compare the whole
// file byte for byte afterwards, so that comments, blank lines, duplicates and line ends are
// checked along with the changed value.
constexpr std::string_view kIni =
    "; comment line\r\n"
    "orphan=before any section\r\n"
    "[Login]\r\n"
    "Server=Alpha\r\n"
    "  User =  Jan Novak  \r\n"
    "server=Second\r\n"  // duplicate key: the first wins
    "Quoted=\"a b \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Mixed=\"x'\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Count=42abc\r\n"
    "Neg=-17\r\n"
    "Word=abc\r\n"
    "Big=99999999999\r\n"
    "\r\n"
    "[ Debug ]\n"  // LF only, blanks around the name
    "Level=3\n"
    "[login]\n"  // duplicate section: the first wins
    "Server=Late\n"
    "Extra=only here\n";

TEST(ProfileFile, ReadsFollowTheWindowsRules) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/corvane.ini", kIni);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* want;
    };
    const Case cases[] = {
        {"Login", "Server", "d", "Alpha"},
        {"LOGIN", "SERVER", "d", "Alpha"},    // sections and keys ignore case
        {"Login", "User", "d", "Jan Novak"},  // blanks around key and value dropped
        {"Login", "Quoted", "d", "a b "},     // quotes stripped, inner blank kept
        {"Login", "Single", "d", "x"},
        {"Login", "Half", "d", "\"open"},  // unmatched quote stays
        {"Login", "Mixed", "d", "\"x'"},
        {"Login", "Empty", "d", ""},             // present but empty: not the default
        {"Login", "NoEquals", "d", "d"},         // a line without '=' is not a key
        {"Login", "Extra", "d", "d"},            // only in the second [login]
        {"Login", "Missing", "dflt  ", "dflt"},  // default loses trailing blanks
        {"Debug", "Level", "d", "3"},
        {"Nowhere", "Server", "d", "d"},
        {"orphan", "orphan", "d", "d"},
    };
    // The default is never found in the file, so an answer equal to it shows that the key was not
    // found, while an empty answer shows a key with no value.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(get_profile_string("corvane.ini", c.section, c.key, c.def), c.want);
    }
    EXPECT_EQ(get_profile_string("missing.ini", "Login", "Server", "none"), "none");
    EXPECT_EQ(get_profile_string("CORVANE.INI", "Login", "Server", ""), "Alpha");  // file name case
}

TEST(ProfileFile, IntegerReads) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/corvane.ini", kIni);
    struct Case {
        const char* key;
        int want;
    };
    // The default 7 is used for Missing alone. A key that is present is read up to the first
    // character that is no digit, so 42abc gives 42 and abc gives 0, and 99999999999 is held at
    // the largest 32-bit int.
    const Case cases[] = {
        {"Count", 42}, {"Neg", -17}, {"Word", 0}, {"Empty", 0}, {"Missing", 7}, {"Big", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(get_profile_int("corvane.ini", "Login", c.key, 7), c.want);
    }
}

TEST(ProfileFile, BufferReadsCutAndTerminate) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/corvane.ini", kIni);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // Four bytes hold three characters and the NUL, so Alpha is cut to Alp, and the count returned
    // leaves out the NUL.
    EXPECT_EQ(get_profile_string("corvane.ini", "Login", "Server", "", buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "Alp");
    // With no room even for a NUL, or no buffer at all, the answer is 0.
    EXPECT_EQ(get_profile_string("corvane.ini", "Login", "Server", "", buf, 0), 0u);
    EXPECT_EQ(get_profile_string("corvane.ini", "Login", "Server", "", nullptr, 4), 0u);
}

TEST(ProfileFile, EnumeratesSectionsAndKeysOnce) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/corvane.ini", kIni);
    EXPECT_EQ(profile_sections("corvane.ini"), (std::vector<std::string>{"Login", "Debug"}));
    // The second server, the line without an equals sign and the keys of the later [login] are
    // left out, so the list names just the keys a read can find. Names keep the spelling of their
    // first line.
    EXPECT_EQ(profile_keys("corvane.ini", "login"),
              (std::vector<std::string>{"Server", "User", "Quoted", "Single", "Half", "Mixed", "Empty",
                                        "Count", "Neg", "Word", "Big"}));
    EXPECT_TRUE(profile_keys("corvane.ini", "None").empty());
    EXPECT_TRUE(profile_sections("missing.ini").empty());
}

TEST(ProfileFile, WritesThroughAndKeepsOtherLines) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/corvane.ini",
                   "; keep me\r\n[Login]\r\nServer=Old\r\nserver=Dup\r\n\r\n[Other]\r\nA=1\r\n");
    ASSERT_TRUE(
        write_profile_string("corvane.ini", "LOGIN", "SERVER", "New"));  // first duplicate, spelling kept
    ASSERT_TRUE(write_profile_string("corvane.ini", "Login", "User", "Eva"));  // appended to the section
    ASSERT_TRUE(write_profile_string("corvane.ini", "Fresh", "K", " v "));     // new section at the end
    // User goes in after the last filled line of [Login], before the blank line that parts it from
    // [Other]. The new section gets a blank line of its own in front, and the blanks around v are
    // written as given although a read drops them.
    EXPECT_EQ(sb.dir().read("windows/corvane.ini"),
              "; keep me\r\n[Login]\r\nServer=New\r\nserver=Dup\r\nUser=Eva\r\n\r\n[Other]\r\nA=1\r\n"
              "\r\n[Fresh]\r\nK= v \r\n");
    EXPECT_EQ(get_profile_string("corvane.ini", "Login", "Server", ""), "New");
    // no temporary file is left beside the profile
    int files = 0;
    // Counts the entries of the folder, where the profile itself should be the only one.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(sb.windows())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(ProfileFile, TheSameValueAgainLeavesTheFileAlone) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/corvane.ini", "[Login]\r\nServer=Old\r\n");
    const auto path = std::filesystem::path(sb.windows()) / "corvane.ini";
    // A write that replaces the file by renaming a new one over it would change the inode number,
    // so an equal number shows that the file was not rewritten. The lambda gives 0 when stat
    // fails.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto first = inode();
    ASSERT_TRUE(write_profile_string("corvane.ini", "login", "server", "Old"));
    EXPECT_EQ(inode(), first);  // not replaced
    // A read would trim this to the same Old, but the trailing blank makes it a different stored
    // text, so the file must change.
    ASSERT_TRUE(write_profile_string("corvane.ini", "Login", "Server", "Old "));
    EXPECT_EQ(sb.dir().read("windows/corvane.ini"), "[Login]\r\nServer=Old \r\n");
}

TEST(ProfileFile, CreatesAMissingFile) {
    cvn::test::Sandbox sb;
    ASSERT_TRUE(write_profile_string("new.ini", "S", "K", "V"));
    // The first section of a new file has no blank line before it, unlike one added after other
    // text.
    EXPECT_EQ(sb.dir().read("windows/new.ini"), "[S]\r\nK=V\r\n");
}

TEST(ProfileFile, DeletesKeysAndSections) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/x.ini", "[A]\r\nK=1\r\nk=2\r\nL=3\r\n[B]\r\nK=4\r\n[a]\r\nM=5\r\n");
    // K=1 and k=2 both go since keys ignore case, while the later [a] is not touched.
    ASSERT_TRUE(delete_profile_key("x.ini", "a", "K"));  // every line of the key in the first [A]
    EXPECT_EQ(sb.dir().read("windows/x.ini"), "[A]\r\nL=3\r\n[B]\r\nK=4\r\n[a]\r\nM=5\r\n");
    // Unlike deleting a key, this reaches past the first match: [A] and [a] both go with their
    // lines, and [B] between them stays.
    ASSERT_TRUE(delete_profile_section("x.ini", "A"));  // both sections of the name
    EXPECT_EQ(sb.dir().read("windows/x.ini"), "[B]\r\nK=4\r\n");
    // Deleting what is not there counts as success, and a missing file must not be created on the
    // way.
    EXPECT_TRUE(delete_profile_key("x.ini", "None", "K"));
    EXPECT_TRUE(delete_profile_section("x.ini", "None"));
    EXPECT_TRUE(delete_profile_key("missing.ini", "A", "K"));
    EXPECT_FALSE(std::filesystem::exists(sb.windows() + "/missing.ini"));
}

TEST(ProfileFile, RefusesWhatWouldBreakTheFormat) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/x.ini", "[A]\r\nK=1\r\n");
    struct Case {
        const char* name;
        std::string_view section, key, value;
    };
    const Case cases[] = {
        {"empty section", "", "K", "v"},
        {"empty key", "A", "", "v"},
        {"bracket in section", "A]", "K", "v"},
        {"equals in key", "A", "K=", "v"},
        {"newline in value", "A", "K", "a\nb"},
        {"newline in key", "A", "K\r", "v"},
        {"key looks like a section", "A", "[B", "v"},
    };
    // Each of these texts would be read back as something else, such as a second line or a section
    // header, so the write is refused and the file must keep its bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(write_profile_string("x.ini", c.section, c.key, c.value));
    }
    EXPECT_EQ(sb.dir().read("windows/x.ini"), "[A]\r\nK=1\r\n");
}

TEST(ProfileFile, FailedWriteLeavesNothingBehind) {
    cvn::test::Sandbox sb;
    // The rename cannot replace a folder that stands where the file should be.
    sb.dir().write("windows/x.ini/inner", "keep");
    EXPECT_FALSE(write_profile_string("x.ini", "A", "K", "2"));
    EXPECT_EQ(sb.dir().read("windows/x.ini/inner"), "keep");
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(sb.windows())) ++files;
    EXPECT_EQ(files, 1);  // no temporary file left
    // Here the folder is missing, so there is nowhere to create a file at all.
    EXPECT_FALSE(write_profile_string(sb.windows() + "/nofolder/y.ini", "A", "K", "2"));
}

TEST(ProfileFile, PathsAreMappedAndFoldersCaseMatched) {
    cvn::test::Sandbox sb;
    sb.dir().write("pevra/Client/CvnSqlx.ini", "[Q]\r\nK=1\r\n");
    // A drive letter and backslashes in front of a real sandbox path, with the folder and file
    // names in another case than on disk.
    const std::string winpath = "C:" + sb.pevra() + "\\client\\cvnsqlx.ini";
    EXPECT_EQ(get_profile_string(winpath, "q", "k", ""), "1");
    // The path returned has the drive removed, forward slashes, and the spelling found on disk
    // rather than the one asked for.
    EXPECT_EQ(profile_path(winpath), sb.pevra() + "/Client/CvnSqlx.ini");
}

}  // namespace
