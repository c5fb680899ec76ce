// Whole-file reads, whole-file replacement under the save rule and ASCII
// name comparison.
#include "cvn/util/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cvn/leftover_files.hpp"
#include "cvn/save_target.hpp"

namespace cvn::util {

std::optional<std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool replace_file(const std::string& path, std::string_view content) {
    if (path.empty()) return false;  // names no file (no folder to hold it)
    // A write of the earlier kind wrote "<name>.~<pid>.<n>" beside the file
    // and renamed it: what one killed part way left is removed once its
    // process is gone, as the save rule removes its own.
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    sys::remove_leftovers_of_dead_processes(folder, path.substr(slash + 1) + ".~");
    // A profile may be any file a program names, in a folder a team shares
    // too: it is saved as every file a user keeps is saved, keeping its
    // owner, mode, ACL and names, never through another user's file or link.
    std::string why;
    const int saved = sys::save_whole_file(path, content, why);
    if (saved == sys::kSaved) return true;
    // Callers tell the user the errno of a write that failed: the one whose
    // words the save gave (a full disk, a read-only disk, a missing
    // folder), EACCES for what the rule refuses, else EIO.
    errno = saved == sys::kSaveRefused ? EACCES : EIO;
    if (saved != sys::kSaveFailed) return false;
    // The words are save_failure_text's for a write that failed, and the
    // file with the errno's own text for a look or an open that failed
    // (a missing folder, a file there on a read-only disk).
    for (const int err : {ENOSPC, EROFS, EFBIG, EACCES, EPERM, ENOENT, ENOTDIR, EISDIR}) {
        if (why.find(sys::save_failure_text("", content.size(), err)) != std::string::npos ||
            why.find(": " + std::generic_category().message(err)) != std::string::npos) {
            errno = err;
            break;
        }
    }
    return false;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace cvn::util
