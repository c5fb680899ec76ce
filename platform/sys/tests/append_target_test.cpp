// A file the user keeps adding to (a log), opened for appending under the
// save rule: the user's own file appended to, a new one owner-only, and in
// a folder a team can write, another user's file, a file of several names
// and a link another user made refused, also while another user exchanges
// names under the open; a FIFO refused without waiting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "cvn/save_target.hpp"
#include "cvn/test/name_exchanger.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"

namespace cvn::sys {
namespace {

using cvn::test::kOtherGid;
using cvn::test::kOtherUid;

// Appends text through open_append_stream: "" when written, else the
// refusal (or the errno's number).
std::string append(const std::string& path, std::string_view text) {
    std::string refusal;
    const int fd = open_append_stream(path, refusal);
    if (fd < 0) return refusal.empty() ? "errno " + std::to_string(errno) : refusal;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole ? "" : "short write";
}

// A folder a team can write: root's, group-writable and setgid for the
// second user's group; his file, a file of two names and his link in it.
class AppendTeamFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the second user";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        dir.write("own/private.txt", "mine\n");
        ASSERT_EQ(::mkdir(team.c_str(), 0700), 0);
        ASSERT_EQ(::chown(team.c_str(), 0, kOtherGid), 0);
        ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
        ASSERT_EQ(cvn::test::plant_link_and_file(team + "/link.log", privy, team + "/his.log"), 0);
        ASSERT_EQ(::link(privy.c_str(), (team + "/second.log").c_str()), 0);
    }
    cvn::test::TempDir dir;
    const std::string team = dir.file("team");
    const std::string privy = dir.file("own/private.txt");
};

TEST_F(AppendTeamFolder, OnlyTheUsersOwnFileOfOneNameIsAppendedTo) {
    const struct {
        const char* name;
        const char* refused;  // in the refusal; null: appended to
    } cases[] = {
        {"his.log", " belongs to user "},
        {"second.log", " has 2 names "},
        {"link.log", "link"},
        {"mine.log", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = team + "/" + c.name;
        const mode_t before = ::umask(0);
        const std::string first = append(path, "one\r\n");
        ::umask(before);
        const std::string second = append(path, "two\r\n");
        if (c.refused == nullptr) {
            EXPECT_EQ(first, "");
            EXPECT_EQ(second, "");
            EXPECT_EQ(dir.read(std::string("team/") + c.name), "one\r\ntwo\r\n");
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "a new log is the user's alone";
        } else {
            EXPECT_EQ(first.rfind(path, 0), 0u) << first;
            EXPECT_NE(first.find(c.refused), std::string::npos) << first;
            EXPECT_EQ(second, first);
        }
    }
    EXPECT_EQ(dir.read("team/his.log"), "his");
    EXPECT_EQ(dir.read("own/private.txt"), "mine\n");
    // Outside a folder others can write, a file of two names and the
    // user's own link are the user's to append to.
    ASSERT_EQ(::link(privy.c_str(), dir.file("own/again.txt").c_str()), 0);
    ASSERT_EQ(::symlink(privy.c_str(), dir.file("own/linked.txt").c_str()), 0);
    EXPECT_EQ(append(dir.file("own/again.txt"), "a\n"), "");
    EXPECT_EQ(append(dir.file("own/linked.txt"), "b\n"), "");
    EXPECT_EQ(dir.read("own/private.txt"), "mine\na\nb\n");
}

// Another user exchanges the user's log with his own file, or with a
// second name of the user's private file, again and again: every open
// appends to the user's own log or is refused; the other file is never
// written, whatever name it ends under.
TEST_F(AppendTeamFolder, NamesExchangedUnderTheOpenNeverSteerIt) {
    const struct {
        const char* other;
        const char* kept;
    } cases[] = {{"his.log", "his"}, {"second.log", "mine\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        const std::string mine = std::string("mine-") + c.other;
        dir.write("team/" + mine, "");
        int appended = 0, refused = 0;
        {
            cvn::test::NameExchanger swapper(team, mine, c.other);
            for (int i = 0; i < 2000; ++i) {
                if (append(team + "/" + mine, "x").empty())
                    ++appended;
                else
                    ++refused;
            }
        }
        EXPECT_GT(appended, 0);
        EXPECT_GT(refused, 0);
        std::string a = dir.read("team/" + mine), b = dir.read(std::string("team/") + c.other);
        if (a == c.kept) std::swap(a, b);
        EXPECT_EQ(b, c.kept);
        EXPECT_EQ(a, std::string(static_cast<std::size_t>(appended), 'x'));
    }
    EXPECT_EQ(dir.read("own/private.txt"), "mine\n");
}

// A FIFO at the name is refused at once, with no reader to wait for.
TEST(OpenAppendStream, AFifoIsRefusedWithoutWaiting) {
    cvn::test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("messages.log").c_str(), 0600), 0);
    std::string refusal;
    EXPECT_EQ(open_append_stream(dir.file("messages.log"), refusal), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(refusal, dir.file("messages.log") + " is not a regular file");
}

}  // namespace
}  // namespace cvn::sys
