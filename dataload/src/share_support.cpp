// Allocation, message reports, the file layer table and the file cursor.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "cvn/byte_codec.hpp"
#include "cvn/session.hpp"
#include "cvnnet_msg.h"
#include "cvnutil_wrap.h"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

// Message argument type of a zero-terminated text.
constexpr std::uint16_t kArgText = 10;
constexpr std::uint16_t kLevelError = 4;

const FileOps kUtilityOps = {&nxFileOpen,  &nxFileRead,       &nxFileWrite,
                             &nxFileLSeek, &nxFileFileLength, &nxFileClose};
std::atomic<const FileOps*> g_ops{&kUtilityOps};

}  // namespace

const FileOps& file_ops() noexcept {
    return *g_ops.load(std::memory_order_acquire);
}

void set_file_ops(const FileOps* ops) noexcept {
    g_ops.store(ops != nullptr ? ops : &kUtilityOps, std::memory_order_release);
}

cvn::Status alloc_raw(CvnSessionBlock& session, std::size_t size, void** block) noexcept {
    if (size == 0 || size > 0xFFFFFFFFu) return CVNSD_BAD_ARG;
    return cvn::net::session_alloc(session, static_cast<std::uint32_t>(size), block);
}

cvn::Status free_block(CvnSessionBlock& session, void* block) noexcept {
    return cvn::net::session_free(session, block);
}

cvn::Status report(CvnSessionBlock* session, std::uint32_t number, const char* arg1,
                   const char* arg2) noexcept {
    const std::int32_t rc =
        nxNetLocalMessage(session, number, kLevelError, arg1, arg1 != nullptr ? kArgText : 0, arg2,
                          arg2 != nullptr ? kArgText : 0);
    // Whatever the reporting answered, the caller fails with the number.
    return rc == 0 ? static_cast<std::int32_t>(number) : rc;
}

cvn::Status last_error() noexcept {
    return errno != 0 ? errno : EIO;
}

FileCursor::FileCursor(CvnSessionBlock& session, std::int32_t fd) noexcept : session_(session), fd_(fd) {
    errno = 0;
    const std::int32_t pos = file_ops().lseek(fd, 0, 1);
    if (pos < 0) {
        status_ = last_error();
        return;
    }
    const std::int32_t size = file_ops().length(fd);
    if (size < 0) {
        status_ = last_error();
        return;
    }
    start_ = pos;
    file_size_ = size;
}

FileCursor::~FileCursor() {
    if (status_.ok() && have_ != 0) {
        (void)file_ops().lseek(fd_, static_cast<std::int32_t>(start_ + static_cast<std::int64_t>(consumed_)),
                               0);
    }
}

std::uint64_t FileCursor::left_in_file() const noexcept {
    const std::int64_t in_file = file_size_ - start_ - static_cast<std::int64_t>(consumed_);
    return in_file > 0 ? static_cast<std::uint64_t>(in_file) : 0;
}

std::uint64_t FileCursor::remaining() const noexcept {
    std::uint64_t left = left_in_file();
    if (limit_ != UINT64_MAX) left = std::min(left, limit_ > consumed_ ? limit_ - consumed_ : 0);
    return left;
}

cvn::Status FileCursor::short_of(std::uint64_t count, std::uint64_t size) const noexcept {
    return count > left_in_file() / size ? cvn::Status(CVNSHR_SHORT_FILE) : past_limit_;
}

cvn::Status FileCursor::need(std::uint64_t count, std::uint64_t min_bytes) const noexcept {
    if (min_bytes != 0 && count > remaining() / min_bytes) return short_of(count, min_bytes);
    return 0;
}

cvn::Status FileCursor::fill(std::size_t want) noexcept {
    // Moves what is left to the front and reads until want bytes are there.
    if (at_ != 0) {
        std::memmove(buffer_, buffer_ + at_, have_ - at_);
        have_ -= at_;
        at_ = 0;
    }
    while (have_ < want) {
        errno = 0;
        const std::int32_t n =
            file_ops().read(fd_, buffer_ + have_, static_cast<std::uint32_t>(sizeof buffer_ - have_));
        if (n < 0) return last_error();
        if (n == 0) return CVNSHR_SHORT_FILE;
        have_ += static_cast<std::size_t>(n);
    }
    return 0;
}

cvn::Status FileCursor::take(std::size_t n, cvn::ByteReader& field) noexcept {
    if (!status_.ok()) return status_;
    if (n > remaining()) return short_of(n);
    if (have_ - at_ < n) {
        if (Status s = fill(n); !s.ok()) return s;
    }
    field = cvn::ByteReader(buffer_ + at_, n);
    at_ += n;
    consumed_ += n;
    return {};
}

cvn::Status FileCursor::bytes(void* out, std::size_t n) noexcept {
    if (!status_.ok()) return status_;
    if (n > remaining()) return short_of(n);
    auto* dst = static_cast<std::uint8_t*>(out);
    while (n > 0) {
        // Whatever is buffered goes first; an empty buffer is refilled with
        // at least one byte.
        const std::size_t piece = std::min(n, at_ != have_ ? have_ - at_ : std::size_t{1});
        cvn::ByteReader field;
        if (Status s = take(piece, field); !s.ok()) return s;
        if (dst != nullptr) {
            const auto got = field.take(piece);
            std::memcpy(dst, got.data(), got.size());
            dst += piece;
        }
        n -= piece;
    }
    return 0;
}

cvn::Status FileCursor::skip(std::uint64_t n) noexcept {
    if (!status_.ok()) return status_;
    if (n > remaining()) return short_of(n);
    const std::size_t buffered = have_ - at_;
    if (n <= buffered) return bytes(nullptr, static_cast<std::size_t>(n));
    // Past the buffer: drop it and move the file position.
    consumed_ += n;
    have_ = at_ = 0;
    const std::int64_t to = start_ + static_cast<std::int64_t>(consumed_);
    errno = 0;
    if (to > INT32_MAX || file_ops().lseek(fd_, static_cast<std::int32_t>(to), 0) < 0) return last_error();
    // The position now matches what was consumed: the destructor's seek is
    // only needed once something is buffered again.
    return 0;
}

cvn::Status FileCursor::text(Block<char>& out, std::size_t max) noexcept {
    std::uint16_t n = 0;
    if (Status s = read(n); !s.ok()) return s;
    if (n == 0) return 0;
    if (n > max) return CVNSHR_BAD_LENGTH;
    if (n > remaining()) return short_of(n);
    Block<char> copy;
    if (Status s = alloc_zeroed(session_, std::size_t{n} + 1, copy); !s.ok()) return s;
    if (Status s = bytes(copy.get(), n); !s.ok()) return s;
    out = std::move(copy);
    return {};
}

cvn::Status FileCursor::skip_text() noexcept {
    std::uint16_t n = 0;
    if (Status s = read(n); !s.ok()) return s;
    if (n > kTextMax) return CVNSHR_BAD_LENGTH;
    return skip(n);
}

}  // namespace cvn::share
