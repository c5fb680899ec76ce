// The framework's memory file: one malloc'd buffer, a length and a position.
#include "cvn/winui/memory_file.hpp"

#include <cstdlib>
#include <cstring>

namespace cvn::winui {

namespace {
constexpr std::size_t kDefaultGrowth = 1024;
}

// A growth of 0 means the default here, whereas attach takes it literally.
MemoryFile::MemoryFile(std::size_t grow_by) : grow_by_(grow_by == 0 ? kDefaultGrowth : grow_by) {}

MemoryFile::~MemoryFile() {
    std::free(buffer_);
}

// Takes over a buffer that must come from malloc, because it is later passed to realloc or free.
// Its whole size counts as content, and a growth of 0 fixes the capacity.
void MemoryFile::attach(std::uint8_t* buffer, std::size_t size, std::size_t grow_by) {
    if (buffer != buffer_) std::free(buffer_);
    buffer_ = buffer;
    capacity_ = buffer == nullptr ? 0 : size;
    length_ = capacity_;
    position_ = 0;
    grow_by_ = grow_by;
}

// The caller now owns the buffer and has to free it.
std::uint8_t* MemoryFile::detach() {
    std::uint8_t* out = buffer_;
    buffer_ = nullptr;
    capacity_ = length_ = position_ = 0;
    return out;
}

bool MemoryFile::seek(std::size_t position) {
    // Keeps position_ within length_, so the subtraction in read cannot wrap.
    if (position > length_) return false;
    position_ = position;
    return true;
}

std::size_t MemoryFile::read(void* out, std::size_t n) {
    const std::size_t take = n < length_ - position_ ? n : length_ - position_;
    if (take > 0) std::memcpy(out, buffer_ + position_, take);
    position_ += take;
    return take;
}

bool MemoryFile::reserve(std::size_t size) {
    if (size <= capacity_) return true;
    if (grow_by_ == 0) return false;
    // Rounds up to whole steps: from 1024 to 2500 in steps of 1024 takes 2 and gives 3072.
    const std::size_t steps = (size - capacity_ + grow_by_ - 1) / grow_by_;
    if (steps > (SIZE_MAX - capacity_) / grow_by_) return false;
    const std::size_t grown = capacity_ + steps * grow_by_;
    auto* bigger = static_cast<std::uint8_t*>(std::realloc(buffer_, grown));
    // A failed realloc leaves the old buffer intact, so the members stay unchanged.
    if (bigger == nullptr) return false;
    buffer_ = bigger;
    capacity_ = grown;
    return true;
}

bool MemoryFile::write(const void* data, std::size_t n) {
    if (n == 0) return true;
    if (n > SIZE_MAX - position_ || !reserve(position_ + n)) return false;
    std::memcpy(buffer_ + position_, data, n);
    position_ += n;
    if (position_ > length_) length_ = position_;
    return true;
}

}  // namespace cvn::winui
