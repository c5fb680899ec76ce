// Where the suite's Windows-spelt paths and named objects meet the file
// system. Code builds paths as the system spells them ("C:\PEVRA\bin\x.cfg");
// map_path turns such a text into a real path at the point of use.
#pragma once

#include <string>
#include <string_view>

#include "cvnsys_base.h"

namespace cvn::sys {

// Maps a Windows-spelt path to a POSIX one: "\" becomes "/", a leading drive
// prefix "X:" is dropped, and each component that does not exist in its exact
// case is replaced by a case-insensitive match in its folder when there is
// exactly one such match (the first in byte order when there are several).
// Components past the first missing one are kept as written.
CVNSYS_EXPORT std::string map_path(std::string_view path);

// The "Windows directory" that holds corvane.ini, Corvane.id and the
// machine-wide environment: $WINDIR when set and not empty, else
// $HOME/.corvane (created on first use, owner-only).
CVNSYS_EXPORT std::string windows_dir();

// The POSIX name of a named kernel object (semaphore, shared memory):
// "/" + prefix + effective user id in decimal + "." + name, with "/" and "\"
// in the name turned into "_" ("/cvn.1000.MODSHMEM"). The prefix is
// $CVN_KOBJ_PREFIX when set (tests set their own so parallel runs never
// meet), else "cvn.". Each user has objects of his own under these names.
CVNSYS_EXPORT std::string kernel_object_name(std::string_view name);

// True when the shared-memory name (as kernel_object_name gives it) still
// refers to the object open on fd: a last holder that left may have removed
// the name, and a new object may stand under it.
CVNSYS_EXPORT bool shm_name_refers_to(const std::string& name, int fd);

}  // namespace cvn::sys
