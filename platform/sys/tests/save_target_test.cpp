// The save rule and the save itself: links and files another user planted in
// folders others can write, the user's own links, files that cannot be
// written, a write failing part way, and the file held while it is rewritten.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "cvn/save_target.hpp"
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

}  // namespace
}  // namespace cvn::sys
