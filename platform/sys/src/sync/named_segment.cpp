// Named shared segments with holder counting through flock.
//
// Segment layout: one page of header, then the payload (page-aligned).
//   off size field
//     0    4 ready word (1 once the creator has filled the payload)
//     4    4 kind
//     8    8 payload size
#include "cvn/sys_paths.hpp"
#include "named_segment.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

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

void pause_briefly() {
    const timespec ts{0, 1000000};  // 1 ms
    ::nanosleep(&ts, nullptr);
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

// How long an opener waits for a creator to finish filling a segment.
constexpr int kReadyAttempts = 5000;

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
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && cvn::sys::shm_name_refers_to(name_, fd_))
            ::shm_unlink(name_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    return err;
}

int NamedSegment::open(const Request& req, std::unique_ptr<NamedSegment>& out) {
    for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
        int err = open_existing(req, out);
        if (err != ENOENT || !req.create) return err;
        if (req.payload_size == 0) return EINVAL;
        err = create_new(req, out);
        if (err != EEXIST) return err;
        if (req.exclusive) return EEXIST;
        // Someone created it between our two tries; open theirs.
    }
    return EAGAIN;
}

int NamedSegment::open_existing(const Request& req, std::unique_ptr<NamedSegment>& out) {
    const std::size_t page = page_size();
    for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
        const int fd = ::shm_open(req.posix_name.c_str(), req.writable ? O_RDWR : O_RDONLY, 0);
        if (fd < 0) return errno;
        // Only a segment of our own that nobody else may open is trusted:
        // one planted under the name by another user (or left open to
        // others) could be changed under us at any time. Checked before
        // the lock, which a planted segment could hold for ever.
        if (const int refused = refuse_foreign(fd); refused != 0) {
            ::close(fd);
            return refused;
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
        if (!cvn::sys::shm_name_refers_to(req.posix_name, fd)) {  // its last holder removed it meanwhile
            ::close(fd);
            return ENOENT;
        }
        struct stat sb;
        if (::fstat(fd, &sb) != 0) {
            err = errno;
            ::close(fd);
            return err;
        }
        const std::size_t file_size = static_cast<std::size_t>(sb.st_size);
        bool ready = false;
        Header* h = nullptr;
        if (file_size >= page) {
            void* m = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
            if (m == MAP_FAILED) {
                err = errno;
                ::close(fd);
                return err;
            }
            h = static_cast<Header*>(m);
            ready = h->ready.load(std::memory_order_acquire) == 1;
            if (ready &&
                (h->kind != static_cast<std::uint32_t>(req.kind) || h->payload_size > file_size - page)) {
                ::munmap(m, page);
                ::close(fd);
                return EINVAL;
            }
            ::munmap(m, page);
        }
        if (!ready) {  // its creator is still filling it
            ::close(fd);
            pause_briefly();
            continue;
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
        out.reset(new NamedSegment);
        out->name_ = req.posix_name;
        out->fd_ = fd;
        out->base_ = m;
        out->map_size_ = page + want;
        out->payload_ = static_cast<std::uint8_t*>(m) + page;
        out->payload_size_ = want;
        return 0;
    }
    return EAGAIN;
}

int NamedSegment::create_new(const Request& req, std::unique_ptr<NamedSegment>& out) {
    const std::size_t page = page_size();
    const int fd = ::shm_open(req.posix_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return errno;
    // Exclusive while filling: openers wait for the ready word.
    int err = flock_retry(fd, LOCK_EX);
    // Owner-only whatever the umask left: openers refuse any other mode.
    if (err == 0 && ::fchmod(fd, 0600) != 0) err = errno;
    const std::size_t total = page + req.payload_size;
    void* m = MAP_FAILED;
    if (err == 0 && ::ftruncate(fd, static_cast<off_t>(total)) != 0) err = errno;
    if (err == 0) {
        m = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) err = errno;
    }
    void* payload = m == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(m) + page;
    if (err == 0 && req.init) err = req.init(payload);
    if (err == 0 && !req.writable && ::mprotect(payload, req.payload_size, PROT_READ) != 0) err = errno;
    if (err != 0) {
        if (m != MAP_FAILED) ::munmap(m, total);
        ::shm_unlink(req.posix_name.c_str());
        ::close(fd);
        return err;
    }
    auto* h = new (m) Header;
    h->kind = static_cast<std::uint32_t>(req.kind);
    h->payload_size = req.payload_size;
    h->ready.store(1, std::memory_order_release);
    flock_retry(fd, LOCK_SH);
    out.reset(new NamedSegment);
    out->name_ = req.posix_name;
    out->fd_ = fd;
    out->base_ = m;
    out->map_size_ = total;
    out->payload_ = payload;
    out->payload_size_ = req.payload_size;
    out->created_ = true;
    return 0;
}

}  // namespace cvn::sys
