// Whole-file replacement: the new content saved as every file a user keeps
// is saved (its permissions, owner and names kept; another user's file or
// link in a shared folder refused), and what writes killed part way left
// beside it swept once their process is gone.
#include "cvn/util/text_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A profile its owner made private stays private through every write, and
// the written content reads back from the file.
TEST(ReplaceFile, KeepsTheOldFilesMode) {
    const mode_t kModes[] = {0600, 0640, 0644, 0664};
    for (mode_t m : kModes) {
        SCOPED_TRACE(m);
        cvn::test::TempDir dir;
        dir.write("corvane.ini", "[Login]\nServer=old\n");
        const std::string path = dir.file("corvane.ini");
        ASSERT_EQ(::chmod(path.c_str(), m), 0);
        ASSERT_TRUE(cvn::util::replace_file(path, "[Login]\nServer=Přístav\n"));
        EXPECT_EQ(mode_of(path), m);
        EXPECT_EQ(cvn::util::read_file(path).value_or(""), "[Login]\nServer=Přístav\n");
        ASSERT_TRUE(cvn::util::replace_file(path, "[Login]\n"));
        EXPECT_EQ(mode_of(path), m) << "second write";
    }
}

// A new file gets what a plain create gives under the user's umask: never
// more than the umask lets through.
TEST(ReplaceFile, ANewFileGetsWhatThePlainCreateGives) {
    const struct { mode_t umask, mode; } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        cvn::test::TempDir dir;
        const std::string path = dir.file("new.ini");
        const mode_t before = ::umask(c.umask);
        const bool written = cvn::util::replace_file(path, "x");
        ::umask(before);
        ASSERT_TRUE(written);
        EXPECT_EQ(mode_of(path), c.mode);
    }
}

// A read-only profile is not written (as a profile write fails on one), and
// stays as it was.
TEST(ReplaceFile, AReadOnlyFileIsLeftAsItIs) {
    cvn::test::TempDir dir;
    dir.write("corvane.ini", "[Login]\nServer=old\n");
    const std::string path = dir.file("corvane.ini");
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    EXPECT_FALSE(cvn::util::replace_file(path, "[Login]\n"));
    EXPECT_EQ(dir.read("corvane.ini"), "[Login]\nServer=old\n");
    EXPECT_EQ(mode_of(path), 0400u);
}

// A profile a program names by path is a file the user keeps: his own link
// to it stays a link, a file of two names keeps both, and in a folder a
// team can write another user's profile or link is never written through.
TEST(ReplaceFile, AProfileNamedByPathIsSavedUnderTheSaveRule) {
    cvn::test::TempDir dir;
    dir.write("real/corvane.ini", "[A]\n");
    const std::string real = dir.file("real/corvane.ini");
    // The user's own link in his own folder: followed, and kept.
    const std::string linked = dir.file("linked.ini");
    ASSERT_EQ(::symlink(real.c_str(), linked.c_str()), 0);
    ASSERT_TRUE(cvn::util::replace_file(linked, "[B]\n"));
    struct stat st {};
    ASSERT_EQ(::lstat(linked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(dir.read("real/corvane.ini"), "[B]\n");
    // A file of two names: both see the new content.
    const std::string second = dir.file("second.ini");
    ASSERT_EQ(::link(real.c_str(), second.c_str()), 0);
    ASSERT_TRUE(cvn::util::replace_file(second, "[C]\n"));
    EXPECT_EQ(dir.read("real/corvane.ini"), "[C]\n");
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);

    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(dir);
    ASSERT_EQ(shared.size(), 2u);
    for (const std::string& folder : shared) {
        SCOPED_TRACE(folder);
        const std::string his = folder + "/his.ini";
        const std::string link = folder + "/team.ini";
        ASSERT_EQ(cvn::test::plant_link_and_file(link, real, his), 0);
        EXPECT_FALSE(cvn::util::replace_file(his, "[Mine]\n"));
        EXPECT_FALSE(cvn::util::replace_file(link, "[Mine]\n"));
        ASSERT_EQ(::lstat(his.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, cvn::test::kOtherUid);
        EXPECT_EQ(cvn::util::read_file(his).value_or(""), "his");
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(dir.read("real/corvane.ini"), "[C]\n");
    }
}

// The entries of the folder whose names begin with prefix.
std::vector<std::string> entries_of(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string_view(e->d_name).rfind(prefix, 0) == 0) out.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Dates the file a minute back, as a leftover nobody touched for a while.
void age(const std::string& path) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs body in a forked child and gives how it ended (waitpid's status).
int in_child(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// A profile write killed part way leaves a file of the dead process beside
// the profile; the next write removes it. So does the next write for what a
// writer of the earlier kind left ("<name>.~<pid>.<n>") when it exited
// before renaming. A leftover of a process that still runs, and another
// user's, stay.
TEST(ReplaceFile, TheNextWriteSweepsWhatAKilledWriteLeft) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "another user's leftover needs the tests to run as root";
    cvn::test::TempDir dir;
    dir.write("corvane.ini", "[Login]\nServer=old\n");
    const std::string path = dir.file("corvane.ini");
    const std::string big(8u << 20, 'x');

    // Killed by the file size limit while it writes the new content.
    const int killed = in_child([&] {
        struct rlimit none {
            0, 0
        };
        (void)::setrlimit(RLIMIT_CORE, &none);
        struct rlimit small {
            1u << 20, 1u << 20
        };
        (void)::setrlimit(RLIMIT_FSIZE, &small);
        (void)cvn::util::replace_file(path, big);
    });
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGXFSZ) << killed;
    std::vector<std::string> left = entries_of(dir.path(), "corvane.ini.");
    ASSERT_EQ(left.size(), 1u) << "the killed write's file";
    EXPECT_EQ(dir.read("corvane.ini"), "[Login]\nServer=old\n");

    // A writer of the earlier kind that exited before its rename.
    const int exited = in_child([&] {
        const std::string name = path + ".~" + std::to_string(::getpid()) + ".0";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) (void)!::write(fd, "[Lo", 3);
    });
    ASSERT_TRUE(WIFEXITED(exited));
    left = entries_of(dir.path(), "corvane.ini.");
    ASSERT_EQ(left.size(), 2u);
    for (const std::string& name : left) age(dir.file(name));

    // Leftovers of a process that still runs, and another user's.
    const pid_t live = ::fork();
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::vector<std::string> kept = {
        "corvane.ini.~" + std::to_string(live) + ".0",
        "corvane.ini.cvn-save." + std::to_string(live) + ".0123456789abcdef",
    };
    for (const std::string& name : kept) {
        dir.write(name, "[Lo");
        age(dir.file(name));
    }
    const std::string theirs = left[0];
    ASSERT_EQ(::chown(dir.file(theirs).c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);

    ASSERT_TRUE(cvn::util::replace_file(path, "[Login]\nServer=new\n"));
    std::vector<std::string> expected = kept;
    expected.push_back(theirs);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> now = entries_of(dir.path(), "corvane.ini.");
    EXPECT_EQ(now, expected);
    EXPECT_EQ(dir.read("corvane.ini"), "[Login]\nServer=new\n");

    // Once theirs is the user's own again, nothing of a dead process stays.
    ASSERT_EQ(::chown(dir.file(theirs).c_str(), ::geteuid(), ::getegid()), 0);
    age(dir.file(theirs));
    ASSERT_TRUE(cvn::util::replace_file(path, "[Login]\n"));
    std::vector<std::string> live_only = kept;
    std::sort(live_only.begin(), live_only.end());
    EXPECT_EQ(entries_of(dir.path(), "corvane.ini."), live_only);
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
}

}  // namespace

// A write that fails leaves errno as the failure was: a missing folder
// ENOENT, a full disk ENOSPC, a read-only disk EROFS (for a new file and
// for one that is there), and EACCES where the rule refuses.
TEST(ReplaceFile, AFailedWriteLeavesTheErrnoOfItsFailure) {
    cvn::test::TempDir dir;
    errno = 0;
    EXPECT_FALSE(cvn::util::replace_file(dir.file("no/such/folder/p.ini"), "x"));
    EXPECT_EQ(errno, ENOENT) << "a missing folder";

    dir.write("ro/there.ini", "earlier");
    const int ro = cvn::test::on_read_only_mount(dir.file("ro"), [&] {
        int wrong = 0;
        errno = 0;
        if (cvn::util::replace_file(dir.file("ro/new.ini"), "x") || errno != EROFS) wrong |= 1;
        errno = 0;
        if (cvn::util::replace_file(dir.file("ro/there.ini"), "x") || errno != EROFS) wrong |= 2;
        return wrong;
    });
    if (ro == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(ro, 0) << "1: a new file, 2: a file there, on a read-only disk";

    ASSERT_EQ(::mkdir(dir.file("full").c_str(), 0755), 0);
    const int full = cvn::test::on_small_disk(dir.file("full"), 0755, [&] {
        cvn::test::fill_disk(dir.file("full"));
        errno = 0;
        return !cvn::util::replace_file(dir.file("full/p.ini"), std::string(8192, 'x')) && errno == ENOSPC
                   ? 0
                   : 1;
    });
    EXPECT_EQ(full, 0) << "a full disk";

    ASSERT_EQ(::symlink("/nowhere", dir.file("team.lnk").c_str()), 0);
    ASSERT_EQ(::lchown(dir.file("team.lnk").c_str(), 65534, 65534), 0);
    errno = 0;
    EXPECT_FALSE(cvn::util::replace_file(dir.file("team.lnk"), "x"));
    EXPECT_EQ(errno, EACCES) << "another user's link is refused";
}
