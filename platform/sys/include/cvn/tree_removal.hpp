// The removal of a directory tree on the folders it holds, for callers of
// the system layer that take a tree away whatever the length of its paths.
#pragma once

#include "cvnsys_base.h"

namespace cvn::sys {

// Removes the directory the path names (spelt as the system spells paths,
// mapped here) and everything in it, as CvnSdDirRemove does: each folder
// is walked on the descriptor it was opened on, a link is removed as a
// link and never followed (the path itself included), read-only files go
// too. Unlike CvnSdDirRemove, no bound is put on the length of an entry's
// path. 0, or the errno that stopped it (the directory's own removal's,
// else the first failure inside); EINVAL for a NULL path.
CVNSYS_EXPORT int remove_tree(const char* path);

}  // namespace cvn::sys
