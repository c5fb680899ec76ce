// Path mapping, the Windows directory and named kernel object names.
#include "cvn/sys_paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace cvn::sys {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool exists(const std::string& p) {
    struct stat sb;
    return ::lstat(p.c_str(), &sb) == 0;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case; the
// smallest in byte order when several do, empty when none does.
std::string find_folded(const std::string& dir, std::string_view name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return {};
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (ascii_iequal(n, name) && (best.empty() || n < best)) best = n;
    }
    ::closedir(d);
    return best;
}

}  // namespace

std::string map_path(std::string_view path) {
    std::string p(path);
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    // A drive prefix "X:" names no folder here.
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        p.erase(0, 2);
    }
    if (p.empty() || exists(p)) return p;

    // Walk the components; fix the case of each one that is missing.
    std::string out;
    std::size_t i = 0;
    if (p[0] == '/') {
        out = "/";
        i = 1;
    }
    bool lost = false;  // once a component is missing, keep the rest as written
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            std::string candidate = out + comp;
            if (!lost && !exists(candidate) && comp != "." && comp != "..") {
                std::string match = find_folded(out.empty() ? "." : out, comp);
                if (!match.empty()) {
                    candidate = out + match;
                } else {
                    lost = true;
                }
            }
            out = candidate;
        }
        if (j < p.size()) out += '/';
        i = j + 1;
    }
    return out;
}

std::string windows_dir() {
    const char* w = std::getenv("WINDIR");
    if (w != nullptr && *w != '\0') return w;
    const char* home = std::getenv("HOME");
    std::string dir = std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.corvane";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

std::string kernel_object_name(std::string_view name) {
    const char* pre = std::getenv("CVN_KOBJ_PREFIX");
    std::string out = "/";
    out += (pre != nullptr) ? pre : "cvn.";
    // Named objects live in one folder for the whole machine: the user id
    // keeps each user's objects apart, so that one user's programs never
    // meet (or wait for) another user's, and the opener refuses an object
    // of that name that is not its own (see the named segments).
    out += std::to_string(::geteuid());
    out += '.';
    for (char c : name) out += (c == '/' || c == '\\') ? '_' : c;
    return out;
}

bool shm_name_refers_to(const std::string& name, int fd) {
    const int probe = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (probe < 0) return false;
    struct stat a, b;
    const bool same =
        ::fstat(probe, &a) == 0 && ::fstat(fd, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
    ::close(probe);
    return same;
}

}  // namespace cvn::sys
