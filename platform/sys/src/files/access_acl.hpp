// Who besides its owner the access ACL of a file or folder (the extended
// attribute "system.posix_acl_access", read by posix_acl.hpp) lets write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "posix_acl.hpp"

namespace cvn::sys {

// The first entry that lets somebody other than user and root write a file
// or folder with status sb, its permissions cut by the mask as the kernel
// cuts them: a named user other than user and root; a named group, or the
// owning group, that is neither the owner's nor the user's private group;
// others. nullopt when no entry does. The owner's entry is the mode
// rule's business.
std::optional<AclEntry> acl_writer(const PosixAcl& acl, const struct stat& sb, uid_t user);

// Reads the access ACL of the file open on fd (any descriptor, O_PATH ones
// included) when fd >= 0, else of path (links followed). 0 with the bytes;
// ENODATA when the file has none (its mode says all), or the errno.
int read_access_acl(int fd, const std::string& path, std::string& bytes);

// Why a file or folder is open to writers beyond its mode's owner, group
// and others: the ACL entry that lets one write, in words ("user nobody",
// "group staff", "others"), or "" when its ACL lets nobody else write or
// it has none. Reads the ACL of fd or path as read_access_acl does; an ACL
// that cannot be read or understood is "an access ACL that cannot be read".
std::string acl_writer_words(int fd, const std::string& path, const struct stat& sb, uid_t user);

}  // namespace cvn::sys
