// The framework's memory file: a file whose contents live in one buffer of
// the runtime heap (std::malloc), with a length, a position and the
// attach and detach calls through which callers hand buffers in and out.
//
//   MemoryFile f;                       // empty, grows as it is written
//   f.write("abc", 3);
//   std::size_t n = f.length();         // 3
//   std::uint8_t* b = f.detach();       // the caller owns b (std::free)
//   f.attach(b, n);                     // the file owns it again, at 0
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/winui/base.hpp"

namespace cvn::winui {

class CVNWINUI_EXPORT MemoryFile {
public:
    // An empty file that grows its own buffer in steps of grow_by bytes
    // (0: 1024).
    explicit MemoryFile(std::size_t grow_by = 1024);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Takes a buffer of `size` bytes from std::malloc (null with size 0:
    // an empty file) as the whole contents; the position moves to 0. The
    // file frees the buffer it held before. grow_by 0: the file does not
    // grow, and a write past the buffer's end fails; else it grows in
    // steps of grow_by.
    void attach(std::uint8_t* buffer, std::size_t size, std::size_t grow_by = 0);
    // Hands the buffer to the caller (who frees it with std::free) and
    // leaves the file empty; null for an empty file. length() before the
    // call tells how many bytes of it are the contents.
    std::uint8_t* detach();

    std::size_t length() const { return length_; }
    std::size_t position() const { return position_; }
    // Moves the position; past the end is refused (false).
    bool seek(std::size_t position);
    // Up to n bytes from the position; answers how many were read (0 at
    // the end).
    std::size_t read(void* out, std::size_t n);
    // n bytes at the position, extending the file when needed; false (and
    // nothing written) when the file cannot grow to hold them.
    bool write(const void* data, std::size_t n);

private:
    bool reserve(std::size_t size);

    std::uint8_t* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
    std::size_t position_ = 0;
    std::size_t grow_by_;
};

}  // namespace cvn::winui
