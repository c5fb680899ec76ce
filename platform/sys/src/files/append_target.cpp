// A file a user keeps adding to (a log) or writes where it stands (a stream
// opened to update or append): opened under the save rule's look, the
// check and the writes on one descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cvn/save_target.hpp"
#include "save_files.hpp"
#include "save_target.hpp"

namespace cvn::sys {

namespace {

// How often a file changed between the look and the open (made, replaced,
// given another name) is looked at again before the open gives up.
constexpr int kLooks = 3;

// Whether the open file is the one the look judged, as the look saw it:
// the same file, owner and number of names; a file the open made has one
// name and is the user's.
bool as_looked_at(const SaveTarget& t, const struct stat& now) {
    if (!t.exists) return now.st_nlink == 1 && now.st_uid == ::geteuid();
    return now.st_dev == t.file.st_dev && now.st_ino == t.file.st_ino && now.st_uid == t.file.st_uid &&
           now.st_nlink == t.file.st_nlink;
}

int refuse(std::string& refusal, std::string words) {
    refusal = std::move(words);
    errno = EACCES;
    return -1;
}

// Opens the file for writing where it stands (see open_in_place_stream);
// a file it makes gets mode `made` under the umask and default ACL. With
// `devices`, a character device only the user and root can have put there
// is opened as it is.
int open_kept(std::string_view path, int flags, mode_t made, bool devices, std::string& refusal) {
    refusal.clear();
    const int access = flags & (O_ACCMODE | O_APPEND);
    try {
        for (int look = 0; look < kLooks; ++look) {
            const SaveTarget t = save_target(path);
            if (devices && steady_device(t)) return open_steady_device(t, access);
            if (!t.refusal.empty()) return refuse(refusal, t.refusal);
            if (t.error != 0) {
                errno = t.error;
                return -1;
            }
            if (!t.exists && (flags & O_CREAT) == 0) {
                errno = ENOENT;
                return -1;
            }
            // Opened in the held folder, following no link and never
            // waiting: what is at the name now is judged on the descriptor.
            const int how = access | O_NOFOLLOW | O_NONBLOCK | (t.exists ? 0 : O_CREAT | O_EXCL);
            HeldFd fd(open_at(t.folder.get(), t.name.c_str(), how, made));
            if (!fd.valid()) {
                const int err = errno;
                // Made, removed or replaced by a link since the look: the
                // next look judges what is there now.
                if ((err == EEXIST && !t.exists) || (err == ENOENT && t.exists) || err == ELOOP) continue;
                // A FIFO no one reads, or a device that is not there.
                if (err == ENXIO) return refuse(refusal, t.path + " is not a regular file");
                errno = err;
                return -1;
            }
            struct stat now {};
            if (::fstat(fd.get(), &now) != 0) return -1;
            if (!S_ISREG(now.st_mode)) return refuse(refusal, t.path + " is not a regular file");
            if (!as_looked_at(t, now)) continue;
            const int status = ::fcntl(fd.get(), F_GETFL);
            if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
            return fd.release();
        }
        errno = EAGAIN;
        return -1;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

}  // namespace

int open_append_stream(std::string_view path, std::string& refusal) {
    // Messages may name servers, users and objects: a new log is the
    // user's alone.
    return open_kept(path, O_WRONLY | O_APPEND | O_CREAT, 0600, false, refusal);
}

int open_in_place_stream(std::string_view path, int flags, std::string& refusal) {
    if ((flags & O_ACCMODE) != O_WRONLY && (flags & O_ACCMODE) != O_RDWR) {
        refusal.clear();
        errno = EINVAL;
        return -1;
    }
    return open_kept(path, flags, 0666, true, refusal);
}

}  // namespace cvn::sys
