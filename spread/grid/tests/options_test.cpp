// Grid options: a new grid's values in the grid and in the layer, the
// checks of the option number, the drill level, the indent and the texts,
// every option as the layer then holds it (sheet item or global word), and
// what Get writes for each.
#include <cstring>
#include <string>

#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

// Each helper reads one option back, either from the grid through CvnGGetGridOption or from the
// layer through cslGetSheetOption, so a test can compare the two sides after a Set. The helpers
// are static and check the return code with EXPECT, so a failing call is recorded and the test
// goes on with the start value of the helper.
class GridOptionsTest : public GridTest {
protected:
    // For the options that Get writes as 16 bits, the drill level and the indent. The start value
    // -1 lies outside both ranges, so a Get that returns 0 without writing still fails the
    // comparison in the caller.
    static std::int16_t get16(CVNG_HGRID g, std::uint32_t option) {
        std::int16_t v = -1;
        EXPECT_EQ(CvnGGetGridOption(g, option, &v), 0);
        return v;
    }
    // Get writes a pointer to the text, not its characters. The characters are copied into the
    // returned string at once, so a later Set cannot change what the caller compares, and "(null)"
    // keeps a null pointer apart from an empty text.
    static std::string text(CVNG_HGRID g, std::uint32_t option) {
        const char* p = nullptr;
        EXPECT_EQ(CvnGGetGridOption(g, option, static_cast<void*>(&p)), 0);
        return p != nullptr ? p : "(null)";
    }
    // A sheet option item as the layer reads it for the sheet (the prologue
    // reloads the options from the grid first).
    static std::int16_t item16(std::uint16_t n, const std::string& sheet, std::uint16_t item) {
        std::int16_t v = -1;
        EXPECT_EQ(cslGetSheetOption(n, sheet.c_str(), item, &v, 0), 0);
        return v;
    }
    // The layer's switches are read as 32 bits, though the grid's Get writes them as one byte.
    // Starting from -1 sets every bit, so a layer that wrote only 16 bits of a 0 would not compare
    // equal to 0.
    static std::int32_t item32(std::uint16_t n, const std::string& sheet, std::uint16_t item) {
        std::int32_t v = -1;
        EXPECT_EQ(cslGetSheetOption(n, sheet.c_str(), item, &v, 0), 0);
        return v;
    }
    // Unlike the grid's Get, the layer copies the characters into the caller's buffer, which
    // therefore has to be large enough for the longest text item plus its terminator.
    static std::string item_text(std::uint16_t n, const std::string& sheet, std::uint16_t item) {
        char buf[260] = {};
        EXPECT_EQ(cslGetSheetOption(n, sheet.c_str(), item, buf, 0), 0);
        return buf;
    }
    // The switch as one byte; the bytes after it stay as they were.
    static int switch_of(CVNG_HGRID g, std::uint32_t option) {
        // The fill 0xAA is neither 0 nor 1: an unwritten first byte comes back as 170 and fails
        // the caller's check, and a write wider than one byte shows in the second.
        unsigned char bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(CvnGGetGridOption(g, option, bytes), 0);
        EXPECT_EQ(bytes[1], 0xAA) << "one byte only";
        return bytes[0];
    }
};

TEST_F(GridOptionsTest, NewGridHasTheDefaults) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    EXPECT_EQ(get16(g, CVNG_OPT_DRILL_LEVEL), 1);
    EXPECT_EQ(get16(g, CVNG_OPT_INDENT), 3);
    EXPECT_EQ(text(g, CVNG_OPT_ALIAS_TABLE), "Default");
    EXPECT_EQ(text(g, CVNG_OPT_LATEST_MEMBER), "");
    std::int32_t user = -1;
    EXPECT_EQ(CvnGGetGridOption(g, CVNG_OPT_USER_VALUE, &user), 0);
    EXPECT_EQ(user, 0);
    for (std::uint32_t o : {2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 14u, 15u, 18u, 20u, 21u, 22u, 23u})
        EXPECT_EQ(switch_of(g, o), 0) << o;

    // What the layer holds for the grid's sheet: the defaults, except the
    // labels and template retrieval, which are those of any new sheet.
    const std::uint16_t n = cvn::grid::testing::layer_number(inst);
    // The instance's layer number and the grid's sheet name together address the grid's options in
    // the layer. Both are needed for every item read below.
    const std::string sheet = cvn::grid::testing::sheet_name(g);
    // The layer numbers its items differently from the grid's options: option 11, the alias table,
    // is item 14, and option 19, the latest member, is item 28. The table in
    // EachOptionReachesItsItemOrGlobalWord gives the whole mapping.
    EXPECT_EQ(item16(n, sheet, 1), 1);
    EXPECT_EQ(item16(n, sheet, 5), 3);
    EXPECT_EQ(item_text(n, sheet, 14), "Default");
    EXPECT_EQ(item_text(n, sheet, 28), "");
    for (std::uint16_t item : {2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27})
        EXPECT_EQ(item32(n, sheet, item), 0) << "item " << item;
    EXPECT_EQ(item16(n, sheet, 29), 0);
    EXPECT_EQ(item16(n, sheet, 30), 0);
    // The expected values are read from the layer under a sheet name this test sets nothing for,
    // so these three checks do not depend on what the layer's own defaults are.
    EXPECT_EQ(item_text(n, sheet, 9), item_text(n, "Unnamed", 9));
    EXPECT_EQ(item32(n, sheet, 15), item32(n, "Unnamed", 15));
    EXPECT_EQ(item_text(n, sheet, 19), item_text(n, "Unnamed", 19));
    EXPECT_TRUE(m.messages.empty());
}

TEST_F(GridOptionsTest, UndefinedNumbersAndValuesOutOfRangeAreReported) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    // Both strings are one step in a chain of limits. The grid itself refuses 80 bytes for the
    // latest member with CVNG_BAD_OPTION_VALUE, while 32 bytes pass the grid and are refused by
    // the layer with CVNG_OPTIONS_REFUSED, as the next test shows. The strings must outlive the
    // loop, because the cases hold only their addresses.
    const std::string alias31(31, 'a'), latest80(80, 'l');
    const char* too_long_alias = alias31.c_str();
    const char* too_long_latest = latest80.c_str();
    struct Case {
        const char* name;
        std::uint32_t option;
        std::intptr_t value;
        std::int32_t want;
        const char* text;
    };
    // The values sit just outside the ranges: drill level 0 and 10 around 1 to 9, indent 0 and 4
    // around 1 to 3. A value of 0 means different things by option: for the indent it is a number
    // out of range, for the alias table it is a null pointer and gives CVNG_NULL_ARGUMENT.
    const Case kCases[] = {
        {"option 0", 0, 1, CVNG_BAD_OPTION, "Byl zadán neplatný typ volby"},
        {"option 13", 13, 1, CVNG_BAD_OPTION, "Byl zadán neplatný typ volby"},
        {"option 16", 16, 1, CVNG_BAD_OPTION, "Byl zadán neplatný typ volby"},
        {"option 17", 17, 1, CVNG_BAD_OPTION, "Byl zadán neplatný typ volby"},
        {"option 24", 24, 1, CVNG_BAD_OPTION, "Byl zadán neplatný typ volby"},
        {"drill level 10", 1, 10, CVNG_BAD_OPTION_VALUE,
         "Byla zadána neplatná hodnota volby pro [Drill Level]"},
        {"drill level 0", 1, 0, CVNG_BAD_OPTION_VALUE,
         "Byla zadána neplatná hodnota volby pro [Drill Level]"},
        {"indent 4", 5, 4, CVNG_BAD_OPTION_VALUE, "Byla zadána neplatná hodnota volby pro [Indent]"},
        {"indent 0", 5, 0, CVNG_BAD_OPTION_VALUE, "Byla zadána neplatná hodnota volby pro [Indent]"},
        {"alias table of 31", 11, reinterpret_cast<std::intptr_t>(too_long_alias), CVNG_BAD_OPTION_VALUE,
         "Byla zadána neplatná hodnota volby pro [Alias Table]"},
        {"latest member of 80", 19, reinterpret_cast<std::intptr_t>(too_long_latest), CVNG_BAD_OPTION_VALUE,
         "Byla zadána neplatná hodnota volby pro [Latest Member]"},
        {"null alias table", 11, 0, CVNG_NULL_ARGUMENT,
         "Argument NULL (3) byl předán do [CvnGSetGridOption]"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Clearing before each case lets the size check prove that one refusal gives exactly one
        // message, and the ASSERT on the size guards the access to the first element.
        m.messages.clear();
        EXPECT_EQ(CvnGSetGridOption(g, c.option, c.value), c.want);
        ASSERT_EQ(m.messages.size(), 1u);
        EXPECT_EQ(m.messages[0].number, c.want);
        EXPECT_EQ(m.messages[0].text, c.text);
    }
    // Read after all the refusals together: a Set that stored its value before checking it would
    // leave one of these different from the default.
    EXPECT_EQ(get16(g, CVNG_OPT_DRILL_LEVEL), 1) << "the drill level stays";
    EXPECT_EQ(get16(g, CVNG_OPT_INDENT), 3);
    EXPECT_EQ(text(g, CVNG_OPT_ALIAS_TABLE), "Default");
    EXPECT_EQ(text(g, CVNG_OPT_LATEST_MEMBER), "");
    const std::uint16_t n = cvn::grid::testing::layer_number(inst);
    const std::string sheet = cvn::grid::testing::sheet_name(g);
    EXPECT_EQ(item16(n, sheet, 1), 1) << "nothing reached the layer";
    EXPECT_EQ(item16(n, sheet, 5), 3);
    EXPECT_EQ(item_text(n, sheet, 14), "Default");
    EXPECT_EQ(item_text(n, sheet, 28), "");
    std::int32_t out = 0;
    m.messages.clear();
    EXPECT_EQ(CvnGGetGridOption(g, 17, &out), CVNG_BAD_OPTION);
    EXPECT_EQ(CvnGGetGridOption(g, CVNG_OPT_INDENT, nullptr), CVNG_NULL_ARGUMENT);
    ASSERT_EQ(m.messages.size(), 2u);
    EXPECT_EQ(m.messages[1].text, "Argument NULL (3) byl předán do [CvnGGetGridOption]");
}

TEST_F(GridOptionsTest, ValuesAreKeptAsTheGridHoldsThem) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    // 9 and 1 are the outermost accepted values here; 10 and 0 are refused in the test above.
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_DRILL_LEVEL, 9), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_INDENT, 1), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_SUPPRESS_MISSING, 5), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_USER_VALUE, -7), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_ALIAS_TABLE, reinterpret_cast<std::intptr_t>("Long Names")), 0);
    // The layer keeps a latest-period member of at most 31 bytes: a longer
    // one, though the grid's field would hold it, is refused whole there
    // (never cut to another member) and the grid keeps what it had.
    std::string long_member = "m";
    // Each ě takes two bytes in UTF-8, so the text is 1 + 15 * 2 = 31 bytes but only 16
    // characters. The limit counts bytes, and the "m" added next makes 32, one too many.
    for (int i = 0; i < 15; ++i) long_member += "ě";  // 31 bytes
    const std::string too_long = long_member + "m";
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_LATEST_MEMBER, reinterpret_cast<std::intptr_t>(too_long.c_str())),
              CVNG_OPTIONS_REFUSED);
    ASSERT_FALSE(m.messages.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // and the rest of the message is left open.
    EXPECT_EQ(m.messages[0].text.rfind("Name [" + too_long + "] is longer than its limit", 0), 0u)
        << m.messages[0].text;
    EXPECT_EQ(text(g, CVNG_OPT_LATEST_MEMBER), "");
    m.messages.clear();
    EXPECT_EQ(
        CvnGSetGridOption(g, CVNG_OPT_LATEST_MEMBER, reinterpret_cast<std::intptr_t>(long_member.c_str())),
        0);

    // The values are read only after the last Set, so each must also have survived the later Sets
    // and the refused latest member.
    EXPECT_EQ(get16(g, CVNG_OPT_DRILL_LEVEL), 9);
    EXPECT_EQ(get16(g, CVNG_OPT_INDENT), 1);
    EXPECT_EQ(switch_of(g, CVNG_OPT_SUPPRESS_MISSING), 1) << "stored as 1";
    std::int32_t user = 0;
    EXPECT_EQ(CvnGGetGridOption(g, CVNG_OPT_USER_VALUE, &user), 0);
    EXPECT_EQ(user, -7);
    EXPECT_EQ(text(g, CVNG_OPT_ALIAS_TABLE), "Long Names");
    EXPECT_EQ(text(g, CVNG_OPT_LATEST_MEMBER), long_member) << "the longest the layer holds, whole";
    // The grid's own text given back is copied before the layer writes to it.
    const char* own = nullptr;
    EXPECT_EQ(CvnGGetGridOption(g, CVNG_OPT_ALIAS_TABLE, static_cast<void*>(&own)), 0);
    // The pointer passed in is the one Get handed out, not a copy. A Set that cleared or overwrote
    // its field before reading the argument would lose the text it was asked to store.
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_ALIAS_TABLE, reinterpret_cast<std::intptr_t>(own)), 0);
    EXPECT_EQ(text(g, CVNG_OPT_ALIAS_TABLE), "Long Names");
    EXPECT_TRUE(m.messages.empty());
}

// Every option number from 0 to 24: the value set, what the layer then
// holds (the sheet item read back through the layer, which reloads the
// sheet's options from the grid; the global word), and what Get writes.
TEST_F(GridOptionsTest, EachOptionReachesItsItemOrGlobalWord) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    const std::uint16_t n = cvn::grid::testing::layer_number(inst);
    const std::string sheet = cvn::grid::testing::sheet_name(g);
    // Options 20 to 23 have no sheet item, so their effect is read straight from the layer's
    // global structure.
    CslGlobalOptions* global = cvn::sheet::testing::global_options();
    ASSERT_NE(global, nullptr);

    // The kind decides how a row is set and how wide a value Get writes: 16 bits for Short, one
    // byte for Switch and Global, a pointer for Text and 32 bits for Value.
    enum class Kind { Undefined, Short, Switch, Text, Value, Global };
    struct Row {
        std::uint32_t option;
        Kind kind;
        std::uint16_t item;                    // sheet item, 0 for none
        // A pointer to member lets the table name a field of the global structure. It is null
        // except in the Global rows, and only that case dereferences it.
        std::int32_t CslGlobalOptions::*word;  // global word
    };
    const Row kRows[] = {
        {0, Kind::Undefined, 0, nullptr},
        {1, Kind::Short, 1, nullptr},
        {2, Kind::Switch, 2, nullptr},
        {3, Kind::Switch, 3, nullptr},
        {4, Kind::Switch, 4, nullptr},
        {5, Kind::Short, 5, nullptr},
        {6, Kind::Switch, 6, nullptr},
        {7, Kind::Switch, 7, nullptr},
        {8, Kind::Switch, 8, nullptr},
        {9, Kind::Switch, 10, nullptr},
        {10, Kind::Switch, 13, nullptr},
        {11, Kind::Text, 14, nullptr},
        {12, Kind::Value, 0, nullptr},
        {13, Kind::Undefined, 0, nullptr},
        {14, Kind::Switch, 24, nullptr},
        {15, Kind::Switch, 25, nullptr},
        {16, Kind::Undefined, 0, nullptr},
        {17, Kind::Undefined, 0, nullptr},
        {18, Kind::Switch, 27, nullptr},
        {19, Kind::Text, 28, nullptr},
        {20, Kind::Global, 0, &CslGlobalOptions::persistent_connection},
        {21, Kind::Global, 0, &CslGlobalOptions::first_retrieval_option},
        {22, Kind::Global, 0, &CslGlobalOptions::second_retrieval_option},
        {23, Kind::Global, 0, &CslGlobalOptions::dataless_nav},
        {24, Kind::Undefined, 0, nullptr},
    };
    // Items 9 and 19 belong to no row of the table, so no Set below may change them. They are
    // joined into one string for a single comparison at the end.
    const std::string before = item_text(n, sheet, 9) + "|" + item_text(n, sheet, 19);
    for (const Row& r : kRows) {
        SCOPED_TRACE("option " + std::to_string(r.option));
        m.messages.clear();
        unsigned char out[8];
        std::memset(out, 0xAA, sizeof out);
        switch (r.kind) {
            case Kind::Undefined:
                EXPECT_EQ(CvnGSetGridOption(g, r.option, 1), CVNG_BAD_OPTION);
                EXPECT_EQ(CvnGGetGridOption(g, r.option, out), CVNG_BAD_OPTION);
                ASSERT_EQ(m.messages.size(), 2u);
                EXPECT_EQ(m.messages[0].text, "Byl zadán neplatný typ volby");
                EXPECT_EQ(out[0], 0xAA);
                // The continue goes on to the next row and skips the check for no messages after
                // the switch, which would fail on the two messages just expected.
                continue;
            case Kind::Short: {
                // 2 is valid for both the drill level and the indent and differs from their
                // defaults, 1 and 3, so a Set that did nothing would be noticed.
                ASSERT_EQ(CvnGSetGridOption(g, r.option, 2), 0);
                EXPECT_EQ(item16(n, sheet, r.item), 2);
                ASSERT_EQ(CvnGGetGridOption(g, r.option, out), 0);
                std::int16_t v = 0;
                std::memcpy(&v, out, sizeof v);
                EXPECT_EQ(v, 2);
                EXPECT_EQ(out[2], 0xAA) << "16 bits only";
                break;
            }
            case Kind::Switch:
                // Every nonzero value, negative ones included, has to become 1. The 0 in the
                // middle proves that the switch can be turned off again, and the last value leaves
                // it on while the later rows run.
                for (const std::intptr_t value : {std::intptr_t{5}, std::intptr_t{0}, std::intptr_t{-1}}) {
                    const int want = value != 0 ? 1 : 0;
                    ASSERT_EQ(CvnGSetGridOption(g, r.option, value), 0);
                    EXPECT_EQ(item32(n, sheet, r.item), want) << value;
                    EXPECT_EQ(switch_of(g, r.option), want) << value;
                }
                break;
            case Kind::Text: {
                // Both texts differ from the defaults, "Default" and the empty text, and fit the
                // limits of the grid and the layer.
                const char* given = r.option == CVNG_OPT_ALIAS_TABLE ? "LongNames" : "Qtr1";
                ASSERT_EQ(CvnGSetGridOption(g, r.option, reinterpret_cast<std::intptr_t>(given)), 0);
                EXPECT_EQ(item_text(n, sheet, r.item), given);
                EXPECT_EQ(text(g, r.option), given);
                break;
            }
            case Kind::Value: {
                // The four bytes of this value all differ, so a value cut short or stored in
                // another byte order would not compare equal.
                ASSERT_EQ(CvnGSetGridOption(g, r.option, 0x12345678), 0);
                ASSERT_EQ(CvnGGetGridOption(g, r.option, out), 0);
                std::int32_t v = 0;
                std::memcpy(&v, out, sizeof v);
                EXPECT_EQ(v, 0x12345678);
                EXPECT_EQ(out[4], 0xAA) << "32 bits only";
                break;
            }
            case Kind::Global:
                // Here 0 comes last, so each global word is left at 0 when its row ends. That is
                // why the two retrieval words are set again at the end of the test.
                for (const std::intptr_t value : {std::intptr_t{7}, std::intptr_t{0}}) {
                    const int want = value != 0 ? 1 : 0;
                    ASSERT_EQ(CvnGSetGridOption(g, r.option, value), 0);
                    EXPECT_EQ(global->*r.word, want) << value;
                    EXPECT_EQ(switch_of(g, r.option), want) << value;
                }
                break;
        }
        EXPECT_TRUE(m.messages.empty());
    }
    // Each change went alone: the other options kept what they had.
    EXPECT_EQ(item16(n, sheet, 1), 2);
    EXPECT_EQ(item16(n, sheet, 5), 2);
    EXPECT_EQ(item_text(n, sheet, 14), "LongNames");
    EXPECT_EQ(item_text(n, sheet, 9) + "|" + item_text(n, sheet, 19), before);
    // Put back what the other tests expect of the process.
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_FIRST_RETRIEVAL_OPTION, 1), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_SECOND_RETRIEVAL_OPTION, 1), 0);
}

// CvnGInit set the global words of a program; a new grid reads options 20
// to 23 as 0 whatever they hold.
TEST_F(GridOptionsTest, InstanceSetsTheGlobalWordsOfAProgram) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    CslGlobalOptions* global = cvn::sheet::testing::global_options();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->first_retrieval_option, 1) << "set by CvnGInit";
    EXPECT_EQ(global->second_retrieval_option, 1);
    EXPECT_EQ(global->double_click, 0);
    EXPECT_EQ(global->right_mouse, 0);
    EXPECT_EQ(global->redizaroz, 0);
    EXPECT_EQ(global->persistent_connection, 0);
    // The layer's words are 1 while the grid answers 0, so Get reports the grid's own value and
    // not the global word. The two agree once the option has been set through the grid, as the
    // test above checks.
    EXPECT_EQ(switch_of(g, CVNG_OPT_FIRST_RETRIEVAL_OPTION), 0);
    EXPECT_EQ(switch_of(g, CVNG_OPT_SECOND_RETRIEVAL_OPTION), 0);
}

}  // namespace
}  // namespace cvn::grid::test
