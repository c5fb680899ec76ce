// The save rule and the save itself: links and files another user planted in
// folders others can write, the user's own links, files that cannot be
// written, a write failing part way, the file held while it is rewritten,
// folders swapped on the path while saves run, a save killed part way (its
// record put back only over its own bytes, found in any environment of the
// user, swept when of no use), names another user made first beside the
// user's files, the mode of a new file, and a FIFO put at the name of a
// stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cvn/save_target.hpp"
#include "cvn/test/name_exchanger.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_file.h"
#include "recovery_record.hpp"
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
            std::string why, note;
            EXPECT_EQ(save_whole_file(path, "the query", why), kSaveRefused);
            EXPECT_NE(why.find(folder + "/" + c.named + " "), std::string::npos) << why;
            EXPECT_NE(why.find(c.what), std::string::npos) << why;
            EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
            EXPECT_EQ(open_save_stream(path, why, note), -1);
            EXPECT_NE(why.find(c.what), std::string::npos) << why;
            EXPECT_EQ(read(path), c.kept);
        }
        EXPECT_EQ(read(bashrc), "the user's own settings");
        EXPECT_EQ(entries(folder), before);
        EXPECT_TRUE(fs::is_symlink(folder + "/team-query.wiz"));
    }
}

// The user's own link in root's sticky folder (where only he and root can
// rename it) and in a folder of his own is followed: the file it names gets
// the save, and the link stays a link.
TEST_F(SharedFolders, TheUsersOwnLinkWhereOnlyHeCanMoveItIsFollowed) {
    for (const std::string& folder : {sticky, home}) {
        SCOPED_TRACE(folder);
        const std::string link = folder + "/mine.wiz";
        ASSERT_EQ(::symlink(bashrc.c_str(), link.c_str()), 0);
        std::string why, note;
        EXPECT_EQ(save_whole_file(link, "saved through the link", why), kSaved) << why;
        EXPECT_EQ(read(bashrc), "saved through the link");
        EXPECT_TRUE(fs::is_symlink(link));
        const int fd = open_save_stream(link, why, note);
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
    std::string why, note;
    EXPECT_EQ(save_whole_file(dir.file("readonly.wiz"), "new", why), kSaveRefused);
    EXPECT_NE(why.find("cannot be written (mode 0444"), std::string::npos) << why;
    EXPECT_EQ(open_save_stream(dir.file("readonly.wiz"), why, note), -1);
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

    // A writable file on a disk mounted read-only: a failure in the disk's
    // words (EROFS), not a refusal that blames the file's mode.
    const int ro = cvn::test::on_read_only_mount(dir.file("his"), [&] {
        std::string reason, note;
        if (save_whole_file(dir.file("his/roots.wiz"), "new", reason) != kSaveFailed ||
            reason.find(std::strerror(EROFS)) == std::string::npos)
            return 1;
        return open_save_stream(dir.file("his/roots.wiz"), reason, note) == -1 && errno == EROFS &&
                       reason.empty()
                   ? 0
                   : 2;
    });
    if (ro != cvn::test::kNoSmallDisk) EXPECT_EQ(ro, 0);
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

// Writes that fail after `g_writes_left` succeed: with the errno
// `g_write_errno` (0: none given), or taking nothing and answering success
// (as a full disk's write does) when `g_write_takes_nothing`.
int g_writes_left = 0;
int g_write_errno = 0;
bool g_write_takes_nothing = false;
std::int32_t failing_write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                           std::int32_t* count) {
    if (g_writes_left-- <= 0) {
        *count = 0;
        if (g_write_takes_nothing) return 0;
        st->syserr = static_cast<std::uint32_t>(g_write_errno);
        return 1;
    }
    return CvnSdFileWrite(st, fd, data, length, count);
}

// A write failing part way leaves the earlier file whole and nothing beside
// it, by either road: a new file renamed over it, and in place (a file with
// a second name); the save says why, naming the file, and what to change.
TEST(SaveWholeFile, AWriteFailingPartWayKeepsTheEarlierFileAndSaysWhy) {
    cvn::test::TempDir dir;
    const std::string earlier(1613, 'o');
    const std::string bigger(3000, 'n');
    struct Failure {
        const char* name;
        int err;
        bool takes_nothing;
        std::string why;
    };
    const Failure failures[] = {
        {"an I/O error", EIO, false, ": Input/output error; the file keeps its earlier content"},
        {"no errno given", 0, false, ": Input/output error; the file keeps its earlier content"},
        {"a quota", EDQUOT, false,
         ": the disk is full: the new content (3000 bytes) does not fit; make room on the disk or save the "
         "file elsewhere. The file keeps its earlier content"},
        {"a write that takes nothing", 0, true,
         ": the disk is full: the new content (3000 bytes) does not fit; make room on the disk or save the "
         "file elsewhere. The file keeps its earlier content"},
    };
    for (const Failure& f : failures) {
        for (const bool second_name : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (second_name ? ", in place" : ", beside"));
            fs::remove_all(dir.file("f"));
            dir.write("f/x.sel", earlier);
            if (second_name) {
                ASSERT_EQ(::link(dir.file("f/x.sel").c_str(), dir.file("f/second").c_str()), 0);
            }
            const std::size_t before = entries(dir.file("f"));
            g_writes_left = 2;
            g_write_errno = f.err;
            g_write_takes_nothing = f.takes_nothing;
            std::string why;
            EXPECT_EQ(save_whole_file(dir.file("f/x.sel"), bigger, why, &failing_write), kSaveFailed);
            EXPECT_EQ(why, dir.file("f/x.sel") + f.why);
            EXPECT_EQ(read(dir.file("f/x.sel")), earlier);
            EXPECT_EQ(entries(dir.file("f")), before);
            EXPECT_EQ(save_whole_file(dir.file("f/x.sel"), bigger, why), kSaved) << why;
            EXPECT_EQ(why, "");
            EXPECT_EQ(read(dir.file("f/x.sel")), bigger);
            if (second_name) EXPECT_EQ(read(dir.file("f/second")), bigger);
        }
    }
    g_write_errno = 0;
    g_write_takes_nothing = false;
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

// Saves path in place again and again, alternating a and b, while a reader
// opens it (through open_file) and reads it whole; counts the saves done
// and the versions read whole or mixed. why: the last refusal.
struct SavesAndReads {
    int saved = 0;
    int whole = 0;
    int mixed = 0;
    std::string why;
};
SavesAndReads save_while_reading(const std::string& path, const std::string& a, const std::string& b,
                                 const std::function<std::int32_t(std::int32_t&)>& open_file) {
    std::atomic<bool> done{false};
    std::atomic<int> whole{0}, mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            CvnSdStatus st{};
            std::int32_t fd = -1;
            if (open_file(fd) != 0) continue;
            std::string got;
            char buffer[4096];
            std::int32_t n = 0;
            while (CvnSdFileRead(&st, fd, buffer, sizeof buffer, &n) == 0 && n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            (void)CvnSdFileClose(&st, fd);
            (got == a || got == b ? whole : mixed)++;
        }
    });
    SavesAndReads out;
    for (int i = 0; i < 400 || (out.saved == 0 || whole.load() == 0); ++i) {
        std::string why;
        if (save_whole_file(path, i % 2 == 0 ? b : a, why) == kSaved)
            ++out.saved;
        else
            out.why = why;
        if (i > 20000) break;
    }
    done = true;
    reader.join();
    out.whole = whole.load();
    out.mixed = mixed.load();
    return out;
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
    const SavesAndReads got = save_while_reading(path, a, b, [&](std::int32_t& fd) {
        CvnSdStatus st{};
        return CvnSdFileOpen(&st, path.c_str(), CVNSD_O_RDONLY, 0, &fd);
    });
    EXPECT_GT(got.saved, 0) << got.why;
    EXPECT_GT(got.whole, 0);
    EXPECT_EQ(got.mixed, 0);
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

// A save by a user in a child process: its answer (save_whole_file's, for
// a stream 0 opened, else the errno, and remove_saved_file's for a
// removal) and its words.
struct UserAnswer {
    int code = -1;
    std::string words;
};

enum class Writer { Whole, Stream, Remove };

UserAnswer save_as_user(uid_t uid, gid_t gid, Writer writer, const std::string& path) {
    int words[2];
    if (::pipe(words) != 0) return {};
    UserAnswer out;
    out.code = cvn::test::in_child_as(uid, gid, [&] {
        ::close(words[0]);
        std::string why, note;
        int code;
        if (writer == Writer::Whole) {
            code = save_whole_file(path, "the team's rows", why);
        } else if (writer == Writer::Remove) {
            code = remove_saved_file(path, why);
        } else {
            const int fd = open_save_stream(path, why, note);
            code = fd >= 0 ? 0 : errno;
            if (fd >= 0 && (::write(fd, "the team's rows", 15) != 15 || ::close(fd) != 0)) code = 100;
        }
        (void)!::write(words[1], why.data(), why.size());
        return code;
    });
    ::close(words[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(words[0], buffer, sizeof buffer)) > 0)
        out.words.append(buffer, static_cast<std::size_t>(n));
    ::close(words[0]);
    return out;
}

// A user (uid 4243) with a private folder (0700) that holds his report,
// a team folder he shares with the second user through that user's group
// (2775: group-writable, set-group-id, not sticky) holding a real folder
// "proj", and a folder of root's (0755) above both.
class TeamFolder : public ::testing::Test {
protected:
    static constexpr uid_t kUser = cvn::test::kThirdUid;
    static constexpr gid_t kUserGid = cvn::test::kThirdGid;

    void SetUp() override {
        if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as two users";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
        ASSERT_EQ(::chown(mine.c_str(), kUser, kUserGid), 0);
        dir.write("mine/report.txt", "private report");
        ASSERT_EQ(::chown(report.c_str(), kUser, kUserGid), 0);
        ASSERT_EQ(::chmod(report.c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(team.c_str(), 0700), 0);
        ASSERT_EQ(::chown(team.c_str(), kUser, kOtherGid), 0);
        ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
        ASSERT_EQ(::mkdir((team + "/proj").c_str(), 0775), 0);
        ASSERT_EQ(::chown((team + "/proj").c_str(), kUser, kOtherGid), 0);
    }
    // A link at path naming target, of owner's.
    void link(const std::string& path, const std::string& target, uid_t owner) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        ASSERT_EQ(::lchown(path.c_str(), owner, owner == 0 ? 0 : kUserGid), 0);
    }

    cvn::test::TempDir dir;
    const std::string mine = dir.file("mine");
    const std::string report = dir.file("mine/report.txt");
    const std::string team = dir.file("team");
};

// The second user renames the user's own link (or root's) in the team
// folder onto the name the user saves, or onto the folder "proj" of the
// path after moving the real one aside, or renames a folder of the user's
// own in the team folder that holds such a link onto "proj": the save and
// the stream of the drill output are refused in words that name the link
// and the team folder, and the user's private folder is as it was. The same
// links in the user's own folder, and root's in a folder of root's, are
// followed.
TEST_F(TeamFolder, ALinkAnotherUserCanMoveIsNotFollowedOneOnlyTheUserOrRootCanMoveIs) {
    struct Case {
        const char* name;
        uid_t owner;         // of the link
        bool folder_link;    // the link names the private folder, else the file
        const char* lies;    // the folder the link lies in: "team", "team/own" (the
                             // user's own folder in the team folder), "mine", "" (root's)
        const char* target;  // the file in the private folder the save reaches
    };
    const Case cases[] = {
        {"the user's file link, renamed onto the saved name", kUser, false, "team", "report.txt"},
        {"the user's file link to a new file, renamed onto the saved name", kUser, false, "team", "new.txt"},
        {"the user's folder link, renamed onto a folder of the path", kUser, true, "team", "report.txt"},
        {"the user's folder link, a new file below it", kUser, true, "team", "new.txt"},
        {"root's file link, renamed onto the saved name", 0, false, "team", "report.txt"},
        {"root's folder link, renamed onto a folder of the path", 0, true, "team", "report.txt"},
        {"the user's file link in his folder, the folder renamed onto the path", kUser, false, "team/own",
         "report.txt"},
        {"the user's folder link in his folder, the folder renamed onto the path", kUser, true, "team/own",
         "new.txt"},
        {"the user's file link in his own folder", kUser, false, "mine", "report.txt"},
        {"the user's folder link in his own folder", kUser, true, "mine", "new.txt"},
        {"root's file link in root's folder", 0, false, "", "report.txt"},
        {"root's folder link in root's folder", 0, true, "", "report.txt"},
    };
    const std::string proj = team + "/proj";
    for (const Case& c : cases) {
        for (const Writer writer : {Writer::Whole, Writer::Stream}) {
            SCOPED_TRACE(std::string(c.name) + (writer == Writer::Whole ? ", whole file" : ", stream"));
            dir.write("mine/report.txt", "private report");
            fs::remove(mine + "/new.txt");
            const std::string lies = c.lies;
            const std::string target = mine + "/" + c.target;
            const std::string folder = lies.empty() ? dir.path() : dir.file(lies);
            if (lies == "team/own") {
                ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
                ASSERT_EQ(::chown(folder.c_str(), kUser, kOtherGid), 0);
            }
            // The link as its owner made it, under a name of its own.
            const std::string name = c.folder_link ? "docs" : "alias.txt";
            link(folder + "/" + name, c.folder_link ? mine : target, c.owner);
            // Where the user saves: the link's own name, or where the second
            // user renamed it (or the folder that holds it).
            std::string at = folder + "/" + name;
            const bool moved = lies.rfind("team", 0) == 0;
            if (moved) {
                const std::string from = lies == "team" ? at : folder;
                const std::string onto = c.folder_link || lies == "team/own" ? proj : team + "/out.txt";
                ASSERT_EQ(cvn::test::as_other_user([&] {
                              if (onto == proj && ::rename(proj.c_str(), (proj + ".old").c_str()) != 0)
                                  return 1;
                              return ::rename(from.c_str(), onto.c_str()) == 0 ? 0 : 2;
                          }),
                          0);
                at = lies == "team" ? onto : proj + "/" + name;
            }
            const std::string path = c.folder_link ? at + "/" + c.target : at;
            const UserAnswer answer = save_as_user(kUser, kUserGid, writer, path);
            if (moved) {
                EXPECT_EQ(answer.code, writer == Writer::Whole ? kSaveRefused : EACCES) << answer.words;
                const std::string said = lies == "team" ? " is a link in " : " is a link reached through ";
                EXPECT_NE(answer.words.find(at + said + team + ", "), std::string::npos) << answer.words;
                EXPECT_EQ(read(report), "private report");
            } else {
                EXPECT_EQ(answer.code, 0) << answer.words;
                EXPECT_EQ(read(target), "the team's rows");
                EXPECT_TRUE(fs::is_symlink(at));
            }
            std::set<std::string> names{"report.txt"};
            if (!moved && std::string(c.target) == "new.txt") names.insert("new.txt");
            if (lies == "mine") names.insert(name);
            EXPECT_EQ(names_in(mine), names);
            fs::remove(at);
            if (fs::exists(proj + ".old")) {
                fs::remove_all(proj);
                fs::rename(proj + ".old", proj);
            }
        }
    }
}

// A removal of a name the user gives, in the same shapes: where the second
// user renamed a folder link of the user's (or root's) onto a folder of the
// path, moving the real folder aside, or renamed a folder of the user's
// that holds such a link onto it, the removal is refused in words that name
// the link and the team folder, and the private report stays. A link at
// the removed name is removed itself, never what it names; the user's own
// folder link in his own folder, root's in root's, and his own in root's
// sticky folder are followed; the user's own file in the team folder (or
// in root's sticky folder) goes, another user's stays there.
TEST_F(TeamFolder, ARemovalGoesOnlyWhereNoOtherUserCanHaveMovedALink) {
    enum class Then { Refused, Removed, Missing };
    struct Case {
        const char* name;
        uid_t owner;        // of the link, or of the file for a plain file
        const char* shape;  // "folder link", "file link" or "file"
        const char* lies;   // as in the save's cases above, or "tmp" (root's, 1777)
        Then then;
    };
    const Case cases[] = {
        {"the user's folder link, renamed onto a folder of the path", kUser, "folder link", "team",
         Then::Refused},
        {"root's folder link, renamed onto a folder of the path", 0, "folder link", "team", Then::Refused},
        {"the user's folder link in his folder, the folder renamed onto the path", kUser, "folder link",
         "team/own", Then::Refused},
        {"the user's file link in the team folder", kUser, "file link", "team", Then::Removed},
        {"the user's file link in his own folder", kUser, "file link", "mine", Then::Removed},
        {"the user's folder link in his own folder", kUser, "folder link", "mine", Then::Removed},
        {"root's folder link in root's folder", 0, "folder link", "", Then::Removed},
        {"the user's folder link in root's sticky folder", kUser, "folder link", "tmp", Then::Removed},
        {"the user's file in root's sticky folder", kUser, "file", "tmp", Then::Removed},
        {"the user's file in the team folder", kUser, "file", "team", Then::Removed},
        {"another user's file in the team folder", kOtherUid, "file", "team", Then::Refused},
        {"no file at the name", kUser, "none", "team", Then::Missing},
    };
    const std::string proj = team + "/proj";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("mine/report.txt", "private report");
        ASSERT_EQ(::chown(report.c_str(), kUser, kUserGid), 0);
        const std::string shape = c.shape;
        const std::string lies = c.lies;
        const std::string folder = lies.empty() ? dir.path() : dir.file(lies);
        if (lies == "team/own") {
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.c_str(), kUser, kOtherGid), 0);
        }
        if (lies == "tmp" && !fs::exists(folder)) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        }
        const bool folder_link = shape == "folder link";
        const std::string name = folder_link ? "docs" : shape == "file link" ? "alias.txt" : "report.txt";
        std::string at = folder + "/" + name;
        if (shape == "file") {
            dir.write(at.substr(dir.path().size() + 1), "team report");
            ASSERT_EQ(::chown(at.c_str(), c.owner, kOtherGid), 0);
        } else if (shape != "none") {
            link(at, folder_link ? mine : report, c.owner);
        }
        // The second user moves the real folder aside and renames the
        // link, or the folder of the user's that holds it, onto proj.
        const bool moved = folder_link && lies.rfind("team", 0) == 0;
        if (moved) {
            const std::string from = lies == "team" ? at : folder;
            ASSERT_EQ(cvn::test::as_other_user([&] {
                          if (::rename(proj.c_str(), (proj + ".old").c_str()) != 0) return 1;
                          return ::rename(from.c_str(), proj.c_str()) == 0 ? 0 : 2;
                      }),
                      0);
            at = lies == "team" ? proj : proj + "/" + name;
        }
        const std::string path = folder_link ? at + "/report.txt" : at;
        const UserAnswer answer = save_as_user(kUser, kUserGid, Writer::Remove, path);
        switch (c.then) {
            case Then::Refused: {
                EXPECT_EQ(answer.code, EACCES) << answer.words;
                const std::string said =
                    moved ? (lies == "team" ? at + " is a link in " + team + ", "
                                            : at + " is a link reached through " + team + ", ")
                          : path + " belongs to user ";
                EXPECT_NE(answer.words.find(said), std::string::npos) << answer.words;
                EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "what lies at the name stays";
                break;
            }
            case Then::Removed:
                EXPECT_EQ(answer.code, 0) << answer.words;
                EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
                break;
            case Then::Missing:
                EXPECT_EQ(answer.code, ENOENT) << answer.words;
                break;
        }
        // The private report goes only by the user's own road to it: his
        // folder link in his folder, or root's in root's.
        const bool report_goes = c.then == Then::Removed && folder_link;
        EXPECT_EQ(read(report), report_goes ? "(none)" : "private report");
        std::set<std::string> names;
        if (!report_goes) names.insert("report.txt");
        if (lies == "mine" && !(c.then == Then::Removed && !folder_link)) names.insert(name);
        EXPECT_EQ(names_in(mine), names);
        fs::remove(at);
        if (lies == "team/own") fs::remove_all(proj);
        if (fs::exists(proj + ".old")) {
            fs::remove(proj);
            fs::rename(proj + ".old", proj);
        }
    }
}

// A folder of root's whose mode lets only root write it, but whose access
// ACL lets the second user write it too: root's own link there is not
// followed either.
TEST_F(TeamFolder, ALinkInAFolderAnACLEntryLetsAnotherUserWriteIsNotFollowed) {
    const std::string acl_folder = dir.file("acl");
    ASSERT_EQ(::mkdir(acl_folder.c_str(), 0755), 0);
    // user::rwx, user:<second user>:rwx, group::r-x, mask::rwx, other::r-x
    const std::vector<std::uint8_t> acl = cvn::test::hex(
        "02 00 00 00 01 00 07 00 ff ff ff ff 02 00 07 00 fe ff 00 00 04 00 05 00 ff ff ff ff"
        " 10 00 07 00 ff ff ff ff 20 00 05 00 ff ff ff ff");
    if (::setxattr(acl_folder.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system keeps no ACLs: " << std::strerror(errno);
    dir.write("roots.txt", "root's report");
    link(acl_folder + "/alias.txt", dir.file("roots.txt"), 0);
    ASSERT_EQ(cvn::test::as_other_user([&] {
                  return ::rename((acl_folder + "/alias.txt").c_str(), (acl_folder + "/out.txt").c_str());
              }),
              0);
    std::string why, note;
    EXPECT_EQ(save_whole_file(acl_folder + "/out.txt", "rows", why), kSaveRefused);
    EXPECT_NE(why.find(acl_folder + "/out.txt is a link in " + acl_folder + ", "), std::string::npos) << why;
    const int fd = open_save_stream(acl_folder + "/out.txt", why, note);
    const int err = errno;
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(err, EACCES);
    EXPECT_EQ(read(dir.file("roots.txt")), "root's report");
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

// A record and what it keeps: read back whole, none when cut short; and
// the content a file holds after a save of "later" over "earlier" was cut,
// told apart from content written since.
TEST(RecoveryRecord, ReadsBackWholeAndTellsTheSavesOwnBytesFromLaterOnes) {
    // The layout, byte by byte: the file /q on device 1, inode 2, born at
    // second 3 and nanosecond 4, earlier "abc", later "de".
    const std::vector<std::uint8_t> fixture = cvn::test::hex(
        "43 56 4e 55 4e 44 4f 32  01 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00"
        "03 00 00 00 00 00 00 00  04 00 00 00  02 00 00 00  03 00 00 00 00 00 00 00"
        "02 00 00 00 00 00 00 00  30 18 9c 40 82 80 d9 a8  2f 71  61 62 63  64 65");
    const std::string_view laid(reinterpret_cast<const char*>(fixture.data()), fixture.size());
    std::string made;
    ASSERT_TRUE(recovery_record({FileIdentity{1, 2, 3, 4}, "/q", "abc", "de"}, made));
    EXPECT_EQ(made, laid);
    RecoveryRecord from;
    ASSERT_TRUE(read_recovery_record(laid, from));
    EXPECT_EQ(from.file, (FileIdentity{1, 2, 3, 4}));
    EXPECT_EQ(from.path, "/q");
    EXPECT_EQ(from.earlier, "abc");
    EXPECT_EQ(from.later, "de");

    const FileIdentity file{1, 2, 3, 4};
    std::string bytes;
    ASSERT_TRUE(recovery_record({file, "/home/u/q.wiz", "earlier", "later!"}, bytes));
    RecoveryRecord back;
    ASSERT_TRUE(read_recovery_record(bytes, back));
    EXPECT_EQ(back.file, file);
    EXPECT_EQ(back.path, "/home/u/q.wiz");
    EXPECT_EQ(back.earlier, "earlier");
    EXPECT_EQ(back.later, "later!");
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(read_recovery_record(std::string_view(bytes).substr(0, cut), back)) << cut;
    std::string damaged = bytes;
    damaged.back() ^= 1;
    EXPECT_FALSE(read_recovery_record(damaged, back));

    const std::string earlier = "0123456789", later = "abcdefghijklmnop";
    struct Case {
        std::string now;
        CutContent is;
    };
    const Case cases[] = {
        {earlier, CutContent::Earlier},
        {later, CutContent::Later},
        {"abcd456789", CutContent::Mixed},                         // cut at 4, space not taken
        {"abcd456789" + std::string(6, '\0'), CutContent::Mixed},  // the space taken first
        {"abcdefghijklm", CutContent::Mixed},                      // longer, written up to 13
        {"0bc3ef6789" + std::string(6, '\0'), CutContent::Mixed},  // blocks kept out of order
        {"abcd45678", CutContent::Other},                          // a length the save never gave
        {"abcd4X6789", CutContent::Other},                         // a byte of neither
        {"someone else's query", CutContent::Other},
        {"", CutContent::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_content(c.now, earlier, later), c.is) << c.now;
    // A shorter content: cut before the length was set, or after.
    EXPECT_EQ(cut_content("ab23456789", earlier, "ab"), CutContent::Mixed);
    EXPECT_EQ(cut_content("ab", earlier, "ab"), CutContent::Later);
    EXPECT_EQ(cut_content("ab2", earlier, "ab"), CutContent::Other);
}

// The stem of a name in the names of its beside files: the name itself up
// to 200 bytes; two longer names alike in their first 200 bytes keep apart.
TEST(RecoveryRecord, LongNamesKeepApartInTheirStems) {
    EXPECT_EQ(name_stem("sales.cvq"), "sales.cvq");
    const std::string a = std::string(200, 'q') + std::string(50, 'a');
    const std::string b = std::string(200, 'q') + std::string(50, 'b');
    EXPECT_NE(name_stem(a), name_stem(b));
    EXPECT_EQ(name_stem(a).compare(0, 200, a, 0, 200), 0);
    EXPECT_LE(name_stem(a).size() + std::string(".cvn-save.4194304.0123456789abcdef").size(), 255u);
    EXPECT_EQ(name_stem(std::string(200, 'q')), std::string(200, 'q'));
}

// A group two ordinary test users share, as a team's group is.
constexpr gid_t kTeamGid = 4250;

// Runs body in a forked child that has become uid (group gid, and the
// supplementary groups given): body's exit code, 110 when the child could
// not become the user, 111 when it died.
template <class Body>
int as_user(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool became = ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
                            ::setuid(uid) == 0 && ::geteuid() == uid;
        ::_exit(became ? body() : 110);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 111;
}

// The regular files below a folder (a user's home, a runtime folder).
std::vector<std::string> files_below(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (!e.is_directory()) out.push_back(e.path().string());
    return out;
}

// A team's query in a folder neither user can write (root's), owned by
// one and writable by the group they share: the first user's save in place
// is killed, so its record lies in his runtime folder, out of the second
// user's sight. The second user opens the torn query and saves a whole new
// one; the first user's next open leaves the second's work whole, drops the
// record and says so once.
TEST(SaveWholeFile, ARecordNeverPutsBackOverAnotherUsersLaterSave) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as two users";
    cvn::test::TempDir dir;
    cvn::test::UserHome first(cvn::test::kThirdUid, cvn::test::kThirdGid);
    cvn::test::UserHome second(kOtherUid, kOtherGid);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string old_query(20 * 1024, 'o'), his_query(10 * 1024, 'h');
    dir.write("f/team.cvq", old_query);
    const std::string path = dir.file("f/team.cvq");
    ASSERT_EQ(::chmod(dir.file("f").c_str(), 0755), 0);
    ASSERT_EQ(::chown(path.c_str(), cvn::test::kThirdUid, kTeamGid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    const auto as = [&](uid_t uid, gid_t gid, const cvn::test::UserHome& home, auto body) {
        return as_user(uid, gid, {kTeamGid}, [&] {
            ::setenv("HOME", home.path().c_str(), 1);
            ::unsetenv("XDG_RUNTIME_DIR");
            return body();
        });
    };
    EXPECT_EQ(as(cvn::test::kThirdUid, cvn::test::kThirdGid, first,
                 [&] { return save_killed_part_way(path, std::string(100 * 1024, 'n')) ? 0 : 1; }),
              0);
    EXPECT_EQ(files_below(first.path()).size(), 1u);
    EXPECT_EQ(as(kOtherUid, kOtherGid, second,
                 [&] {
                     if (restore_interrupted_save(path) != kSaved) return 1;
                     if (read(path) == old_query) return 2;  // torn: he sees no record
                     std::string why;
                     if (save_whole_file(path, his_query, why) != kSaved || !why.empty()) return 3;
                     return read(path) == his_query ? 0 : 4;
                 }),
              0);
    EXPECT_EQ(
        as(cvn::test::kThirdUid, cvn::test::kThirdGid, first,
           [&] {
               std::string note;
               if (restore_interrupted_save(path, note) != kSaved) return 1;
               if (read(path) != his_query) return 2;
               if (note.find(path + ": a save of it was cut short, and the file has been written since") != 0)
                   return 3;
               if (restore_interrupted_save(path, note) != kSaved || !note.empty()) return 4;  // said once
               return read(path) == his_query ? 0 : 5;
           }),
        0);
    EXPECT_EQ(read(path), his_query);
    EXPECT_EQ(files_below(first.path()), std::vector<std::string>{});
    EXPECT_EQ(files_below(second.path()), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir.file("f")), std::set<std::string>{"team.cvq"});
}

// The second user's query in a folder of root's that he cannot write, so
// that his save writes it in place with its record in his runtime folder,
// and a home of his own: his processes run with HOME there and, unless
// the body sets it, no XDG_RUNTIME_DIR.
class HisQueryInRootsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the second user";
        ASSERT_TRUE(home.ok());
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        dir.write("f/sales.cvq", old_query);
        ASSERT_EQ(::chmod(dir.file("f").c_str(), 0755), 0);
        ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherGid), 0);
    }
    template <class Body>
    int as_him(Body body) {
        return cvn::test::as_other_user([&] {
            ::setenv("HOME", home.path().c_str(), 1);
            ::unsetenv("XDG_RUNTIME_DIR");
            return body();
        });
    }
    bool killed_part_way() {
        return as_him([&] { return save_killed_part_way(path, std::string(100 * 1024, 'n')) ? 0 : 1; }) == 0;
    }

    cvn::test::TempDir dir;
    cvn::test::UserHome home{kOtherUid, kOtherGid};
    const std::string old_query = std::string(20 * 1024, 'o');
    const std::string path = dir.file("f/sales.cvq");
};

// Killed while XDG_RUNTIME_DIR named his runtime folder: an open and a
// save without it (which cannot see the record there) write the new query
// whole; the next open with it set again keeps that query, drops the
// record and says so. Killed without it, the record is found with it.
TEST_F(HisQueryInRootsFolder, ARecordLeftUnderXdgRuntimeDirNeverPutsBackOverASaveMadeWithoutIt) {
    const std::string newer(10 * 1024, 'w');
    const std::string xdg = home.file("xdg");
    EXPECT_EQ(as_him([&] {
                  if (::mkdir(xdg.c_str(), 0700) != 0) return 1;
                  ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
                  if (!save_killed_part_way(path, std::string(100 * 1024, 'n'))) return 2;
                  if (files_below(xdg + "/corvane").size() != 1) return 3;
                  ::unsetenv("XDG_RUNTIME_DIR");
                  (void)restore_interrupted_save(path);
                  std::string why;
                  if (save_whole_file(path, newer, why) != kSaved) return 4;
                  if (read(path) != newer) return 5;
                  ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
                  std::string note;
                  if (restore_interrupted_save(path, note) != kSaved) return 6;
                  if (note.find("written since") == std::string::npos) return 7;
                  if (read(path) != newer) return 8;
                  ::unsetenv("XDG_RUNTIME_DIR");
                  if (!save_killed_part_way(path, std::string(100 * 1024, 'n'))) return 9;
                  ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
                  if (restore_interrupted_save(path, note) != kSaved || !note.empty()) return 10;
                  if (read(path) != newer) return 11;
                  return save_whole_file(path, old_query, why) == kSaved && read(path) == old_query ? 0 : 12;
              }),
              0);
    EXPECT_EQ(read(path), old_query);
    EXPECT_EQ(files_below(home.path()), std::vector<std::string>{});
}

// Killed in the folder he could not write, then the folder made his own:
// the next open finds the record in his runtime folder and puts the old
// query back, the record goes, and the next save writes its query whole.
TEST_F(HisQueryInRootsFolder, ARecordIsFoundAfterTheFolderWasMadeWritable) {
    const std::string newer(30 * 1024, 'w');
    ASSERT_TRUE(killed_part_way());
    ASSERT_EQ(files_below(home.path()).size(), 1u);
    ASSERT_EQ(::chown(dir.file("f").c_str(), kOtherUid, kOtherGid), 0);
    EXPECT_EQ(as_him([&] {
                  if (restore_interrupted_save(path) != kSaved) return 1;
                  if (read(path) != old_query) return 2;
                  std::string why;
                  if (save_whole_file(path, newer, why) != kSaved || !why.empty()) return 3;
                  return restore_interrupted_save(path) == kSaved && read(path) == newer ? 0 : 4;
              }),
              0);
    EXPECT_EQ(read(path), newer);
    EXPECT_EQ(files_below(home.path()), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir.file("f")), std::set<std::string>{"sales.cvq"});
}

// Writes that take a while, so that a kill lands among them as often as
// between them.
std::int32_t slow_write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                        std::int32_t* count) {
    ::usleep(30);
    return CvnSdFileWrite(st, fd, data, length, count);
}

// Saves in place of two contents of different lengths, each over the
// other, killed at random instants (while the record is made, the space
// taken, the bytes written, the length set or the record removed): the
// next open always finds one of the two whole, and no record stays.
TEST(SaveWholeFile, ASaveKilledAtAnyInstantLeavesOneWholeContent) {
    cvn::test::TempDir dir;
    const std::string a(24 * 1024, 'a'), b(40 * 1024 + 17, 'b');
    dir.write("f/sales.cvq", a);
    const std::string path = dir.file("f/sales.cvq");
    ASSERT_EQ(::link(path.c_str(), dir.file("f/other.cvq").c_str()), 0);
    std::srand(static_cast<unsigned>(::getpid()));
    int torn = 0;
    for (int round = 0; round < 120; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i) {
                std::string why;
                (void)save_whole_file(path, i % 2 == 0 ? b : a, why, &slow_write);
            }
        }
        ::usleep(static_cast<useconds_t>(std::rand() % 20000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_EQ(restore_interrupted_save(path), kSaved);
        const std::string now = read(path);
        if (now != a && now != b) ++torn;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(names_in(dir.file("f")), (std::set<std::string>{"other.cvq", "sales.cvq"}));
}

// A record in his runtime folder for a file removed since is swept by his
// next open of any file.
TEST_F(HisQueryInRootsFolder, ARecordOfAFileGoneSinceIsSweptFromTheRuntimeFolder) {
    dir.write("f/kept.cvq", "kept");
    ASSERT_TRUE(killed_part_way());
    ASSERT_EQ(files_below(home.path()).size(), 1u);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(as_him([&] { return restore_interrupted_save(dir.file("f/kept.cvq")); }), kSaved);
    EXPECT_EQ(files_below(home.path()), std::vector<std::string>{});
}

// A record beside a file that was removed after its save was killed goes
// with the next save in its folder.
TEST(SaveWholeFile, ARecordBesideAFileGoneSinceIsSwept) {
    cvn::test::TempDir dir;
    dir.write("f/gone.cvq", std::string(20 * 1024, 'o'));
    ASSERT_EQ(::link(dir.file("f/gone.cvq").c_str(), dir.file("f/other").c_str()), 0);
    ASSERT_TRUE(save_killed_part_way(dir.file("f/gone.cvq"), std::string(100 * 1024, 'n')));
    EXPECT_EQ(names_in(dir.file("f")), (std::set<std::string>{"gone.cvq", "gone.cvq.cvn-undo", "other"}));
    ASSERT_EQ(::unlink(dir.file("f/gone.cvq").c_str()), 0);
    ASSERT_EQ(::unlink(dir.file("f/other").c_str()), 0);
    std::string why;
    EXPECT_EQ(save_whole_file(dir.file("f/kept.cvq"), "kept", why), kSaved) << why;
    EXPECT_EQ(names_in(dir.file("f")), std::set<std::string>{"kept.cvq"});
}

// Two 250-byte names alike in their first 200 bytes: the first one's save
// in place is killed, the second is saved; the first still gets its old
// content back at its next open.
TEST(SaveWholeFile, NamesAlikeInTheirFirst200BytesKeepTheirOwnRecords) {
    cvn::test::TempDir dir;
    const std::string first = std::string(200, 'q') + std::string(50, 'a');
    const std::string second = std::string(200, 'q') + std::string(50, 'b');
    const std::string old_query(20 * 1024, 'o');
    dir.write("f/" + first, old_query);
    dir.write("f/" + second, "second");
    ASSERT_EQ(::link(dir.file("f/" + first).c_str(), dir.file("f/first-too").c_str()), 0);
    ASSERT_EQ(::link(dir.file("f/" + second).c_str(), dir.file("f/second-too").c_str()), 0);
    ASSERT_TRUE(save_killed_part_way(dir.file("f/" + first), std::string(100 * 1024, 'n')));
    std::string why;
    EXPECT_EQ(save_whole_file(dir.file("f/" + second), "second, saved", why), kSaved) << why;
    EXPECT_EQ(read(dir.file("f/" + second)), "second, saved");
    EXPECT_EQ(restore_interrupted_save(dir.file("f/" + first)), kSaved);
    EXPECT_EQ(read(dir.file("f/" + first)), old_query);
    EXPECT_EQ(names_in(dir.file("f")), (std::set<std::string>{first, second, "first-too", "second-too"}));
}

// A child process that becomes a user and runs its body only when told to,
// so that its process id is known before it saves.
class UserChild {
public:
    template <class Body>
    UserChild(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, Body body) {
        int go[2];
        if (::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            const bool became = ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
                                ::setuid(uid) == 0 && ::geteuid() == uid;
            char c = 0;
            if (::read(go[0], &c, 1) != 1) ::_exit(112);
            ::_exit(became ? body() : 110);
        }
        ::close(go[0]);
        go_ = go[1];
    }
    ~UserChild() { (void)run(false); }
    pid_t pid() const { return pid_; }
    // Lets the child run (or, with go false, end at once): its exit code.
    int run(bool go = true) {
        if (go_ < 0) return -1;
        if (go) (void)!::write(go_, "g", 1);
        ::close(go_);
        go_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 111;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
};

// The second user's process that holds a lock on a file (which he may
// read) until it goes: shared, or with kind LOCK_EX exclusive.
class SharedLock {
public:
    explicit SharedLock(const std::string& path, int kind = LOCK_SH) {
        int ready[2], stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            if (!cvn::test::become_other_user()) ::_exit(110);
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0 || ::flock(fd, kind) != 0) ::_exit(1);
            (void)!::write(ready[1], "l", 1);
            char c = 0;
            (void)!::read(stop[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char c = 0;
        locked_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~SharedLock() {
        if (stop_ >= 0) ::close(stop_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool locked_ = false;
};

// The second user holds a shared lock on the user's 0644 file with a second
// name (saved in place): saves go on all the same, and the user's own reader,
// opening through the saved file open again and again meanwhile, gets one
// whole version each time it gets the file, never a mix.
TEST(SaveWholeFile, AnotherUsersLockStopsNoSaveAndTheUsersReaderNeverSeesAMix) {
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string a(48 * 1024, 'a');
    const std::string b(32 * 1024, 'b');
    dir.write("q.wiz", a);
    const std::string path = dir.file("q.wiz");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::link(path.c_str(), dir.file("second.wiz").c_str()), 0);
    SharedLock his_lock(path);
    ASSERT_TRUE(his_lock.locked());
    const SavesAndReads got = save_while_reading(path, a, b, [&](std::int32_t& fd) {
        CvnSdStatus st{};
        std::string note;
        return open_saved_file(&st, path, &fd, note);
    });
    EXPECT_GT(got.saved, 0) << got.why;
    EXPECT_GT(got.whole, 0);
    EXPECT_EQ(got.mixed, 0);
}

// In a folder others can write (sticky and world-writable, or writable by
// a group the user shares with the second user), the second user makes
// first every name a save beside the user's files could take: the
// recovery record's name beside each file and the first hundred names of
// the beside files for the user's process, each as a file of his, a FIFO
// or a dangling link; and he holds a shared lock on the user's 0644 files.
// Every save of the user succeeds all the same, by each road (beside and
// renamed, in place, a new file), none of his entries is touched or
// followed, and nothing of the user's is left beside the files.
TEST_F(SharedFolders, NamesAnotherUserMadeFirstNeitherStopNorSteerASave) {
    const uid_t user = cvn::test::kThirdUid;
    const gid_t user_gid = cvn::test::kThirdGid;
    cvn::test::UserHome user_home(user, user_gid);
    ASSERT_TRUE(user_home.ok());
    for (const std::string& folder : {sticky, group}) {
        for (const char* kind : {"file", "fifo", "link"}) {
            SCOPED_TRACE(folder + " " + kind);
            for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
            // renamed.wiz: the user's own, of his own group (a new file can
            // stand in for it); in-place.wiz: of a group he is not in.
            dir.write(folder.substr(dir.path().size() + 1) + "/renamed.wiz", "earlier");
            dir.write(folder.substr(dir.path().size() + 1) + "/in-place.wiz", "earlier");
            ASSERT_EQ(::chown((folder + "/renamed.wiz").c_str(), user, user_gid), 0);
            ASSERT_EQ(::chmod((folder + "/renamed.wiz").c_str(), 0644), 0);
            ASSERT_EQ(::chown((folder + "/in-place.wiz").c_str(), user, 0), 0);
            ASSERT_EQ(::chmod((folder + "/in-place.wiz").c_str(), 0644), 0);
            UserChild saver(user, user_gid, {kOtherGid}, [&] {
                ::setenv("HOME", user_home.path().c_str(), 1);
                ::unsetenv("XDG_RUNTIME_DIR");
                for (int round = 0; round < 2; ++round) {
                    for (const char* name : {"renamed.wiz", "in-place.wiz", "new.wiz"}) {
                        const std::string path = folder + "/" + name;
                        const std::string query =
                            std::string("query of ") + name + " " + std::to_string(round);
                        std::string why;
                        if (save_whole_file(path, query, why) != kSaved) {
                            std::fprintf(stderr, "%s\n", why.c_str());
                            return 1;
                        }
                        if (read(path) != query) return 2;
                        if (restore_interrupted_save(path) != kSaved || read(path) != query) return 3;
                    }
                }
                return 0;
            });
            std::vector<std::string> planted;
            for (const char* name : {"renamed.wiz", "in-place.wiz", "new.wiz"}) {
                planted.push_back(std::string(name) + ".cvn-undo");
                for (int n = 0; n < 100; ++n)
                    planted.push_back(std::string(name) + ".cvn-save." + std::to_string(saver.pid()) + "." +
                                      std::to_string(n));
            }
            ASSERT_EQ(cvn::test::as_other_user([&] {
                          for (const std::string& name : planted) {
                              const std::string p = folder + "/" + name;
                              if (std::string(kind) == "file") {
                                  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                                  if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::write(fd, "his", 3) != 3)
                                      return 1;
                                  ::close(fd);
                              } else if (std::string(kind) == "fifo") {
                                  if (::mkfifo(p.c_str(), 0666) != 0 || ::chmod(p.c_str(), 0666) != 0)
                                      return 2;
                              } else if (::symlink((folder + "/nothing-here").c_str(), p.c_str()) != 0) {
                                  return 3;
                              }
                          }
                          return 0;
                      }),
                      0);
            {
                SharedLock his_lock(folder + "/renamed.wiz");
                SharedLock his_lock_in_place(folder + "/in-place.wiz");
                ASSERT_TRUE(his_lock.locked());
                ASSERT_TRUE(his_lock_in_place.locked());
                EXPECT_EQ(saver.run(), 0);
            }
            std::set<std::string> expected(planted.begin(), planted.end());
            expected.insert({"renamed.wiz", "in-place.wiz", "new.wiz"});
            EXPECT_EQ(names_in(folder), expected);
            for (const std::string& name : planted) {
                struct stat sb {};
                ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &sb), 0) << name;
                EXPECT_EQ(sb.st_uid, kOtherUid) << name;
                if (std::string(kind) == "file") EXPECT_EQ(read(folder + "/" + name), "his") << name;
            }
            EXPECT_FALSE(fs::exists(folder + "/nothing-here"));
            EXPECT_EQ(files_below(user_home.path()), std::vector<std::string>{});
        }
    }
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
            std::string refusal, note;
            const int fd = open_save_stream(dir.file("rows.txt"), refusal, note);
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

// The stream's file is taken shared, as every open of the system layer
// takes it, before it is emptied: a file another open of the user's holds
// exclusively is refused in words and keeps every byte; one held shared,
// or held only by another user's lock (he may read the file), is emptied
// and opened as every save goes on then.
TEST(OpenSaveStream, EmptiesNoFileAnotherOpenOfTheUsersHoldsExclusively) {
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.file("rows.txt");
    struct Case {
        const char* name;
        std::function<std::function<void()>()> hold;  // gives the release
        bool opened;
    };
    const auto system_open = [&](std::int32_t share) {
        return [&path, share]() -> std::function<void()> {
            CvnSdStatus st{};
            std::int32_t fd = -1;
            EXPECT_EQ(CvnSdFileSOpen(&st, path.c_str(), CVNSD_O_RDONLY, share, 0, &fd), 0);
            return [fd] {
                CvnSdStatus done{};
                EXPECT_EQ(CvnSdFileClose(&done, fd), 0);
            };
        };
    };
    std::vector<Case> cases = {
        {"held exclusively by an open of the user's", system_open(CVNSD_SH_DENYRW), false},
        {"held shared by an open of the user's", system_open(CVNSD_SH_DENYNO), true},
    };
    if (cvn::test::can_become_other_user())
        cases.push_back({"held exclusively by another user only",
                         [&]() -> std::function<void()> {
                             auto his = std::make_shared<SharedLock>(path, LOCK_EX);
                             EXPECT_TRUE(his->locked());
                             return [his] {};
                         },
                         true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("rows.txt", "earlier rows");
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        const std::function<void()> release = c.hold();
        std::string refusal, note;
        const int fd = open_save_stream(path, refusal, note);
        const int err = errno;
        if (c.opened) {
            EXPECT_GE(fd, 0) << refusal << " errno " << err;
            EXPECT_EQ(read(path), "");
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(err, EACCES);
            EXPECT_EQ(refusal, path + ": the file is in use by another program");
            EXPECT_EQ(read(path), "earlier rows");
        }
        if (fd >= 0) ::close(fd);
        release();
    }
}

}  // namespace
}  // namespace cvn::sys
