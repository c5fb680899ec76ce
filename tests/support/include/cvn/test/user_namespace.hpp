// The sandbox shape of common desktop sandboxes: a user namespace that maps
// only the user's own ids (unshare -U --map-current-user). Inside it every
// file of root's, and of any other user, shows as owned by the kernel's
// overflow id. Tests run a body in a forked child that first becomes an
// unprivileged user (root's own map would show root's files as root's),
// then enters such a namespace.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"

namespace cvn::test {

// The child's answer when the kernel gives the user no user namespace
// (unprivileged ones turned off, or none left).
inline constexpr int kNoUserNamespace = 112;

// Why a test skips on kNoUserNamespace.
inline constexpr const char* kNoUserNamespaceWhy =
    "the kernel gives an unprivileged user no user namespace here (user namespaces turned off or used up)";

namespace userns_detail {
inline bool write_file(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}
}  // namespace userns_detail

// Moves the calling process into a new user namespace that maps only its
// own user and group id, each to itself. False when the kernel refuses the
// namespace.
inline bool enter_own_user_namespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // A process that changed its ids is not dumpable, and its /proc files
    // stay root's: the maps could not be written.
    if (::prctl(PR_SET_DUMPABLE, 1) != 0 || ::unshare(CLONE_NEWUSER) != 0) return false;
    // Needed before a gid map may be written by an unprivileged process.
    (void)userns_detail::write_file("/proc/self/setgroups", "deny");
    return userns_detail::write_file("/proc/self/uid_map",
                                     std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
           userns_detail::write_file("/proc/self/gid_map",
                                     std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

// Runs body in a forked child that becomes uid/gid (never the overflow id
// 65534, which would show as itself) and then enters a user namespace that
// maps only those ids. Gives body's answer; 110 when the child could not
// become the user, kNoUserNamespace when it had no namespace, 100 + the
// signal when it died.
template <class Body>
int in_own_user_namespace(uid_t uid, gid_t gid, Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!become_user(uid, gid)) ::_exit(110);
        if (!enter_own_user_namespace()) ::_exit(kNoUserNamespace);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 11);
}

// A fresh folder for one test, removed with everything in it, that lies
// below folders of root's that no group or others may write: the working
// folder's way (the build tree), never /tmp, whose sticky 1777 shows in
// such a namespace as the overflow id's folder open to all, which the
// folder rules refuse there. ok() is false when the working folder's way
// is not like that (the test then skips).
class FolderOffShared {
public:
    FolderOffShared() {
        {
            const ScopedEnv base("TMPDIR", here());
            dir_ = std::make_unique<TempDir>();
        }
        ok_ = ::chmod(dir_->path().c_str(), 0755) == 0 && way_is_roots(dir_->path());
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return dir_->path(); }
    std::string file(std::string_view name) const { return dir_->file(name); }

private:
    static std::string here() {
        char* cwd = ::getcwd(nullptr, 0);
        std::string out = cwd != nullptr ? cwd : "/";
        std::free(cwd);
        return out;
    }
    static bool way_is_roots(std::string path) {
        while (true) {
            struct stat sb {};
            if (::stat(path.c_str(), &sb) != 0 || sb.st_uid != 0 || (sb.st_mode & 022) != 0) return false;
            if (path == "/") return true;
            const std::size_t slash = path.rfind('/');
            path = slash == 0 ? "/" : path.substr(0, slash);
        }
    }
    std::unique_ptr<TempDir> dir_;
    bool ok_ = false;
};

}  // namespace cvn::test
