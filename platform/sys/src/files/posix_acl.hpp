// POSIX ACLs as the kernel keeps them in the extended attributes
// "system.posix_acl_access" and "system.posix_acl_default": a 4-byte
// little-endian version (2), then one 8-byte entry after another, each a
// u16 tag, a u16 permission (read 4, write 2, execute 1) and a u32 user or
// group number (the kernel writes 0xFFFFFFFF where the tag names none).
// The one reader and writer of those bytes for the system layer: the save
// rule's copy of a replaced file's ACL and the new file's ACL from its
// folder's default, and the owner rule's look at who else can write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cvn::sys {

inline constexpr const char* kAclAccessName = "system.posix_acl_access";
inline constexpr const char* kAclDefaultName = "system.posix_acl_default";

inline constexpr std::uint32_t kAclVersion = 2;
inline constexpr std::uint32_t kAclNoId = 0xFFFFFFFFu;

// The tags, as the kernel numbers them.
inline constexpr std::uint16_t kAclUserObj = 0x01;   // the file's owner
inline constexpr std::uint16_t kAclUser = 0x02;      // a user named by id
inline constexpr std::uint16_t kAclGroupObj = 0x04;  // the file's group
inline constexpr std::uint16_t kAclGroup = 0x08;     // a group named by id
inline constexpr std::uint16_t kAclMask = 0x10;      // the most a named entry or the group gets
inline constexpr std::uint16_t kAclOther = 0x20;     // everyone else

inline constexpr std::uint16_t kAclRead = 4;
inline constexpr std::uint16_t kAclWrite = 2;
inline constexpr std::uint16_t kAclExecute = 1;

struct AclEntry {
    std::uint16_t tag = 0;
    std::uint16_t perm = 0;
    std::uint32_t id = kAclNoId;
    bool operator==(const AclEntry&) const = default;
};

struct PosixAcl {
    std::vector<AclEntry> entries;
    bool operator==(const PosixAcl&) const = default;

    // The first entry of the tag, or null.
    const AclEntry* find(std::uint16_t tag) const noexcept;
    // The permission an entry of the tag grants once the mask is applied:
    // named users, named groups and the owning group are limited by the
    // mask entry where there is one; the owner and others never are.
    std::uint16_t effective(const AclEntry& entry) const noexcept;
    // Any entry beyond the owner, group and other that the mode bits hold
    // (a named user or group, or a mask).
    bool extended() const noexcept;
};

// Reads the attribute's bytes: false for a version other than 2, a length
// that is not the head and whole entries, an unknown tag or a permission
// beyond read, write and execute. A head with no entry reads as an empty ACL
// (the kernel's way to say none).
bool parse_posix_acl(std::span<const std::uint8_t> bytes, PosixAcl& acl);
bool parse_posix_acl(std::string_view bytes, PosixAcl& acl);

// The attribute's bytes for the ACL.
std::vector<std::uint8_t> posix_acl_bytes(const PosixAcl& acl);

// The kernel's rule for an ACL it accepts (posix_acl_valid): one owner entry
// first, the named users, one group entry, the named groups, a mask (needed
// when there is any named entry), one other entry last; no named id twice.
bool posix_acl_valid(const PosixAcl& acl);

// What the kernel gives a file created with `mode` in a folder whose default
// ACL is `folder_default` (posix_acl_create): the default's owner, group (or
// mask) and other permissions cut to the mode's, and the mode cut to them
// in turn; the umask plays no part. `mode` comes back as the new file's;
// `access` is its access ACL, empty when the mode bits say all of it.
void acl_create_mode(const PosixAcl& folder_default, mode_t& mode, PosixAcl& access);

}  // namespace cvn::sys
