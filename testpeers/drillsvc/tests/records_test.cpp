// The report entry and the column descriptor against hand-built bytes, both
// ways, and the records the decoders refuse.
#include "cvn/drillsvc/records.hpp"

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"

namespace cvn::drillsvc {
namespace {

using cvn::test::hex;

std::string zeros(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "00 ";
    return s;
}

const std::string kEntry =
    "07 00 00 00"  // off 0   report id 7
    "51 31 " +
    zeros(82) +     // off 4   "Q1", zeros to 88
    "01 00 00 00"   // off 88  customisable
    "44 33 22 11"   // off 92  opaque 0x11223344
    "dd cc bb aa";  // off 96  opaque 0xAABBCCDD

const std::string kDescriptor =
    "01 00 00 00 02 00 00 00 03 00 00 00"  // off 0   three opaque values
    "54 " +
    zeros(80) +               // off 12  table "T"
    "63 " + zeros(80) +       // off 93  column "c"
    "3c 4e 3e " + zeros(7) +  // off 174 kind "<N>"
    "02 00 00 00"             // off 184 display order 2
    "01 00 00 00"             // off 188 sort position 1
    "02 00 00 00"             // off 192 descending
    "01 00 00 00"             // off 196 filter only
    "54 2e 63 20 3e 20 35 " +
    zeros(249);  // off 200 "T.c > 5"

TEST(DrillRecords, ReportEntryMatchesItsBytesBothWays) {
    const ReportEntry e{7, "Q1", 1, 0x11223344, 0xAABBCCDD};
    EXPECT_EQ(encode_entry(e), hex(kEntry));
    ReportEntry back;
    ASSERT_TRUE(decode_entry(hex(kEntry), back));
    EXPECT_EQ(back.id, 7u);
    EXPECT_EQ(back.name, "Q1");
    EXPECT_EQ(back.customisable, 1u);
    EXPECT_EQ(back.opaque1, 0x11223344u);
    EXPECT_EQ(back.opaque2, 0xAABBCCDDu);
}

TEST(DrillRecords, DescriptorMatchesItsBytesBothWays) {
    ColumnDescriptor d;
    d.opaque[0] = 1;
    d.opaque[1] = 2;
    d.opaque[2] = 3;
    d.table = "T";
    d.column = "c";
    d.kind = "<N>";
    d.display_order = 2;
    d.sort_position = 1;
    d.sort_direction = 2;
    d.filter_only = 1;
    d.condition = "T.c > 5";
    EXPECT_EQ(encode_descriptor(d), hex(kDescriptor));
    ColumnDescriptor back;
    ASSERT_TRUE(decode_descriptor(hex(kDescriptor), back));
    EXPECT_EQ(encode_descriptor(back), hex(kDescriptor));
    EXPECT_TRUE(back.numeric());
    EXPECT_EQ(back.condition, "T.c > 5");
}

TEST(DrillRecords, LongTextsAreCutToTheirFields) {
    const Bytes e = encode_entry({1, std::string(90, 'n'), 0, 0, 0});
    ASSERT_EQ(e.size(), kReportEntryBytes);
    EXPECT_EQ(e[4 + 79], 'n');
    EXPECT_EQ(e[4 + 80], 0) << "80 characters at most, zeros behind";
    ColumnDescriptor d;
    d.condition = std::string(300, 'x');
    const Bytes b = encode_descriptor(d);
    ASSERT_EQ(b.size(), kDescriptorBytes);
    EXPECT_EQ(b[200 + 254], 'x');
    EXPECT_EQ(b[200 + 255], 0);
}

TEST(DrillRecords, DecodersRefuseWrongSizesAndUnterminatedTexts) {
    Bytes entry = hex(kEntry);
    Bytes short_entry(entry.begin(), entry.end() - 1);
    ReportEntry e;
    EXPECT_FALSE(decode_entry(short_entry, e));
    for (std::size_t i = 4; i < 88; ++i) entry[i] = 'a';
    EXPECT_FALSE(decode_entry(entry, e)) << "name without its terminator";

    Bytes d = hex(kDescriptor);
    ColumnDescriptor out;
    EXPECT_FALSE(decode_descriptor(Bytes(d.begin(), d.end() - 1), out)) << "455 bytes";
    for (std::size_t i = 200; i < 456; ++i) d[i] = 'x';
    EXPECT_FALSE(decode_descriptor(d, out)) << "condition without its terminator";
}

}  // namespace
}  // namespace cvn::drillsvc
