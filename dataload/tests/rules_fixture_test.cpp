// A rules file written by another program, as hand-built bytes: read field
// by field through the object file and rules calls, and its rules written
// back byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "cvnshare_rules.h"
#include "share_test_util.hpp"

namespace {

using cvn::share::test::ReadFile;
using cvn::share::test::RulesRead;
using cvn::test::hex;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;

// Offset, then the field, on each line.
const std::vector<std::uint8_t>& version2_file() {
    static const std::vector<std::uint8_t> bytes =
        hex("51 5a 54 4d 31 00 "                    // 0000 magic "QZTM1" and NUL
            "01 01 "                                // 0006 format bytes 1, 1
            "64 00 01 00 21 00 00 00 "              // 0008 100 object header, version 1, length 33
            "84 03 "                                // 0010   file type 900
            "03 00 73 72 76 "                       // 0012   server "srv"
            "06 00 53 61 6d 70 6c 65 "              // 0017   application "Sample"
            "05 00 42 61 73 69 63 "                 // 001f   database "Basic"
            "05 00 61 64 6d 69 6e "                 // 0026   user "admin"
            "07 00 00 00 "                          // 002d   value 7
            "bd 0b 02 00 89 00 00 00 "              // 0031 3005 rule header, version 2, length 137
            "0c 00 "                                // 0039 field count 12
            "04 00 48 64 72 00 "                    // 003b header text "Hdr"
            "01 00 "                                // 0041 lines to skip 1
            "01 00 "                                // 0043 skip names: 1
            "05 00 53 6b 69 70 00 "                 // 0045   "Skip"
            "00 00 00 00 02 00 "                    // 004c header records 0, 0; build header record 2
            "04 00 05 00 "                          // 0052 setting words 4, 5
            "00 00 "                                // 0056 first extra text: none
            "02 00 78 00 "                          // 0058 second extra text "x"
            "00 00 "                                // 005c criteria mode 0 (AND)
            "08 00 44 65 66 61 75 6c 74 00 "        // 005e alias table "Default"
            "01 01 "                                // 0068 outline flag 0x0101 (low byte kept)
            "01 00 "                                // 006a name array: 1
            "03 00 4e 31 00 "                       // 006c   "N1"
            "01 00 "                                // 0071 dimension entries: 1
            "0a 00 22 50 72 6f 64 75 63 74 22 00 "  // 0073   name "\"Product\""
            "02 00 "                                // 007f   build method 2
            "00 00 "                                // 0081   parent: none
            "03 00 "                                // 0083   update mode 3
            "00 00 "                                // 0085   move option 0
            "01 00 "                                // 0087   allow property changes 1
            "00 01 "                                // 0089   allow formula changes 0x0100 (low byte 0)
            "00 00 "                                // 008b   no-share 0
            "02 00 "                                // 008d   sort order 2
            "01 00 "                                // 008f   add-dimension 1
            "00 00 "                                // 0091   update-dimension 0
            "ff ff "                                // 0093   dimension type -1
            "00 00 "                                // 0095   currency member: none
            "05 00 "                                // 0097   value after share option 5
            "06 00 "                                // 0099   share option 6
            "07 00 08 00 "                          // 009b   accounts A 7, B 8
            "09 00 "                                // 009f   conversion type 9
            "04 00 55 53 44 00 "                    // 00a1   conversion member "USD"
            "02 00 "                                // 00a7   flag E 2
            "01 00 "                                // 00a9   flag T 1
            "01 00 "                                // 00ab   generation names: 1
            "02 00 07 00 46 61 6d 69 6c 79 00 "     // 00ad     2 "Family"
            "01 00 "                                // 00b8   level names: 1
            "00 00 04 00 53 6b 75 00 "              // 00ba     0 "Sku"
            "c0 0b 01 00 80 00 00 00 "              // 00c2 3008 data preparation, version 1, length 128
            "01 00 00 00 00 00 00 00 "              // 00ca field entry 1
            "02 00 00 00 00 00 00 00 "              // 00d2 field entry 2
            "03 00 00 00 00 00 00 00 "              // 00da field entry 3
            "04 00 00 00 00 00 00 00 "              // 00e2 field entry 4
            "05 00 00 00 00 00 00 00 "              // 00ea field entry 5
            "06 00 00 00 00 00 00 00 "              // 00f2 field entry 6
            "07 00 00 00 00 00 00 00 "              // 00fa field entry 7
            "08 00 00 00 00 00 00 00 "              // 0102 field entry 8
            "09 00 00 00 00 00 00 00 "              // 010a field entry 9
            "0a 00 00 00 00 00 00 00 "              // 0112 field entry 10
            "0b 00 00 00 00 00 00 00 "              // 011a field entry 11
            "0c 00 00 00 00 00 00 00 "              // 0122 field entry 12
            "01 00 02 00 "                          // 012a two words
            "02 00 61 00 00 00 00 00 00 00 "        // 012e texts "a", none, none, none
            "aa bb cc dd "                          // 0138 4 bytes
            "00 00 00 00 00 00 02 00 62 00 "        // 013c texts none, none, none, "b"
            "03 00 04 00 "                          // 0146 two words
            "c2 0b 01 00 06 00 00 00 "              // 014a 3010 SQL source, version 1, length 6
            "01 00 02 00 03 00 "                    // 0152   SQL section data
            "c7 0b 02 00 46 00 00 00 "              // 0158 3015 rule list, version 2, length 70
            "02 00 00 00 "                          // 0160   rules 2
            "1e 00 00 00 "                          // 0164 rule 1: length 30
            "06 00 00 00 "                          // 0168   kind 6 (numeric criterion)
            "05 00 01 00 01 00 "                    // 016c   field 5, combination 1, conditions 1
            "03 00 04 00 31 30 30 00 "              // 0172     operator 3, "100"
            "01 00 00 00 "                          // 017a   items 1
            "15 00 00 00 "                          // 017e     type 21 (selection)
            "24 00 00 00 "                          // 0182 rule 2: length 36
            "01 00 00 00 "                          // 0186   kind 1 (field operation)
            "02 00 00 00 "                          // 018a   items 2
            "03 00 00 00 01 00 "                    // 018e     type 3 (trim), field 1
            "09 00 00 00 03 00 "                    // 0194     type 9 (replace), field 3
            "01 00 01 "                             // 019a       match case 1, whole word 0, every 1
            "03 00 61 62 00 "                       // 019d       search "ab"
            "02 00 78 00 "                          // 01a2       replacement "x"
            "7a 0d 01 00 00 00 00 00 "              // 01a6 3450 end, version 1, length 0
        );
    return bytes;
}

// Where the two rule records of the fixture lie.
constexpr std::size_t kRulesBegin = 0x164;
constexpr std::size_t kRulesEnd = 0x1a6;

// A version-1 rule header section's data.
const std::vector<std::uint8_t>& version1_header() {
    static const std::vector<std::uint8_t> bytes =
        hex("02 00"                       // 0000 field count 2
            "11 11 11 11 11 11 11 11"     // 0002 field entry 1 (not read)
            "22 22 22 22 22 22 22 22"     // 000a field entry 2 (not read)
            "07 00"                       // 0012 version-1 word 7
            "00 00"                       // 0014 header text: none
            "03 00"                       // 0016 lines to skip 3
            "02 00"                       // 0018 skip names: 2
            "02 00 41 00"                 // 001a   "A"
            "03 00 42 42 00"              // 001e   "BB"
            "09 00"                       // 0023 setting word 4 = 9
            "00 00"                       // 0025 alias table: none
            "00 00"                       // 0027 name array: 0
            "03 00"                       // 0029 global update mode 3
            "02 00"                       // 002b dimension entries: 2
            "07 00"                       // 002d   build method 7
            "07 00 4d 61 72 6b 65 74 00"  // 002f   name "Market"
            "07 00 22 45 61 73 74 22 00"  // 0038   parent "\"East\""
            "01 00"                       // 0041   build method 1
            "05 00 22 61 22 62 00"        // 0043   name "\"a\"b"
            "00 00"                       // 004a   parent: none
            "ee"                          // 004c (next section)
        );
    return bytes;
}

template <class T>
const T& payload(const CvnShrRule* rule, std::uint32_t i) {
    return *static_cast<const T*>(rule->items[i]->payload);
}

class RulesFixture : public ::testing::TestWithParam<cvn::test::AllocStyle> {
protected:
    TestHeap heap;
    TestSession session{GetParam()};
    TempDir dir;
};

TEST_P(RulesFixture, Version2FileReadsFieldByField) {
    dir.write("sample.rul", version2_file());
    RulesRead read;
    ASSERT_EQ(cvn::share::test::read_rules_file(session.get(), dir.file("sample.rul"), read), 0);
    EXPECT_TRUE(read.ended);
    EXPECT_EQ(read.opcodes, (std::vector<std::uint16_t>{3005, 3008, 3010, 3015, 3450}));

    EXPECT_STREQ(read.object.server, "srv");
    EXPECT_STREQ(read.object.application, "Sample");
    EXPECT_STREQ(read.object.database, "Basic");
    EXPECT_STREQ(read.object.user, "admin");
    EXPECT_EQ(+read.object.header_value, 7u);

    const CvnShrRuleHeader* h = read.header;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(+h->field_count, 12);
    EXPECT_EQ(+h->v1_word, 0);
    EXPECT_STREQ(h->header_text, "Hdr");
    EXPECT_EQ(+h->skip_lines, 1);
    ASSERT_NE(+h->skip_names, nullptr);
    EXPECT_STREQ(h->skip_names->text, "Skip");
    EXPECT_EQ(+h->skip_names->next, nullptr);
    EXPECT_EQ(+h->header_record1, 0);
    EXPECT_EQ(+h->header_record2, 0);
    EXPECT_EQ(+h->build_header_record, 2);
    EXPECT_EQ(+h->setting4, 4);
    EXPECT_EQ(+h->setting5, 5);
    EXPECT_EQ(+h->extra_text1, nullptr);
    EXPECT_STREQ(h->extra_text2, "x");
    EXPECT_EQ(+h->criteria_mode, 0);
    EXPECT_STREQ(h->alias_table, "Default");
    EXPECT_EQ(+h->outline_flag, 1);
    ASSERT_EQ(+h->name_count, 1);
    EXPECT_STREQ(h->names[0].text, "N1");
    EXPECT_EQ(+h->names[0].word, 0u);
    EXPECT_EQ(+h->global_update_mode, 0);
    ASSERT_EQ(+h->dim_count, 1);
    const CvnShrDimEntry& d = *h->dims[0];
    EXPECT_STREQ(d.name, "Product");  // quotes stripped
    EXPECT_EQ(+d.build_method, 2);
    EXPECT_EQ(+d.parent, nullptr);
    EXPECT_EQ(+d.update_mode, 3);
    EXPECT_EQ(+d.move_option, 0);
    EXPECT_EQ(+d.allow_property_changes, 1);
    EXPECT_EQ(+d.allow_formula_changes, 0);  // 0x0100: low byte kept
    EXPECT_EQ(+d.no_share, 0);
    EXPECT_EQ(+d.sort_order, 2);
    EXPECT_EQ(+d.add_dimension, 1);
    EXPECT_EQ(+d.update_dimension, 0);
    EXPECT_EQ(+d.dimension_type, -1);
    EXPECT_EQ(+d.currency_member, nullptr);
    EXPECT_EQ(+d.after_share_value, 5);
    EXPECT_EQ(+d.share_option, 6);
    EXPECT_EQ(+d.accounts_a, 7);
    EXPECT_EQ(+d.accounts_b, 8);
    EXPECT_EQ(+d.conversion_type, 9);
    EXPECT_STREQ(d.conversion_member, "USD");
    EXPECT_EQ(+d.flag_e, 2);
    EXPECT_EQ(+d.flag_t, 1);
    ASSERT_EQ(+d.gen_name_count, 1);
    EXPECT_EQ(+d.gen_names[0].number, 2);
    EXPECT_STREQ(d.gen_names[0].name, "Family");
    ASSERT_EQ(+d.level_name_count, 1);
    EXPECT_EQ(+d.level_names[0].number, 0);
    EXPECT_STREQ(d.level_names[0].name, "Sku");

    ASSERT_EQ(read.rules.size(), 2u);
    const CvnShrRule* criterion = read.rules[0];
    ASSERT_NE(+criterion->kind, nullptr);
    EXPECT_EQ(+criterion->kind->kind, CVNSHR_RULE_NUMERIC_CRIT);
    const CvnShrCriterion* c = criterion->kind->detail;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(+c->field, 5);
    EXPECT_EQ(+c->combination, 1);
    ASSERT_EQ(+c->cond_count, 1);
    EXPECT_EQ(static_cast<const CvnShrNumericCond*>(c->conds)[0].op, 3);
    EXPECT_STREQ(static_cast<const CvnShrNumericCond*>(c->conds)[0].text, "100");
    ASSERT_EQ(+criterion->item_count, 1u);
    EXPECT_EQ(+criterion->items[0]->type, CVNSHR_ITEM_SELECT);
    EXPECT_EQ(+criterion->items[0]->payload, nullptr);

    const CvnShrRule* ops = read.rules[1];
    EXPECT_EQ(+ops->kind->kind, CVNSHR_RULE_FIELD_OP);
    EXPECT_EQ(+ops->kind->detail, nullptr);
    ASSERT_EQ(+ops->item_count, 2u);
    EXPECT_EQ(+ops->items[0]->type, CVNSHR_ITEM_TRIM);
    EXPECT_EQ(payload<CvnShrPayField>(ops, 0).field, 1);
    EXPECT_EQ(+ops->items[1]->type, CVNSHR_ITEM_REPLACE);
    const auto& r = payload<CvnShrPayReplace>(ops, 1);
    EXPECT_EQ(+r.field, 3);
    EXPECT_EQ(+r.match_case, 1);
    EXPECT_EQ(+r.whole_word, 0);
    EXPECT_EQ(+r.every, 1);
    EXPECT_STREQ(r.search, "ab");
    EXPECT_STREQ(r.replacement, "x");

    // Written back, the rules are the file's rule records byte for byte.
    const std::string out = dir.file("out.bin");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    for (const CvnShrRule* rule : read.rules) EXPECT_EQ(nxShrWriteRule(session.get(), fd, rule), 0);
    ::close(fd);
    const std::string written = dir.read("out.bin");
    const auto& file = version2_file();
    EXPECT_EQ(cvn::test::to_hex(written.data(), written.size()),
              cvn::test::to_hex(file.data() + kRulesBegin, kRulesEnd - kRulesBegin));

    EXPECT_EQ(read.release(), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_P(RulesFixture, Version1HeaderReadsFieldByField) {
    ReadFile f(dir, "v1.bin", version1_header());
    CvnShrRuleHeader* h = nullptr;
    ASSERT_EQ(nxShrReadRuleHeader(session.get(), f.fd(), &h, 1), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(f.position(), 0x4c);  // just behind the section
    EXPECT_EQ(+h->field_count, 2);
    EXPECT_EQ(+h->v1_word, 7);
    EXPECT_EQ(+h->header_text, nullptr);
    EXPECT_EQ(+h->skip_lines, 3);
    ASSERT_NE(+h->skip_names, nullptr);
    EXPECT_STREQ(h->skip_names->text, "A");
    ASSERT_NE(+h->skip_names->next, nullptr);
    EXPECT_STREQ(h->skip_names->next->text, "BB");
    EXPECT_EQ(+h->skip_names->next->next, nullptr);
    EXPECT_EQ(+h->setting4, 9);
    EXPECT_EQ(h->header_record1 + h->header_record2 + h->build_header_record + h->setting5, 0);
    EXPECT_EQ(+h->criteria_mode, 1);  // OR
    EXPECT_EQ(+h->alias_table, nullptr);
    EXPECT_EQ(+h->outline_flag, 0);
    EXPECT_EQ(+h->name_count, 0);
    EXPECT_EQ(+h->names, nullptr);
    EXPECT_EQ(+h->global_update_mode, 3);
    ASSERT_EQ(+h->dim_count, 2);
    EXPECT_EQ(+h->dims[0]->build_method, 7);
    EXPECT_STREQ(h->dims[0]->name, "Market");
    EXPECT_STREQ(h->dims[0]->parent, "East");
    EXPECT_EQ(+h->dims[0]->update_mode, 0);
    EXPECT_EQ(+h->dims[0]->gen_names, nullptr);
    EXPECT_EQ(+h->dims[1]->build_method, 1);
    EXPECT_STREQ(h->dims[1]->name, "ab");
    EXPECT_EQ(+h->dims[1]->parent, nullptr);
    EXPECT_EQ(nxShrFreeHdrStruct(session.get(), &h), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothAllocatorStyles, RulesFixture,
                         ::testing::Values(cvn::test::AllocStyle::Caller, cvn::test::AllocStyle::Builtin));

}  // namespace

// The fixture for the damage tests and the fuzz seeds.
const std::vector<std::uint8_t>& rules_fixture_version2() {
    return version2_file();
}
