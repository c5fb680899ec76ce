// What the data-load library's files share: allocation through the session
// block, message reports, and a cursor that reads a file's structures field
// by field with every length checked against the bytes that remain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "cvn/byte_codec.hpp"
#include "cvn/export_guard.hpp"
#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "file_ops.hpp"
#include "cvnshare.h"
#include "cvnsys_base.h"

// Returns a failing status at once.
#define SHR_TRY(expr)                                                \
    do {                                                             \
        if (const ::cvn::Status st_ = (expr); !st_.ok()) return st_; \
    } while (0)

// Reads a field of a packed record through the FileCursor `in`: into a
// local first, since a reference or pointer to a packed member may be
// misaligned.
#define SHR_GET(method, lvalue)                     \
    do {                                            \
        std::remove_cvref_t<decltype(lvalue)> v_{}; \
        SHR_TRY(in.method(v_));                     \
        (lvalue) = v_;                              \
    } while (0)
// Reads a stored text through `in` and links it into its field.
#define SHR_GET_TEXT(lvalue, ...)                        \
    do {                                                 \
        ::cvn::share::Block<char> t_;                    \
        SHR_TRY(in.text(t_ __VA_OPT__(, ) __VA_ARGS__)); \
        (lvalue) = t_.release();                         \
    } while (0)

namespace cvn::share {

// The guard every export of the library runs its body in: nothing thrown
// leaves the library. Running out of memory answers the session
// allocator's out-of-memory number, anything else (only a bug throws it)
// the not-supported number.
template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({CVNSD_NO_MEMORY, CVNSD_NOT_SUPPORTED}, std::forward<Body>(body));
}

// A block from the session's allocator, freed through the session unless
// release() hands it to a caller or links it into a structure.
template <class T>
using Block = cvn::net::SessionPtr<T>;

// A block of size bytes through the session's allocator: Ok or the
// allocator's status (nothing written on failure). A size of 0 or over 32
// bits is CVNSD_BAD_ARG. This form is the step under the owning forms
// below, which the library's code uses.
[[nodiscard]] cvn::Status alloc_raw(CvnSessionBlock& session, std::size_t size, void** block) noexcept;

// The same into an owner (left empty on failure).

template <class T>
[[nodiscard]] cvn::Status alloc_raw(CvnSessionBlock& session, std::size_t size, Block<T>& out) noexcept {
    void* p = nullptr;
    SHR_TRY(alloc_raw(session, size, &p));
    out = Block<T>(static_cast<T*>(p), cvn::net::SessionFree{&session});
    return {};
}

// The same, zero-filled.
template <class T>
[[nodiscard]] cvn::Status alloc_zeroed(CvnSessionBlock& session, std::size_t size, Block<T>& out) noexcept {
    void* p = nullptr;
    SHR_TRY(alloc_raw(session, size, &p));
    std::memset(p, 0, size);
    out = Block<T>(static_cast<T*>(p), cvn::net::SessionFree{&session});
    return {};
}

// A zero-filled block linked straight into a field of a structure whose
// own free releases it (field untouched on failure).
template <class T>
[[nodiscard]] cvn::Status alloc_linked(CvnSessionBlock& session, std::size_t size, T*& field) noexcept {
    Block<T> held;
    SHR_TRY(alloc_zeroed(session, size, held));
    field = held.release();
    return {};
}

// Frees through the session's free function and answers what it answers
// (for the free functions of caller-visible structures, which pass a failed
// free on); NULL is Ok.
[[nodiscard]] cvn::Status free_block(CvnSessionBlock& session, void* block) noexcept;

// Reports a message at level 4 with up to two texts; answers its number
// (or what the reporting answered when it failed).
[[nodiscard]] cvn::Status report(CvnSessionBlock* session, std::uint32_t number, const char* arg1,
                                 const char* arg2 = nullptr) noexcept;

// The error number a failed run-time call left (never Ok).
[[nodiscard]] cvn::Status last_error() noexcept;

// Reads a file's structures from its current position: the file's bytes
// come through the file layer table into a buffer, and every field is
// decoded by a ByteReader over its bytes there. Every count and length is
// checked against the bytes left in the file (and, with limit(), in the
// record being read) before anything is sized, and a short or failed read
// answers its status. On destruction the file position is put just after
// what was consumed.
class FileCursor {
public:
    FileCursor(CvnSessionBlock& session, std::int32_t fd) noexcept;
    ~FileCursor();
    FileCursor(const FileCursor&) = delete;
    FileCursor& operator=(const FileCursor&) = delete;

    // Ok when the cursor could find its position and the file's length.
    [[nodiscard]] cvn::Status status() const noexcept { return status_; }
    CvnSessionBlock& session() noexcept { return session_; }

    // Bytes left: in the file, or up to the record limit when one is set.
    std::uint64_t remaining() const noexcept;
    // Bounds the reads that follow to n more bytes (a record's length). A
    // read past the bound answers `past` when the file still holds its
    // bytes (CVNSHR_SHORT_FILE unless given), CVNSHR_SHORT_FILE when not.
    void limit(std::uint64_t n, cvn::Status past = CVNSHR_SHORT_FILE) noexcept {
        limit_ = consumed_ + n;
        past_limit_ = past;
    }

    // Each answers Ok or a status: CVNSHR_SHORT_FILE when fewer bytes
    // remain, the run time's error number for a failed read.
    [[nodiscard]] cvn::Status bytes(void* out, std::size_t n) noexcept;
    [[nodiscard]] cvn::Status skip(std::uint64_t n) noexcept;
    [[nodiscard]] cvn::Status u8(std::uint8_t& v) noexcept;
    [[nodiscard]] cvn::Status u16(std::uint16_t& v) noexcept;
    [[nodiscard]] cvn::Status i16(std::int16_t& v) noexcept;
    [[nodiscard]] cvn::Status u32(std::uint32_t& v) noexcept;
    [[nodiscard]] cvn::Status i32(std::int32_t& v) noexcept;
    // A u16 whose low byte is kept.
    [[nodiscard]] cvn::Status low_byte(std::uint8_t& v) noexcept;

    // A stored text into a new allocation (left empty for length 0).
    // Lengths over max are CVNSHR_BAD_LENGTH.
    [[nodiscard]] cvn::Status text(Block<char>& out, std::size_t max = 32767) noexcept;
    // Passes over a stored text.
    [[nodiscard]] cvn::Status skip_text() noexcept;
    // Fails with CVNSHR_SHORT_FILE unless count entries of at least
    // min_bytes each can still be there.
    [[nodiscard]] cvn::Status need(std::uint64_t count, std::uint64_t min_bytes) const noexcept;

private:
    [[nodiscard]] cvn::Status fill(std::size_t want) noexcept;
    // Hands out the next n bytes (at most a buffer's worth) as a reader
    // over them, reading from the file as needed.
    [[nodiscard]] cvn::Status take(std::size_t n, cvn::ByteReader& field) noexcept;
    // Bytes left in the file, whatever the limit.
    std::uint64_t left_in_file() const noexcept;
    // The answer of a read of `count` entries of `size` bytes that finds
    // fewer bytes remaining: past the limit or past the end of the file.
    [[nodiscard]] cvn::Status short_of(std::uint64_t count, std::uint64_t size = 1) const noexcept;

    CvnSessionBlock& session_;
    std::int32_t fd_;
    cvn::Status status_;
    std::int64_t start_ = 0;      // file position at construction
    std::int64_t file_size_ = 0;  // file length
    std::uint64_t consumed_ = 0;  // bytes handed out
    std::uint64_t limit_ = UINT64_MAX;
    cvn::Status past_limit_ = CVNSHR_SHORT_FILE;
    std::uint8_t buffer_[4096];
    std::size_t have_ = 0;  // buffered bytes
    std::size_t at_ = 0;    // next buffered byte
};

}  // namespace cvn::share
