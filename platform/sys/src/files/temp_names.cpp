// Temporary file names: a new, empty file with a unique name in the
// temporary directory, created exclusively so that no two callers can ever
// be handed the same file. The name is at most 13 characters, so the folder
// is $TMPDIR only where such a name fits in it, else /tmp.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"
#include "guard.hpp"

namespace {

constexpr std::size_t kUniqueChars = 6;  // the XXXXXX of mkostemp

constexpr const char* kShortTempDir = "/tmp";

// The folder for a name of name_chars characters after the folder's slash:
// $TMPDIR when the whole name keeps within the limit there, else /tmp.
std::string temp_dir(std::size_t name_chars) {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env != nullptr && env[0] != '\0' ? cvn::sys::map_path(env) : std::string(kShortTempDir);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() + 1 + name_chars > CVNSD_TEMP_NAME_MAX - 1) dir = kShortTempDir;
    return dir;
}

}  // namespace

using cvn::sys::set_errno_status;
using cvn::sys::set_status;

CVNSYS_API int32_t CvnSdFileTempNameGet(CvnSdStatus* st, const char* prefix, char* buf) {
    if (buf == nullptr) return set_status(st, CVNSD_BAD_ARG);
    const std::string pre = prefix != nullptr ? prefix : "";
    // The prefix names a file, never a folder to put it in.
    if (pre.find_first_of("/\\") != std::string::npos) return set_status(st, CVNSD_BAD_ARG);
    return cvn::sys::guarded(st, CVNSD_NO_MEMORY, [&] {
        const std::size_t name_chars = pre.size() + kUniqueChars;
        std::string name = temp_dir(name_chars) + "/" + pre + std::string(kUniqueChars, 'X');
        // The caller's buffer holds 13 characters and a NUL; a prefix too
        // long even for /tmp is refused before any file is made.
        if (name.size() > CVNSD_TEMP_NAME_MAX - 1) return set_status(st, CVNSD_TEMP_NAME, 0);
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return set_errno_status(st, CVNSD_TEMP_NAME);
        ::close(fd);
        std::memcpy(buf, name.c_str(), name.size() + 1);
        return set_status(st, 0);
    });
}
