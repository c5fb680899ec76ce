// The look a save takes at the file it is to write (the rule of
// cvn/save_target.hpp), for the save itself and for the library's tests.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace cvn::sys {

// What a save to a path finds there.
struct SaveTarget {
    // The file the save writes: the path mapped as the system spells it, the
    // user's own (and root's) links followed.
    std::string path;
    // A file is there; `file` holds its status.
    bool exists = false;
    struct stat file {};
    // Why the save must not write (empty: it may). error: the errno of a
    // failure to look (0 when refused by the rule, or none).
    std::string refusal;
    int error = 0;
    bool allowed() const noexcept { return refusal.empty() && error == 0; }
};

// Looks at the path (Windows-spelt, mapped here) as a save would write it.
SaveTarget save_target(std::string_view path);

}  // namespace cvn::sys
