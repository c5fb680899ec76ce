// Whether a library named by a user-writable setting may be loaded, and its
// load: code the process runs on the word of a profile line must come from
// a file nobody but the user (or root) can have put or changed there, and
// what is loaded must be the very file that was checked.
#pragma once

#include <string>
#include <string_view>

#include "cvnutil_base.h"

namespace cvn::util {

// True when path names a library the trust rule accepts:
//  - an absolute path (no NUL inside), walked from "/" on held folders: a
//    link on the way is followed only when it is the user's own or root's
//    and lies in a folder nobody else may write;
//  - the file's own folder (links resolved) is owned by the user or root
//    and nobody else may write it, sticky or not: the loader looks there
//    for the libraries the library needs ($ORIGIN), so nobody else may put
//    a file in it;
//  - every folder above it is owned by the user or root and nobody else
//    may write it, or is a root-owned folder with the sticky bit (as /tmp),
//    where nobody may rename or remove an entry of another;
//  - the file is a regular file owned by the user or root that nobody else
//    may write;
//  - every library the loader will load with it passes the same rule, found
//    as the loader finds it: a needed name with a "/" at that path ($ORIGIN
//    expanded, a relative one from the working folder); a bare name that no
//    object matches (by the name it was loaded under or its SONAME, as the
//    loader matches) in the folders the loader searches, in its order: the
//    RPATH of the needing library and of those that brought it (when it has
//    no RUNPATH) and of the process's objects, LD_LIBRARY_PATH, its RUNPATH,
//    the system's folders, each with the subfolders the loader tries in it.
//    Every such folder passes the rule for the library's own folder; a
//    missing one passes only when nobody else may write the nearest folder
//    above it that exists (else another user could make it and put a
//    library in it).
// "Nobody else may write" allows the owner's group to write when it is the
// owner's private group, one with the owner as its only member (a user's
// files under umask 002 on systems that give every user a group of their
// own). False for anything else.
bool trusted_library(std::string_view path);

// Loads the library at path with dlopen's mode when trusted_library
// accepts it: the resolved path of the file that was checked is loaded (so
// the library finds the libraries beside it through $ORIGIN and its own
// file name through dladdr), and the object loaded must be that checked
// file, by device and inode, or it is unloaded again and refused. Answers
// dlopen's handle (release it with dlclose), or null when the rule refuses
// the library, it does not load or what loaded is another file; error,
// when given, then receives why: for a refusal, the file or folder in the
// way with its owner, group and mode and what would make it acceptable; for
// a failed load, the loader's own text; for a path that names nothing, the
// path and the system's reason.
CVNUTIL_EXPORT void* load_trusted_library(std::string_view path, int mode, std::string* error = nullptr);

}  // namespace cvn::util
