// Fields at fixed offsets of a block against hand-built bytes: each field is
// read from its offset and written back into a zeroed block of the same
// size, which must then equal the fixture byte for byte.
#include "cvn/byte_fields.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "cvn/test/support.hpp"

using cvn::load_le;
using cvn::store_le;
using cvn::test::hex;

TEST(ByteFields, ReadAndWriteAtTheirOffsets) {
    const auto block =
        hex("aa"                       // off 0  (not a field)
            "34 12"                    // off 1  u16 0x1234
            "fe ff ff ff"              // off 3  i32 -2
            "00 00 00 00 00 00 f0 bf"  // off 7  double -1.0
            "ef cd ab 89 67 45 23 01"  // off 15 u64 0x0123456789abcdef
            "ff 7f");                  // off 23 i16 32767
    EXPECT_EQ(load_le<std::uint16_t>(&block[1]), 0x1234);
    EXPECT_EQ(load_le<std::int32_t>(&block[3]), -2);
    EXPECT_EQ(load_le<std::uint32_t>(&block[3]), 0xfffffffeu);
    EXPECT_EQ(load_le<double>(&block[7]), -1.0);
    EXPECT_EQ(load_le<std::uint64_t>(&block[15]), 0x0123456789abcdefull);
    EXPECT_EQ(load_le<std::int16_t>(&block[23]), 32767);

    std::vector<std::uint8_t> out(block.size(), 0);
    out[0] = 0xaa;
    store_le<std::uint16_t>(&out[1], 0x1234);
    store_le<std::int32_t>(&out[3], -2);
    store_le<double>(&out[7], -1.0);
    store_le<std::uint64_t>(&out[15], 0x0123456789abcdefull);
    store_le<std::int16_t>(&out[23], 32767);
    EXPECT_EQ(out, block);
}
