// What a save's own files share (save_files.hpp): opens relative to a held
// folder, whole reads and writes, the checksum, and the stem of a target's
// name.
#include "save_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace cvn::sys {

namespace {

// The longest part of a target's name that its beside and recovery files
// carry whole (see name_stem).
constexpr std::size_t kStemLength = 200;

}  // namespace

std::string errno_text(const std::string& path, int err) {
    return path + ": " + std::generic_category().message(err);
}

int open_at(int folder, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

HeldFd readable_folder(int folder) {
    return HeldFd(open_at(folder, ".", O_RDONLY | O_DIRECTORY));
}

bool pwrite_all(int fd, const void* data, std::size_t size, off_t at) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

std::uint64_t checksum(std::string_view bytes, std::uint64_t h) {
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex16(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string name_stem(std::string_view name) {
    if (name.size() <= kStemLength) return std::string(name);
    return std::string(name.substr(0, kStemLength)) + "." + hex16(checksum(name));
}

}  // namespace cvn::sys
