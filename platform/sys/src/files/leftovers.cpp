// The sweep of files that processes which died left beside what they made.
#include "leftovers.hpp"

#include "cvn/leftover_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace cvn::sys {
namespace {

// In seconds, measured against the entry's last modification.
constexpr std::time_t kLeftoverAge = 30;

// The sweep of remove_leftovers_of_dead_processes; with bare, of the
// entries "<stem><pid>" that end with the number.
void sweep(int dir, const std::string& stem, bool bare) noexcept {
    // The callers that open a folder by path pass the result on untested, so a failed open ends
    // here.
    if (dir < 0) return;
    DIR* d = ::fdopendir(dir);
    if (d == nullptr) {
        ::close(dir);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view entry = e->d_name;
        // strtol would also take leading spaces or a sign, so a digit must follow the stem
        // directly. The size test comes first and keeps that look inside the name.
        if (entry.size() <= stem.size() || entry.compare(0, stem.size(), stem) != 0 ||
            entry[stem.size()] < '0' || entry[stem.size()] > '9')
            continue;
        char* end = nullptr;
        const long pid = std::strtol(e->d_name + stem.size(), &end, 10);
        // With stem "x.", "x.123.4" stops at the dot and passes only without bare; "x.123" passes
        // only with it.
        if (pid <= 0 || end == nullptr || *end != (bare ? '\0' : '.')) continue;
        // Signal 0 only asks whether the process exists. Only ESRCH says it is gone; EPERM, for
        // one, means it runs as another user.
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat sb {};
        // A modification time in the future gives a negative age, so that file stays.
        if (::fstatat(::dirfd(d), e->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode) ||
            sb.st_uid != ::geteuid() || now - sb.st_mtime < kLeftoverAge)
            continue;
        (void)::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace

void remove_leftovers_of_dead_processes(int dir, const std::string& stem) {
    sweep(dir, stem, false);
}

void remove_leftovers_of_dead_processes(const std::string& folder, const std::string& stem) noexcept {
    sweep(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), stem, false);
}

void remove_files_of_dead_processes(const std::string& folder, const std::string& stem) noexcept {
    sweep(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), stem, true);
}

}  // namespace cvn::sys
