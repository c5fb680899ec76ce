// What a save keeps of the file it replaces beyond owner, group and mode
// (its ACL and extended attributes), and what it gives a file it makes new
// (the mode and ACL a plain create in that folder gives).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace cvn::sys {

// The value of the extended attribute `name` of the file open on fd (any
// descriptor: the attribute calls refuse an O_PATH one, which is then
// reached through its name under /proc/self/fd) or, when fd < 0, of path
// (links followed). 0 with the value; else the errno (ENODATA: the file has
// no attribute of that name). The one reader of an attribute's value for
// the save rule and the owner rule.
int read_attribute(int fd, const std::string& path, const char* name, std::string& value);

// The extended attributes of a file, names and values, as the user sees
// them.
struct FileAttributes {
    std::vector<std::pair<std::string, std::string>> items;
};

// Reads the attributes of the regular file `name` in the folder (held open,
// O_PATH will do), which must still be the file of device dev and inode
// ino. False when the file is no longer that one, or any attribute it lists
// cannot be read (a file the user may write but not read has user.
// attributes this user cannot see): a new file could then not keep them.
// Attributes the kernel itself makes anew for new content are left out:
// security.capability (removed from any file whose content is written, as
// its set-user-ID bit is), security.ima and security.evm (a hash and a
// signature of the content and its status).
bool read_file_attributes(int folder, const std::string& name, dev_t dev, ino_t ino,
                          FileAttributes& attributes);

// Makes the attributes of the new file on fd (the user's own, its content
// written) those of `attributes`: each one set that it lacks or has with
// another value, and each one it got from its create that the replaced
// file did not have removed where the user can remove it (the access ACL a
// folder's default ACL gave it, user. attributes). Call it before the new
// file gets the replaced one's owner and mode, which then match the ACL as
// the kernel keeps them. False when one cannot be set or removed: a save
// then writes the replaced file in place instead, so that none is lost.
bool put_file_attributes(int fd, const FileAttributes& attributes);

// Gives the new file on fd, made owner-only in the folder (held open), the
// mode and access ACL that a plain create with mode 0666 would have given it
// there: with the folder's default ACL where it has one (the umask then
// plays no part), else 0666 less the umask. False, errno set, when the
// folder's default ACL cannot be read or the status cannot be set.
bool give_plain_create_status(int fd, int folder, mode_t umask);

}  // namespace cvn::sys
