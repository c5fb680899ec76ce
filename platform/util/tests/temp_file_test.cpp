// The client libraries' temporary file names: the first free CVNnnnnn.TMP
// in a folder of the user's own; in a folder other users may write to,
// names no other user can guess or take first.
#include "cvn/util/temp_names.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "cvn/file_owner.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"

namespace {

TEST(ReserveTempFile, NamesInASharedFolderCannotBeTakenFirst) {
    struct Case {
        const char* name;
        mode_t mode;  // of the folder
        bool shared;
    };
    const Case kCases[] = {
        {"own folder", 0700, false},
        {"folder like the system's temporary one", 01777, true},
        {"folder writable by the group", 0770, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::TempDir dir;
        dir.write("t/.keep", "");
        const std::string folder = dir.file("t");
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        // Another user has made every name the numbered rule would give.
        for (int n = 0; n <= 9; ++n) dir.write("t/CVN0000" + std::to_string(n) + ".TMP", "someone else's");
        std::string a, b;
        if (!c.shared) {
            EXPECT_EQ(cvn::util::reserve_temp_file_in(folder, 9, a), EEXIST)
                << "every numbered name is taken";
            EXPECT_EQ(cvn::util::reserve_temp_file_in(folder, 10, a), 0);
            EXPECT_EQ(a, folder + "\\CVN00010.TMP") << "the first free number";
            continue;
        }
        ASSERT_EQ(cvn::util::reserve_temp_file_in(folder, 9, a), 0);
        ASSERT_EQ(cvn::util::reserve_temp_file_in(folder, 9, b), 0);
        const std::regex form(std::regex_replace(folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                              R"(\\CVN[0-9A-Z]{5}\.TMP)");
        EXPECT_TRUE(std::regex_match(a, form)) << a;
        EXPECT_TRUE(std::regex_match(b, form)) << b;
        EXPECT_NE(a, b);
        for (const std::string& p : {a, b}) {
            struct stat st {};
            const std::string real = folder + "/" + p.substr(folder.size() + 1);
            ASSERT_EQ(::lstat(real.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        EXPECT_EQ(dir.read("t/CVN00000.TMP"), "someone else's");
    }
}

}  // namespace

// One installation shared by several users, without TEMP: PEVRAPATH is
// root's, and the client folder below it is made by whoever runs first.
// Each user's temporary names work, in a folder nobody else can write:
// the client folder where it is the user's own, else TMPDIR when that is
// the user's own, else the user's runtime folder; the move is noted once,
// for the caller to tell.
namespace shared_install {

// What one user's program got: the client libraries' folder and a name in
// it, the folder-less reservation's name, and the notice of the move.
struct Outcome {
    int rc = -1;
    std::string folder, name, plain_name, told;
};

enum class Client { Missing, Roots, OpenToAll, GroupWritable };
enum class TmpDir { Unset, Own, Shared };

// Runs the two reservations in a child that has become uid/gid, with the
// environment a user who runs a program by hand has (no TEMP), HOME
// `home`, and TMPDIR as given.
Outcome run_as(uid_t uid, gid_t gid, const std::string& home, const std::string& tmpdir, mode_t mask) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const int rc = cvn::test::in_child_as(uid, gid, [&] {
        ::close(pipe_fds[0]);
        ::umask(mask);
        ::unsetenv("TEMP");
        ::setenv("HOME", home.c_str(), 1);
        if (uid != 0) ::unsetenv("XDG_RUNTIME_DIR");  // root's, in the sandbox
        if (tmpdir.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
        }
        std::string folder, name, plain;
        if (!cvn::util::client_temp_folder(folder)) return 2;
        if (cvn::util::reserve_temp_file_in(folder, cvn::util::kLastTempNumber, name) != 0) return 3;
        if (cvn::util::reserve_temp_file("", plain) != 0) return 4;
        const std::string told = cvn::util::take_temp_folder_notice();
        // Taken, the notice is gone; a second use of each notes nothing more.
        std::string again;
        if (!cvn::util::client_temp_folder(again) || again != folder) return 5;
        if (cvn::util::reserve_temp_file("", again) != 0) return 6;
        if (!cvn::util::take_temp_folder_notice().empty()) return 1;
        const std::string out = cvn::sys::map_path(folder) + "\n" + cvn::sys::map_path(name) + "\n" +
                                cvn::sys::map_path(plain) + "\n" + told;
        return ::write(pipe_fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 7;
    });
    ::close(pipe_fds[1]);
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    ::close(pipe_fds[0]);
    Outcome o;
    o.rc = rc;
    std::size_t at = 0;
    for (std::string* field : {&o.folder, &o.name, &o.plain_name}) {
        const std::size_t end = all.find('\n', at);
        if (end == std::string::npos) return o;
        *field = all.substr(at, end - at);
        at = end + 1;
    }
    o.told = all.substr(at);
    return o;
}

// True when the folder is uid's and nobody else can write it.
bool own_folder_of(const std::string& folder, uid_t uid) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           !cvn::sys::others_can_write(st, uid);
}

TEST(ClientTempFolder, ASharedInstallationWorksForEachOfItsUsers) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to become a second user";
    using cvn::test::kOtherGid;
    using cvn::test::kOtherUid;
    struct Case {
        const char* name;
        Client client;  // the client folder before the run
        bool other;     // the second user runs (else root)
        TmpDir tmpdir;
        mode_t umask;
        const char* want;  // "client", "tmpdir" or "runtime"
    };
    const Case kCases[] = {
        {"root first makes the client folder and uses it", Client::Missing, false, TmpDir::Unset, 022,
         "client"},
        {"with no umask the client folder made is still root's alone", Client::Missing, false, TmpDir::Unset,
         0, "client"},
        {"the second user after root: the user's runtime folder", Client::Roots, true, TmpDir::Unset, 022,
         "runtime"},
        {"the second user's own TMPDIR", Client::Roots, true, TmpDir::Own, 022, "tmpdir"},
        {"a TMPDIR others can write is passed over", Client::Roots, true, TmpDir::Shared, 022, "runtime"},
        {"root passes over a client folder open to all", Client::OpenToAll, false, TmpDir::Unset, 022,
         "runtime"},
        {"the second user passes over a client folder its group can write", Client::GroupWritable, true,
         TmpDir::Unset, 022, "runtime"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::Sandbox sandbox;
        // The installation: root's, open to every user for reading.
        ASSERT_EQ(::chmod(sandbox.dir().path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(sandbox.pevra().c_str(), 0755), 0);
        const std::string client = sandbox.pevra() + "/client";
        if (c.client != Client::Missing) ASSERT_EQ(::mkdir(client.c_str(), 0755), 0);
        if (c.client == Client::OpenToAll) ASSERT_EQ(::chmod(client.c_str(), 01777), 0);
        if (c.client == Client::GroupWritable) {
            ASSERT_EQ(::chown(client.c_str(), 0, kOtherGid), 0);
            ASSERT_EQ(::chmod(client.c_str(), 0775), 0);
        }
        const uid_t uid = c.other ? kOtherUid : 0;
        const gid_t gid = c.other ? kOtherGid : 0;
        cvn::test::UserHome home(uid, gid);
        ASSERT_TRUE(home.ok());
        cvn::test::TempDir shared;
        std::string tmpdir;
        if (c.tmpdir == TmpDir::Own) {
            tmpdir = home.file("tmp");
            ASSERT_EQ(::mkdir(tmpdir.c_str(), 0700), 0);
            ASSERT_EQ(::chown(tmpdir.c_str(), uid, gid), 0);
        } else if (c.tmpdir == TmpDir::Shared) {
            const std::vector<std::string> open = cvn::test::folders_others_can_write(shared);
            ASSERT_FALSE(open.empty());
            ASSERT_EQ(::chmod(shared.path().c_str(), 0755), 0);
            tmpdir = open[0];
        }

        const Outcome o = run_as(uid, gid, home.path(), tmpdir, c.umask);
        EXPECT_EQ(o.rc, 0) << "1 to 7: the step of the run that failed (1: a second notice)";
        if (o.rc != 0) continue;
        const std::string want = std::string(c.want) == "client"   ? client
                                 : std::string(c.want) == "tmpdir" ? tmpdir
                                 : c.other                         ? home.path() + "/.corvane/run."
                                                                   : sandbox.runtime() + "/corvane";
        EXPECT_EQ(o.folder.rfind(want, 0), 0u) << o.folder;
        EXPECT_EQ(o.name.rfind(o.folder + "/CVN", 0), 0u) << o.name;
        EXPECT_TRUE(own_folder_of(o.folder, uid)) << o.folder;
        // The folder-less reservation leaves a folder below PEVRAPATH that is
        // not the user's to write just as well.
        const std::string plain_folder = o.plain_name.substr(0, o.plain_name.rfind('/'));
        EXPECT_TRUE(own_folder_of(plain_folder, uid)) << o.plain_name;
        struct stat st {};
        if (::stat(client.c_str(), &st) == 0 && c.client == Client::Missing)
            EXPECT_FALSE(cvn::sys::others_can_write(st, kOtherUid))
                << "a client folder made is its maker's alone";
        if (std::string(c.want) == "client" && !c.other) {
            EXPECT_EQ(o.told, "") << "nothing to tell";
            continue;
        }
        // Noted, with the folder used, the folder left and why.
        EXPECT_EQ(o.told.rfind("[" + o.folder + "] (", 0), 0u) << o.told;
        EXPECT_NE(
            o.told.find("), not to [" + client + "]: it is not this user's alone to write (owner root, "),
            std::string::npos)
            << o.told;
        EXPECT_TRUE(o.told.ends_with("; set TEMP to a folder of your own to choose another")) << o.told;
    }
}

}  // namespace shared_install
