// The debug dump of template-mode scripts. The system names the file
// "c:\SpecRpt.out", the root of the system drive; here it lives in the
// Windows directory, beside the profile that switches it on.
#include "spec_dump.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cvn/sys_paths.hpp"
#include "cvn/w32/profile.hpp"

namespace cvn::v2x {

bool read_output_specs() {
    return cvn::w32::get_profile_int("CORvane.ini", "Debug", "OutputSpecs", 0) != 0;
}

std::string dump_path() {
    const std::string dir = cvn::sys::windows_dir();
    return dir.empty() ? std::string() : dir + "/SpecRpt.out";
}

bool write_dump(const std::string& path, std::string_view text) noexcept {
    if (path.empty()) return false;  // no usable Windows directory
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // Made anew each time; a link or anything but a file stays.
        if (!S_ISREG(st.st_mode)) return false;
        if (::unlink(path.c_str()) != 0) return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace cvn::v2x
