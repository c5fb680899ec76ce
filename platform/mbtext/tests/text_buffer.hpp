// Exact-size heap copies of test texts, so that the sanitizers see any read
// past the NUL or past a given length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace cvn::mbtext::test {

class TextBuffer {
public:
    // The bytes, then a NUL when terminated; nothing more.
    TextBuffer(const void* bytes, std::size_t n, bool terminated = true)
        : size_(n), data_(new char[n + (terminated ? 1 : 0)]) {
        if (n != 0) std::memcpy(data_.get(), bytes, n);
        if (terminated) data_[n] = '\0';
    }
    explicit TextBuffer(std::string_view text, bool terminated = true)
        : TextBuffer(text.data(), text.size(), terminated) {}
    explicit TextBuffer(const std::vector<std::uint8_t>& bytes, bool terminated = true)
        : TextBuffer(bytes.data(), bytes.size(), terminated) {}

    char* get() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::int32_t length() const { return static_cast<std::int32_t>(size_); }

private:
    std::size_t size_;
    std::unique_ptr<char[]> data_;
};

}  // namespace cvn::mbtext::test
