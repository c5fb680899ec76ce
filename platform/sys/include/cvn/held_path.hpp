// The walk of a path on held folders: each name is opened in turn relative
// to the folder before it (O_PATH, never following a link by itself), and a
// link is followed only when it is the user's own or root's
// (link_owned_by_user_or_root), from the folder that holds it. What the walk met is handed back step by step,
// so that a caller can hold each folder and link to its own rule, and the last folder reached is held open.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "cvnsys_base.h"

namespace cvn::sys {

// One name the walk looked up: the folder it looked in (its path, links
// before it resolved, and status), and what the name was there.
struct PathStep {
    enum class Found { Folder, Link, Leaf, Missing };
    std::string folder;
    struct stat folder_status {};
    Found found = Found::Missing;
    // The link's own path and status, for Found::Link.
    std::string link;
    struct stat link_status {};
    // With judge_folders (hold_path), for a name looked up in the folder:
    // somebody other than the user and root can write the folder
    // (others_can_write on the folder the walk held, its access ACL
    // counted), and so rename what it holds or put another entry at the
    // name, unless the folder is root's and sticky. (A step that leaves a
    // folder by ".." looks nothing up in it: false.)
    bool folder_shared = false;
};

// Where the walk of a path ended.
struct HeldPath {
    // The last folder reached, open O_PATH; the caller closes it (-1: none).
    int folder = -1;
    std::string folder_path;
    // The name looked up last in it ("" when the path names that folder),
    // whether it is there (no link: status is its own), and whether names of
    // the path were left after it (a missing folder on the way).
    std::string name;
    bool found = false;
    struct stat status {};
    bool more = false;
    // errno of the look that stopped the walk (ENOENT: a name is missing).
    int error = 0;
    // The walk stopped at a link that is neither the user's nor root's
    // (the last step).
    bool foreign_link = false;
    std::vector<PathStep> steps;
};

// Walks the absolute path from "/" for user: "." is passed over and ".."
// goes back to the folder held before (the folder the kernel takes, as
// links are resolved by putting their text in their place); at most 40
// links are followed (ELOOP beyond). judge_folders: each folder a name is
// looked up in is judged on its held descriptor (PathStep::folder_shared).
CVNSYS_EXPORT HeldPath hold_path(const std::string& absolute, uid_t user, bool judge_folders = false);

}  // namespace cvn::sys
