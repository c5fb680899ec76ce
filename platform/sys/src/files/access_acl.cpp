// The access ACL of a file: its bytes read, and the entry that lets
// somebody other than the owner write.
#include "access_acl.hpp"

#include <cerrno>

#include "cvn/file_owner.hpp"
#include "file_attributes.hpp"

namespace cvn::sys {

// Tests entries in stored order and stops at the first hit, so acl_writer_words names one writer
// even when several could write.
std::optional<AclEntry> acl_writer(const PosixAcl& acl, const struct stat& sb, uid_t user) {
    // Private to either the file's owner or the user is enough: such a group adds no third person.
    const auto private_group = [&](gid_t gid) {
        return private_group_of(gid, sb.st_uid) || private_group_of(gid, user);
    };
    for (const AclEntry& e : acl.entries) {
        // The mask counts here: a named user with rw- under a mask of r-- cannot write and is
        // passed over.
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
            // The owner's own entry lands here, even with write permission.
            default:
                break;
        }
    }
    return std::nullopt;
}

int read_access_acl(int fd, const std::string& path, std::string& bytes) {
    const int err = read_attribute(fd, path, kAclAccessName, bytes);
    // A file system without ACLs: the mode says all.
    if (err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS) return ENODATA;
    return err;
}

std::string acl_writer_words(int fd, const std::string& path, const struct stat& sb, uid_t user) {
    std::string bytes;
    const int err = read_access_acl(fd, path, bytes);
    // Tested before the general error check, or a file that merely has no ACL would be reported as
    // unreadable.
    if (err == ENODATA) return {};
    PosixAcl acl;
    // Words rather than "", which would tell the caller that nobody else can write.
    if (err != 0 || !parse_posix_acl(std::string_view(bytes), acl))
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
        // Only kAclOther gets here, since acl_writer returns no entry with another tag.
        default:
            return "others";
    }
}

}  // namespace cvn::sys
