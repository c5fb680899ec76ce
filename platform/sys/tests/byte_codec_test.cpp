// The byte reader and writer against hand-built bytes.
#include "cvn/byte_codec.hpp"

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"

using cvn::ByteOrder;
using cvn::ByteReader;
using cvn::ByteWriter;
using cvn::test::hex;

// Reads typed fields in sequence from byte strings built by hex, then writes the same values and
// compares the result with the same bytes. Each read moves the reader on, so reads must follow the
// order of the offsets in the fixture. Reader and writer each carry an ok flag that the first
// failure clears and later calls leave cleared, so one check at the end covers a whole run. The
// last test covers copy_text, which fills a caller's buffer instead.
TEST(ByteReader, ReadsLittleEndianFields) {
    const auto b =
        hex("ff"                       // off 0  u8
            "34 12"                    // off 1  u16 0x1234
            "78 56 34 12"              // off 3  u32 0x12345678
            "fe ff"                    // off 7  i16 -2
            "00 00 00 00 00 00 f0 3f"  // off 9  f64 1.0
            "61 62 00 00 00"           // off 17 fixed text "ab" in 5 bytes
            "03 00 78 79 7a"           // off 22 counted text "xyz"
            "68 69 00");               // off 27 C text "hi"
    ByteReader r(b);
    EXPECT_EQ(r.u8(), 0xff);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0x12345678u);
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.f64(), 1.0);
    EXPECT_EQ(r.fixed_text(5), "ab");
    EXPECT_EQ(r.counted_text16(), "xyz");
    EXPECT_EQ(r.c_text(), "hi");
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.at_end());
}

TEST(ByteReader, ReadsBigEndianPeer) {
    const auto b = hex("12 34 12 34 56 78");
    ByteReader r(b, ByteOrder::Big);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0x12345678u);
}

TEST(ByteReader, FailureIsStickyAndReturnsZero) {
    struct Case {
        const char* name;
        const char* bytes;
        int reads_u32;
    };
    const Case cases[] = {
        {"empty", "", 1},
        {"three bytes for a u32", "01 02 03", 1},
        {"second u32 short", "01 02 03 04 05", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = hex(c.bytes);
        ByteReader r(b);
        // Starts at 1 so that a final 0 must come from the failed read. In the third case the
        // first u32 succeeds with 0x04030201 and the second finds only one byte.
        std::uint32_t last = 1;
        for (int i = 0; i < c.reads_u32; ++i) last = r.u32();
        EXPECT_EQ(last, 0u);
        EXPECT_FALSE(r.ok());
        // A failed read uses up the rest: the lone 05 of the third case no longer counts as
        // remaining.
        EXPECT_EQ(r.remaining(), 0u);
        EXPECT_EQ(r.u8(), 0);  // later reads do nothing
        EXPECT_FALSE(r.ok());
    }
}

TEST(ByteReader, RefusesCountedTextPastEnd) {
    const auto b = hex("09 00 61 62");  // claims 9 bytes, has 2
    ByteReader r(b);
    EXPECT_EQ(r.counted_text16(), "");
    EXPECT_FALSE(r.ok());
}

TEST(ByteReader, RefusesCTextWithoutNul) {
    const auto b = hex("61 62 63");
    ByteReader r(b);
    EXPECT_EQ(r.c_text(), "");
    EXPECT_FALSE(r.ok());
}

TEST(ByteReader, TakeNeverOverflowsOnHugeCount) {
    const auto b = hex("01 02");
    ByteReader r(b);
    // Moves the offset to 1, so that adding SIZE_MAX to it would wrap to 0 and slip past a check
    // of the sum against the size.
    r.u8();
    EXPECT_TRUE(r.take(SIZE_MAX).empty());
    EXPECT_FALSE(r.ok());
}

TEST(ByteWriter, WritesTheSameBytesAsTheFixture) {
    ByteWriter w;
    w.u8(0xff);
    w.u16(0x1234);
    w.u32(0x12345678);
    w.i16(-2);
    w.f64(1.0);
    w.fixed_text("ab", 5);
    w.counted_text16("xyz");
    w.c_text("hi");
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.bytes(), hex("ff 34 12 78 56 34 12 fe ff 00 00 00 00 00 00 f0 3f"
                             "61 62 00 00 00 03 00 78 79 7a 68 69 00"));
}

TEST(ByteWriter, LimitAndFixedWidthFailures) {
    ByteWriter w(3);
    EXPECT_TRUE(w.u16(1));
    EXPECT_FALSE(w.u16(2));  // would pass the limit
    EXPECT_FALSE(w.ok());
    // One byte would still fit, 2 + 1 = 3, so this refusal comes from the earlier failure and not
    // from the limit.
    EXPECT_FALSE(w.u8(3));  // sticky
    EXPECT_EQ(w.size(), 2u);

    ByteWriter t;
    EXPECT_FALSE(t.fixed_text("abcde", 5));  // no room for the NUL
    ByteWriter full;
    EXPECT_TRUE(full.fixed_text_full("abcde", 5));
    EXPECT_EQ(full.bytes(), hex("61 62 63 64 65"));
}

TEST(ByteWriter, PatchesALengthWordInPlace) {
    ByteWriter w;
    w.u16(0);
    w.u32(7);
    // Overwrites the two bytes reserved at offset 0 with 4, the size of the u32 after them.
    EXPECT_TRUE(w.patch_u16(0, 4));
    EXPECT_EQ(w.bytes(), hex("04 00 07 00 00 00"));
    EXPECT_FALSE(w.patch_u32(4, 1));  // runs past the end
}

TEST(CopyText, RefusesWhatDoesNotFit) {
    char buf[4];
    EXPECT_TRUE(cvn::copy_text(buf, sizeof buf, "abc"));
    EXPECT_STREQ(buf, "abc");
    // Four characters and the NUL need five bytes. The refused copy leaves an empty string, not a
    // cut one.
    EXPECT_FALSE(cvn::copy_text(buf, sizeof buf, "abcd"));
    EXPECT_STREQ(buf, "");
}
