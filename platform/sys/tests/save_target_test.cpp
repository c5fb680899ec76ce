// The save rule and the save itself: links and files another user planted in
// folders others can write, the user's own links, files that cannot be
// written, a write failing part way, the file held while it is rewritten,
// folders swapped on the path while saves run, a save killed part way, the
// mode of a new file, and a FIFO put at the name of a stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cvn/save_target.hpp"
#include "cvn/test/name_exchanger.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_file.h"
#include "save_target.hpp"

namespace cvn::sys {
namespace {

namespace fs = std::filesystem;
using cvn::test::kOtherGid;
using cvn::test::kOtherUid;

std::string read(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "(none)";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

std::size_t entries(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

// A machine with a second user: the victim's file in a folder of his own
// that no one else may enter, and the two kinds of folder the second user
// can write: sticky and world-writable, and writable by his group.
class SharedFolders : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the second user";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        dir.write("home/.bashrc", "the user's own settings");
        ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
        ASSERT_EQ(::mkdir(group.c_str(), 0770), 0);
        ASSERT_EQ(::chown(group.c_str(), 0, kOtherGid), 0);
        ASSERT_EQ(::chmod(group.c_str(), 0770), 0);
    }
    // What the second user leaves in folder: a link to the victim's file, a
    // link to the victim's folder, and a file open to everyone that he made
    // first.
    void plant(const std::string& folder) {
        ASSERT_EQ(cvn::test::as_other_user([&] {
                      if (::symlink(bashrc.c_str(), (folder + "/team-query.wiz").c_str()) != 0) return 1;
                      if (::symlink(home.c_str(), (folder + "/team").c_str()) != 0) return 1;
                      const int fd =
                          ::open((folder + "/cvnsqlx.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                      if (fd < 0 || ::fchmod(fd, 0666) != 0) return 2;
                      if (::write(fd, "his", 3) != 3) return 3;
                      return ::close(fd);
                  }),
                  0);
    }

    cvn::test::TempDir dir;
    const std::string home = dir.file("home");
    const std::string bashrc = dir.file("home/.bashrc");
    const std::string sticky = dir.file("sticky");
    const std::string group = dir.file("group");
};

TEST_F(SharedFolders, AnotherUsersLinkOrFileIsRefusedWithItsOwnerNamed) {
    for (const std::string& folder : {sticky, group}) {
        SCOPED_TRACE(folder);
        plant(folder);
        const std::size_t before = entries(folder);
        struct Case {
            const char* name;
            const char* named;  // what the refusal names
            const char* kept;   // what the file behind the name holds after
            const char* what;   // in the refusal
        };
        for (const Case& c :
             {Case{"team-query.wiz", "team-query.wiz", "the user's own settings", "is a link made by user"},
              Case{"team/.bashrc", "team", "the user's own settings", "is a link made by user"},
              Case{"cvnsqlx.txt", "cvnsqlx.txt", "his", "belongs to user"}}) {
            SCOPED_TRACE(c.name);
            const std::string path = folder + "/" + c.name;
            std::string why;
            EXPECT_EQ(save_whole_file(path, "the query", why), kSaveRefused);
            EXPECT_NE(why.find(folder + "/" + c.named + " "), std::string::npos) << why;
            EXPECT_NE(why.find(c.what), std::string::npos) << why;
            EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
            EXPECT_EQ(open_save_stream(path, why), -1);
            EXPECT_NE(why.find(c.what), std::string::npos) << why;
            EXPECT_EQ(read(path), c.kept);
        }
        EXPECT_EQ(read(bashrc), "the user's own settings");
        EXPECT_EQ(entries(folder), before);
        EXPECT_TRUE(fs::is_symlink(folder + "/team-query.wiz"));
    }
}

// The user's own link in the same folders is followed: the file it names
// gets the save, and the link stays a link. A file of root in a shared
// folder is root's, whom the user trusts anyway.
TEST_F(SharedFolders, TheUsersOwnLinkIsFollowed) {
    for (const std::string& folder : {sticky, group}) {
        SCOPED_TRACE(folder);
        const std::string link = folder + "/mine.wiz";
        ASSERT_EQ(::symlink(bashrc.c_str(), link.c_str()), 0);
        std::string why;
        EXPECT_EQ(save_whole_file(link, "saved through the link", why), kSaved) << why;
        EXPECT_EQ(read(bashrc), "saved through the link");
        EXPECT_TRUE(fs::is_symlink(link));
        const int fd = open_save_stream(link, why);
        ASSERT_GE(fd, 0) << why;
        EXPECT_EQ(::write(fd, "streamed", 8), 8);
        ::close(fd);
        EXPECT_EQ(read(bashrc), "streamed");
        dir.write("home/.bashrc", "the user's own settings");
    }
}

// A file that cannot be written is not replaced, whoever asks: by its mode
// (0444, which root's override would otherwise pass) and, for the second
// user, another user's file he has no write permission on in his own folder.
TEST_F(SharedFolders, AFileThatCannotBeWrittenIsRefusedAndKept) {
    dir.write("readonly.wiz", "kept");
    ASSERT_EQ(::chmod(dir.file("readonly.wiz").c_str(), 0444), 0);
    std::string why;
    EXPECT_EQ(save_whole_file(dir.file("readonly.wiz"), "new", why), kSaveRefused);
    EXPECT_NE(why.find("cannot be written (mode 0444"), std::string::npos) << why;
    EXPECT_EQ(open_save_stream(dir.file("readonly.wiz"), why), -1);
    EXPECT_EQ(read(dir.file("readonly.wiz")), "kept");
    EXPECT_EQ(::chmod(dir.file("readonly.wiz").c_str(), 0644), 0);

    const std::string his = dir.file("his");
    ASSERT_EQ(::mkdir(his.c_str(), 0755), 0);
    ASSERT_EQ(::chown(his.c_str(), kOtherUid, kOtherGid), 0);
    dir.write("his/roots.wiz", "root's");
    ASSERT_EQ(::chmod(dir.file("his/roots.wiz").c_str(), 0644), 0);
    EXPECT_EQ(cvn::test::as_other_user([&] {
                  std::string reason;
                  return save_whole_file(dir.file("his/roots.wiz"), "new", reason) == kSaveRefused &&
                                 reason.find("owner root") != std::string::npos
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(read(dir.file("his/roots.wiz")), "root's");
}

// The rule itself: what a save to each kind of name finds.
TEST_F(SharedFolders, TheTargetOfEachName) {
    plant(sticky);
    ASSERT_EQ(::symlink("home/.bashrc", dir.file("relative").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("relative").c_str(), dir.file("chain").c_str()), 0);
    // A second name of the user's file in a shared folder, as another user
    // could make it where the kernel lets him.
    dir.write("mine.wiz", "mine");
    ASSERT_EQ(::link(dir.file("mine.wiz").c_str(), (sticky + "/second-name.wiz").c_str()), 0);
    struct Case {
        std::string name;
        std::string path;  // the file written
        bool exists, allowed;
    };
    const Case cases[] = {
        {dir.file("new.wiz"), dir.file("new.wiz"), false, true},
        {dir.file("chain"), bashrc, true, true},
        {sticky + "/team-query.wiz", sticky + "/team-query.wiz", false, false},
        {sticky + "/cvnsqlx.txt", sticky + "/cvnsqlx.txt", true, false},
        {sticky + "/team/.bashrc", sticky + "/team", false, false},
        {sticky + "/second-name.wiz", sticky + "/second-name.wiz", true, false},
        {dir.file("mine.wiz"), dir.file("mine.wiz"), true, true},
        {dir.file("home/../sticky/./new.wiz"), sticky + "/new.wiz", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveTarget t = save_target(c.name);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.exists, c.exists);
        EXPECT_EQ(t.allowed(), c.allowed) << t.refusal;
    }
    EXPECT_FALSE(save_target(home).allowed());  // a folder is no file to save into
    EXPECT_NE(save_target(sticky + "/second-name.wiz").refusal.find("has 2 names"), std::string::npos);
}

// Writes that fail after `g_writes_left` succeed.
int g_writes_left = 0;
std::int32_t failing_write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                           std::int32_t* count) {
    if (g_writes_left-- <= 0) {
        *count = 0;
        return 1;
    }
    return CvnSdFileWrite(st, fd, data, length, count);
}

// A write failing part way leaves the earlier file whole and nothing beside
// it, by either road: a new file renamed over it, and in place (a file with
// a second name).
TEST(SaveWholeFile, AWriteFailingPartWayKeepsTheEarlierFile) {
    cvn::test::TempDir dir;
    const std::string earlier(1613, 'o');
    const std::string bigger(3000, 'n');
    for (const bool second_name : {false, true}) {
        SCOPED_TRACE(second_name ? "in place" : "beside");
        fs::remove_all(dir.file("f"));
        dir.write("f/x.sel", earlier);
        if (second_name) {
            ASSERT_EQ(::link(dir.file("f/x.sel").c_str(), dir.file("f/second").c_str()), 0);
        }
        const std::size_t before = entries(dir.file("f"));
        g_writes_left = 2;
        std::string why;
        EXPECT_EQ(save_whole_file(dir.file("f/x.sel"), bigger, why, &failing_write), kSaveFailed);
        EXPECT_EQ(read(dir.file("f/x.sel")), earlier);
        EXPECT_EQ(entries(dir.file("f")), before);
        EXPECT_EQ(save_whole_file(dir.file("f/x.sel"), bigger, why), kSaved) << why;
        EXPECT_EQ(read(dir.file("f/x.sel")), bigger);
        if (second_name) EXPECT_EQ(read(dir.file("f/second")), bigger);
    }
}

// While a file is rewritten in place no other open of the system layer gets
// it: the open is refused as a sharing violation. A file another open holds
// is not rewritten at all.
std::string g_held_path;
int g_open_during_write = -1;
std::int32_t write_and_try_open(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                                std::int32_t* count) {
    if (g_open_during_write < 0) {
        CvnSdStatus other{};
        std::int32_t reader = -1;
        g_open_during_write = CvnSdFileOpen(&other, g_held_path.c_str(), CVNSD_O_RDONLY, 0, &reader) == 0
                                  ? 0
                                  : static_cast<int>(other.syserr);
        if (reader >= 0) (void)CvnSdFileClose(&other, reader);
    }
    return CvnSdFileWrite(st, fd, data, length, count);
}

TEST(SaveWholeFile, AFileRewrittenInPlaceIsHeldExclusively) {
    cvn::test::TempDir dir;
    dir.write("q.wiz", "old");
    g_held_path = dir.file("q.wiz");
    ASSERT_EQ(::link(g_held_path.c_str(), dir.file("other-name.wiz").c_str()), 0);
    g_open_during_write = -1;
    std::string why;
    ASSERT_EQ(save_whole_file(g_held_path, "new", why, &write_and_try_open), kSaved) << why;
    EXPECT_EQ(g_open_during_write, EACCES);

    CvnSdStatus st{};
    std::int32_t reader = -1;
    ASSERT_EQ(CvnSdFileOpen(&st, g_held_path.c_str(), CVNSD_O_RDONLY, 0, &reader), 0);
    EXPECT_EQ(save_whole_file(g_held_path, "newer", why), kSaveRefused);
    EXPECT_NE(why.find("in use"), std::string::npos) << why;
    (void)CvnSdFileClose(&st, reader);
    EXPECT_EQ(read(g_held_path), "new");
}

// A reader opening and reading the file while it is saved in place again
// and again sees one whole version each time it gets the file, never a mix.
TEST(SaveWholeFile, AConcurrentReaderNeverSeesAMixedFile) {
    cvn::test::TempDir dir;
    const std::string a(48 * 1024, 'a');
    const std::string b(32 * 1024, 'b');
    dir.write("q.wiz", a);
    const std::string path = dir.file("q.wiz");
    ASSERT_EQ(::link(path.c_str(), dir.file("second.wiz").c_str()), 0);
    std::atomic<bool> done{false};
    std::atomic<int> whole{0}, mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            CvnSdStatus st{};
            std::int32_t fd = -1;
            if (CvnSdFileOpen(&st, path.c_str(), CVNSD_O_RDONLY, 0, &fd) != 0) continue;
            std::string got;
            char buffer[4096];
            std::int32_t n = 0;
            while (CvnSdFileRead(&st, fd, buffer, sizeof buffer, &n) == 0 && n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            (void)CvnSdFileClose(&st, fd);
            (got == a || got == b ? whole : mixed)++;
        }
    });
    int saved = 0;
    for (int i = 0; i < 400 || (saved == 0 || whole.load() == 0); ++i) {
        std::string why;
        if (save_whole_file(path, i % 2 == 0 ? b : a, why) == kSaved) ++saved;
        if (i > 20000) break;
    }
    done = true;
    reader.join();
    EXPECT_GT(saved, 0);
    EXPECT_GT(whole.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
}

// The names in a folder, sorted.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A team folder that the second user's group can write holds the folder
// proj that a save names, and his link "swap" to a private folder of
// another user (0700, holding a file of the same name). While he exchanges
// proj with his link, save after save either reaches proj (found under
// either name) or is refused at his link: the private file never changes
// and nothing is left in the private folder; proj holds the saved file and
// nothing else.
TEST_F(SharedFolders, AFolderSwappedOnThePathNeverSteersTheSave) {
    const std::string team = group;
    ASSERT_EQ(::mkdir((team + "/proj").c_str(), 0755), 0);
    const std::string docs = dir.file("docs");
    ASSERT_EQ(::mkdir(docs.c_str(), 0700), 0);
    dir.write("docs/sales.cvq", "private");
    ASSERT_EQ(::symlink(docs.c_str(), (team + "/swap").c_str()), 0);
    ASSERT_EQ(::lchown((team + "/swap").c_str(), kOtherUid, kOtherGid), 0);
    const std::string path = team + "/proj/sales.cvq";
    int saved = 0, failed = 0;
    std::string failure;
    {
        cvn::test::NameExchanger swapper(team, "proj", "swap");
        for (int i = 0; i < 1500; ++i) {
            std::string why;
            const int answer = save_whole_file(path, "query " + std::to_string(i), why);
            if (answer == kSaved) ++saved;
            if (answer == kSaveFailed) {
                ++failed;
                failure = why;
            }
        }
        swapper.stop();
        EXPECT_GT(swapper.exchanges(), 0);
    }
    EXPECT_GT(saved, 0);
    EXPECT_EQ(failed, 0) << failure;
    EXPECT_EQ(read(dir.file("docs/sales.cvq")), "private");
    EXPECT_EQ(names_in(docs), std::set<std::string>{"sales.cvq"});
    const std::string proj = fs::is_symlink(team + "/proj") ? team + "/swap" : team + "/proj";
    EXPECT_EQ(names_in(proj), std::set<std::string>{"sales.cvq"});
    EXPECT_EQ(read(proj + "/sales.cvq").rfind("query ", 0), 0u);
}

// A new file gets the mode the umask gives a new file, for a colleague of
// the same group to read; a replaced file keeps its own mode and group.
TEST(SaveWholeFile, ANewFileTakesTheUmasksModeAndAReplacedOneKeepsItsOwn) {
    cvn::test::TempDir dir;
    struct Case {
        mode_t umask;
        mode_t made;  // the mode of a new file
    };
    const Case cases[] = {{002, 0664}, {022, 0644}, {077, 0600}};
    const mode_t before = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        ::umask(c.umask);
        fs::remove(dir.file("new.wiz"));
        std::string why;
        ASSERT_EQ(save_whole_file(dir.file("new.wiz"), "query", why), kSaved) << why;
        struct stat sb {};
        ASSERT_EQ(::stat(dir.file("new.wiz").c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, c.made);

        dir.write("team.wiz", "old");
        ASSERT_EQ(::chmod(dir.file("team.wiz").c_str(), 0640), 0);
        ASSERT_EQ(::chown(dir.file("team.wiz").c_str(), ::geteuid(), kOtherGid), 0);
        ASSERT_EQ(save_whole_file(dir.file("team.wiz"), "new", why), kSaved) << why;
        ASSERT_EQ(::stat(dir.file("team.wiz").c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, 0640u);
        EXPECT_EQ(sb.st_gid, kOtherGid);
        EXPECT_EQ(read(dir.file("team.wiz")), "new");
    }
    ::umask(before);
}

// Writes that kill the process at their 100th call.
int g_writes_to_kill = 0;
std::int32_t killing_write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                           std::int32_t* count) {
    if (++g_writes_to_kill >= 100) ::raise(SIGKILL);
    return CvnSdFileWrite(st, fd, data, length, count);
}

// Saves data to path in a child process killed at its 100th write; true
// when the child died of the kill.
bool save_killed_part_way(const std::string& path, const std::string& data) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        g_writes_to_kill = 0;
        std::string why;
        (void)save_whole_file(path, data, why, &killing_write);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Sets a file's change time back, as a file left some while ago has it.
void age(const std::string& path) {
    const timespec times[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A 100 KB query saved over a 20 KB one, the process killed at its 100th
// write, by each road: beside and renamed (the file keeps the old query;
// the next save removes the dead process's file beside it), and in place (a
// file with a second name: the next open, or the next save even when it
// fails, finds the old query whole, and nothing is left beside it).
TEST(SaveWholeFile, ASaveKilledPartWayLeavesTheOldFileWhole) {
    cvn::test::TempDir dir;
    const std::string old_query(20 * 1024, 'o');
    const std::string new_query(100 * 1024, 'n');
    struct Case {
        const char* name;
        bool second_name;
        bool then_failing_save;  // else an open
    };
    for (const Case& c : {Case{"beside", false, false}, Case{"in place, then an open", true, false},
                          Case{"in place, then a failing save", true, true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.file("f"));
        dir.write("f/sales.cvq", old_query);
        const std::string path = dir.file("f/sales.cvq");
        std::set<std::string> names{"sales.cvq"};
        if (c.second_name) {
            ASSERT_EQ(::link(path.c_str(), dir.file("f/other.cvq").c_str()), 0);
            names.insert("other.cvq");
        }
        ASSERT_TRUE(save_killed_part_way(path, new_query));
        for (const std::string& left : names_in(dir.file("f"))) age(dir.file("f/" + left));
        std::string why;
        if (!c.second_name) {
            EXPECT_EQ(read(path), old_query);
            EXPECT_EQ(save_whole_file(path, "newer", why), kSaved) << why;
            EXPECT_EQ(read(path), "newer");
        } else if (c.then_failing_save) {
            g_writes_left = 1;
            EXPECT_EQ(save_whole_file(path, new_query, why, &failing_write), kSaveFailed);
            EXPECT_EQ(read(path), old_query);
        } else {
            EXPECT_EQ(restore_interrupted_save(path), kSaved);
            EXPECT_EQ(read(path), old_query);
            EXPECT_EQ(read(dir.file("f/other.cvq")), old_query);
        }
        EXPECT_EQ(names_in(dir.file("f")), names);
    }
}

// A recovery file is put back only into the file it was made for: when a
// new file took the name after the save was killed, the next open leaves
// the new file as it is, and the recovery file, of no use now, goes.
TEST(SaveWholeFile, AnEarlierContentIsPutBackOnlyIntoItsOwnFile) {
    cvn::test::TempDir dir;
    dir.write("f/sales.cvq", std::string(20 * 1024, 'o'));
    const std::string path = dir.file("f/sales.cvq");
    ASSERT_EQ(::link(path.c_str(), dir.file("f/other.cvq").c_str()), 0);
    ASSERT_TRUE(save_killed_part_way(path, std::string(100 * 1024, 'n')));
    EXPECT_EQ(names_in(dir.file("f")),
              (std::set<std::string>{"other.cvq", "sales.cvq", "sales.cvq.cvn-undo"}));
    dir.write("f/replacement", "written by another program");
    ASSERT_EQ(::rename(dir.file("f/replacement").c_str(), path.c_str()), 0);
    EXPECT_EQ(restore_interrupted_save(path), kSaved);
    EXPECT_EQ(read(path), "written by another program");
    EXPECT_EQ(names_in(dir.file("f")), (std::set<std::string>{"other.cvq", "sales.cvq"}));
}

// A file the user may write in a folder the user cannot write (another
// user's query in root's folder, saved by that user) is written in place
// with its earlier bytes kept in the user's own runtime folder: killed part
// way, the next open finds the old query whole, and nothing stays in
// either folder.
TEST(SaveWholeFile, ASaveKilledPartWayInAFolderTheUserCannotWriteIsUndone) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the second user";
    cvn::test::TempDir dir;
    cvn::test::UserHome home(kOtherUid, kOtherGid);
    ASSERT_TRUE(home.ok());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string old_query(20 * 1024, 'o');
    dir.write("f/sales.cvq", old_query);
    const std::string path = dir.file("f/sales.cvq");
    ASSERT_EQ(::chmod(dir.file("f").c_str(), 0755), 0);
    ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherGid), 0);
    EXPECT_EQ(cvn::test::as_other_user([&] {
                  ::setenv("HOME", home.path().c_str(), 1);
                  ::unsetenv("XDG_RUNTIME_DIR");
                  if (!save_killed_part_way(path, std::string(100 * 1024, 'n'))) return 1;
                  if (read(path) == old_query) return 2;  // cut short: not the old query until undone
                  if (restore_interrupted_save(path) != kSaved) return 3;
                  return read(path) == old_query ? 0 : 4;
              }),
              0);
    EXPECT_EQ(names_in(dir.file("f")), std::set<std::string>{"sales.cvq"});
    for (const auto& e : fs::recursive_directory_iterator(home.path()))
        EXPECT_TRUE(e.is_directory()) << e.path();
}

// While another user exchanges the stream's file with a FIFO at its name,
// each open answers at once: the file opened (the one looked at), or a
// refusal that says it is no regular file; none waits for a reader of the
// FIFO.
TEST(OpenSaveStream, AFifoSwappedInAtTheNameIsRefusedWithoutWaiting) {
    cvn::test::TempDir dir;
    dir.write("rows.txt", "rows");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0666), 0);
    cvn::test::StuckOpenWatch watch({dir.file("rows.txt"), dir.file("pipe")});
    int opened = 0, refused = 0;
    {
        cvn::test::NameExchanger swapper(dir.path(), "rows.txt", "pipe");
        for (int i = 0; i < 3000; ++i, watch.next_round()) {
            std::string refusal;
            const int fd = open_save_stream(dir.file("rows.txt"), refusal);
            if (fd >= 0) {
                struct stat sb {};
                EXPECT_EQ(::fstat(fd, &sb), 0);
                EXPECT_TRUE(S_ISREG(sb.st_mode));
                ::close(fd);
                ++opened;
            } else {
                EXPECT_NE(refusal.find("is not a regular file"), std::string::npos)
                    << refusal << " errno " << errno;
                ++refused;
            }
        }
    }
    EXPECT_EQ(watch.stuck(), 0);
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace cvn::sys
