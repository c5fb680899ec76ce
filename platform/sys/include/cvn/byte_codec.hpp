// Little-endian byte reader and writer over bounded buffers.
// Every wire item, API record and file format of the suite is read and
// written field by field through these two classes; no host struct is ever
// copied to or from bytes. Reads past the end fail sticky: the reader sets
// its failure flag, returns zero, and every later read does nothing.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cvn {

enum class ByteOrder : std::uint8_t { Little, Big };

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> data, ByteOrder order = ByteOrder::Little) noexcept
        : data_(data), order_(order) {}
    ByteReader(const void* data, std::size_t size, ByteOrder order = ByteOrder::Little) noexcept
        : data_(static_cast<const std::uint8_t*>(data), size), order_(order) {}

    bool ok() const noexcept { return !failed_; }
    void fail() noexcept { failed_ = true; }
    std::size_t pos() const noexcept { return pos_; }
    std::size_t size() const noexcept { return data_.size(); }
    std::size_t remaining() const noexcept { return failed_ ? 0 : data_.size() - pos_; }
    bool at_end() const noexcept { return remaining() == 0; }
    ByteOrder order() const noexcept { return order_; }
    void set_order(ByteOrder order) noexcept { order_ = order; }

    // The next n bytes, or an empty span (and the reader failed) when fewer remain.
    std::span<const std::uint8_t> take(std::size_t n) noexcept {
        if (failed_ || n > data_.size() - pos_) {
            failed_ = true;
            return {};
        }
        auto out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    bool skip(std::size_t n) noexcept { return take(n).size() == n && ok(); }
    // Moves to an absolute offset inside the buffer; past the end fails.
    bool seek(std::size_t offset) noexcept {
        if (failed_ || offset > data_.size()) {
            failed_ = true;
            return false;
        }
        pos_ = offset;
        return true;
    }

    std::uint8_t u8() noexcept { return static_cast<std::uint8_t>(uint_n(1)); }
    std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(uint_n(2)); }
    std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(uint_n(4)); }
    std::uint64_t u64() noexcept { return uint_n(8); }
    std::int8_t i8() noexcept { return static_cast<std::int8_t>(u8()); }
    std::int16_t i16() noexcept { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() noexcept { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() noexcept { return static_cast<std::int64_t>(u64()); }
    double f64() noexcept { return std::bit_cast<double>(u64()); }
    float f32() noexcept { return std::bit_cast<float>(u32()); }

    // A fixed-width field of `width` bytes holding NUL-padded text; the text
    // ends at the first NUL or at the field's end.
    std::string fixed_text(std::size_t width) {
        auto b = take(width);
        std::size_t n = 0;
        while (n < b.size() && b[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(b.data()), n);
    }
    // Text with a 16-bit length in front (the length counts the bytes that
    // follow). A trailing NUL inside the counted bytes is not part of the text.
    std::string counted_text16() {
        const std::uint16_t n = u16();
        return trim_nul(take(n));
    }
    std::string counted_text32() {
        const std::uint32_t n = u32();
        return trim_nul(take(n));
    }
    // Bytes up to and including the next NUL; fails when no NUL remains.
    std::string c_text() {
        if (failed_) return {};
        const std::uint8_t* start = data_.data() + pos_;
        const void* nul = std::memchr(start, 0, data_.size() - pos_);
        if (nul == nullptr) {
            failed_ = true;
            return {};
        }
        const std::size_t n = static_cast<const std::uint8_t*>(nul) - start;
        pos_ += n + 1;
        return std::string(reinterpret_cast<const char*>(start), n);
    }

private:
    std::uint64_t uint_n(std::size_t n) noexcept {
        auto b = take(n);
        if (b.size() != n) return 0;
        std::uint64_t v = 0;
        if (order_ == ByteOrder::Little) {
            for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[i];
        } else {
            for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
        }
        return v;
    }
    static std::string trim_nul(std::span<const std::uint8_t> b) {
        std::size_t n = 0;
        while (n < b.size() && b[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(b.data()), n);
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    ByteOrder order_ = ByteOrder::Little;
    bool failed_ = false;
};

// Appends little-endian fields to a growing buffer that never passes `limit`
// bytes; a write that would pass it fails sticky and writes nothing.
class ByteWriter {
public:
    explicit ByteWriter(std::size_t limit = std::numeric_limits<std::size_t>::max(),
                        ByteOrder order = ByteOrder::Little)
        : limit_(limit), order_(order) {}
    // Writes into room's memory: its bytes are dropped and its capacity
    // reused (a caller that hands back what take_bytes gave it writes large
    // output again without fresh memory).
    ByteWriter(std::vector<std::uint8_t> room, std::size_t limit, ByteOrder order)
        : buf_(std::move(room)), limit_(limit), order_(order) {
        buf_.clear();
    }

    bool ok() const noexcept { return !failed_; }
    void fail() noexcept { failed_ = true; }
    std::size_t size() const noexcept { return buf_.size(); }
    std::size_t limit() const noexcept { return limit_; }
    const std::vector<std::uint8_t>& bytes() const noexcept { return buf_; }
    std::vector<std::uint8_t> take_bytes() noexcept { return std::move(buf_); }
    // Room for n more bytes at once (up to the limit); writes nothing.
    void reserve_more(std::size_t n) {
        buf_.reserve(buf_.size() + std::min(n, limit_ - std::min(limit_, buf_.size())));
    }
    std::span<const std::uint8_t> view() const noexcept { return buf_; }

    bool raw(const void* data, std::size_t n) {
        if (!room(n)) return false;
        const auto* p = static_cast<const std::uint8_t*>(data);
        buf_.insert(buf_.end(), p, p + n);
        return true;
    }
    bool raw(std::span<const std::uint8_t> b) { return raw(b.data(), b.size()); }
    bool zeros(std::size_t n) {
        if (!room(n)) return false;
        buf_.insert(buf_.end(), n, 0);
        return true;
    }
    bool u8(std::uint8_t v) { return uint_n(v, 1); }
    bool u16(std::uint16_t v) { return uint_n(v, 2); }
    bool u32(std::uint32_t v) { return uint_n(v, 4); }
    bool u64(std::uint64_t v) { return uint_n(v, 8); }
    bool i8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
    bool i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    bool i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    bool i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
    bool f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
    bool f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }

    // Text in a fixed field of `width` bytes, NUL-padded. Text that does not
    // leave room for its NUL fails (nothing is silently cut).
    bool fixed_text(std::string_view s, std::size_t width) {
        if (s.size() >= width) {
            failed_ = true;
            return false;
        }
        if (!room(width)) return false;
        buf_.insert(buf_.end(), s.begin(), s.end());
        buf_.insert(buf_.end(), width - s.size(), 0);
        return true;
    }
    // Like fixed_text, but text that fills the whole field is written
    // without a NUL (for fields whose readers stop at the width).
    bool fixed_text_full(std::string_view s, std::size_t width) {
        if (s.size() > width) {
            failed_ = true;
            return false;
        }
        if (!room(width)) return false;
        buf_.insert(buf_.end(), s.begin(), s.end());
        buf_.insert(buf_.end(), width - s.size(), 0);
        return true;
    }
    bool counted_text16(std::string_view s) {
        if (s.size() > 0xFFFF) {
            failed_ = true;
            return false;
        }
        return room(2 + s.size()) && u16(static_cast<std::uint16_t>(s.size())) && raw(s.data(), s.size());
    }
    bool c_text(std::string_view s) { return room(s.size() + 1) && raw(s.data(), s.size()) && u8(0); }

    // Overwrites an earlier field in place (a length word written before the
    // bytes it counts were known). Fails when the field lies outside.
    bool patch_u16(std::size_t at, std::uint16_t v) { return patch(at, v, 2); }
    bool patch_u32(std::size_t at, std::uint32_t v) { return patch(at, v, 4); }

private:
    bool room(std::size_t n) {
        if (failed_ || n > limit_ - std::min(limit_, buf_.size())) {
            failed_ = true;
            return false;
        }
        return true;
    }
    bool uint_n(std::uint64_t v, std::size_t n) {
        if (!room(n)) return false;
        std::uint8_t b[8];
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t shift = order_ == ByteOrder::Little ? i : n - 1 - i;
            b[i] = static_cast<std::uint8_t>(v >> (8 * shift));
        }
        buf_.insert(buf_.end(), b, b + n);
        return true;
    }
    bool patch(std::size_t at, std::uint64_t v, std::size_t n) {
        if (failed_ || at > buf_.size() || n > buf_.size() - at) {
            failed_ = true;
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t shift = order_ == ByteOrder::Little ? i : n - 1 - i;
            buf_[at + i] = static_cast<std::uint8_t>(v >> (8 * shift));
        }
        return true;
    }

    std::vector<std::uint8_t> buf_;
    std::size_t limit_;
    ByteOrder order_;
    bool failed_ = false;
};

// Copies text into a caller's fixed C buffer of `size` bytes with its NUL.
// Returns false (and writes an empty string when size > 0) when it does not fit.
inline bool copy_text(char* dst, std::size_t size, std::string_view s) noexcept {
    if (dst == nullptr || size == 0) return false;
    if (s.size() >= size) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, s.data(), s.size());
    dst[s.size()] = '\0';
    return true;
}

}  // namespace cvn
