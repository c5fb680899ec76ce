// The server's rules object reader against hand-built rules files, and its
// free-form loader over the sample database: what is stored, what is
// rejected and why.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/test/rules_file_builder.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/free_form_load.hpp"
#include "cvn/testserver/rules_object.hpp"

namespace cvn::testserver {
namespace {

namespace rb = cvn::test::rules;
using cvn::test::hex;

Bytes file_of(const cvn::test::Bytes& b) {
    return Bytes(b.data().begin(), b.data().end());
}

// A rules file: start, header of file type 900, the sections, end.
cvn::test::Bytes rules_file(const std::vector<cvn::test::Bytes>& sections, bool with_end = true) {
    cvn::test::Bytes f;
    f.raw(rb::container_start()).raw(rb::object_header(900, "", "Acme", "Plan", "admin", 0));
    for (const auto& s : sections) f.raw(s);
    if (with_end) f.raw(rb::opcode(rb::kEnd, 1, {}));
    return f;
}

TEST(RulesObject, ReadsDelimiterWidthBuildFieldsAndSqlByteExact) {
    // 3005 (passed over), 3010 with ten texts, 3015 with a criterion rule
    // (passed over), a delimiter rule, a rule of two build definitions and
    // a replace rule the server does not use.
    const std::vector<std::uint8_t> file =
        hex("51 5a 54 4d 31 00 01 01"                    // start
            "64 00 01 00 06 00 00 00 84 03 00 00 00 00"  // header 100 v1 L=6: type 900, lengths cut short
            "bd 0b 02 00 03 00 00 00 aa bb cc"           // 3005 v2 L=3: opaque
            "c2 0b 02 00 1e 00 00 00"                    // 3010 v2 L=30
            "04 00 44 53 4e 00"                          //   "DSN"
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00"  //   seven empty texts
            "05 00 73 61 6c 65 73 00"                    //   "sales" (slot 11)
            "00 00"                                      //   empty
            "c7 0b 02 00 67 00 00 00"                    // 3015 v2 L=103
            "04 00 00 00"                                //   four rules
            "19 00 00 00 05 00 00 00"                    //   L=25 kind 5
            "01 00 00 00 01 00 01 00 00 02 00 78 00"     //     field 1, comb 0, 1 cond {1, 0, "x"}
            "00 00 00 00"                                //     no items
            "11 00 00 00 01 00 00 00 01 00 00 00"        //   L=17 kind 1, one item
            "01 00 00 00 2c"                             //     delimiter ','
            "29 00 00 00 01 00 00 00 02 00 00 00"        //   L=41 kind 1, two items
            "12 00 00 00 01 00 01 00 00 00 05 00 54 69 6d 65 00"  // 18: field 1, type 1, 0, "Time"
            "12 00 00 00 02 00 02 00 00 00 00 00"                 //     18: field 2, type 2, 0, no text
            "10 00 00 00 01 00 00 00 01 00 00 00"                 //   L=16 kind 1, one item
            "0e 00 00 00"                                         //     14 upper case: not the server's
            "7a 0d 01 00 00 00 00 00");                           // 3450
    RulesObject r;
    std::string why;
    ASSERT_TRUE(read_rules_object(file, r, why)) << why;
    EXPECT_EQ(r.delimiter, ',');
    EXPECT_EQ(r.width, 0);
    ASSERT_EQ(r.sql.size(), 10u);
    EXPECT_EQ(r.sql[0], "DSN");
    EXPECT_EQ(r.sql[8], "sales");
    const auto texts = sql_connect_texts(r, "u", "p");
    EXPECT_EQ(texts, (std::vector<std::string>{"DSN", "u", "p", "", "", "", "", "", "", "", "sales", ""}));
    ASSERT_EQ(r.build_fields.size(), 2u);
    EXPECT_EQ(r.build_fields[0].field, 1);
    EXPECT_EQ(r.build_fields[0].header_type, 1);
    EXPECT_EQ(r.build_fields[0].dimension, "Time");
    EXPECT_EQ(r.build_fields[1].field, 2);
    EXPECT_EQ(r.build_fields[1].dimension, "");
}

TEST(RulesObject, LastCutSettingWinsAndMalformedFilesAreRefused) {
    const auto delim = rb::rule_record(1, std::nullopt, {{1, cvn::test::Bytes().u8(255)}});
    const auto width = rb::rule_record(1, std::nullopt, {{2, cvn::test::Bytes().i16(0).i16(6)}});
    {
        RulesObject r;
        std::string why;
        ASSERT_TRUE(read_rules_object(
            file_of(rules_file({rb::opcode(rb::kRuleList, 2, rb::rule_list({delim, width}))})), r, why))
            << why;
        EXPECT_EQ(r.width, 6);
        EXPECT_EQ(r.delimiter, 0);
        EXPECT_TRUE(r.sql.empty());
    }
    // A rule record whose length runs past its section.
    cvn::test::Bytes long_rule = cvn::test::Bytes().u32(1).u32(64).u32(1).u32(0);
    cvn::test::Bytes short_item = cvn::test::Bytes().u32(1).u32(13).u32(1).u32(1).u32(2).u8(0);
    struct Case {
        const char* name;
        cvn::test::Bytes file;
    };
    cvn::test::Bytes outline;
    outline.raw(rb::container_start())
        .raw(rb::object_header(300, "", "", "", "", 0))
        .raw(rb::opcode(rb::kEnd, 1, {}));
    const Case kCases[] = {
        {"not an opcode file", cvn::test::Bytes().raw(std::string_view("QZTM2\0\1\1", 8))},
        {"another file type", outline},
        {"no end record", rules_file({rb::opcode(rb::kRuleList, 2, rb::rule_list({delim}))}, false)},
        {"a rule past its section", rules_file({rb::opcode(rb::kRuleList, 2, long_rule)})},
        {"an item past its record", rules_file({rb::opcode(rb::kRuleList, 2, short_item)})},
        {"an SQL section of version 1",
         rules_file({rb::opcode(rb::kSqlSource, 1, cvn::test::Bytes().zeros(20))})},
        {"an SQL text past its section",
         rules_file({rb::opcode(rb::kSqlSource, 2, cvn::test::Bytes().u16(9))})},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RulesObject r;
        r.delimiter = 7;
        std::string why;
        EXPECT_FALSE(read_rules_object(file_of(c.file), r, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(r.delimiter, 7) << "left as it was";
    }
}

TEST(CutRecord, DelimitersBlanksQuotesAndWidths) {
    struct Case {
        const char* record;
        RecordCut cut;
        std::vector<std::string> fields;
    };
    const Case kCases[] = {
        {"Jan\tRevenue  Boston 5", {}, {"Jan", "Revenue", "Boston", "5"}},
        {"\"New York\" 5", {}, {"New York", "5"}},
        {"Jan, Revenue,,5", {',', 0}, {"Jan", "Revenue", "", "5"}},
        {"a\tb c", {255, 0}, {"a\tb", "c"}},
        {"Jan   Cost  7", {0, 6}, {"Jan", "Cost", "7"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(cut_record(c.record, c.cut), c.fields);
    }
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(load_sample_file(sample_data_path(), {}, model, error)) << error;
        db = model.find_database("Acme", "Plan");
        ASSERT_NE(db, nullptr);
        login.app = "Acme";
        login.db = "Plan";
    }
    Model model;
    Database* db = nullptr;
    Login login;
};

TEST_F(LoaderTest, StoresAcceptedValuesAndRejectsTheRestInOrder) {
    const std::string text =
        "Jan Revenue Boston Tools Actual 5\r\n"
        "\n"
        "Feb Sales Miami Seeds Actual 7.5\n"       // an alias of the default table
        "Mar Revenue Boston Tools Actual\n"        // no number
        "Jan Revenue Boston Tools Actual 1 2\n"    // two numbers
        "Jan Revenue Boston Tools Nowhere 3\n"     // unknown member
        "Jan Feb Revenue Boston Tools Actual 3\n"  // two of Time
        "Jan Revenue Boston Tools 3\n"             // Version takes the dimension: not level 0
        "Qtr1 Revenue Boston Tools Actual 3\n"     // an upper-level member
        "Apr Cost Dallas Paint Actual -2";         // Paint is not level 0
    const auto rejects = load_free_form(*db, login, text, {});
    struct Want {
        std::uint16_t reason;
        std::string member;
        std::string record;
    };
    const std::vector<Want> want = {
        {3333, "", "Mar Revenue Boston Tools Actual"},
        {3333, "2", "Jan Revenue Boston Tools Actual 1 2"},
        {3303, "Nowhere", "Jan Revenue Boston Tools Nowhere 3"},
        {3335, "Feb", "Jan Feb Revenue Boston Tools Actual 3"},
        {3304, "Version", "Jan Revenue Boston Tools 3"},
        {3304, "Qtr1", "Qtr1 Revenue Boston Tools Actual 3"},
        {3304, "Paint", "Apr Cost Dallas Paint Actual -2"},
    };
    ASSERT_EQ(rejects.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rejects[i].reason, want[i].reason);
        EXPECT_EQ(rejects[i].member, want[i].member);
        EXPECT_EQ(rejects[i].record, want[i].record);
    }
    const std::map<std::string, std::optional<double>> stored = {
        {"jan|revenue|boston|tools|actual", 5.0},
        {"feb|revenue|miami|seeds|actual", 7.5},
    };
    EXPECT_EQ(db->stored_cells, stored);
}

}  // namespace
}  // namespace cvn::testserver
