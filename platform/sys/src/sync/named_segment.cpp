// Named shared segments: files of the user's runtime folder, mapped, with
// holder counting through flock.
//
// Segment layout: one page of header, then the payload (page-aligned).
//   off size field
//     0    4 ready word (1 once the creator has filled the payload)
//     4    4 kind
//     8    8 payload size
#include "cvn/sys_paths.hpp"
#include "leftovers.hpp"
#include "named_segment.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace cvn::sys {
namespace {

struct Header {
    std::atomic<std::uint32_t> ready;
    std::uint32_t kind;
    std::uint64_t payload_size;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "ready word is shared between processes");

std::size_t page_size() {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : 4096;
}

int flock_retry(int fd, int op) {
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// EACCES when the segment on fd belongs to another user or may be opened
// by anyone but its owner; 0 when it is ours alone; else fstat's error.
int refuse_foreign(int fd) {
    struct stat sb;
    if (::fstat(fd, &sb) != 0) return errno;
    return sb.st_uid != ::geteuid() || (sb.st_mode & 077) != 0 ? EACCES : 0;
}

// How often open tries again when a name came or went under it.
constexpr int kOpenAttempts = 5000;

// A name of this process for a segment being built, beside its final name.
std::string build_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

// Writes size zero bytes from the start of the file on fd.
int write_zeros(int fd, std::size_t size) {
    const std::vector<char> zeros(64 * 1024, 0);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = std::min(zeros.size(), size - done);
        const ssize_t w = ::pwrite(fd, zeros.data(), n, static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

// Makes the file on fd size bytes long with a block behind every byte, so
// that writing through a mapping of it never meets a file system that has
// no block to give (a full or over-quota disk), which the kernel answers
// with SIGBUS. A file system that cannot reserve gets the zeros written.
int reserve_blocks(int fd, std::size_t size) {
    int err = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) err = write_zeros(fd, size);
    return err;
}

// Removes what processes that died left of their builds of the segment at
// path ("<path>.new.<pid>.<n>", see build_name): files of this user whose
// process no longer runs.
void remove_dead_builds(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".new.";
    remove_leftovers_of_dead_processes(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), stem);
}

}  // namespace

NamedSegment::~NamedSegment() {
    (void)close();
}

int NamedSegment::close() noexcept {
    int err = 0;
    if (base_ != nullptr && ::munmap(base_, map_size_) != 0) err = errno;
    base_ = payload_ = nullptr;
    if (fd_ >= 0) {
        // Last holder: nobody else keeps a shared lock, so the name goes.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && cvn::sys::path_refers_to(name_, fd_))
            ::unlink(name_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    return err;
}

int NamedSegment::open(const Request& req, std::unique_ptr<NamedSegment>& out) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int err = open_existing(req, out);
        if (err == EAGAIN) continue;  // a stale file went, or the name changed hands
        if (err != ENOENT || !req.create) return err;
        if (req.payload_size == 0) return EINVAL;
        err = create_new(req, out);
        if (err != EEXIST) return err;
        if (req.exclusive) return EEXIST;
        // Someone created it between our two tries; open theirs.
    }
    return EAGAIN;
}

// Gives ENOENT when no segment stands under the name, EAGAIN when the name
// should be tried again (a stale file was removed, or the file went).
int NamedSegment::open_existing(const Request& req, std::unique_ptr<NamedSegment>& out) {
    const std::size_t page = page_size();
    const int fd = ::open(req.path.c_str(), (req.writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? EACCES : errno;
    // Only a segment of our own that nobody else may open is trusted: one
    // that others could open could be changed under us at any time.
    // Checked before the lock, which a foreign segment could hold for ever.
    if (const int refused = refuse_foreign(fd); refused != 0) {
        ::close(fd);
        return refused;
    }
    // Nobody holds it: every holder of a live segment keeps a shared lock
    // (its creator took one before the name appeared), so this one was left
    // by processes that died. It goes, as their last close would have done.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (cvn::sys::path_refers_to(req.path, fd)) ::unlink(req.path.c_str());
        ::close(fd);
        return EAGAIN;
    }
    if (req.exclusive) {
        ::close(fd);
        return EEXIST;
    }
    int err = flock_retry(fd, LOCK_SH);
    if (err != 0) {
        ::close(fd);
        return err;
    }
    if (!cvn::sys::path_refers_to(req.path, fd)) {  // its last holder removed it meanwhile
        ::close(fd);
        return EAGAIN;
    }
    struct stat sb;
    if (::fstat(fd, &sb) != 0) {
        err = errno;
        ::close(fd);
        return err;
    }
    const std::size_t file_size = static_cast<std::size_t>(sb.st_size);
    // A segment is complete before its name appears: anything shorter than
    // a header, or not marked ready, is not one of ours.
    if (file_size < page) {
        ::close(fd);
        return EINVAL;
    }
    void* head = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
    if (head == MAP_FAILED) {
        err = errno;
        ::close(fd);
        return err;
    }
    const Header* h = static_cast<const Header*>(head);
    const bool fits = h->ready.load(std::memory_order_acquire) == 1 &&
                      h->kind == static_cast<std::uint32_t>(req.kind) && h->payload_size <= file_size - page;
    ::munmap(head, page);
    if (!fits) {
        ::close(fd);
        return EINVAL;
    }
    const std::size_t have = file_size - page;
    const std::size_t want = req.payload_size == 0 ? have : req.payload_size;
    if (want > have || want == 0) {
        ::close(fd);
        return EINVAL;
    }
    const int prot = req.writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* m = ::mmap(nullptr, page + want, prot, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        err = errno;
        ::close(fd);
        return err;
    }
    out = adopt(req.path, fd, m, page + want, page, want, false);
    return 0;
}

// Builds the segment under a name of its own, takes the holder's shared
// lock, and only then links it under its name: an opener never meets a
// half-built segment, nor one without a holder.
int NamedSegment::create_new(const Request& req, std::unique_ptr<NamedSegment>& out) {
    const std::size_t page = page_size();
    remove_dead_builds(req.path);
    const std::string building = build_name(req.path);
    const int fd = ::open(building.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // Owner-only whatever the umask left: openers refuse any other mode.
    int err = ::fchmod(fd, 0600) != 0 ? errno : 0;
    const std::size_t total = page + req.payload_size;
    void* m = MAP_FAILED;
    if (err == 0) err = reserve_blocks(fd, total);
    if (err == 0) {
        m = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) err = errno;
    }
    void* payload = m == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(m) + page;
    if (err == 0 && req.init) err = req.init(payload);
    if (err == 0 && !req.writable && ::mprotect(payload, req.payload_size, PROT_READ) != 0) err = errno;
    if (err == 0) {
        auto* h = new (m) Header;
        h->kind = static_cast<std::uint32_t>(req.kind);
        h->payload_size = req.payload_size;
        h->ready.store(1, std::memory_order_release);
        err = flock_retry(fd, LOCK_SH);
    }
    // Appears under its name complete and held; EEXIST when another process
    // was first.
    if (err == 0 && ::link(building.c_str(), req.path.c_str()) != 0) err = errno;
    ::unlink(building.c_str());
    if (err != 0) {
        if (m != MAP_FAILED) ::munmap(m, total);
        ::close(fd);
        return err;
    }
    out = adopt(req.path, fd, m, total, page, req.payload_size, true);
    return 0;
}

std::unique_ptr<NamedSegment> NamedSegment::adopt(const std::string& path, int fd, void* base,
                                                  std::size_t map_size, std::size_t page,
                                                  std::size_t payload_size, bool created) {
    std::unique_ptr<NamedSegment> seg(new NamedSegment);
    seg->name_ = path;
    seg->fd_ = fd;
    seg->base_ = base;
    seg->map_size_ = map_size;
    seg->payload_ = static_cast<std::uint8_t*>(base) + page;
    seg->payload_size_ = payload_size;
    seg->created_ = created;
    return seg;
}

}  // namespace cvn::sys
