// Calls on files by name: access test and removal.
#include <unistd.h>

#include <string>

#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"
#include "guard.hpp"

using cvn::sys::set_errno_status;
using cvn::sys::set_status;

CVNSYS_API int32_t CvnSdFileAccess(CvnSdStatus* st, const char* path, int32_t mode, uint8_t* flag) {
    if (path == nullptr || flag == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return cvn::sys::guarded(st, CVNSD_NO_MEMORY, [&] {
        // 0 existence, 2 write, 4 read, 6 both: the same numbers as F_OK,
        // W_OK and R_OK. Any other bit asks for nothing this layer grants.
        const bool known = (mode & ~(W_OK | R_OK)) == 0;
        const std::string real = cvn::sys::map_path(path);
        *flag = known && ::access(real.c_str(), mode) == 0 ? 1 : 0;
        return set_status(st, 0);
    });
}

CVNSYS_API int32_t CvnSdFileRemove(CvnSdStatus* st, const char* path) {
    if (path == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return cvn::sys::guarded(st, CVNSD_NO_MEMORY, [&] {
        const std::string real = cvn::sys::map_path(path);
        if (::unlink(real.c_str()) != 0) return set_errno_status(st, CVNSD_FILE_REMOVE);
        return set_status(st, 0);
    });
}
