// Where the suite's Windows-spelt paths and named objects meet the file
// system. Code builds paths as the system spells them ("C:\PEVRA\bin\x.cfg");
// map_path turns such a text into a real path at the point of use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cvnsys_base.h"

namespace cvn::sys {

// Maps a Windows-spelt path to a POSIX one: "\" becomes "/", a leading drive
// prefix "X:" is dropped, and each component that does not exist in its exact
// case is replaced by a case-insensitive match in its folder when there is
// exactly one such match (the first in byte order when there are several).
// Components past the first missing one are kept as written.
CVNSYS_EXPORT std::string map_path(std::string_view path);

// A folder of this user's own and what named it. When it cannot be used,
// error holds the errno, in_the_way the file or folder that stops it and
// reason what is wrong with that one. A folder that can be used but that
// this user cannot make or change files in (a settings folder of root's,
// one the user made read-only, one on a read-only file system) has
// write_error and write_reason set: what is in it is read, and only writes
// to it fail.
struct UserFolder {
    std::string path;      // the folder; empty when nothing names one
    std::string named_by;  // "WINDIR", "HOME", "XDG_RUNTIME_DIR", "the password database"
    int error = 0;
    std::string in_the_way;
    std::string reason;
    int write_error = 0;
    std::string write_reason;
    bool usable() const noexcept { return error == 0; }
    bool writable() const noexcept { return error == 0 && write_error == 0; }
};

// "[<in the way>] <reason> (the folder comes from <named by>)", or "" for a
// usable folder: the words a message gives a user for a folder that fails.
CVNSYS_EXPORT std::string folder_problem(const UserFolder& folder);

// The words for a folder that cannot be written: folder_problem's for one
// that cannot be used, "[<folder>] <write reason> (the folder comes from
// <named by>)" for one that can only be read, "" for one that can be
// written.
CVNSYS_EXPORT std::string folder_write_problem(const UserFolder& folder);

// The folder where this user's named objects (shared memory, semaphores,
// locks, events, pipes) live, one only this user can create names in; the
// effective user id is the user throughout:
//   1. $XDG_RUNTIME_DIR/corvane when $XDG_RUNTIME_DIR is a folder of this
//      user that nobody else may enter (no group or other bits), below
//      folders that only the user or root can change (as windows_folder
//      judges the folders above it);
//   2. else <home>/.corvane/run.<machine name>, home being $HOME when set,
//      else the user's home in the password database (named for the
//      machine, since a home may be shared by several machines).
// Missing folders are made owner-only. A folder that is not this user's,
// not a folder, or open to others is never used: the answer then says
// which one is in the way.
CVNSYS_EXPORT UserFolder user_runtime_folder();

// Every folder user_runtime_folder may have given this user under another
// environment of the same user (XDG_RUNTIME_DIR or HOME set, changed or
// not): $XDG_RUNTIME_DIR/corvane, /run/user/<uid>/corvane (where the
// system's sessions put XDG_RUNTIME_DIR), $HOME/.corvane/run.<machine name>
// and the same in the home of the password database; each path once, none
// made or checked (a caller checks what it opens). For finding what one
// run left there for another. Not exported.
std::vector<std::string> user_runtime_folder_places();

// The "Windows directory" that holds corvane.ini, Corvane.id and the
// machine-wide environment: $WINDIR when set and not empty; else
// <home>/.corvane (made owner-only), home being $HOME when set, else the
// user's home in the password database; else, with no home (or none that
// can be used) but $HOME unset, the user's runtime folder (the folder of
// named_object_path). Never a fixed name that another user could make
// first: the folder must be this user's or root's and writable by nobody
// else (mode bits and access ACL; the owner's private group aside),
// reached through no link but one of the user's or root's; so a .corvane
// another user made first in a home others can write is refused. Every
// folder above it counts too: each must be one only the user or root can
// change (a root-owned sticky folder such as /tmp passed through aside,
// where nobody can rename another's entry), and a link on the way must be
// the user's or root's and lie in a folder only they can change; else
// another user could put a folder of his own in its place after the look.
// A folder
// of the user's or root's that the user cannot write (a site folder of
// root's, a read-only home) is used for reading, with write_error set. The
// answer says what named it and, when it cannot be used or written, which
// folder is in the way, its owner and mode, and what would mend it.
CVNSYS_EXPORT UserFolder windows_folder();

// The path of windows_folder() when it can be used; empty when it cannot
// (missing, refused, or nothing names one). Every reader and writer of the
// Windows directory takes its path from here (or checks usable() itself),
// so that a folder the rule refuses is used by nothing: an empty answer
// means no file is read and none is written. A folder the user can only
// read is given: its files are read, and writes to it fail.
CVNSYS_EXPORT std::string windows_dir();

// The file that stands for a named object: "<user runtime folder>/" + prefix
// + name, with "/" and "\" in the name turned into "_". The runtime folder
// is one only this user can create names in (the effective user id is the
// user): $XDG_RUNTIME_DIR/corvane when $XDG_RUNTIME_DIR is this user's own
// folder open to nobody else, else <home>/.corvane/run.<machine name>,
// made owner-only; never a folder another user could make first. The
// prefix is $CVN_KOBJ_PREFIX when set (tests set their own so parallel runs
// never meet), else "cvn.". Gives 0 and sets path, or the errno of a
// runtime folder that cannot be used.
CVNSYS_EXPORT int named_object_path(std::string_view name, std::string& path);

// A named shared-memory segment this process asked to make (create bit
// set) and could not, with the errno of its last try. A later try that
// makes or opens it takes it off the list. What the start of a program
// tells the user, so that no segment goes missing unsaid.
struct SegmentNotMade {
    std::string name;
    int error = 0;
};
CVNSYS_EXPORT std::vector<SegmentNotMade> segments_not_made();

// True when path still names the file open on fd: a last holder that left
// may have removed the name, and a new object may stand under it.
CVNSYS_EXPORT bool path_refers_to(const std::string& path, int fd);

}  // namespace cvn::sys
