// Who owns a file or folder and who else may change it, in the words a
// refusal gives the user: the owner's and group's names, the mode in octal,
// and whether a group that may write is the owner's own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "cvnsys_base.h"

namespace cvn::sys {

// The login name of uid, or "uid <n>" when the user database has none.
CVNSYS_EXPORT std::string user_name(uid_t uid);

// The name of gid, or "gid <n>" when the group database has none.
CVNSYS_EXPORT std::string group_name(gid_t gid);

// True when uid is the id this process's user namespace shows for every
// owner it does not map (the kernel's overflow id, "nobody"), in a
// namespace that does not map that id to a user of its own: one that maps
// only the user's own id, as desktop sandboxes do (unshare -U
// --map-current-user). There root's files and folders show as this id.
bool owner_unmapped(uid_t uid);

// The one judgement of whether a file or folder with status sb counts as
// user's or root's for the folder rules: it is owned by user or by root,
// or, in a user namespace that hides its real owner (owner_unmapped), it
// shows as the overflow id and neither its group nor others may write it.
// Such a one counts as root's: inside the namespace nothing tells root from
// any other owner it does not map, and root's tree is what sandboxes show;
// with group or others write it never counts, as its real group and the
// members of that group cannot be told. The owner may still be another
// user, whom the namespace hides; a caller that must have the user's own
// (a settings folder, a runtime folder) checks for user itself.
bool owned_by_user_or_root(const struct stat& sb, uid_t user);

// The same for a link with status link in a folder with status folder: a
// link's mode says nothing, so one shown as the overflow id counts as
// root's only where nobody but its folder's owner (the user or root) can
// remove or rename it, in a folder no group or others may write.
CVNSYS_EXPORT bool link_owned_by_user_or_root(const struct stat& link, const struct stat& folder, uid_t user);

// True when gid is the private group of owner: the group has owner as its
// one member, whether through the primary group of the user database or
// the group's own member list, and nobody else in either (so a group with
// no member at all, such as one kept for a set-group-id program, is not).
// This is the group a user's files get when the system gives every user a
// group of their own and a umask of 002.
bool private_group_of(gid_t gid, uid_t owner);

// True when somebody other than user and root can make, remove or rename
// entries in a folder with this status: it belongs to another user, others
// may write it, or a group may write it that is not its owner's private
// group. The sticky bit does not help: it keeps others from removing the
// user's entries, not from planting their own. Whose a folder is follows
// owned_by_user_or_root; a group the user namespace does not map is never
// a private group. The one test of "a folder
// others can write" for the settings folder, saves, temporary names and
// the library trust rule; what a caller lets through besides (a folder
// passed on the way, below) is its own policy.
// This form sees the mode bits only: an access ACL entry that lets another
// user, or a group other than a private one, write the folder shows in them
// only as group write, which it cannot tell from the owner's private group
// under umask 002. Give it the folder (the two forms below) wherever there
// is one.
CVNSYS_EXPORT bool others_can_write(const struct stat& folder, uid_t user);

// The same for the folder open on fd (any descriptor, one opened as a path
// only included), whose status is folder, with its access ACL counted: an
// entry that lets a user other than user and root write it, or a group
// that is neither the owner's nor the user's private group (the mask
// applied as the kernel applies it), or an ACL that cannot be read, makes
// it a folder others can write.
CVNSYS_EXPORT bool others_can_write(int fd, const struct stat& folder, uid_t user);

// The same for the folder at path (links followed, as stat follows them).
CVNSYS_EXPORT bool others_can_write(const std::string& path, const struct stat& folder, uid_t user);

// True when a folder with this status may be passed through on the way to
// a file or folder that is judged on its own, whoever else may write it:
// root's folder with the sticky bit (the system's temporary folder, or a
// team folder of mode 3775), where nobody but root and an entry's own owner
// can remove or rename that entry, so nobody else can put another in its
// place. The one judgement of a folder on the way for the settings walk
// and the library trust rule. A name missing there is not covered: anybody
// who may write the folder can make it.
CVNSYS_EXPORT bool passes_on_the_way(const struct stat& folder);

// "owner <user>, group <group>, mode <mode>" for a file's status, the mode
// being its permission and special bits in four octal digits ("1777").
CVNSYS_EXPORT std::string owner_and_mode(const struct stat& sb);

}  // namespace cvn::sys
