// Allocation, message reports, the file layer table, the buffered file
// reader and the file cursor over it.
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

// The entries are positional, so their order must follow the member order of FileOps.
const FileOps kUtilityOps = {&nxFileOpen,  &nxFileRead,       &nxFileWrite,
                             &nxFileLSeek, &nxFileFileLength, &nxFileClose};
// Never null: set_file_ops puts the utility table back when it is given a null pointer, so
// file_ops can dereference without a test.
std::atomic<const FileOps*> g_ops{&kUtilityOps};

}  // namespace

const FileOps& file_ops() noexcept {
    return *g_ops.load(std::memory_order_acquire);
}

// Only the pointer is kept, so the table must outlive its use. The release store pairs with the
// acquire load in file_ops: a thread that sees the new pointer also sees the entries written
// before it.
void set_file_ops(const FileOps* ops) noexcept {
    g_ops.store(ops != nullptr ? ops : &kUtilityOps, std::memory_order_release);
}

cvn::Status alloc_raw(CvnSessionBlock& session, std::size_t size, void** block) noexcept {
    // Tested before the narrowing below, where a size of 0x100000001 would otherwise become a
    // request for 1 byte.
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

// Callers clear errno before the file call, so a stale code is not reported, and a failure that
// sets none still gives EIO instead of 0, which would read as success.
cvn::Status last_error() noexcept {
    return errno != 0 ? errno : EIO;
}

cvn::Status DescriptorSource::where(std::uint64_t& position, std::uint64_t& length) noexcept {
    errno = 0;
    // Moving by 0 from the current position (origin 1) leaves the file where it is and answers
    // that position.
    const std::int32_t pos = file_ops().lseek(fd_, 0, 1);
    if (pos < 0) return last_error();
    const std::int32_t size = file_ops().length(fd_);
    if (size < 0) return last_error();
    position = static_cast<std::uint64_t>(pos);
    length = static_cast<std::uint64_t>(size);
    return {};
}

cvn::Status DescriptorSource::seek(std::uint64_t to) noexcept {
    errno = 0;
    // The range test comes first, so an offset such as 2147483648 is refused as EIO without the
    // cast or the call.
    if (to > INT32_MAX || file_ops().lseek(fd_, static_cast<std::int32_t>(to), 0) < 0) return last_error();
    return {};
}

cvn::Status DescriptorSource::read(std::uint8_t* into, std::size_t n, std::size_t& got) noexcept {
    errno = 0;
    const std::int32_t r = file_ops().read(fd_, into, static_cast<std::uint32_t>(n));
    if (r < 0) return last_error();
    // A read of 0 bytes succeeds here; FileReader::top_up turns it into CVNSHR_SHORT_FILE.
    got = static_cast<std::size_t>(r);
    return {};
}

FileReader::~FileReader() {
    // Buffering reads ahead of what was consumed, so the source is moved back to the logical
    // position. A reader that was never started leaves it alone.
    if (started_ && source_at_ != pos_) (void)source_.seek(pos_);
}

void FileReader::start(std::uint64_t position, std::uint64_t length) noexcept {
    started_ = true;
    // The source must already stand at this position: source_at_ is taken on trust, and the first
    // refill then does no seek.
    pos_ = source_at_ = buffer_pos_ = position;
    size_ = length;
    have_ = 0;
}

std::size_t FileReader::buffered() const noexcept {
    // With buffer_pos_ 100 and have_ 50, position 120 leaves 30 bytes; position 150, or one before
    // 100, leaves 0.
    const std::uint64_t end = buffer_pos_ + have_;
    return pos_ >= buffer_pos_ && pos_ < end ? static_cast<std::size_t>(end - pos_) : 0;
}

cvn::Status FileReader::top_up(std::size_t want) noexcept {
    // What is buffered from the position on moves to the front; the
    // source's reads fill the rest, each asking for as much as the buffer
    // and the source still hold.
    const std::size_t kept = buffered();
    // The ranges can overlap, hence memmove. With have_ 50 and kept 30, offsets 20 to 49 move to
    // 0; this needs the old have_, so it precedes the updates below.
    if (kept != 0) std::memmove(buffer_, buffer_ + (have_ - kept), kept);
    buffer_pos_ = pos_;
    have_ = kept;
    while (have_ < want) {
        const std::uint64_t at = buffer_pos_ + have_;
        // Skips and seeks change only pos_; the source catches up here, when bytes are really
        // needed.
        if (source_at_ != at) {
            // Unknown until the seek has worked.
            source_at_ = UINT64_MAX;
            if (Status s = source_.seek(at); !s.ok()) return s;
            source_at_ = at;
        }
        const auto ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer_ - have_, size_ - at));
        std::size_t got = 0;
        if (Status s = source_.read(buffer_ + have_, ask, got); !s.ok()) return s;
        // The source ended before the length given to start; without this the loop would never
        // finish.
        if (got == 0) return CVNSHR_SHORT_FILE;
        have_ += got;
        source_at_ += got;
    }
    return {};
}

cvn::Status FileReader::take(std::size_t n, cvn::ByteReader& field) noexcept {
    if (!started_ || n > left()) return CVNSHR_SHORT_FILE;
    if (buffered() < n) {
        if (Status s = top_up(n); !s.ok()) return s;
    }
    // The field starts at the buffer's own address, and a later top_up moves or overwrites those
    // bytes.
    field = cvn::ByteReader(buffer_ + (pos_ - buffer_pos_), n);
    pos_ += n;
    return {};
}

cvn::Status FileReader::bytes(void* out, std::size_t n) noexcept {
    // The whole length is checked first, so a request that is too long consumes nothing; a source
    // failure midway leaves pos_ behind the pieces already copied.
    if (!started_ || n > left()) return CVNSHR_SHORT_FILE;
    auto* dst = static_cast<std::uint8_t*>(out);
    while (n > 0) {
        // Whatever is buffered goes first; an empty buffer is refilled with
        // at least one byte.
        if (buffered() == 0) {
            if (Status s = top_up(1); !s.ok()) return s;
        }
        const std::size_t piece = std::min(n, buffered());
        std::memcpy(dst, buffer_ + (pos_ - buffer_pos_), piece);
        dst += piece;
        pos_ += piece;
        n -= piece;
    }
    return {};
}

cvn::Status FileReader::skip(std::uint64_t n) noexcept {
    if (!started_ || n > left()) return CVNSHR_SHORT_FILE;
    pos_ += n;
    return {};
}

cvn::Status FileReader::seek(std::uint64_t to) noexcept {
    // The end itself is a valid position, with nothing left to read.
    if (!started_ || to > size_) return CVNSHR_SHORT_FILE;
    pos_ = to;
    return {};
}

FileCursor::FileCursor(CvnSessionBlock& session, std::int32_t fd) noexcept
    : session_(session), source_(fd), reader_(source_) {
    std::uint64_t length = 0;
    status_ = source_.where(start_, length);
    // If the position or length is unknown the reader stays unstarted, and check hands out the
    // stored status.
    if (status_.ok()) reader_.start(start_, length);
}

std::uint64_t FileCursor::remaining() const noexcept {
    std::uint64_t left = reader_.left();
    const std::uint64_t consumed = reader_.position() - start_;
    // The limit counts from start_, not from the file's beginning. With start_ 100, limit_ 50 and
    // position 130, at most 20 bytes remain; once the limit is passed the answer is 0, not a
    // wrapped difference.
    if (limit_ != UINT64_MAX) left = std::min(left, limit_ > consumed ? limit_ - consumed : 0);
    return left;
}

cvn::Status FileCursor::short_of(std::uint64_t count, std::uint64_t size) const noexcept {
    // Tells the two causes apart: the file itself is too short, or only the limit stands in the
    // way.
    return count > reader_.left() / size ? cvn::Status(CVNSHR_SHORT_FILE) : past_limit_;
}

cvn::Status FileCursor::need(std::uint64_t count, std::uint64_t min_bytes) const noexcept {
    // Dividing avoids the overflow of count * min_bytes. With 39 bytes remaining, 10 items of 4
    // bytes fail because 39 / 4 is 9.
    if (min_bytes != 0 && count > remaining() / min_bytes) return short_of(count, min_bytes);
    return 0;
}

cvn::Status FileCursor::check(std::uint64_t n) const noexcept {
    if (!status_.ok()) return status_;
    if (n > remaining()) return short_of(n);
    return {};
}

cvn::Status FileCursor::bytes(void* out, std::size_t n) noexcept {
    if (Status s = check(n); !s.ok()) return s;
    return reader_.bytes(out, n);
}

cvn::Status FileCursor::skip(std::uint64_t n) noexcept {
    if (Status s = check(n); !s.ok()) return s;
    return reader_.skip(n);
}

cvn::Status FileCursor::text(Block<char>& out, std::size_t max) noexcept {
    std::uint16_t n = 0;
    if (Status s = read(n); !s.ok()) return s;
    // An empty text succeeds and leaves out as it was.
    if (n == 0) return 0;
    if (n > max) return CVNSHR_BAD_LENGTH;
    // Checked before allocating, so a damaged count costs no memory.
    if (n > remaining()) return short_of(n);
    Block<char> copy;
    // The extra zeroed byte terminates the text. Filling a local block first means out changes
    // only once everything has been read.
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
