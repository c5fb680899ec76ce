// File information entries of the exception log: one entry for each
// database file path, with its kind, status bits, size and place in the list.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "cvn/sys_paths.hpp"
#include "file_info.hpp"
#include "cvnsys_file.h"
#include "util_guard.hpp"

namespace cvn::util {

void file_info_size(std::uint32_t count, std::uint32_t* out) {
    if (out == nullptr) return;
    const std::uint64_t size = std::uint64_t{count} * sizeof(CvnUtilFileInfo);
    *out = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

void fill_file_info(const char* const* paths, std::uint16_t count, std::uint32_t kind,
                    CvnUtilFileInfo* entries) {
    if (paths == nullptr || entries == nullptr || count == 0) return;
    for (std::uint16_t i = 0; i < count; ++i) {
        CvnUtilFileInfo& e = entries[i];
        e.kind = kind;
        e.number = i + 1u;
        e.count = count;
        const char* path = paths[i];
        if (path == nullptr) continue;
        std::uint32_t bits = e.status_bits;
        (void)CvnSdFileGetStatus(nullptr, path, &bits);
        e.status_bits = bits;
        const std::size_t n = strnlen(path, sizeof e.path - 1);
        std::memcpy(e.path, path, n);
        e.path[n] = '\0';
        // A path that cannot be mapped (out of memory) leaves the entry
        // without a size; the rest of the entry stands.
        (void)guarded([&] {
            struct stat sb;
            if (::stat(cvn::sys::map_path(path).c_str(), &sb) == 0) {
                const auto size = static_cast<std::uint64_t>(sb.st_size);
                e.size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
            }
            return Status();
        });
    }
}

}  // namespace cvn::util
