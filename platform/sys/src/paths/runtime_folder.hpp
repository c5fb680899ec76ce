// The user's own runtime folder, inside cvnsys: where named objects live.
#pragma once

#include "cvn/sys_paths.hpp"

namespace cvn::sys {

// The folder where this user's named objects (shared memory, semaphores,
// locks, events, pipes) live, one only this user can create names in; the
// effective user id is the user throughout:
//   1. $XDG_RUNTIME_DIR/corvane when $XDG_RUNTIME_DIR is a folder of this
//      user that nobody else may enter (no group or other bits);
//   2. else <home>/.corvane/run.<machine name>, home being $HOME when set,
//      else the user's home in the password database (named for the
//      machine, since a home may be shared by several machines).
// Missing folders are made owner-only. A folder that is not this user's,
// not a folder, or open to others is never used: the answer then says
// which one is in the way.
UserFolder user_runtime_folder();

}  // namespace cvn::sys
