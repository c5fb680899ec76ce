// The sweep of files that processes which died left beside what they made.
#include "leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace cvn::sys {
namespace {

constexpr std::time_t kLeftoverAge = 30;

}  // namespace

void remove_leftovers_of_dead_processes(int dir, const std::string& stem) {
    if (dir < 0) return;
    DIR* d = ::fdopendir(dir);
    if (d == nullptr) {
        ::close(dir);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry.compare(0, stem.size(), stem) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(entry.c_str() + stem.size(), &end, 10);
        if (pid <= 0 || end == nullptr || *end != '.') continue;
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat sb {};
        if (::fstatat(::dirfd(d), e->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode) ||
            sb.st_uid != ::geteuid() || now - sb.st_mtime < kLeftoverAge)
            continue;
        (void)::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace cvn::sys
