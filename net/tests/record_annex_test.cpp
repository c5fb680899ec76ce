// The annexed object records against hand-built record items: descriptors
// with a note or with a text and a description, the exchange of the packed
// and unpacked kinds in both directions, the member names reference that
// never travels, and received sizes that keep a whole descriptor inside.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvnnet_records.h"
#include "cvnnet_status.h"
#include "cvn/net/record_codec.hpp"
#include "record_test_support.hpp"
#include "cvn/net/record_layout.hpp"

using namespace cvn::net::records;
using cvn::net::records::test::as;
using cvn::net::records::test::val;
using cvn::test::hex;
using cvn::test::to_hex;

namespace {

// The items of a descriptor up to its text area, in wire order.
const std::string kAnnexFields =
    "06 00 04 00 04 03 02 01"              // object identifier 0x01020304
    "04 00 02 00 02 00"                    // object kind 2
    "04 00 02 00 10 00"                    // storage flags 0x10
    "06 00 04 00 0d 0c 0b 0a"              // cell address: object identifier part
    "08 00 08 00 00 00 00 00 00 00 00 40"  //   first coordinate 2.0
    "08 00 08 00 00 00 00 00 00 00 f0 bf"  //   second coordinate -1.0
    "05 00 04 00 07 00 00 00"              //   object number 7
    "0a 00 04 00 61 6e 6e 00"              // user "ann"
    "06 00 04 00 00 00 00 5f"              // modification time
    "04 00 02 00 03 00"                    // attribute word 3
    "06 00 04 00 02 00 00 00"              // member count 2
    "06 00 04 00 00 00 00 00";             // member names reference: always 0
const std::string kTextItems =
    "0a 00 03 00 68 69 00"  // text "hi"
    "0a 00 02 00 64 00";    // description "d"
// Kind 88, declared 677 (size field 777).
const std::string kAnnex88 = "ff 00 58 00 09 03" + kAnnexFields + kTextItems;
const std::string kAnnex85 = "ff 00 55 00 09 03" + kAnnexFields + kTextItems;

CvnAnnex sample_annex() {
    CvnAnnex a{};
    a.id = 0x01020304;
    a.kind = 2;
    a.storage_flags = 0x10;
    a.address.object_part = 0x0a0b0c0d;
    a.address.coord0 = 2.0;
    a.address.coord1 = -1.0;
    a.address.number = 7;
    std::strcpy(a.user, "ann");
    a.modified = 0x5f000000;
    a.attributes = 3;
    a.member_count = 2;
    a.member_names = 0xDEADBEEF;  // a client address: must not travel
    std::strcpy(a.text.parts.text, "hi");
    std::strcpy(a.text.parts.description, "d");
    return a;
}

CvnPackedAnnex sample_packed() {
    const CvnAnnex a = sample_annex();
    CvnPackedAnnex p{};
    p.id = a.id;
    p.kind = a.kind;
    p.storage_flags = a.storage_flags;
    p.object_part = a.address.object_part;
    p.coord0 = a.address.coord0;
    p.coord1 = a.address.coord1;
    p.number = a.address.number;
    std::memcpy(p.user, a.user, sizeof p.user);
    p.modified = a.modified;
    p.attributes = a.attributes;
    p.member_count = a.member_count;
    p.member_names = a.member_names;
    p.text = a.text;
    return p;
}

TEST(AnnexRecords, DescriptorTravelsInItsWireOrderWithoutTheNamesReference) {
    const CvnAnnex a = sample_annex();
    std::vector<std::uint8_t> out;
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_ANNEX), &a, CVN_API_50, out).code(), 0);
    EXPECT_EQ(to_hex(out), to_hex(hex(kAnnex88)));

    const CvnPackedAnnex p = sample_packed();
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_PACKED_ANNEX), &p, CVN_API_50, out).code(), 0);
    EXPECT_EQ(to_hex(out), to_hex(hex(kAnnex85)));
}

// A descriptor sent as 88 is read by a receiver expecting 85, and one sent
// as 85 by a receiver expecting 88; each keeps the size field's value.
TEST(AnnexRecords, PackedAndUnpackedDescriptorsAreExchangedBothWays) {
    DecodedRecord d;
    ASSERT_EQ(decode_record(hex(kAnnex88), CVN_REC_PACKED_ANNEX, CVN_API_50, d).code(), 0);
    EXPECT_EQ(d.kind, CVN_REC_ANNEX);
    EXPECT_EQ(d.bytes.size(), 777u);
    const auto p = as<CvnPackedAnnex>(d);
    EXPECT_EQ(val(p.id), 0x01020304u);
    EXPECT_EQ(val(p.kind), 2);
    EXPECT_EQ(val(p.object_part), 0x0a0b0c0du);
    EXPECT_EQ(val(p.coord0), 2.0);
    EXPECT_EQ(val(p.coord1), -1.0);
    EXPECT_EQ(val(p.number), 7);
    EXPECT_STREQ(p.user, "ann");
    EXPECT_EQ(val(p.member_count), 2u);
    EXPECT_EQ(val(p.member_names), 0u);
    EXPECT_STREQ(p.text.parts.text, "hi");
    EXPECT_STREQ(p.text.parts.description, "d");

    ASSERT_EQ(decode_record(hex(kAnnex85), CVN_REC_ANNEX, CVN_API_50, d).code(), 0);
    EXPECT_EQ(d.kind, CVN_REC_PACKED_ANNEX);
    EXPECT_EQ(d.bytes.size(), 777u);
    const auto a = as<CvnAnnex>(d);
    CvnAnnex want = sample_annex();
    want.member_names = 0;
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>(d.bytes.begin(), d.bytes.begin() + sizeof(CvnAnnex))),
              to_hex(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&want),
                                               reinterpret_cast<const std::uint8_t*>(&want) + sizeof want)));
    EXPECT_EQ(val(a.address.number), 7);

    // The kind it was sent as is not the kind it is received as.
    EXPECT_EQ(decode_record(hex(kAnnex88), CVN_REC_ANNEX, CVN_API_50, d).code(), CVNNET_UNEXPECTED_ITEM);
    EXPECT_EQ(decode_record(hex(kAnnex85), CVN_REC_PACKED_ANNEX, CVN_API_50, d).code(),
              CVNNET_UNEXPECTED_ITEM);
}

// A cell note fills the text area as one string; the description does not travel.
TEST(AnnexRecords, CellNoteTravelsAsOneTextItem) {
    const std::string note_fields = [] {
        std::string s = kAnnexFields;
        s.replace(s.find("04 00 02 00 02 00"), 17, "04 00 02 00 00 00");  // object kind 0
        return s;
    }();
    const std::string kNote = "ff 00 58 00 09 03" + note_fields + "0a 00 05 00 6e 6f 74 65 00";  // "note"

    CvnAnnex a = sample_annex();
    a.kind = 0;
    std::memset(&a.text, 0, sizeof a.text);
    std::strcpy(a.text.note, "note");
    std::vector<std::uint8_t> out;
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_ANNEX), &a, CVN_API_50, out).code(), 0);
    EXPECT_EQ(to_hex(out), to_hex(hex(kNote)));

    DecodedRecord d;
    ASSERT_EQ(decode_record(hex(kNote), CVN_REC_PACKED_ANNEX, CVN_API_50, d).code(), 0);
    EXPECT_STREQ(as<CvnPackedAnnex>(d).text.note, "note");

    // A note of 599 characters fills the area; one without a NUL in it cannot travel.
    std::memset(a.text.note, 'n', sizeof a.text.note - 1);
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_ANNEX), &a, CVN_API_50, out).code(), 0);
    ASSERT_EQ(decode_record(out, CVN_REC_PACKED_ANNEX, CVN_API_50, d).code(), 0);
    EXPECT_EQ(std::strlen(as<CvnPackedAnnex>(d).text.note), 599u);
    a.text.note[599] = 'n';
    EXPECT_EQ(encode_record(*find_kind(CVN_REC_ANNEX), &a, CVN_API_50, out).code(), CVNNET_RECORD_FIELD_TYPE);

    // A text longer than its 512 bytes, sent for another kind, is refused on receipt.
    std::vector<std::uint8_t> bytes = hex(kAnnexFields);
    bytes.insert(bytes.begin(), {0xff, 0x00, 0x58, 0x00, 0x09, 0x03});
    const std::vector<std::uint8_t> text_item = {0x0a, 0x00, 0x01, 0x02};  // length 513
    bytes.insert(bytes.end(), text_item.begin(), text_item.end());
    bytes.insert(bytes.end(), 512, 'x');
    bytes.push_back(0);
    EXPECT_EQ(decode_record(bytes, CVN_REC_PACKED_ANNEX, CVN_API_50, d).code(), CVNNET_RECORD_FIELD_TYPE);
}

// Cell address 89 (with gaps) and its packed form 86 carry the same items.
TEST(AnnexRecords, CellAddressesAreExchangedBothWays) {
    const std::string kFields =
        "06 00 04 00 0d 0c 0b 0a"                           // object identifier part
        "08 00 08 00 00 00 00 00 00 00 00 40"               // first coordinate 2.0
        "08 00 08 00 00 00 00 00 00 00 f0 bf"               // second coordinate -1.0
        "05 00 04 00 07 00 00 00";                          // object number 7
    const std::string k89 = "ff 00 59 00 7c 00" + kFields;  // size 24 + 100
    const std::string k86 = "ff 00 56 00 7c 00" + kFields;

    CvnCellAddress a{};
    std::memset(&a, 0xEE, sizeof a);  // the gaps do not travel
    a.object_part = 0x0a0b0c0d;
    a.coord0 = 2.0;
    a.coord1 = -1.0;
    a.number = 7;
    std::vector<std::uint8_t> out;
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_CELL_ADDRESS), &a, CVN_API_50, out).code(), 0);
    EXPECT_EQ(to_hex(out), to_hex(hex(k89)));

    DecodedRecord d;
    ASSERT_EQ(decode_record(hex(k89), CVN_REC_PACKED_CELL_ADDRESS, CVN_API_50, d).code(), 0);
    EXPECT_EQ(d.bytes.size(), 124u);
    const auto p = as<CvnPackedCellAddress>(d);
    EXPECT_EQ(val(p.object_part), 0x0a0b0c0du);
    EXPECT_EQ(val(p.coord1), -1.0);
    EXPECT_EQ(val(p.number), 7);
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_PACKED_CELL_ADDRESS), &p, CVN_API_50, out).code(), 0);
    EXPECT_EQ(to_hex(out), to_hex(hex(k86)));

    ASSERT_EQ(decode_record(hex(k86), CVN_REC_CELL_ADDRESS, CVN_API_50, d).code(), 0);
    const auto back = as<CvnCellAddress>(d);
    EXPECT_EQ(val(back.object_part), 0x0a0b0c0du);
    EXPECT_EQ(val(back.coord0), 2.0);
    EXPECT_EQ(val(back.number), 7);
    EXPECT_EQ(back.gap20[0], 0);  // received gaps are zero
}

// A size field below the layout never gives a record shorter than the layout.
TEST(AnnexRecords, ReceivedRecordsHoldAtLeastTheirLayout) {
    std::vector<std::uint8_t> item = hex(kAnnex85);
    item[4] = 0;
    item[5] = 0;
    DecodedRecord d;
    ASSERT_EQ(decode_record(item, CVN_REC_ANNEX, CVN_API_50, d).code(), 0);
    EXPECT_EQ(d.size_field, 0);
    EXPECT_EQ(d.bytes.size(), sizeof(CvnAnnex));
    item = hex(kAnnex88);
    item[4] = 100;
    item[5] = 0;
    ASSERT_EQ(decode_record(item, CVN_REC_PACKED_ANNEX, CVN_API_50, d).code(), 0);
    EXPECT_EQ(d.bytes.size(), sizeof(CvnPackedAnnex));
}

}  // namespace
