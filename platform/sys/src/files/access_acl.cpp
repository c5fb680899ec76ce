// The access ACL of a file: its bytes read and parsed, and the entry that
// lets somebody other than the owner write.
#include "access_acl.hpp"

#include <sys/xattr.h>

#include <cerrno>

#include "cvn/byte_codec.hpp"
#include "cvn/file_owner.hpp"

namespace cvn::sys {
namespace {

constexpr const char* kAttribute = "system.posix_acl_access";
constexpr std::size_t kHeadSize = 4;
constexpr std::size_t kEntrySize = 8;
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

std::optional<std::vector<AclEntry>> parse_access_acl(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeadSize || (bytes.size() - kHeadSize) % kEntrySize != 0) return std::nullopt;
    ByteReader r(bytes);
    if (r.u32() != kAclVersion) return std::nullopt;
    std::vector<AclEntry> entries;
    entries.reserve((bytes.size() - kHeadSize) / kEntrySize);
    while (!r.at_end()) {
        AclEntry e;
        e.tag = r.u16();
        e.permissions = r.u16();
        e.id = r.u32();
        if (!r.ok()) return std::nullopt;
        entries.push_back(e);
    }
    return entries;
}

std::optional<AclEntry> acl_writer(const std::vector<AclEntry>& entries, const struct stat& sb, uid_t user) {
    std::uint16_t mask = 0xFFFF;  // no mask entry cuts nothing
    for (const AclEntry& e : entries)
        if (e.tag == kAclMask) mask = e.permissions;
    const auto private_group = [&](gid_t gid) {
        return private_group_of(gid, sb.st_uid) || private_group_of(gid, user);
    };
    for (const AclEntry& e : entries) {
        switch (e.tag) {
            case kAclUser:
                if ((e.permissions & mask & kAclWrite) != 0 && e.id != user && e.id != 0) return e;
                break;
            case kAclOwningGroup:
                if ((e.permissions & mask & kAclWrite) != 0 && !private_group(sb.st_gid)) return e;
                break;
            case kAclGroup:
                if ((e.permissions & mask & kAclWrite) != 0 && !private_group(static_cast<gid_t>(e.id)))
                    return e;
                break;
            case kAclOthers:
                if ((e.permissions & kAclWrite) != 0) return e;
                break;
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
    const std::optional<std::vector<AclEntry>> entries =
        err == 0 ? parse_access_acl(bytes) : std::optional<std::vector<AclEntry>>();
    if (!entries) return "an access ACL that cannot be read";
    const std::optional<AclEntry> writer = acl_writer(*entries, sb, user);
    if (!writer) return {};
    switch (writer->tag) {
        case kAclUser:
            return "user " + user_name(writer->id);
        case kAclOwningGroup:
            return "group " + group_name(sb.st_gid);
        case kAclGroup:
            return "group " + group_name(static_cast<gid_t>(writer->id));
        default:
            return "others";
    }
}

}  // namespace cvn::sys
