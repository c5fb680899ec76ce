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
#include "file_reader.hpp"
#include "cvnshare.h"
#include "cvnsys_base.h"

namespace cvn::share {

// The suite's status, by its short name in the library's files.
using cvn::Status;

// The longest text a file stores.
constexpr std::size_t kTextMax = 32767;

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
    if (Status s = alloc_raw(session, size, &p); !s.ok()) return s;
    out = Block<T>(static_cast<T*>(p), cvn::net::SessionFree{&session});
    return {};
}

// The same, zero-filled.
template <class T>
[[nodiscard]] cvn::Status alloc_zeroed(CvnSessionBlock& session, std::size_t size, Block<T>& out) noexcept {
    void* p = nullptr;
    if (Status s = alloc_raw(session, size, &p); !s.ok()) return s;
    std::memset(p, 0, size);
    out = Block<T>(static_cast<T*>(p), cvn::net::SessionFree{&session});
    return {};
}

// A zero-filled block linked straight into a field of a structure whose
// own free releases it (field untouched on failure).
template <class T>
[[nodiscard]] cvn::Status alloc_linked(CvnSessionBlock& session, std::size_t size, T*& field) noexcept {
    Block<T> held;
    if (Status s = alloc_zeroed(session, size, held); !s.ok()) return s;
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

// A u16 in the file of which only the low byte is kept.
struct LowByte {};

// Reads a file's structures from its current position through the
// buffered file reader. Every count and length is checked against the
// bytes left in the file (and, with limit(), in the record being read)
// before anything is sized, and a short or failed read answers its status.
// On destruction the file position is put just after what was consumed.
class FileCursor {
public:
    FileCursor(CvnSessionBlock& session, std::int32_t fd) noexcept;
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
        limit_ = reader_.position() - start_ + n;
        past_limit_ = past;
    }

    // Each answers Ok or a status: CVNSHR_SHORT_FILE when fewer bytes
    // remain, the run time's error number for a failed read.
    [[nodiscard]] cvn::Status bytes(void* out, std::size_t n) noexcept;
    [[nodiscard]] cvn::Status skip(std::uint64_t n) noexcept;
    // One little-endian field of v's type (u8, u16, i16, u32 or i32).
    template <FileField T>
    [[nodiscard]] Status read(T& v) noexcept {
        if (Status s = check(sizeof(T)); !s.ok()) return s;
        return reader_.read(v);
    }
    // A field of a packed record, stored in the file as T (a FileField or
    // LowByte): read into a local and handed by value to `store`, which
    // assigns it. A packed member may be misaligned, so no reference or
    // pointer to one is ever bound.
    template <class T, class Store>
    [[nodiscard]] Status field(Store&& store) noexcept {
        if constexpr (std::is_same_v<T, LowByte>) {
            std::uint16_t v = 0;
            if (Status s = read(v); !s.ok()) return s;
            store(static_cast<std::uint8_t>(v & 0xFF));
        } else {
            T v{};
            if (Status s = read(v); !s.ok()) return s;
            store(v);
        }
        return {};
    }

    // A stored text into a new allocation (left empty for length 0).
    // Lengths over max are CVNSHR_BAD_LENGTH.
    [[nodiscard]] cvn::Status text(Block<char>& out, std::size_t max = kTextMax) noexcept;
    // The same for a text field of a packed record: `store` is handed the
    // text (NULL for length 0) and links it into its field.
    template <class Store>
    [[nodiscard]] Status text_field(Store&& store, std::size_t max = kTextMax) noexcept {
        Block<char> t;
        if (Status s = text(t, max); !s.ok()) return s;
        store(t.release());
        return {};
    }
    // Passes over a stored text.
    [[nodiscard]] cvn::Status skip_text() noexcept;
    // Fails with CVNSHR_SHORT_FILE unless count entries of at least
    // min_bytes each can still be there.
    [[nodiscard]] cvn::Status need(std::uint64_t count, std::uint64_t min_bytes) const noexcept;

private:
    // Ok when n more bytes can be read, else the answer of a short read.
    [[nodiscard]] cvn::Status check(std::uint64_t n) const noexcept;
    // The answer of a read of `count` entries of `size` bytes that finds
    // fewer bytes remaining: past the limit or past the end of the file.
    [[nodiscard]] cvn::Status short_of(std::uint64_t count, std::uint64_t size = 1) const noexcept;

    CvnSessionBlock& session_;
    DescriptorSource source_;
    FileReader reader_;  // after the source: it puts the source back first
    cvn::Status status_;
    std::uint64_t start_ = 0;  // file position at construction
    std::uint64_t limit_ = UINT64_MAX;
    cvn::Status past_limit_ = CVNSHR_SHORT_FILE;
};

}  // namespace cvn::share
