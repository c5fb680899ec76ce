// The server's outline files: a small database written byte for byte as a
// hand-built file says, that file read back into the model's parts, the
// sample outline through a write, read and write, and files the reader
// must refuse without harm.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/outline_file.hpp"

namespace cvn::testserver {
namespace {

// Bytes from hex text; '#' starts a comment to the end of the line.
Bytes hex(std::string_view text) {
    Bytes out;
    // The value of a first digit that waits for its partner, or -1 when the next digit starts a
    // new byte.
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Comments must go before the digit test, as their words contain letters such as a to f
        // that would be read as data. The inner loop stops on the line break, which the outer loop
        // then steps over.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        // Anything else that is not a hex digit is passed over, so blanks and line breaks may
        // group the bytes freely. The cast is needed because isxdigit is undefined for a negative
        // char.
        if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = v;
        } else {
            // For "5A" the first digit leaves high at 5 and the second gives 5 * 16 + 10 = 90.
            // Digits pair up across blanks and lines, so one digit missing from the text shifts
            // every byte after it.
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    // A single digit left over at the end is dropped without an error.
    return out;
}

// Bytes as hex text, 16 a line, so that a failing comparison shows where.
std::string to_hex(const Bytes& b) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The high half of the byte comes first, as in the hand-built text: 90 is 5 * 16 + 10 and
        // gives "5A".
        out += kDigits[b[i] >> 4];
        out += kDigits[b[i] & 15];
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out;
}

// The input for the hand-built file. Each property stands for one field there: the alias, the user
// attribute and the currency are in Here's own record, while the note is in section 1520 and
// refers to Here by dimension and member number.
constexpr const char* kSmallText =
    "application A\n"
    "database A B\n"
    "aliastable A B Default\n"
    "dimension A B Geo sparse country\n"
    "  Here alias.Default=H uda=U note=N currency=EUR\n";

// The file the server writes for kSmallText.
const char* const kSmallFile = R"(
51 5A 54 4D 31 00 01 01                   # container start
64 00 01 00 11 00 00 00 2C 01             # object header, 17 bytes, file type 300
00 00  01 00 41  01 00 42  01 00 42       # server "", application A, database B, object B
00 00 00 00                               # value
DC 05 01 00 00 00 00 00                   # 1500
E1 05 03 00 7B 00 00 00                   # 1505 version 3, 123 bytes
20 00 00 00                               # header length 32
00 00 00 00 00 00 00 00 00 00 00 00       # type, case flag, flags, three reserved words
01 00 01 00                               # one dimension, one alias table
08 00 44 65 66 61 75 6C 74 00  00 00      # "Default", trailer
2A 00 00 00 01 00 01 00 00 00 00 00 00 00 # Geo: 42 bytes, dimension, one child, last sibling
10 00 00 00 00 00                         # sparse country; storage; accounts
04 00 47 65 6F 00                         # "Geo"
00 00 00 00 00 00                         # currency field (country), formula, last formula
00 00 00 00 00 00                         # no attributes, level names, generation names
00 00 00 00                               # Default: no alias, no combinations
31 00 00 00 02 00 00 00 00 00 00 00 00 00 # Here: 49 bytes, member, no children, last sibling
01 00 00 00 00 00                         # "+"; storage; accounts
05 00 48 65 72 65 00                      # "Here"
04 00 45 55 52 00                         # currency field "EUR"
00 00 00 00                               # formula, last formula
01 00 02 00 55 00                         # attribute "U"
02 00 48 00 00 00                         # Default: alias "H", no combinations
E6 05 01 00 04 00 00 00 00 00 00 00       # 1510: no edits
EB 05 02 00 2C 01 00 00                   # 1515 version 2, 300 bytes
9E 07 01 00 00 00 00 00 20 01 00 00       # embedded head, 288 bytes follow
20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00
20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00
20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00
20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00
20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00
20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00
20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00
20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00
F0 05 01 00 14 00 00 00 01 00 00 00       # 1520: one note
10 00 00 00 01 00 00 00 01 00 00 00       # 16 bytes, dimension 1, member 1 (Here)
02 00 4E 00                               # "N"
F5 05 01 00 04 00 00 00 00 00 00 00       # 1525: no comments
9E 07 01 00 00 00 00 00                   # 1950
)";

// EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
// only in a void function. After a failed load the test goes on with whatever the model holds.
Model load(std::string_view text) {
    Model m;
    std::string error;
    EXPECT_TRUE(load_sample_text(text, {}, m, error)) << error;
    return m;
}

TEST(OutlineFile, WritesTheSmallDatabaseAsTheHandBuiltFile) {
    Model m = load(kSmallText);
    const Database* db = m.find_database("A", "B");
    ASSERT_NE(db, nullptr);
    // Lengths in the expected file depend on one another: the 123 bytes of section 1505 are its
    // header of 32, Geo's record of 42 and Here's of 49. A field added to one record changes that
    // record's length and the section's.
    EXPECT_EQ(to_hex(write_outline_file("A", *db)), to_hex(hex(kSmallFile)));
}

TEST(OutlineFile, ReadsTheHandBuiltFileIntoTheModelsParts) {
    Database db;
    db.name = "B";
    std::string why;
    // The reader fills a database that the test made itself, so what is checked below comes from
    // the file and not from kSmallText.
    ASSERT_TRUE(read_outline_file(hex(kSmallFile), db, why)) << why;
    EXPECT_EQ(db.alias_tables, std::vector<std::string>{"Default"});
    ASSERT_EQ(db.dimensions.size(), 1u);
    const Dimension& geo = db.dimensions[0];
    EXPECT_EQ(geo.name, "Geo");
    EXPECT_EQ(geo.attributes, (std::vector<std::string>{"sparse", "country"}));
    ASSERT_EQ(geo.members.size(), 1u);
    const Member& here = geo.members[0];
    EXPECT_EQ(here.name, "Here");
    // The file also gives Here a "+", but the reader adds no word for it; the currency is the one
    // attribute listed. Compare the "-" that the sample test finds among a member's attributes.
    EXPECT_EQ(here.attributes, std::vector<std::string>{"currency=EUR"});
    // The note comes from section 1520, so this also checks that the numbers there lead back to
    // the right member.
    EXPECT_EQ(here.texts.note, "N");
    EXPECT_EQ(here.texts.user_attributes, std::vector<std::string>{"U"});
    ASSERT_EQ(here.texts.aliases.size(), 1u);
    EXPECT_EQ(here.texts.aliases[0], (std::pair<std::string, std::string>{"Default", "H"}));
    EXPECT_TRUE(db.dts.empty());
}

TEST(OutlineFile, TheSampleOutlineKeepsEverythingThroughAWriteAndARead) {
    Model m;
    std::string error;
    ASSERT_TRUE(load_sample_file(sample_data_path(), {}, m, error)) << error;
    const Database* plan = m.find_database("Acme", "Plan");
    ASSERT_NE(plan, nullptr);
    const Bytes file = write_outline_file("Acme", *plan);
    Database read;
    read.name = "Plan";
    std::string why;
    ASSERT_TRUE(read_outline_file(file, read, why)) << why;
    // Equal files prove only that reading loses nothing that was written. A property the writer
    // leaves out would be missing from both, so the checks that follow compare with the source
    // model and with texts known from the sample.
    EXPECT_EQ(write_outline_file("Acme", read), file) << "what was read writes the same file";

    EXPECT_EQ(read.alias_tables, plan->alias_tables);
    ASSERT_EQ(read.dimensions.size(), plan->dimensions.size());
    for (std::size_t i = 0; i < read.dimensions.size(); ++i)
        EXPECT_EQ(read.dimensions[i].name, plan->dimensions[i].name);
    const Dimension& time = read.dimensions[0];
    EXPECT_EQ(time.attributes, (std::vector<std::string>{"dense", "time"}));
    ASSERT_EQ(time.texts.level_names.size(), 2u);
    // Jan lies three steps below the dimension, so reaching it by index shows that child counts
    // and last-sibling marks rebuilt the nesting.
    const Member& jan = time.members[0].children[0].children[0];
    EXPECT_EQ(jan.name, "Jan");
    ASSERT_EQ(jan.texts.combinations.size(), 1u);
    EXPECT_EQ(jan.texts.combinations[0].alias, "JanAct");
    // The members of a combination are kept as one text with a comma between them, not as a list.
    EXPECT_EQ(jan.texts.combinations[0].members, "Jan,Actual");
    const Member& profit = read.dimensions[1].members[0];
    EXPECT_EQ(profit.texts.formula, "Revenue - Cost;");
    EXPECT_EQ(profit.texts.note, "Revenue less cost");
    EXPECT_EQ(profit.children[1].attributes, std::vector<std::string>{"-"});
    EXPECT_EQ(profit.children[1].texts.user_attributes, (std::vector<std::string>{"Flow", "Expense"}));
    EXPECT_EQ(read.dimensions[4].members[1].texts.last_formula, "Actual;");
    ASSERT_EQ(read.dts.size(), 2u);
    EXPECT_EQ(read.dts[0].name, "Y-T-D");
    EXPECT_EQ(read.dts[1].name, "Q-T-D");
    EXPECT_EQ(read.dts[1].generation, 3);
    EXPECT_EQ(read.dts[1].aliases,
              (std::vector<std::pair<std::string, std::string>>{{"LongNames", "Quarter to Date"}}));
}

TEST(OutlineFile, PropertyFieldsTravelAsTheirWords) {
    // The words cover fields that the small file leaves at zero: the case flag, the category, the
    // time balance and skip settings, the flags and the share value.
    Model m = load(
        "application A\ndatabase A B case-sensitive\n"
        "dimension A B Acc dense accounts category=5\n"
        "  Bal tb-last skip-zero flag-e cc=1 currency=USD %\n"
        "  Lab share=2 flag-t\n"
        "  Dyn share=5 ~\n");
    const Bytes file = write_outline_file("A", *m.find_database("A", "B"));
    Database read;
    std::string why;
    ASSERT_TRUE(read_outline_file(file, read, why)) << why;
    EXPECT_TRUE(read.case_sensitive);
    const Dimension& acc = read.dimensions[0];
    EXPECT_EQ(acc.attributes, (std::vector<std::string>{"dense", "accounts", "category=5"}));
    // The words come back in the reader's own order, not that of the text: "%" was written last
    // and is now first. A change to that order breaks this comparison even when no property is
    // lost.
    EXPECT_EQ(acc.members[0].attributes,
              (std::vector<std::string>{"%", "tb-last", "skip-zero", "flag-e", "cc=1", "currency=USD"}));
    // The share value has a field of its own and does not appear among the attribute words.
    EXPECT_EQ(acc.members[1].texts.share, 2);
    EXPECT_EQ(acc.members[1].attributes, std::vector<std::string>{"flag-t"});
    EXPECT_EQ(acc.members[2].texts.share, 5);
    EXPECT_EQ(acc.members[2].attributes, std::vector<std::string>{"~"});
}

TEST(OutlineFile, AnUnnamedAliasTableCountsOnlyItsCountInTheHeaderLength) {
    Database db;
    db.name = "B";
    // The second table has an empty name, which must keep its place in the list: dropping it would
    // change the table count.
    db.alias_tables = {"Default", ""};
    db.dimensions.push_back(Dimension{"Geo", {"dense"}, {}, {}});
    const Bytes file = write_outline_file("A", db);
    // 1505's data starts after the container start, the 25-byte header
    // record and 1500: its first field is the header length.
    const std::size_t head = 8 + 8 + 17 + 8 + 8;
    // 22 bytes are fixed: the length field 4, the type, flag and reserved fields 12, the two
    // counts 4 and the trailer 2. "Default" takes a count of 2 and 8 bytes with its zero byte, the
    // empty name just a count of 2, so 34 in all. Reading one byte is enough for a value below
    // 256.
    EXPECT_EQ(file[head], 22 + 2 + 8 + 2);
    Database read;
    read.name = "B";
    std::string why;
    ASSERT_TRUE(read_outline_file(file, read, why)) << why;
    EXPECT_EQ(read.alias_tables, (std::vector<std::string>{"Default", ""}));
    ASSERT_EQ(read.dimensions.size(), 1u);
    EXPECT_EQ(read.dimensions[0].name, "Geo");
    EXPECT_EQ(write_outline_file("A", read), file);
}

TEST(OutlineFile, BadFilesAreRefusedAndLeaveTheDatabaseAlone) {
    const Bytes good = hex(kSmallFile);
    // Overwrites bytes in a copy of the good file, so each case differs from it in one place and
    // keeps its size. The positions count from the file's first byte and must be worked out again
    // when kSmallFile changes.
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::size_t i = at;
        for (std::uint8_t v : bytes) b[i++] = v;
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
    };
    // Position 16 is the low byte of the file type, 47 the upper half of 1505's length, 67 the
    // alias table count, 81 Geo's record length, 87 its child count and 101 its name length. The
    // child count becomes 268435455, which a reader must reject before it reserves room or loops
    // over it. The name length becomes 255 in a record of 42 bytes.
    const Case cases[] = {
        {"empty", {}},
        {"wrong magic", with(0, {'X'})},
        {"file type 301", with(16, {0x2D})},
        {"no alias table", with(67, {0x00})},
        {"eleven alias tables", with(67, {0x0B})},
        {"a child count the section cannot hold", with(87, {0xFF, 0xFF, 0xFF, 0x0F})},
        {"a record length shorter than its fields", with(81, {0x10})},
        {"a name running past the record", with(101, {0xFF, 0x00})},
        {"a section longer than the file", with(47, {0xFF, 0xFF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Database db;
        db.name = "keep";
        // A table name found in none of the files, so a reader that cleared or filled the list
        // before it refused would be noticed.
        db.alias_tables = {"T"};
        std::string why;
        EXPECT_FALSE(read_outline_file(c.file, db, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(db.alias_tables, std::vector<std::string>{"T"});
    }
    // Every cut of the file short of its end record.
    for (std::size_t n = 0; n < good.size(); ++n) {
        Database db;
        std::string why;
        EXPECT_FALSE(read_outline_file(Bytes(good.begin(), good.begin() + static_cast<long>(n)), db, why))
            << n;
    }
}

}  // namespace
}  // namespace cvn::testserver
