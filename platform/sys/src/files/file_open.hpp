// Opening files: the system's numeric open, share and permission values
// translated to POSIX, and the open itself with its share restriction kept
// as an advisory lock on the open file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "cvnsys_base.h"

namespace cvn::sys {

// POSIX open flags for the system's open flags (O_CLOEXEC added), or -1 for
// an access mode that is none of read, write, read-write.
int translate_open_flags(std::int32_t flags);
// POSIX permission bits for a permission mode: owner read always (every file
// is readable here), owner write with 0x80.
mode_t translate_permission(std::int32_t pmode);
// flock operation for a share flag: LOCK_SH for deny-nothing, LOCK_EX for
// the deny values (deny-write and deny-read included), -1 for others.
int translate_share(std::int32_t share);

// Opens the Windows-spelt path with the system's flags under the flock
// operation `lock` (LOCK_SH or LOCK_EX). A lock that conflicts with another
// open fails with EACCES; truncation happens only once the lock is held, so
// a refused open never empties the file. Returns the descriptor, or -1 with
// errno set.
int open_locked(std::string_view path, std::int32_t flags, int lock, std::int32_t pmode);

}  // namespace cvn::sys
