// The access ACL of a file: its bytes read, and the entry that lets
// somebody other than the owner write.
#include "access_acl.hpp"

#include <sys/xattr.h>

#include <cerrno>

#include "cvn/file_owner.hpp"

namespace cvn::sys {
namespace {

constexpr const char* kAttribute = kAclAccessName;
// Room for the entries a file system keeps; a longer ACL is sized first.
constexpr std::size_t kFirstRoom = 1024;

ssize_t get_attribute(int fd, const std::string& path, void* buffer, std::size_t size) {
    if (fd < 0) return ::getxattr(path.c_str(), kAttribute, buffer, size);
    const ssize_t n = ::fgetxattr(fd, kAttribute, buffer, size);
    if (n >= 0 || errno != EBADF) return n;
    // A descriptor opened only as a path: its attributes through the
    // process's own link to it.
    return ::getxattr(("/proc/self/fd/" + std::to_string(fd)).c_str(), kAttribute, buffer, size);
}

}  // namespace

std::optional<AclEntry> acl_writer(const PosixAcl& acl, const struct stat& sb, uid_t user) {
    const auto private_group = [&](gid_t gid) {
        return private_group_of(gid, sb.st_uid) || private_group_of(gid, user);
    };
    for (const AclEntry& e : acl.entries) {
        if ((acl.effective(e) & kAclWrite) == 0) continue;
        switch (e.tag) {
            case kAclUser:
                if (e.id != user && e.id != 0) return e;
                break;
            case kAclGroupObj:
                if (!private_group(sb.st_gid)) return e;
                break;
            case kAclGroup:
                if (!private_group(static_cast<gid_t>(e.id))) return e;
                break;
            case kAclOther:
                return e;
            default:
                break;
        }
    }
    return std::nullopt;
}

int read_access_acl(int fd, const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.assign(kFirstRoom, 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t n = get_attribute(fd, path, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.resize(static_cast<std::size_t>(n));
            return 0;
        }
        const int err = errno;
        if (err == ENOTSUP || err == ENOSYS) return ENODATA;  // a file system without ACLs
        if (err != ERANGE) return err;
        // Grown since it was sized: size it again.
        const ssize_t need = get_attribute(fd, path, nullptr, 0);
        if (need < 0) return errno == ENOTSUP ? ENODATA : errno;
        bytes.assign(static_cast<std::size_t>(need), 0);
    }
    return ERANGE;
}

std::string acl_writer_words(int fd, const std::string& path, const struct stat& sb, uid_t user) {
    std::vector<std::uint8_t> bytes;
    const int err = read_access_acl(fd, path, bytes);
    if (err == ENODATA) return {};
    PosixAcl acl;
    if (err != 0 || !parse_posix_acl(std::span<const std::uint8_t>(bytes), acl))
        return "an access ACL that cannot be read";
    const std::optional<AclEntry> writer = acl_writer(acl, sb, user);
    if (!writer) return {};
    switch (writer->tag) {
        case kAclUser:
            return "user " + user_name(writer->id);
        case kAclGroupObj:
            return "group " + group_name(sb.st_gid);
        case kAclGroup:
            return "group " + group_name(static_cast<gid_t>(writer->id));
        default:
            return "others";
    }
}

}  // namespace cvn::sys
