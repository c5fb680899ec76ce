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

// The file a recovery file keeps the earlier content of: device, inode
// and birth time (0 where the file system keeps none), so that the content
// goes back only into that file.
struct FileIdentity {
    std::uint64_t dev = 0, ino = 0, born = 0;
    std::uint32_t born_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The bytes of a recovery file for the earlier content of file: its head
// ("CVNUNDO1", u64 device, u64 inode, u64 and u32 birth, u64 length, u64
// checksum, little-endian) and the content. False when it cannot be made.
bool recovery_record(const FileIdentity& file, std::string_view earlier, std::string& record);

// The earlier content a recovery file's bytes keep for file: true, with
// earlier viewing it inside record, only when the head is whole, names
// that file and the content has the stated length and checksum.
bool recovered_content(std::string_view record, const FileIdentity& file, std::string_view& earlier);

}  // namespace cvn::sys
