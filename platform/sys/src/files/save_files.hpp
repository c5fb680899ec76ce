// What a save's own files (the new file beside the target, the recovery
// record) share: opens relative to a held folder, whole reads and writes,
// the checksum, and the stem of the target's name that their names carry.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "save_target.hpp"

namespace cvn::sys {

// "<path>: <the words of err>".
std::string errno_text(const std::string& path, int err);

// openat in folder with O_CLOEXEC added, tried again after EINTR.
int open_at(int folder, const char* name, int flags, mode_t mode = 0);

// The held folder opened for what an O_PATH descriptor cannot do (list
// it, flush it).
HeldFd readable_folder(int folder);

// Writes all of data at offset at; false, with errno set, when a write fails.
bool pwrite_all(int fd, const void* data, std::size_t size, off_t at);

// Appends the file's bytes from offset out.size() to its end to out; false,
// with errno set, when a read fails.
bool read_all(int fd, std::string& out);

// FNV-1a, 64 bits, over bytes, going on from h.
std::uint64_t checksum(std::string_view bytes, std::uint64_t h = 14695981039346656037ull);

// v in 16 lower-case hexadecimal digits.
std::string hex16(std::uint64_t v);

}  // namespace cvn::sys
