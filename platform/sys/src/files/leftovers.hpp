// Files that a process writes under a name of its own beside what it makes
// ("<stem><pid>.<n>") and renames when whole: what a process that died
// left of them is removed by the next one to make the same thing.
#pragma once

#include <string>

namespace cvn::sys {

// Removes, from the folder open for reading on dir (taken over and closed),
// the entries "<stem><pid>.<anything>" that are this user's regular files,
// whose process no longer runs and that nobody changed for 30 seconds: a
// process of another process-id space that shares the folder may be
// working under a number that means nobody here.
void remove_leftovers_of_dead_processes(int dir, const std::string& stem);

}  // namespace cvn::sys
