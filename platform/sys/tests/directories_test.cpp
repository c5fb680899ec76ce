// Directories, temporary names and path joining.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvnsys_file.h"

namespace {

using cvn::test::ScopedEnv;
using cvn::test::TempDir;

// Exercises the calls that make and remove folders, create temporary files and join path parts,
// checking both the returned code and the status pair, whose second half holds the errno when the
// system refused. Real folders under a TempDir back the folder tests, while the temporary-name
// tests steer the outcome through TMPDIR. The helper here uses lstat, so a dangling link still
// counts as existing and a link left behind by a removal would be noticed.
bool exists(const std::string& p) {
    struct stat sb;
    return ::lstat(p.c_str(), &sb) == 0;
}

TEST(Directories, NullArgumentsGiveBadArgument) {
    // The second pass supplies a status pair, the first passes null, which every call here must
    // accept. The pair starts at 1, 1 so that the zero syserr has to be written.
    for (int with_pair = 0; with_pair < 2; ++with_pair) {
        CvnSdStatus st{1, 1};
        CvnSdStatus* s = with_pair != 0 ? &st : nullptr;
        EXPECT_EQ(CvnSdDirCreate(s, nullptr), CVNSD_BAD_ARG);
        EXPECT_EQ(CvnSdDirRemove(s, nullptr), CVNSD_BAD_ARG);
        EXPECT_EQ(CvnSdFileTempNameGet(s, "ab", nullptr), CVNSD_BAD_ARG);
        EXPECT_EQ(CvnSdPathCreate(s, 1, nullptr, "x"), CVNSD_BAD_ARG);
        if (s != nullptr) {
            EXPECT_EQ(st.status, static_cast<uint32_t>(CVNSD_BAD_ARG));
            EXPECT_EQ(st.syserr, 0u);
        }
    }
}

TEST(Directories, CreateOneLevel) {
    TempDir d;
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdDirCreate(&st, (d.path() + "\\App").c_str()), 0);
    EXPECT_TRUE(exists(d.file("App")));
    EXPECT_EQ(CvnSdDirCreate(&st, (d.path() + "\\APP").c_str()), CVNSD_DIR_CREATE);  // same folder
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EEXIST));
    // Only the last level is made; missing parents are an error and are not filled in.
    EXPECT_EQ(CvnSdDirCreate(&st, d.file("no/such/deep").c_str()), CVNSD_DIR_CREATE);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
}

TEST(Directories, RemoveTakesReadOnlyFilesAndLeavesLinkTargets) {
    TempDir d;
    d.write("tree/a.txt", "a");
    d.write("tree/sub/b.otl", "b");
    d.write("tree/sub/deeper/c", "c");
    d.write("outside/keep.txt", "keep");
    ASSERT_EQ(::chmod(d.file("tree/a.txt").c_str(), 0400), 0);
    ASSERT_EQ(::chmod(d.file("tree/sub/b.otl").c_str(), 0400), 0);
    // Three kinds of link, to a folder, to a file and to nothing. Following the first would delete
    // keep.txt outside the tree, and following the last would fail.
    ASSERT_EQ(::symlink(d.file("outside").c_str(), d.file("tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink(d.file("outside/keep.txt").c_str(), d.file("tree/filelink").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", d.file("tree/dangling").c_str()), 0);

    CvnSdStatus st{1, 1};
    EXPECT_EQ(CvnSdDirRemove(&st, ("C:" + d.path() + "\\TREE").c_str()), 0);
    EXPECT_EQ(st.status, 0u);
    EXPECT_EQ(st.syserr, 0u);
    EXPECT_FALSE(exists(d.file("tree")));
    EXPECT_EQ(d.read("outside/keep.txt"), "keep");  // the links went, not what they point at
}

TEST(Directories, RemoveRefusesALinkGivenAsTheDirectory) {
    TempDir d;
    d.write("real/keep.txt", "keep");
    ASSERT_EQ(::symlink(d.file("real").c_str(), d.file("alias").c_str()), 0);
    CvnSdStatus st{};
    // Links inside a tree are removed, but a link named as the tree itself is refused, and both it
    // and its target stay.
    EXPECT_EQ(CvnSdDirRemove(&st, d.file("alias").c_str()), CVNSD_DIR_REMOVE);
    EXPECT_EQ(d.read("real/keep.txt"), "keep");
    EXPECT_TRUE(exists(d.file("alias")));
}

TEST(Directories, RemoveFailures) {
    TempDir d;
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdDirRemove(&st, d.file("missing").c_str()), CVNSD_DIR_REMOVE);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));

    // An entry path longer than the layer's bound stops the removal; what
    // lies beyond the bound is untouched.
    std::string deep = "tree";
    while (d.path().size() + deep.size() < CVNSD_PATH_MAX + 20) deep += "/long_folder_name";
    // Each round of the loop adds 17 characters, so this file ends up at least 20 characters
    // beyond CVNSD_PATH_MAX.
    d.write(deep + "/x.txt", "x");
    EXPECT_EQ(CvnSdDirRemove(&st, d.file("tree").c_str()), CVNSD_DIR_REMOVE);
    EXPECT_NE(st.syserr, 0u);
    EXPECT_EQ(d.read(deep + "/x.txt"), "x");
}

TEST(TempNames, CreatesUniqueFilesExclusively) {
    ScopedEnv tmp("TMPDIR", std::string("/tmp"));
    char a[CVNSD_TEMP_NAME_MAX] = {}, b[CVNSD_TEMP_NAME_MAX] = {};
    CvnSdStatus st{};
    ASSERT_EQ(CvnSdFileTempNameGet(&st, "cv", a), 0);
    ASSERT_EQ(CvnSdFileTempNameGet(&st, "cv", b), 0);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(std::string(a).rfind("/tmp/cv", 0), 0u);
    // "/tmp/cv" is 7 characters and the unique part adds 6, which gives 13. Without a prefix it is
    // 5 + 6 = 11.
    EXPECT_EQ(std::strlen(a), 13u);
    EXPECT_TRUE(exists(a));  // made, so no later caller can be handed it
    EXPECT_TRUE(exists(b));
    ::unlink(a);
    ::unlink(b);
    ASSERT_EQ(CvnSdFileTempNameGet(&st, nullptr, a), 0);  // no prefix
    EXPECT_EQ(std::strlen(a), 11u);
    ::unlink(a);
}

// A TMPDIR longer than /tmp leaves no room for a 13-character name: the
// name is made in /tmp instead, and nothing lands in TMPDIR.
TEST(TempNames, LongTempDirMakesTheNameInTmp) {
    TempDir d;
    // The case needs a folder path longer than the 4 characters of "/tmp"; otherwise the fallback
    // would not be tested.
    ASSERT_GT(d.path().size(), 4u);
    ScopedEnv tmp("TMPDIR", d.path());
    struct Case {
        const char* prefix;
        const char* want_start;
        std::size_t want_length;
    };
    const Case kCases[] = {{"cv", "/tmp/cv", 13}, {"", "/tmp/", 11}, {nullptr, "/tmp/", 11}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.prefix != nullptr ? c.prefix : "(null)");
        char buf[CVNSD_TEMP_NAME_MAX] = {};
        CvnSdStatus st{};
        ASSERT_EQ(CvnSdFileTempNameGet(&st, c.prefix, buf), 0);
        EXPECT_EQ(std::string(buf).rfind(c.want_start, 0), 0u) << buf;
        EXPECT_EQ(std::strlen(buf), c.want_length);
        EXPECT_TRUE(exists(buf));
        ::unlink(buf);
    }
    EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

TEST(TempNames, RefusesLongNamesAndFolderPrefixes) {
    TempDir d;
    ScopedEnv tmp("TMPDIR", d.path());
    char buf[CVNSD_TEMP_NAME_MAX] = "untouched";
    CvnSdStatus st{};
    // A three-letter prefix makes even the name in /tmp too long, 8 + 6 = 14 characters. The
    // refusal comes before any system call fails, so syserr is 0, and the buffer keeps its text.
    EXPECT_EQ(CvnSdFileTempNameGet(&st, "cvn", buf), CVNSD_TEMP_NAME);
    EXPECT_EQ(st.syserr, 0u);
    EXPECT_STREQ(buf, "untouched");
    // A prefix may not hold a separator of either kind, since it could move the file to another
    // folder.
    EXPECT_EQ(CvnSdFileTempNameGet(&st, "..\\x", buf), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdFileTempNameGet(&st, "a/b", buf), CVNSD_BAD_ARG);
    // "/nx" is shorter than "/tmp", so the name fits, there is no fallback, and the missing folder
    // shows up as ENOENT. Being declared later, this object is destroyed before tmp.
    ScopedEnv missing("TMPDIR", std::string("/nx"));
    EXPECT_EQ(CvnSdFileTempNameGet(&st, "c", buf), CVNSD_TEMP_NAME);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
}

TEST(PathCreate, JoinsNonEmptyParts) {
    char buf[CVNSD_PATH_MAX];
    CvnSdStatus st{1, 1};
    // The count covers all four parts, including the null and the empty one, which are skipped. No
    // separator is added: the backslash in the result comes from "\dir" itself.
    EXPECT_EQ(CvnSdPathCreate(&st, 4, buf, "C:", nullptr, "", "\\dir"), 0);
    EXPECT_STREQ(buf, "C:\\dir");
    EXPECT_EQ(st.status, 0u);
    EXPECT_EQ(CvnSdPathCreate(&st, 0, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(CvnSdPathCreate(&st, 3, buf, "\\PEVRA", "\\bin", "\\corvane.cfg"), 0);
    EXPECT_STREQ(buf, "\\PEVRA\\bin\\corvane.cfg");

    const std::string half(130, 'a');
    // The two parts add up to CVNSD_PATH_MAX - 1 characters, which with the NUL fills the buffer
    // exactly. One more character below is refused, and the buffer is emptied instead of holding a
    // cut path.
    const std::string fits(CVNSD_PATH_MAX - 1 - 130, 'b');
    EXPECT_EQ(CvnSdPathCreate(&st, 2, buf, half.c_str(), fits.c_str()), 0);
    EXPECT_EQ(std::strlen(buf), static_cast<size_t>(CVNSD_PATH_MAX - 1));
    const std::string over = fits + "c";
    EXPECT_EQ(CvnSdPathCreate(&st, 2, buf, half.c_str(), over.c_str()), CVNSD_BAD_ARG);
    EXPECT_STREQ(buf, "");
}

TEST(AttrDirectory, TestsTheDirectoryBit) {
    struct Case {
        uint32_t attr;
        uint8_t want;
    };
    // 0x11 is the directory bit 0x10 together with 0x01, so the test must look at the bit and not
    // compare the whole value.
    const Case cases[] = {{0x10, 1}, {0x11, 1}, {0x80, 0}, {0, 0}, {0x01, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        uint8_t flag = 9;
        CvnSdStatus st{1, 1};
        EXPECT_EQ(CvnSdIsAttrDirectory(&st, c.attr, &flag), 0);
        EXPECT_EQ(flag, c.want);
        EXPECT_EQ(st.status, 0u);
    }
    // A null result pointer is accepted and still gives 0.
    EXPECT_EQ(CvnSdIsAttrDirectory(nullptr, 0x10, nullptr), 0);
}

}  // namespace
