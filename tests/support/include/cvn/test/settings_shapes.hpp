// The settings folders users really start programs with, each in a forked
// child of its own: a shared home holding another user's .corvane, a Windows
// folder of root's that holds Corvane.id (run as the second user), a home
// the user cannot write, and a first start on a full home. Tests run a body,
// or a program, in each and check how the start goes on or stops.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"

namespace cvn::test {

enum class SettingsShape {
    SharedHome,         // HOME a 1777 folder whose .corvane the second user owns
    RootWindowsFolder,  // WINDIR root's 0755 folder holding Corvane.id; run as the second user
    ReadOnlyHome,       // HOME the second user's, 0555, its .corvane 0500 with Corvane.id
    FullHome,           // HOME a full 64 KB file system, first start (no .corvane yet)
};

// One shape made in a folder of the test's: where HOME and WINDIR point,
// who runs, and the folder whose trouble the start must name (the settings
// folder the client finds).
struct ShapeSetup {
    const char* name = "";
    SettingsShape shape = SettingsShape::SharedHome;
    std::string home;
    std::string windir;  // empty: WINDIR unset
    bool as_other_user = false;
    std::string settings_folder;
    bool ok = false;  // the folders could be made
};

namespace shape_detail {
inline bool make(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
    return (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) && ::chown(path.c_str(), uid, gid) == 0 &&
           ::chmod(path.c_str(), mode) == 0;
}
inline bool put(const std::string& path, const std::string& bytes, mode_t mode, uid_t uid, gid_t gid) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok && ::chown(path.c_str(), uid, gid) == 0 && ::chmod(path.c_str(), mode) == 0;
}
}  // namespace shape_detail

// Makes the shape's folders under dir (which is opened to everyone, as a
// home's parent is). Needs root for the second user's files.
inline ShapeSetup make_shape(SettingsShape shape, const TempDir& dir) {
    using shape_detail::make;
    using shape_detail::put;
    ShapeSetup s;
    s.shape = shape;
    const std::string id(4, '\x5a');  // a whole client id file: 4 bytes
    bool ok = ::chmod(dir.path().c_str(), 0755) == 0;
    switch (shape) {
        case SettingsShape::SharedHome:
            s.name = "a shared home holding another user's .corvane";
            s.home = dir.file("shared");
            s.settings_folder = s.home + "/.corvane";
            ok = ok && make(s.home, 01777, 0, 0) && make(s.settings_folder, 0755, kOtherUid, kOtherGid) &&
                 put(s.settings_folder + "/corvane.ini", "[Login]\r\nServer=his.example\r\n", 0644, kOtherUid,
                     kOtherGid);
            break;
        case SettingsShape::RootWindowsFolder:
            s.name = "a Windows folder of root's holding Corvane.id";
            s.home = dir.file("other-home");
            s.windir = dir.file("windows");
            s.settings_folder = s.windir;
            s.as_other_user = true;
            ok = ok && make(s.home, 0700, kOtherUid, kOtherGid) && make(s.windir, 0755, 0, 0) &&
                 put(s.windir + "/Corvane.id", id, 0644, 0, 0);
            break;
        case SettingsShape::ReadOnlyHome:
            s.name = "a home the user cannot write";
            s.home = dir.file("read-only");
            s.settings_folder = s.home + "/.corvane";
            s.as_other_user = true;
            ok = ok && make(s.home, 0755, kOtherUid, kOtherGid) &&
                 make(s.settings_folder, 0700, kOtherUid, kOtherGid) &&
                 put(s.settings_folder + "/Corvane.id", id, 0400, kOtherUid, kOtherGid) &&
                 ::chmod(s.settings_folder.c_str(), 0500) == 0 && ::chmod(s.home.c_str(), 0555) == 0;
            break;
        case SettingsShape::FullHome:
            s.name = "a first start on a full home";
            s.home = dir.file("full");
            s.settings_folder = s.home + "/.corvane";
            ok = ok && make(s.home, 0700, 0, 0);
            break;
    }
    s.ok = ok;
    return s;
}

// Runs body in a forked child in the shape: HOME and WINDIR as it has them,
// no XDG_RUNTIME_DIR (the runtime folder then lies in the settings folder,
// as for a user without a login session), the second user where it runs as
// that user, a full file system over the home for FullHome. Gives body's
// answer as the child's exit code; 110 when the child could not become the
// user, kNoSmallDisk when no file system could be mounted, 100 + the signal
// or 111 when the child died.
template <class Body>
int in_shape(const ShapeSetup& s, Body&& body) {
    auto run = [&]() -> int {
        if (::setenv("HOME", s.home.c_str(), 1) != 0 || ::unsetenv("XDG_RUNTIME_DIR") != 0) return 120;
        if (s.windir.empty() ? ::unsetenv("WINDIR") != 0 : ::setenv("WINDIR", s.windir.c_str(), 1) != 0)
            return 121;
        if (s.as_other_user && !become_other_user()) return 110;
        return body();
    };
    if (s.shape == SettingsShape::FullHome)
        return on_small_disk(s.home, 0700, [&] {
            (void)fill_disk(s.home);
            return run();
        });
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(run());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 11);
}

// Runs the program argv in the shape, its standard output and error into
// the file `output` (made by the caller's user before the child starts).
// Gives the program's exit code as in_shape does (127: it did not run).
inline int run_in_shape(const ShapeSetup& s, const std::vector<std::string>& argv,
                        const std::string& output) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 126;
    const int rc = in_shape(s, [&] {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) return 125;
        ::execv(args[0], args.data());
        return 127;
    });
    ::close(fd);
    return rc;
}

// The four shapes, for tables of cases.
inline constexpr SettingsShape kSettingsShapes[] = {SettingsShape::SharedHome,
                                                    SettingsShape::RootWindowsFolder,
                                                    SettingsShape::ReadOnlyHome, SettingsShape::FullHome};

// The shapes in which the client id file can be neither read nor made, so
// that the client API starts only with its warning (1030018), whether or not
// the user's own read-only folder is read.
inline constexpr SettingsShape kShapesWithoutClientId[] = {SettingsShape::SharedHome,
                                                           SettingsShape::FullHome};

}  // namespace cvn::test
