// Grid options: a new grid's values, the checks of the option number and of
// the drill level and indent, switches kept as 0 or 1, the texts the grid
// keeps, and the global options they reach.
#include <cstring>
#include <string>

#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

class GridOptionsTest : public GridTest {
protected:
    static std::int16_t get16(CVNG_HGRID g, std::uint32_t option) {
        std::int16_t v = -1;
        EXPECT_EQ(CvnGGetGridOption(g, option, &v), 0);
        return v;
    }
    static std::string text(CVNG_HGRID g, std::uint32_t option) {
        const char* p = nullptr;
        EXPECT_EQ(CvnGGetGridOption(g, option, static_cast<void*>(&p)), 0);
        return p != nullptr ? p : "(null)";
    }
    // The switch as one byte; the bytes after it stay as they were.
    static int switch_of(CVNG_HGRID g, std::uint32_t option) {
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
    EXPECT_TRUE(m.messages.empty());
}

TEST_F(GridOptionsTest, UndefinedNumbersAndValuesOutOfRangeAreReported) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    struct Case {
        const char* name;
        std::uint32_t option;
        std::intptr_t value;
        std::int32_t want;
        const char* text;
    };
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
        {"null alias table", 11, 0, CVNG_NULL_ARGUMENT,
         "Argument NULL (3) byl předán do [CvnGSetGridOption]"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m.messages.clear();
        EXPECT_EQ(CvnGSetGridOption(g, c.option, c.value), c.want);
        ASSERT_EQ(m.messages.size(), 1u);
        EXPECT_EQ(m.messages[0].number, c.want);
        EXPECT_EQ(m.messages[0].text, c.text);
    }
    EXPECT_EQ(get16(g, CVNG_OPT_DRILL_LEVEL), 1) << "the drill level stays";
    EXPECT_EQ(get16(g, CVNG_OPT_INDENT), 3);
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
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_DRILL_LEVEL, 9), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_INDENT, 1), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_SUPPRESS_MISSING, 5), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_USER_VALUE, -7), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_ALIAS_TABLE, reinterpret_cast<std::intptr_t>("Long Names")), 0);
    const std::string long_member(90, 'm');
    EXPECT_EQ(
        CvnGSetGridOption(g, CVNG_OPT_LATEST_MEMBER, reinterpret_cast<std::intptr_t>(long_member.c_str())),
        0);

    EXPECT_EQ(get16(g, CVNG_OPT_DRILL_LEVEL), 9);
    EXPECT_EQ(get16(g, CVNG_OPT_INDENT), 1);
    EXPECT_EQ(switch_of(g, CVNG_OPT_SUPPRESS_MISSING), 1) << "stored as 1";
    std::int32_t user = 0;
    EXPECT_EQ(CvnGGetGridOption(g, CVNG_OPT_USER_VALUE, &user), 0);
    EXPECT_EQ(user, -7);
    EXPECT_EQ(text(g, CVNG_OPT_ALIAS_TABLE), "Long Names");
    EXPECT_EQ(text(g, CVNG_OPT_LATEST_MEMBER), std::string(79, 'm')) << "cut to the grid's field";
    EXPECT_TRUE(m.messages.empty());
}

TEST_F(GridOptionsTest, GlobalSwitchesReachTheLayersGlobalOptions) {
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

    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_FIRST_RETRIEVAL_OPTION, 0), 0);
    EXPECT_EQ(global->first_retrieval_option, 0);
    EXPECT_EQ(switch_of(g, CVNG_OPT_FIRST_RETRIEVAL_OPTION), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_PERSISTENT_CONNECTION, 3), 0);
    EXPECT_EQ(global->persistent_connection, 1);
    EXPECT_EQ(switch_of(g, CVNG_OPT_PERSISTENT_CONNECTION), 1);
    // Put back what the other tests expect of the process.
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_FIRST_RETRIEVAL_OPTION, 1), 0);
    EXPECT_EQ(CvnGSetGridOption(g, CVNG_OPT_PERSISTENT_CONNECTION, 0), 0);
}

}  // namespace
}  // namespace cvn::grid::test
