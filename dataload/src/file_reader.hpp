// The buffered reader under the library's file readers: the rules and
// object file cursor and the spreadsheet reader's input. It reads a source
// (a descriptor through the file layer table, or a stream the spreadsheet
// reader supplies) into one buffer, checks every read against the bytes
// left before the source is touched, and decodes integer fields through a
// ByteReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "cvn/byte_codec.hpp"
#include "cvn/status.hpp"

namespace cvn::share {

// The integer fields a file holds, little-endian.
template <class T>
concept FileField = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
    std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>;

// Where a reader's bytes come from. Each call answers Ok or the status of
// the failure.
class ReadSource {
public:
    // Puts the source's position at `to`.
    [[nodiscard]] virtual cvn::Status seek(std::uint64_t to) noexcept = 0;
    // Reads up to n bytes at the source's position into `into`; got is what
    // came (0 at the end).
    [[nodiscard]] virtual cvn::Status read(std::uint8_t* into, std::size_t n, std::size_t& got) noexcept = 0;

protected:
    ~ReadSource() = default;
};

// A descriptor read through the file layer table. A failed call answers
// the run time's error number.
class DescriptorSource final : public ReadSource {
public:
    explicit DescriptorSource(std::int32_t fd) noexcept : fd_(fd) {}

    // The descriptor's position and the file's length.
    [[nodiscard]] cvn::Status where(std::uint64_t& position, std::uint64_t& length) noexcept;
    [[nodiscard]] cvn::Status seek(std::uint64_t to) noexcept override;
    [[nodiscard]] cvn::Status read(std::uint8_t* into, std::size_t n, std::size_t& got) noexcept override;

private:
    std::int32_t fd_;
};

// Reads a source from a position through a buffer. Reads past the length
// answer CVNSHR_SHORT_FILE without touching the source; a source that ends
// early answers the same, a failed source call its status. Moving about
// (skip, seek) only moves the position: the source follows at the next
// read. On destruction the source is put at the position when it stands
// elsewhere, so the next reader goes on from there.
class FileReader {
public:
    explicit FileReader(ReadSource& source) noexcept : source_(source) {}
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Starts reading at `position` of a source of `length` bytes, where the
    // source stands now. Until then nothing can be read and the destructor
    // leaves the source alone.
    void start(std::uint64_t position, std::uint64_t length) noexcept;

    std::uint64_t position() const noexcept { return pos_; }
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t left() const noexcept { return pos_ < size_ ? size_ - pos_ : 0; }

    // n bytes into out.
    [[nodiscard]] cvn::Status bytes(void* out, std::size_t n) noexcept;
    [[nodiscard]] cvn::Status skip(std::uint64_t n) noexcept;
    // Moves to a position up to the length.
    [[nodiscard]] cvn::Status seek(std::uint64_t to) noexcept;
    // One little-endian field of v's type.
    template <FileField T>
    [[nodiscard]] cvn::Status read(T& v) noexcept {
        cvn::ByteReader field;
        if (cvn::Status s = take(sizeof(T), field); !s.ok()) return s;
        if constexpr (sizeof(T) == 1) {
            v = static_cast<T>(field.u8());
        } else if constexpr (sizeof(T) == 2) {
            v = static_cast<T>(field.u16());
        } else {
            v = static_cast<T>(field.u32());
        }
        return {};
    }

private:
    // Buffered bytes from the position on.
    std::size_t buffered() const noexcept;
    // Makes at least `want` bytes from the position on (want <= left(),
    // want <= the buffer) lie in the buffer.
    [[nodiscard]] cvn::Status top_up(std::size_t want) noexcept;
    // Hands out the next n bytes (a field, n <= the buffer) as a reader
    // over them.
    [[nodiscard]] cvn::Status take(std::size_t n, cvn::ByteReader& field) noexcept;

    ReadSource& source_;
    bool started_ = false;
    std::uint64_t pos_ = 0;        // position of the next byte
    std::uint64_t size_ = 0;       // the source's length
    std::uint64_t source_at_ = 0;  // where the source stands
    std::uint8_t buffer_[4096];
    std::uint64_t buffer_pos_ = 0;  // position of buffer_[0]
    std::size_t have_ = 0;          // buffered bytes
};

}  // namespace cvn::share
