// A save that tells every failure: the save rule's own words where it gives
// them, else the reason of the write that failed, or the disk's lack of
// room for the new content, with what the user can change.
#include <sys/statvfs.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"

namespace cvn::sys {

namespace {

// The write the save was given, and the errno of the first of its writes
// that failed (0: none failed), for the save running on this thread.
thread_local SaveWriteFn t_write = nullptr;
thread_local int t_failed_write = 0;

std::int32_t noting_write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                          std::int32_t* count) {
    const std::int32_t rc = t_write(st, fd, data, length, count);
    if (t_failed_write == 0 && (rc != 0 || *count <= 0)) {
        // A write that takes nothing into a regular file has no room left.
        if (rc == 0)
            t_failed_write = ENOSPC;
        else
            t_failed_write = st->syserr != 0 ? static_cast<int>(st->syserr) : EIO;
    }
    return rc;
}

// Whether the disk of the file's folder has less room than the new content.
bool no_room(std::string_view path, std::size_t size) {
    std::string real = map_path(path);
    const std::size_t slash = real.find_last_of('/');
    real = slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : real.substr(0, slash);
    struct statvfs fs {};
    if (::statvfs(real.c_str(), &fs) != 0) return false;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < size;
}

}  // namespace

std::string save_failure_text(std::string_view path, std::size_t size, int err) {
    const std::string shown = map_path(path);
    if (err == ENOSPC || err == EDQUOT)
        return shown + ": the disk is full: the new content (" + std::to_string(size) +
               " bytes) does not fit; make room on the disk or save the file elsewhere. The file keeps its "
               "earlier content";
    return shown + ": " + std::generic_category().message(err) + "; the file keeps its earlier content";
}

int save_whole_file_telling(std::string_view path, std::string_view data, std::string& why,
                            SaveWriteFn write) {
    t_write = write != nullptr ? write : &CvnSdFileWrite;
    t_failed_write = 0;
    const int answer = save_whole_file(path, data, why, &noting_write);
    const int failed_write = t_failed_write;
    t_write = nullptr;
    if (answer == kSaved || !why.empty()) return answer;
    try {
        int err = failed_write;
        if (err == 0) err = no_room(path, data.size()) ? ENOSPC : EIO;
        why = save_failure_text(path, data.size(), err);
        return answer;
    } catch (...) {
        // Out of memory for the words: the save failed all the same.
        return kSaveFailed;
    }
}

}  // namespace cvn::sys
