// The look a save takes at the file it is to write (the rule of
// cvn/save_target.hpp), for the save itself and for the library's tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace cvn::sys {

// A descriptor of this library's own, closed when it goes.
class HeldFd {
public:
    HeldFd() = default;
    explicit HeldFd(int fd) noexcept : fd_(fd) {}
    HeldFd(HeldFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HeldFd& operator=(HeldFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    HeldFd(const HeldFd&) = delete;
    HeldFd& operator=(const HeldFd&) = delete;
    ~HeldFd() { reset(); }
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept {
        if (fd_ >= 0) (void)::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// What a save to a path finds there.
struct SaveTarget {
    // The file the save writes: the path mapped as the system spells it, the
    // user's own (and root's) links followed.
    std::string path;
    // The folder that holds it, held open (O_PATH) from the walk that
    // checked it, and the file's name in it: every later step of the save
    // works relative to this folder, so no name changed on the path since
    // moves the save. Not held when the walk stopped before the folder.
    HeldFd folder;
    std::string name;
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

// Whether the look refused the path only because what lies there is a
// character device (the null device, a terminal) that the user may write,
// that is his own or root's and lies in a folder nobody else can write,
// reached through no link another user can move: nobody but the user and
// root can have put it there, and a stream writes it as the C library
// would, nothing emptied or made.
bool steady_device(const SaveTarget& t);

// Opens such a device in the folder the look held (flags: O_WRONLY or
// O_RDWR, O_APPEND as asked), following no link, and only when it is still
// the device looked at; blocking. -1 with errno set.
int open_steady_device(const SaveTarget& t, int flags);

// Looks at the path as a removal of its last name looks: the folders above
// it walked and their links judged as a save's walk judges them, the last
// name looked at in the folder the walk holds and never followed (a link
// there is the entry itself; `file` is its own status, `exists` whether
// anything is there). Refused where a save is: a link on the way another
// user can move, or another user's; another user's entry (not root's) in
// a folder others can write, unless asked_for (the user named that very
// entry to be removed). A name that leaves no entry (".", "..", a path
// ending in "/") fails with EISDIR, a file on the way with ENOTDIR.
SaveTarget entry_target(std::string_view path, bool asked_for);

// Removes the folder name in the open folder `folder` and everything in it
// as CvnSdDirRemove does (each folder walked on its descriptor, a link
// removed as a link, no bound on an entry's path); shown: the folder's
// path as the system spells it. 0, or the errno of the folder's own
// removal, else of the first failure inside.
int remove_tree_at(int folder, const std::string& name, const std::string& shown);

// Whether a save in place of the file the path names is at work now: a
// recovery record of it is held by another process (true, too, when that
// cannot be looked at for want of memory). An open of the user's own that
// holds the file's shared lock and finds one does not read: the save may
// be writing without the file's lock (another user holds one on it).
bool save_in_place_at_work(std::string_view path);

// The part of a target's name that its beside and recovery files carry:
// the whole name up to 200 bytes; a longer one's first 200 bytes, a dot
// and 16 hexadecimal digits of a hash of the whole name (so that names
// alike in their first 200 bytes keep apart, and the beside files' names
// still fit a file name).
std::string name_stem(std::string_view name);

}  // namespace cvn::sys
