// The drill-through service's fixed records against hand-built bytes: the
// 100-byte report entry, the 456-byte descriptor with the caller's choices
// from offset 184, and the data request head.
#include "wire_records.hpp"

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvndtapi.h"

namespace cvn::dtapi {
namespace {

using cvn::test::hex;
using cvn::test::to_hex;

std::string zeros(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "00 ";
    return s;
}

TEST(WireRecords, ApiRecordsHaveTheirSizesAndOffsets) {
    EXPECT_EQ(offsetof(CvnDTInfo, prompt), 124u);
    EXPECT_EQ(offsetof(CvnDTReport, customisable), 85u);
    EXPECT_EQ(offsetof(CvnDTReport, opaque2), 93u);
    EXPECT_EQ(offsetof(CvnDTColumnInfo, table), 8u);
    EXPECT_EQ(offsetof(CvnDTColumnInfo, kind), 170u);
    EXPECT_EQ(offsetof(CvnDTColumnInfo, sort_position), 172u);
    EXPECT_EQ(offsetof(CvnDTColumnInfo, filter_only), 180u);
    EXPECT_EQ(offsetof(CvnDTColumnInfo, condition), 181u);
    EXPECT_EQ(offsetof(CvnDTColumnInfo, condition_end), 436u);
    EXPECT_EQ(offsetof(CvnDTDataCell, text), 8u);
}

TEST(WireRecords, ReportEntryBothWays) {
    const std::vector<std::uint8_t> bytes =
        hex("65 00 00 00  53 61 6c 65 73" + zeros(79) + "01 00 00 00  07 00 00 00  09 00 00 80");
    ASSERT_EQ(bytes.size(), kEntryBytes);
    WireEntry e;
    ASSERT_TRUE(decode_entry(bytes, e));
    EXPECT_EQ(e.id, 101u);
    EXPECT_EQ(e.name, "Sales");
    EXPECT_EQ(e.customisable, 1u);
    EXPECT_EQ(e.opaque1, 7u);
    EXPECT_EQ(e.opaque2, 0x80000009u);
    EXPECT_EQ(to_hex(encode_entry(e)), to_hex(bytes));

    // Bytes behind the terminator are not kept: the rebuilt entry has zeros.
    std::vector<std::uint8_t> dirty = bytes;
    dirty[40] = 0x41;
    ASSERT_TRUE(decode_entry(dirty, e));
    EXPECT_EQ(to_hex(encode_entry(e)), to_hex(bytes));

    // A name without a terminator is cut to 80 characters; other lengths
    // are refused.
    std::vector<std::uint8_t> full = bytes;
    for (std::size_t i = 4; i < 88; ++i) full[i] = 'n';
    ASSERT_TRUE(decode_entry(full, e));
    EXPECT_EQ(e.name, std::string(80, 'n'));
    EXPECT_FALSE(decode_entry(std::span(bytes).first(99), e));
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(decode_entry(longer, e));
}

TEST(WireRecords, DescriptorFieldsAndChoices) {
    // Opaque 1, 2, 3; table "T" with a stray byte behind its terminator;
    // column "C"; kind "<N>"; order 2, sort 1, direction 2, filter-only 0,
    // condition "x > 1".
    const std::string fixed = "01 00 00 00 02 00 00 00 03 00 00 00  54 00 ff" + zeros(78) + "43" + zeros(80) +
                              "3c 4e 3e" + zeros(7);
    const std::vector<std::uint8_t> bytes =
        hex(fixed + "02 00 00 00  01 00 00 00  02 00 00 00  00 00 00 00  78 20 3e 20 31" + zeros(251));
    ASSERT_EQ(bytes.size(), kDescriptorBytes);
    DescriptorBytes d{};
    ASSERT_TRUE(take_descriptor(bytes, d));
    const DescriptorFields f = descriptor_fields(d);
    EXPECT_EQ(f.table, "T");
    EXPECT_EQ(f.column, "C");
    EXPECT_EQ(f.kind_text, "<N>");
    EXPECT_EQ(f.display_order, 2);
    EXPECT_EQ(f.sort_position, 1);
    EXPECT_EQ(f.sort_direction, 2);
    EXPECT_EQ(f.filter_only, 0u);
    EXPECT_EQ(f.condition, "x > 1");

    // The first 184 bytes as received (the stray byte included), then the
    // choices; a 300-character condition is cut to 255 and terminated.
    const std::string condition(300, 'c');
    const DescriptorBytes changed = with_choices(d, {-1, 3, 1, true, condition});
    std::string want = fixed + "ff ff ff ff  03 00 00 00  01 00 00 00  01 00 00 00";
    for (int i = 0; i < 255; ++i) want += " 63";
    want += " 00";
    EXPECT_EQ(to_hex(changed.data(), changed.size()), to_hex(hex(want)));

    EXPECT_FALSE(take_descriptor(std::span(bytes).first(455), d));
}

TEST(WireRecords, DataRequestHead) {
    const DescriptorBytes head = data_request_head(0x01020304);
    EXPECT_EQ(to_hex(head.data(), head.size()), to_hex(hex("04 03 02 01" + zeros(452))));
}

}  // namespace
}  // namespace cvn::dtapi
