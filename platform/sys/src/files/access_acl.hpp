// The access ACL of a file or folder as the kernel keeps it in the extended
// attribute "system.posix_acl_access", and who besides the owner it lets
// write. The attribute's layout, little-endian:
//   off 0  u32 version (2)
//   off 4  entries of 8 bytes: u16 tag, u16 permissions, u32 user or group id
// Tags: 0x01 owner, 0x02 a named user, 0x04 the owning group, 0x08 a named
// group, 0x10 the mask, 0x20 others. Permissions: 4 read, 2 write, 1 search.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cvn::sys {

inline constexpr std::uint32_t kAclVersion = 2;
inline constexpr std::uint16_t kAclOwner = 0x01;
inline constexpr std::uint16_t kAclUser = 0x02;
inline constexpr std::uint16_t kAclOwningGroup = 0x04;
inline constexpr std::uint16_t kAclGroup = 0x08;
inline constexpr std::uint16_t kAclMask = 0x10;
inline constexpr std::uint16_t kAclOthers = 0x20;
inline constexpr std::uint16_t kAclWrite = 0x02;

struct AclEntry {
    std::uint16_t tag = 0;
    std::uint16_t permissions = 0;
    std::uint32_t id = 0;  // the user or group of a named entry; unused for the others
};

// The entries of the attribute's bytes; nullopt when they are no access
// ACL: another version, or a length that is not 4 plus whole entries.
std::optional<std::vector<AclEntry>> parse_access_acl(std::span<const std::uint8_t> bytes);

// The first entry that lets somebody other than user and root write a file
// or folder with status sb, its permissions cut by the mask as the kernel
// cuts them: a named user other than user and root; a named group, or the
// owning group, that is neither the owner's nor the user's private group;
// others. nullopt when no entry does. The owner's entry is the mode
// rule's business.
std::optional<AclEntry> acl_writer(const std::vector<AclEntry>& entries, const struct stat& sb, uid_t user);

// Reads the access ACL of the file open on fd (any descriptor, O_PATH ones
// included) when fd >= 0, else of path (links followed). 0 with the bytes;
// ENODATA when the file has none (its mode says all), or the errno.
int read_access_acl(int fd, const std::string& path, std::vector<std::uint8_t>& bytes);

// Why a file or folder is open to writers beyond its mode's owner, group
// and others: the ACL entry that lets one write, in words ("user nobody",
// "group staff", "others"), or "" when its ACL lets nobody else write or
// it has none. Reads the ACL of fd or path as read_access_acl does; an ACL
// that cannot be read or understood is "an access ACL that cannot be read".
std::string acl_writer_words(int fd, const std::string& path, const struct stat& sb, uid_t user);

}  // namespace cvn::sys
