// A replaced file's ACL and extended attributes carried over to the new
// file that stands in for it, and a new file's mode and ACL as a plain
// create in its folder gives them.
//
// The *xattr calls refuse an O_PATH descriptor, and the file a save replaces
// may be one the user can write but not open for reading; the calls then
// go through the descriptor's name under /proc/self/fd, which reaches the
// very file held (no name on the path is looked up again). Where /proc is
// missing the file is opened for reading instead.
#include "file_attributes.hpp"

#include "posix_acl.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "save_target.hpp"

namespace cvn::sys {

int read_attribute(int fd, const std::string& path, const char* name, std::string& value) {
    const std::string by_fd = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string();
    bool through_name = fd < 0;
    const auto get = [&](char* buffer, std::size_t size) -> ssize_t {
        if (!through_name) {
            const ssize_t n = ::fgetxattr(fd, name, buffer, size);
            if (n >= 0 || errno != EBADF) return n;
            through_name = true;  // an O_PATH descriptor
        }
        return ::getxattr(fd >= 0 ? by_fd.c_str() : path.c_str(), name, buffer, size);
    };
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return errno;
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size == 0 ? 0 : get(value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (got < 0) return errno;
        value.resize(static_cast<std::size_t>(got));
        return 0;
    }
    return ERANGE;
}

namespace {

// Attributes the kernel makes anew for new content, never carried over.
constexpr std::array<std::string_view, 3> kKernelKept = {"security.capability", "security.ima",
                                                         "security.evm"};

bool kernel_kept(std::string_view name) {
    return std::find(kKernelKept.begin(), kKernelKept.end(), name) != kKernelKept.end();
}

bool no_attribute(int err) {
    return err == ENODATA || err == EOPNOTSUPP || err == ENOTSUP;
}

// The attribute calls on one file: through its descriptor, or through its
// /proc name when the descriptor is an O_PATH one.
class AttributeCalls {
public:
    explicit AttributeCalls(int fd) : fd_(fd) {}
    AttributeCalls(int fd, bool o_path)
        : fd_(fd), path_(o_path ? "/proc/self/fd/" + std::to_string(fd) : "") {}

    ssize_t list(char* names, std::size_t size) const {
        return path_.empty() ? ::flistxattr(fd_, names, size) : ::listxattr(path_.c_str(), names, size);
    }
    ssize_t get(const char* name, char* value, std::size_t size) const {
        return path_.empty() ? ::fgetxattr(fd_, name, value, size)
                             : ::getxattr(path_.c_str(), name, value, size);
    }

    // The names the file lists; false (errno set) when they cannot be listed.
    // A file system without attributes lists none.
    bool names(std::vector<std::string>& out) const {
        out.clear();
        for (int tries = 0; tries < 8; ++tries) {
            const ssize_t size = list(nullptr, 0);
            if (size < 0) return no_attribute(errno);
            std::string buffer(static_cast<std::size_t>(size), '\0');
            const ssize_t got = size == 0 ? 0 : list(buffer.data(), buffer.size());
            if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
            if (got < 0) return false;
            for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                const std::size_t end = buffer.find('\0', at);
                if (end == std::string::npos || end >= static_cast<std::size_t>(got)) break;
                if (end > at) out.push_back(buffer.substr(at, end - at));
                at = end + 1;
            }
            return true;
        }
        errno = ERANGE;
        return false;
    }

    // The value of one attribute; false (errno set, ENODATA when the file
    // has none of that name) when it cannot be read.
    bool value(const char* name, std::string& out) const {
        const int err = read_attribute(path_.empty() ? fd_ : -1, path_, name, out);
        errno = err;
        return err == 0;
    }

    // True while the calls reach the file (false where /proc is missing).
    bool reach() const {
        if (path_.empty()) return true;
        struct stat sb {};
        return ::stat(path_.c_str(), &sb) == 0;
    }

private:
    int fd_;
    std::string path_;
};

bool same_file(int fd, dev_t dev, ino_t ino) {
    struct stat sb {};
    return ::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_dev == dev && sb.st_ino == ino;
}

bool read_all_attributes(const AttributeCalls& calls, FileAttributes& attributes) {
    std::vector<std::string> names;
    if (!calls.names(names)) return false;
    for (const std::string& name : names) {
        if (kernel_kept(name)) continue;
        std::string value;
        // Removed since it was listed: nothing to keep of it.
        if (!calls.value(name.c_str(), value)) {
            if (errno == ENODATA) continue;
            return false;
        }
        attributes.items.emplace_back(name, std::move(value));
    }
    return true;
}

// The folder's default ACL: true with `found` false when it has none (or
// its file system keeps no ACL).
bool folder_default_acl(int folder, std::string& bytes, bool& found) {
    found = false;
    const AttributeCalls by_name(folder, true);
    bool got = false;
    int err = 0;
    if (by_name.reach()) {
        got = by_name.value(kAclDefaultName, bytes);
        err = errno;
    } else {
        const HeldFd opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!opened.valid()) return false;
        got = AttributeCalls(opened.get()).value(kAclDefaultName, bytes);
        err = errno;
    }
    found = got;
    errno = err;
    return got || no_attribute(err);
}

}  // namespace

bool read_file_attributes(int folder, const std::string& name, dev_t dev, ino_t ino,
                          FileAttributes& attributes) {
    attributes.items.clear();
    HeldFd held(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!held.valid() || !same_file(held.get(), dev, ino)) return false;
    const AttributeCalls by_name(held.get(), true);
    if (by_name.reach()) return read_all_attributes(by_name, attributes);
    HeldFd opened(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!opened.valid() || !same_file(opened.get(), dev, ino)) return false;
    return read_all_attributes(AttributeCalls(opened.get()), attributes);
}

bool put_file_attributes(int fd, const FileAttributes& attributes) {
    const AttributeCalls own(fd);
    std::vector<std::string> names;
    if (!own.names(names)) return false;
    for (const auto& [name, value] : attributes.items) {
        std::string now;
        if (std::find(names.begin(), names.end(), name) != names.end() && own.value(name.c_str(), now) &&
            now == value)
            continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    // What the create gave the new file that the replaced one lacks: the
    // access ACL of the folder's default, and user. attributes. The
    // security label a policy gives every new file there stays.
    for (const std::string& name : names) {
        const bool had = std::any_of(attributes.items.begin(), attributes.items.end(),
                                     [&](const auto& item) { return item.first == name; });
        if (had || (name != kAclAccessName && name.rfind("user.", 0) != 0)) continue;
        if (::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return false;
    }
    return true;
}

bool give_plain_create_status(int fd, int folder, mode_t umask) {
    std::string bytes;
    bool found = false;
    if (!folder_default_acl(folder, bytes, found)) return false;
    if (!found) return ::fchmod(fd, 0666 & ~umask) == 0;
    PosixAcl folder_default;
    if (!parse_posix_acl(bytes, folder_default) ||
        (!folder_default.entries.empty() && !posix_acl_valid(folder_default))) {
        // Not what the kernel writes: it cannot say what a create gives.
        errno = EINVAL;
        return false;
    }
    // A head alone is no default ACL.
    if (folder_default.entries.empty()) return ::fchmod(fd, 0666 & ~umask) == 0;
    mode_t mode = 0666;
    PosixAcl access;
    acl_create_mode(folder_default, mode, access);
    if (!access.entries.empty()) {
        const std::vector<std::uint8_t> acl = posix_acl_bytes(access);
        if (::fsetxattr(fd, kAclAccessName, acl.data(), acl.size(), 0) != 0) return false;
    } else if (::fremovexattr(fd, kAclAccessName) != 0 && !no_attribute(errno)) {
        return false;
    }
    return ::fchmod(fd, mode) == 0;
}

}  // namespace cvn::sys
