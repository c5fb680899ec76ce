// A file system of a test's own with little or no room: a 64 KB tmpfs
// mounted over a folder in a mount namespace of a forked child, for tests of
// what a full disk does to a start or a save; and a folder mounted
// read-only the same way. Needs root; elsewhere the child answers
// kNoSmallDisk and the test skips.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace cvn::test {

// What on_small_disk gives when this machine has no mount namespace or
// tmpfs mount for the child.
inline constexpr int kNoSmallDisk = 97;

// Runs body in a forked child in which folder is a fresh 64 KB tmpfs of the
// mode given, in a mount namespace of the child's own (nothing of it is seen
// outside the child). Gives body's answer as the child's exit code,
// kNoSmallDisk when the namespace or the mount cannot be had, 100 + the
// signal when the child was killed.
template <class Body>
int on_small_disk(const std::string& folder, mode_t mode, Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string options = "size=64k,mode=0" + std::to_string((mode >> 6) & 7) +
                                    std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            ::_exit(kNoSmallDisk);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Runs body in a forked child in which folder (and everything below it) is
// mounted read-only, as a home in a read-only container image is: a bind
// mount of itself, made read-only, in a mount namespace of the child's own.
// Gives body's answer as the child's exit code, kNoSmallDisk when the
// namespace or the mount cannot be had, 100 + the signal when the child was
// killed.
// The mount itself, for a forked child of the caller's own: false when
// the namespace or the mount cannot be had.
inline bool mount_read_only_here(const std::string& folder) {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

template <class Body>
int on_read_only_mount(const std::string& folder, Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!mount_read_only_here(folder)) ::_exit(kNoSmallDisk);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Takes every free block of the file system at folder with one file, "fill"
// in it, as a full or over-quota disk has none; gives the bytes taken.
inline off_t fill_disk(const std::string& folder) {
    const int fd = ::open((folder + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0) return 0;
    const std::vector<char> block(4096, 'x');
    off_t taken = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) taken += n;
    ::close(fd);
    return taken;
}

}  // namespace cvn::test
