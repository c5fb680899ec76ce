// A second user for tests of what one user's programs may do to another's:
// a forked child of a test that runs as root takes the ids of the unprivileged
// account below and runs as that user from then on.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cvn/test/support.hpp"

namespace cvn::test {

// The ids of the second user (the system's unprivileged "nobody").
inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

// True when this process can become the second user (it runs as root).
inline bool can_become_other_user() {
    return ::geteuid() == 0;
}

// Makes the calling process the user uid (group gid) for good: no
// supplementary groups, then group and user id. Call it in a forked child
// only. False when a step fails.
inline bool become_user(uid_t uid, gid_t gid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::geteuid() == uid;
}

// Makes the calling process the second user for good (see become_user).
inline bool become_other_user() {
    return become_user(kOtherUid, kOtherGid);
}

// Runs body in a forked child that has become uid/gid; gives body's exit
// code, 110 when the child could not become the user, 111 when it died.
template <class Body>
int in_child_as(uid_t uid, gid_t gid, Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(become_user(uid, gid) ? body() : 110);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 111;
}

// Runs body in a forked child that has become the second user.
template <class Body>
int as_other_user(Body&& body) {
    return in_child_as(kOtherUid, kOtherGid, std::forward<Body>(body));
}

// Folders in dir into which the second user can put files, as shared
// folders are: "sticky", writable by everyone with the sticky bit (as /tmp
// is), and "group", root's and writable by the second user's group. Empty
// when one cannot be made.
inline std::vector<std::string> folders_others_can_write(const TempDir& dir) {
    const std::string sticky = dir.file("sticky");
    const std::string group = dir.file("group");
    if (::mkdir(sticky.c_str(), 0700) != 0 || ::chmod(sticky.c_str(), 01777) != 0 ||
        ::mkdir(group.c_str(), 0700) != 0 || ::chown(group.c_str(), 0, kOtherGid) != 0 ||
        ::chmod(group.c_str(), 0770) != 0)
        return {};
    return {sticky, group};
}

// What the second user plants for a user who saves into a shared folder: a
// link at link_path naming target, and a file of his own at file_path, open
// to everyone and holding "his". 0 when both were made.
inline int plant_link_and_file(const std::string& link_path, const std::string& target,
                               const std::string& file_path) {
    return as_other_user([&] {
        if (::symlink(target.c_str(), link_path.c_str()) != 0) return 1;
        const int fd = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::write(fd, "his", 3) != 3) return 2;
        return ::close(fd);
    });
}

// A home of a test user's own for one test: a fresh folder, removed with
// everything in it, that the user owns. A child that takes that user's ids
// sets HOME to it, so that the user's runtime folder (and anything its
// programs leave behind) lies inside.
class UserHome {
public:
    UserHome(uid_t uid, gid_t gid) { ok_ = ::chown(dir_.path().c_str(), uid, gid) == 0; }
    bool ok() const { return ok_; }
    const std::string& path() const { return dir_.path(); }
    std::string file(std::string_view name) const { return dir_.file(name); }

private:
    TempDir dir_;
    bool ok_ = false;
};

// A user id with no account on the machine, for a test whose attacked user
// must not share any name with the programs that run the tests.
inline constexpr uid_t kThirdUid = 4243;
inline constexpr gid_t kThirdGid = 4243;

// Plants a segment file at path the way a hostile program would: a header
// page that says "ready, shared memory, `payload` bytes" and a payload of
// 0x41 bytes, with the mode given. Gives 0 or the number of the step that
// failed.
//   header: off 0 u32 ready word (1), off 4 u32 kind (2 shared memory),
//           off 8 u64 payload size
inline int plant_segment(const std::string& path, mode_t mode, std::uint64_t payload) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 1;
    const std::size_t total = static_cast<std::size_t>(page) + static_cast<std::size_t>(payload);
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0 || ::fchmod(fd, mode) != 0) return 2;
    std::vector<unsigned char> bytes(total, 0x41);
    const std::uint32_t ready = 1, kind = 2;
    std::memcpy(bytes.data(), &ready, 4);
    std::memcpy(bytes.data() + 4, &kind, 4);
    std::memcpy(bytes.data() + 8, &payload, 8);
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return 3;
    ::close(fd);
    return 0;
}

// The names in the machine's world-writable folders that stand for a user's
// named objects when they are kept there, and that any other user can make
// first: /dev/shm/<prefix><uid>.<name> for each name; with pipe_folder also
// the folder /tmp/cvnpipe-<uid>/ (a trailing "/" marks a folder), which has
// no prefix, so only a user that no other test program runs as may have it.
inline std::vector<std::string> shared_folder_names(uid_t uid, const std::string& prefix,
                                                    const std::vector<std::string>& names, bool pipe_folder) {
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back("/dev/shm/" + prefix + std::to_string(uid) + "." + n);
    if (pipe_folder) out.push_back("/tmp/cvnpipe-" + std::to_string(uid) + "/");
    return out;
}

// Makes each name of shared_folder_names as a squatter would: an empty file
// open to everyone, or a folder of its own. Gives 0 or 1 + the index of the
// name that could not be made.
inline int plant_names(const std::vector<std::string>& paths) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& p = paths[i];
        if (p.back() == '/') {
            if (::mkdir(p.c_str(), 0755) != 0) return static_cast<int>(i) + 1;
        } else {
            const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || ::fchmod(fd, 0666) != 0) return static_cast<int>(i) + 1;
            ::close(fd);
        }
    }
    return 0;
}

// Removes what plant_names made (the tests that plant run as root).
inline void remove_names(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        if (p.back() == '/')
            ::rmdir(p.c_str());
        else
            ::unlink(p.c_str());
    }
}

// A group the second and the third user share, as a team's group is (no
// account names it).
inline constexpr gid_t kTeamGid = 4250;

// A team folder in dir, as teams share one: root's, writable by kTeamGid,
// new files taking its group (2775). Empty when it cannot be made.
inline std::string make_team_folder(const TempDir& dir, std::string_view name) {
    const std::string folder = dir.file(name);
    if (::chmod(dir.path().c_str(), 0755) != 0 || ::mkdir(folder.c_str(), 0700) != 0 ||
        ::chown(folder.c_str(), 0, kTeamGid) != 0 || ::chmod(folder.c_str(), 02775) != 0)
        return {};
    return folder;
}

// Runs body in a forked child that has become uid, a member of kTeamGid,
// with HOME set to home (the user's runtime folder then lies inside) and no
// XDG_RUNTIME_DIR: body's exit code, 110 when the child could not become
// the user, 111 when it died.
template <class Body>
int in_child_as_team_member(uid_t uid, gid_t gid, const UserHome& home, Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t team = kTeamGid;
        const bool became =
            ::setgroups(1, &team) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::geteuid() == uid;
        if (!became) ::_exit(110);
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 111;
}

// Puts a file of the third user's holding content at path, in a team
// folder: his, in the team's group, mode 0664, as a teammate's work lies
// there. False when it cannot be made.
inline bool place_teammates_file(const std::string& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return written && ::chown(path.c_str(), kThirdUid, kTeamGid) == 0 && ::chmod(path.c_str(), 0664) == 0;
}

// Empty when the file at path is still the third user's, in the team's
// group, with mode 0664, and he reads expected from it (home: his
// UserHome); otherwise what differs.
inline std::string kept_for_teammate(const std::string& path, std::string_view expected,
                                     const UserHome& home) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path + " is gone";
    std::string differs;
    if (st.st_uid != kThirdUid) differs += " owner " + std::to_string(st.st_uid);
    if (st.st_gid != kTeamGid) differs += " group " + std::to_string(st.st_gid);
    if ((st.st_mode & 07777) != 0664) differs += " mode " + std::to_string(st.st_mode & 07777);
    const int reads = in_child_as_team_member(kThirdUid, kThirdGid, home, [&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        std::string got;
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return got == expected ? 0 : 2;
    });
    if (reads != 0) differs += " the third user does not read what he should (" + std::to_string(reads) + ")";
    return differs.empty() ? differs : path + ":" + differs;
}

// True when a message's text names the file at path and goes on to say
// what stops its save (not the file alone, as in "[path]").
inline bool says_why(std::string_view text, std::string_view path) {
    const std::size_t at = text.find(path);
    if (at == std::string_view::npos) return false;
    const std::string_view rest = text.substr(at + path.size());
    return rest.size() > 2 && rest.front() != ']';
}

// The entries of /dev/shm whose names begin with prefix.
inline std::vector<std::string> dev_shm_entries(const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir("/dev/shm")) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) out.push_back(e->d_name);
        }
        ::closedir(d);
    }
    return out;
}

}  // namespace cvn::test
