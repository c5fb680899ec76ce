// A POSIX ACL attribute of fuzzed bytes, read as the save rule and the
// owner rule read a file's or folder's ACL: what reads writes back as the
// same bytes, and a create under what reads as a default ACL gives an ACL
// the kernel would take and a mode no wider than the one asked for; the
// owner rule's look at who else it lets write names an entry that writes.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "access_acl.hpp"
#include "posix_acl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    cvn::sys::PosixAcl acl;
    if (!cvn::sys::parse_posix_acl(bytes, acl)) {
        if (!acl.entries.empty()) std::abort();
        return 0;
    }
    const std::vector<std::uint8_t> back = cvn::sys::posix_acl_bytes(acl);
    if (back.size() != size || !std::equal(back.begin(), back.end(), data)) std::abort();
    for (const cvn::sys::AclEntry& e : acl.entries)
        if (acl.effective(e) & ~e.perm) std::abort();
    // Owned by a user with no account, so that no group is looked up as a
    // private one: the answer comes from the entries alone.
    struct stat sb {};
    sb.st_uid = 4243;
    sb.st_gid = 4243;
    if (const auto writer = cvn::sys::acl_writer(acl, sb, 4243)) {
        if ((acl.effective(*writer) & cvn::sys::kAclWrite) == 0) std::abort();
        if (writer->tag != cvn::sys::kAclUser && writer->tag != cvn::sys::kAclGroupObj &&
            writer->tag != cvn::sys::kAclGroup && writer->tag != cvn::sys::kAclOther)
            std::abort();
    }
    if (cvn::sys::posix_acl_valid(acl)) {
        for (const mode_t asked : {mode_t{0666}, mode_t{0600}, mode_t{0777}, mode_t{0}}) {
            mode_t mode = asked;
            cvn::sys::PosixAcl access;
            cvn::sys::acl_create_mode(acl, mode, access);
            if ((mode & ~asked) != 0) std::abort();
            if (!access.entries.empty() && (!cvn::sys::posix_acl_valid(access) || !access.extended()))
                std::abort();
            // The mode's bits are what the ACL grants the owner, the group
            // (or mask) and others.
            if (!access.entries.empty()) {
                const auto* owner = access.find(cvn::sys::kAclUserObj);
                const auto* mask = access.find(cvn::sys::kAclMask);
                const auto* other = access.find(cvn::sys::kAclOther);
                if (owner == nullptr || mask == nullptr || other == nullptr) std::abort();
                if (mode != static_cast<mode_t>((owner->perm << 6) | (mask->perm << 3) | other->perm))
                    std::abort();
            }
        }
    }
    return 0;
}
