// Files a process writes under a name of its own beside what it makes and
// renames when whole: what a process that was killed left of them is
// removed by the next one to make the same thing.
#pragma once

#include <string>

#include "cvnsys_base.h"

namespace cvn::sys {

// Removes, from folder, the entries "<stem><pid>" (nothing after the
// number) that are this user's regular files, whose process no longer runs
// and that nobody changed for 30 seconds (a process of another process-id
// space that shares the folder may be working under a number that means
// nobody here). Does nothing where the folder cannot be read or written.
CVNSYS_EXPORT void remove_files_of_dead_processes(const std::string& folder,
                                                  const std::string& stem) noexcept;

// The same for the entries "<stem><pid>.<anything>" (a number of the
// process's own after the pid), as a writer that names its files
// "<target>.~<pid>.<n>" leaves them.
CVNSYS_EXPORT void remove_leftovers_of_dead_processes(const std::string& folder,
                                                      const std::string& stem) noexcept;

}  // namespace cvn::sys
