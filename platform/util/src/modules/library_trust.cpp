// The trust check for libraries named by settings.
#include "cvn/util/library_trust.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace cvn::util {

bool trusted_library(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
    try {
        const std::string file(path);
        struct stat sb {};
        if (::stat(file.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
        if (sb.st_uid != ::getuid() && sb.st_uid != 0) return false;
        return (sb.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace cvn::util
