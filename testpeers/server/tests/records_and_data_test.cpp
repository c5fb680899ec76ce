// Record items against hand-built bytes, and the data file reader on the
// shipped sample database and on broken texts.
#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvn/testserver/sample_data.hpp"

namespace cvn::testserver {
namespace {

using cvn::test::hex;
using cvn::test::to_hex;

// The expected bytes are written out by hand, so writer and reader are each checked against the
// layout and not merely against each other. Numbers are little-endian, and a string's length
// counts its closing zero: "Acme" is 5 bytes, or 9 with the four bytes of type and length. Two
// such fields make the declared 18, which is stored with 100 added as 118, hex 76.
TEST(RecordItem, AppDbPairIsDrawnByteForByte) {
    const Bytes want =
        hex("ff 00 3f 00 76 00"             // off 0  marker, kind 63, declared 18 + 100
            "0a 00 05 00 41 63 6d 65 00"    // off 6  "Acme"
            "0a 00 05 00 50 6c 61 6e 00");  // off 15 "Plan"
    const Item item = make_app_db_pair("Acme", "Plan");
    EXPECT_EQ(item.type, kRecord50);
    EXPECT_EQ(to_hex(item.data), to_hex(want));

    RecordItem rec;
    std::string error;
    // Parsing takes the hand-built bytes, not item.data, so an error made alike in the writer and
    // the reader cannot cancel out. The reader takes the 100 off again, which is why the declared
    // size below is 18.
    ASSERT_TRUE(parse_record(make_item(kRecord50, want), rec, error)) << error;
    EXPECT_EQ(rec.kind, 63);
    EXPECT_EQ(rec.declared_size, 18);
    ASSERT_EQ(rec.fields.size(), 2u);
    EXPECT_EQ(rec.fields[0].str(), "Acme");
    EXPECT_EQ(rec.fields[1].str(), "Plan");
}

TEST(RecordItem, LocalTimeTravelsAsEightItems) {
    const std::uint16_t parts[7] = {1, 2, 3, 4, 5, 100, 6};
    // The long value becomes field 0, which moves each array entry up by one: parts[5], the 100,
    // is read back from fields[6], and parts[6] from fields[7].
    const RecordItem rec = RecordBuilder(73, 143).local_time(0x11223344, parts).record();
    ASSERT_EQ(rec.fields.size(), 8u);
    EXPECT_EQ(rec.fields[0].type, kLong6);
    EXPECT_EQ(rec.fields[7].type, kShort4);
    EXPECT_EQ(rec.fields[6].u16(), 100);  // years since 1900
}

// Each case breaks the layout one step later than the one before: fewer than the six header bytes,
// a first byte other than ff, a field type with no length after it, and a length of 9 with only 2
// bytes left.
TEST(RecordItem, RefusesItemsWhoseFieldsDoNotFit) {
    struct Case {
        const char* name;
        const char* bytes;
    };
    const Case kCases[] = {
        {"short header", "ff 00 3f"},
        {"wrong marker", "fe 00 3f 00 76 00"},
        {"field header cut", "ff 00 3f 00 76 00 0a 00"},
        {"field length past the end", "ff 00 3f 00 76 00 0a 00 09 00 41 00"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordItem rec;
        // 99 differs from the 63 (3f) that the broken bytes carry, so a parser that stored the
        // kind before finding the fault would be caught by the last check.
        rec.kind = 99;
        std::string error;
        EXPECT_FALSE(parse_record(make_item(kRecord50, hex(c.bytes)), rec, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(rec.kind, 99);  // untouched on failure
    }
}

TEST(RecordItem, SwapsNumbersButNotStrings) {
    // The 44 is the builder's argument and not a sum: the three fields take 7 + 6 + 8 = 21 bytes.
    // The later parse succeeds with that mismatch, so the declared size is not held against the
    // bytes present.
    Bytes data = RecordBuilder(60, 44).str("ab").u16(kShort4, 0x0102).u32(kLong6, 0x03040506).item().data;
    // The flag tells which order the bytes are in now: false for little-endian data about to be
    // turned, true for data already turned. It must match, since a string length of 3 read in the
    // wrong order would be 768.
    ASSERT_TRUE(swap_record_data(data, false));
    // Marker, kind, size and every field's type and length are reversed along with the numeric
    // values; only the string's bytes 61 62 00 keep their order. The size reads 0090, which is 44
    // + 100.
    EXPECT_EQ(to_hex(data), to_hex(hex("00 ff 00 3c 00 90  00 0a 00 03 61 62 00  00 04 00 02 01 02"
                                       "  00 06 00 04 03 04 05 06")));
    ASSERT_TRUE(swap_record_data(data, true));
    RecordItem rec;
    std::string error;
    ASSERT_TRUE(parse_record(make_item(kRecord50, data), rec, error)) << error;
    EXPECT_EQ(rec.fields[1].u16(), 0x0102);
    EXPECT_EQ(rec.fields[2].u32(), 0x03040506u);
}

// Counts the members of a whole forest: the siblings at this level, then each one's descendants by
// recursion. An empty list gives 0, which ends the recursion at the leaves.
std::size_t count_members(const std::vector<Member>& ms) {
    std::size_t n = ms.size();
    for (const Member& m : ms) n += count_members(m.children);
    return n;
}

TEST(SampleData, ShippedSampleHoldsAcmePlanWithFiveDimensions) {
    // Both variables are cleared for the length of the test, because a value set in the
    // developer's shell would take the place of the file's default passwords checked below.
    cvn::test::ScopedEnv a("CVNTS_ADMIN_PASSWORD", std::nullopt);
    cvn::test::ScopedEnv v("CVNTS_VIEWER_PASSWORD", std::nullopt);
    Model m;
    std::string error;
    ASSERT_TRUE(load_sample_file(sample_data_path(), {}, m, error)) << error;
    const Database* db = m.find_database("acme", "PLAN");  // names compare without case
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->dimensions.size(), 5u);
    const char* const names[] = {"Time", "Accounts", "Region", "Item", "Version"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(db->dimensions[i].name, names[i]);
    // Year, 4 quarters, 12 months.
    EXPECT_EQ(count_members(db->dimensions[0].members), 17u);
    ASSERT_EQ(db->dimensions[0].members[0].children.size(), 4u);
    // Indexes start at 0, so this is the third month of the fourth quarter; it pins the order of
    // the members as well as their number.
    EXPECT_EQ(db->dimensions[0].members[0].children[3].children[2].name, "Dec");
    EXPECT_EQ(db->dimensions[1].members[0].children[1].attributes, std::vector<std::string>{"-"});
    EXPECT_EQ(db->dimensions[2].members[0].children.size(), 4u);  // four regions
    EXPECT_EQ(db->dimensions[3].members[0].children.size(), 3u);  // three product lines
    EXPECT_EQ(count_members(db->dimensions[4].members), 2u);

    // Documented default passwords.
    ASSERT_NE(m.find_user("admin"), nullptr);
    EXPECT_EQ(m.find_user("admin")->password, "Acme-admin-5");
    EXPECT_EQ(m.find_user("viewer")->password, "Acme-viewer-5");
    EXPECT_FALSE(m.objects.empty());
    const StoredObject* calc = m.find_object(2, "Acme", "Plan", "CalcAll");
    ASSERT_NE(calc, nullptr);
    // The content is held as bytes, so it is copied into a string to compare, closing newline
    // included.
    EXPECT_EQ(std::string(calc->content.begin(), calc->content.end()), "CALC ALL;\n");
    EXPECT_EQ(m.version[0], 5);
}

TEST(SampleData, ShippedSampleEnablesTwoDynamicTimeSeriesMembers) {
    Model m;
    std::string error;
    ASSERT_TRUE(load_sample_file(sample_data_path(), {}, m, error)) << error;
    const Database* db = m.find_database("Acme", "Plan");
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(db->case_sensitive);
    ASSERT_EQ(db->dts.size(), 2u);
    EXPECT_EQ(db->dts[0].name, "Y-T-D");
    EXPECT_EQ(db->dts[0].generation, 2);
    EXPECT_TRUE(db->dts[0].aliases.empty());
    EXPECT_EQ(db->dts[1].name, "Q-T-D");
    EXPECT_EQ(db->dts[1].generation, 3);
    // Each alias is a pair, the alias table's name first and the alias itself second.
    EXPECT_EQ(db->dts[1].aliases,
              (std::vector<std::pair<std::string, std::string>>{{"LongNames", "Quarter to Date"}}));
}

TEST(SampleData, ShareOptionsSharedMembersAndLetterCase) {
    const char* kText =
        "application A\n"
        "database A B case-sensitive\n"
        "dimension A B Geo\n"
        "  South\n"
        "    Oslo share=3\n"  // the regular Oslo comes later
        "    Rome share=6\n"
        "  North\n"
        "    Oslo share=1\n"
        "dimension A B Year time\n"
        "dts A B H-T-D 2 alias.Default=HTD alias.Long=\"Half to date\"\n";
    Model m;
    std::string error;
    ASSERT_TRUE(load_sample_text(kText, {}, m, error)) << error;
    const Database* db = m.find_database("A", "B");
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->case_sensitive);
    const Member& south = db->dimensions[0].members[0];
    EXPECT_EQ(south.children[0].texts.share, kShareSharedMember);
    EXPECT_EQ(south.children[1].texts.share, 6) << "values past 5 are kept as given";
    EXPECT_EQ(db->dimensions[0].members[1].children[0].texts.share, 1);
    // North has no share word, so this is the value a member gets by default.
    EXPECT_EQ(db->dimensions[0].members[1].texts.share, 0);
    ASSERT_EQ(db->dts.size(), 1u);
    EXPECT_EQ(db->dts[0].aliases.size(), 2u);
    EXPECT_EQ(db->dts[0].aliases[1].second, "Half to date");
}

// A currency database and the link a database's state record names.
TEST(SampleData, DatabaseWordsMarkAndLinkCurrencyDatabases) {
    Model m;
    std::string error;
    ASSERT_TRUE(
        load_sample_text("application A\ndatabase A Rates currency\ndatabase A B currency-db=Rates "
                         "case-sensitive\n",
                         {}, m, error))
        << error;
    EXPECT_TRUE(m.find_database("A", "Rates")->currency);
    EXPECT_TRUE(m.find_database("A", "Rates")->linked_currency.empty());
    const Database* db = m.find_database("A", "B");
    EXPECT_FALSE(db->currency);
    EXPECT_TRUE(db->case_sensitive);
    EXPECT_EQ(db->linked_currency, "Rates");
    // The link needs a name: an empty one is refused, and so is one of nine characters.
    for (const char* bad : {"currency-db=", "currency-db=NineChars"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(
            load_sample_text(std::string("application A\ndatabase A B ") + bad + "\n", {}, m, error));
    }
}

// Annexed objects on cells, numbered in file order; a file without annex
// lines leaves the running model's objects alone.
TEST(SampleData, AnnexLinesAttachObjectsToCells) {
    // The doubled backslash puts a backslash and an n into the text, and the loader turns the two
    // into a real line break inside the quotes. The second annex names its members in the opposite
    // order to the dimensions and is still accepted.
    const char* kText =
        "application A\ndatabase A B\ndimension A B T\n  Jan\ndimension A B U\n  Sales\n"
        "annex A B 1100 \"Detail\\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=x\" Jan Sales "
        "description=\"Sales detail\"\n"
        "annex A B 0 \"look here\" Sales Jan\n";
    Model m;
    std::string error;
    ASSERT_TRUE(load_sample_text(kText, {}, m, error)) << error;
    ASSERT_EQ(m.annexes.size(), 2u);
    const AnnexedObject& drill = m.annexes[0];
    EXPECT_EQ(drill.app, "A");
    EXPECT_EQ(drill.db, "B");
    EXPECT_EQ(drill.members, (std::vector<std::string>{"Jan", "Sales"}));
    EXPECT_EQ(drill.kind, 1100);
    EXPECT_EQ(drill.storage_flags, 1);
    EXPECT_EQ(drill.text, "Detail\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=x");
    EXPECT_EQ(drill.description, "Sales detail");
    EXPECT_EQ(drill.number, 1);
    EXPECT_EQ(drill.object_part, 1u);
    EXPECT_EQ(m.annexes[1].kind, 0);
    EXPECT_EQ(m.annexes[1].number, 2);
    EXPECT_EQ(m.next_annex_number, 3) << "objects attached later are numbered after the file's";

    // This load succeeds on the same model, so the two objects that remain were kept on purpose
    // and not left over from a refused file.
    ASSERT_TRUE(load_sample_text("application A\n", {}, m, error)) << error;
    EXPECT_EQ(m.annexes.size(), 2u);
}

TEST(SampleData, PasswordsComeFromTheOptionThenTheEnvironmentThenTheDefault) {
    const char* kText =
        "user admin password-env=TS_PW_A password-default=dflt\n"
        "user viewer password-env=TS_PW_V password-default=\"two words\"\n";
    // The first variable is set and the second is not, so a single load shows both the environment
    // winning over the default and the default filling in.
    cvn::test::ScopedEnv a("TS_PW_A", "from-env");
    cvn::test::ScopedEnv v("TS_PW_V", std::nullopt);
    {
        Model m;
        std::string error;
        ASSERT_TRUE(load_sample_text(kText, {}, m, error)) << error;
        EXPECT_EQ(m.find_user("admin")->password, "from-env");
        EXPECT_EQ(m.find_user("viewer")->password, "two words");
    }
    {
        Model m;
        std::string error;
        PasswordSettings s;
        // The key is in capitals while the file says admin, so options are matched without regard
        // to case. TS_PW_A still holds its value here, which shows that the option wins over the
        // environment.
        s.passwords["ADMIN"] = "from-option";
        ASSERT_TRUE(load_sample_text(kText, s, m, error)) << error;
        EXPECT_EQ(m.find_user("admin")->password, "from-option");
    }
}

TEST(SampleData, RefusesBadLinesAndLeavesTheModelAlone) {
    struct Case {
        const char* name;
        const char* text;
        const char* error_start;
    };
    const Case kCases[] = {
        {"unknown entry", "colour blue\n", "line 1:"},
        {"member outside a dimension", "application A\n  Jan\n", "line 2:"},
        {"odd indentation", "application A\ndatabase A B\ndimension A B T\n   Jan\n", "line 4:"},
        {"member past its parent", "application A\ndatabase A B\ndimension A B T\n    Jan\n", "line 4:"},
        {"database of unknown application", "database X Y\n", "line 1:"},
        {"unterminated quote", "user \"admin\n", "line 1:"},
        {"bad access", "user u access=lots\n", "line 1:"},
        {"user twice", "user u\nuser U\n", "line 2:"},
        {"object of type 0", "object 0 A B n x\n", "line 1:"},
        {"share option not a number", "application A\ndatabase A B\ndimension A B T\n  Jan share=x\n",
         "line 4:"},
        {"share option past 16 bits", "application A\ndatabase A B\ndimension A B T\n  Jan share=65536\n",
         "line 4:"},
        {"share option on a dimension", "application A\ndatabase A B\ndimension A B T share=1\n", "line 3:"},
        {"shared member without its member",
         "application A\ndatabase A B\ndimension A B T\n  Jan\n  Feb share=3\ndimension A B U\n", "line 5:"},
        {"shared member of another dimension",
         "application A\ndatabase A B\ndimension A B T\n  Jan\ndimension A B U\n  Jan share=3\n", "line 6:"},
        {"shared member by other case in a case-sensitive outline",
         "application A\ndatabase A B case-sensitive\ndimension A B T\n  Jan\n  JAN share=3\n", "line 5:"},
        {"shared member with children",
         "application A\ndatabase A B\ndimension A B T\n  Jan\n  Q share=3\n    Jan\n", "line 6:"},
        {"unknown database word", "application A\ndatabase A B sensitive\n", "line 2:"},
        {"dts before the time dimension", "application A\ndatabase A B\ndts A B Y-T-D 2\n", "line 3:"},
        {"dts without generation", "application A\ndatabase A B\ndimension A B T time\ndts A B Y-T-D\n",
         "line 4:"},
        {"dts with another word",
         "application A\ndatabase A B\ndimension A B T time\ndts A B Y-T-D 2 note=x\n", "line 4:"},
        {"annex of unknown database", "application A\nannex A B 0 note Jan\n", "line 2:"},
        {"annex with a member short",
         "application A\ndatabase A B\ndimension A B T\n  Jan\n"
         "dimension A B U\n  Sales\nannex A B 0 note Jan\n",
         "line 7:"},
        {"annex kind not a number",
         "application A\ndatabase A B\ndimension A B T\n  Jan\n"
         "annex A B drill note Jan\n",
         "line 5:"},
        {"eleventh dts",
         "application A\ndatabase A B\ndimension A B T time\ndts A B D1 1\ndts A B D2 1\ndts A B D3 1\n"
         "dts A B D4 1\ndts A B D5 1\ndts A B D6 1\ndts A B D7 1\ndts A B D8 1\ndts A B D9 1\n"
         "dts A B D10 1\ndts A B D11 1\n",
         "line 14:"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Model m;
        // The model starts with an application that no case mentions. Many of the texts have good
        // lines before the bad one, so a loader that wrote into the model as it read would leave
        // an A beside Keep or replace it.
        m.applications.push_back(Application{"Keep", {}});
        std::string error;
        EXPECT_FALSE(load_sample_text(c.text, {}, m, error));
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
        ASSERT_EQ(m.applications.size(), 1u);
        EXPECT_EQ(m.applications[0].name, "Keep");
    }
}

}  // namespace
}  // namespace cvn::testserver
