// The words of a failed save: the file, the reason and what the user can
// change.
#include <cerrno>
#include <string>
#include <system_error>

#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"

namespace cvn::sys {

std::string save_failure_text(std::string_view path, std::size_t size, int err) {
    const std::string shown = map_path(path);
    if (err == ENOSPC || err == EDQUOT)
        return shown + ": the disk is full: the new content (" + std::to_string(size) +
               " bytes) does not fit; make room on the disk or save the file elsewhere. The file keeps its "
               "earlier content";
    return shown + ": " + std::generic_category().message(err) + "; the file keeps its earlier content";
}

}  // namespace cvn::sys
