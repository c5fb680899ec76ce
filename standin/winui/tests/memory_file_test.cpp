// The framework's memory file: writing, reading, attach and detach.
#include "cvn/winui/memory_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace cvn::winui {
namespace {

std::string read_all(MemoryFile& f) {
    std::string out(f.length(), '\0');
    EXPECT_TRUE(f.seek(0));
    EXPECT_EQ(f.read(out.data(), out.size()), out.size());
    return out;
}

TEST(MemoryFile, GrowsAsItIsWrittenAndReadsBack) {
    MemoryFile f(4);
    ASSERT_TRUE(f.write("hello, ", 7));
    ASSERT_TRUE(f.write("world", 5));
    EXPECT_EQ(f.length(), 12u);
    EXPECT_EQ(read_all(f), "hello, world");
    // Overwriting inside keeps the length; reading stops at the end.
    ASSERT_TRUE(f.seek(7));
    ASSERT_TRUE(f.write("W", 1));
    EXPECT_EQ(read_all(f), "hello, World");
    char rest[8] = {};
    ASSERT_TRUE(f.seek(10));
    EXPECT_EQ(f.read(rest, sizeof rest), 2u);
    EXPECT_EQ(f.read(rest, sizeof rest), 0u);
    EXPECT_FALSE(f.seek(13));
}

TEST(MemoryFile, AttachedBufferIsTheContentsAndDetachHandsItBack) {
    auto* b = static_cast<std::uint8_t*>(std::malloc(3));
    std::memcpy(b, "xyz", 3);
    MemoryFile f;
    ASSERT_TRUE(f.write("old", 3));
    f.attach(b, 3);  // the old buffer is freed by the file
    EXPECT_EQ(f.position(), 0u);
    EXPECT_EQ(read_all(f), "xyz");
    // Without growth a write past the buffer fails and writes nothing.
    ASSERT_TRUE(f.seek(2));
    EXPECT_FALSE(f.write("ab", 2));
    EXPECT_EQ(read_all(f), "xyz");
    const std::size_t n = f.length();
    std::uint8_t* out = f.detach();
    EXPECT_EQ(out, b);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(f.length(), 0u);
    EXPECT_EQ(f.detach(), nullptr);
    // Attached again with growth, it extends.
    f.attach(out, n, 8);
    ASSERT_TRUE(f.seek(3));
    ASSERT_TRUE(f.write("!", 1));
    EXPECT_EQ(read_all(f), "xyz!");
}

}  // namespace
}  // namespace cvn::winui
