// Global options: the items of cslGetGlobalOption, each entry of the change
// record alone, and what saving writes to the profile and the adapter.
#include <cstring>

#include "cvn/w32/profile.hpp"
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

// The options sit in one record behind testing::global_options() that outlives a single test, so a
// value left there would reach the next one. The fixture copies the whole record before each test
// and puts it back after.
class GlobalOptionsTest : public LayerTest {
protected:
    void SetUp() override { saved_ = *testing::global_options(); }
    // The options go back first, so the base class tears down with the values the test began with.
    void TearDown() override {
        *testing::global_options() = saved_;
        LayerTest::TearDown();
    }
    CslGlobalOptions saved_{};
};

TEST_F(GlobalOptionsTest, ItemsReadTheirFields) {
    TestAdapter a;
    const std::uint16_t n = start(a);
    CslGlobalOptions& o = *testing::global_options();
    // Each field gets a different number, so an item wired to the wrong field shows up as a wrong
    // value. The 99 in member_select must not come back from any item.
    o.right_mouse = 11, o.double_click = 12, o.redizaroz = 13, o.member_select = 99, o.message_level = 3;
    o.display_unknowns = 16, o.route_messages = 17, o.purge_log = 18, o.retrieve_dblclk = 19;
    o.save_prompt = 20, o.dataless_nav = 21;
    // Indexed by item number. Index 0 is only filler, as the loop starts at 1. Item 4 must read 0
    // although member_select holds 99, and the entry for item 5 is not used, since that item is
    // checked in its own branch.
    const std::int32_t want[] = {0, 11, 12, 13, 0, 0, 16, 17, 18, 19, 20, 21};
    for (std::uint16_t item = 1; item <= 11; ++item) {
        SCOPED_TRACE(item);
        // The 0xAA fill shows how many bytes an item wrote: after item 5, buf[2] must still hold
        // it.
        unsigned char buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        ASSERT_EQ(cslGetGlobalOption(n, item, buf), 0);
        if (item == 5) {
            std::int16_t v;
            std::memcpy(&v, buf, 2);
            EXPECT_EQ(v, 3);
            EXPECT_EQ(buf[2], 0xAA);  // an i16 only
        } else {
            std::int32_t v;
            std::memcpy(&v, buf, 4);
            EXPECT_EQ(v, want[item]);
        }
    }
    std::int32_t v = 0;
    // Items 0 and 12 lie just outside the valid range 1 to 11. A null buffer is refused even for a
    // valid item.
    EXPECT_EQ(cslGetGlobalOption(n, 0, &v), CSL_BAD_ITEM);
    EXPECT_EQ(cslGetGlobalOption(n, 12, &v), CSL_BAD_ITEM);
    EXPECT_EQ(cslGetGlobalOption(n, 1, nullptr), CSL_BAD_ITEM);
}

// Each entry of the change record alone: the field it changes and the item
// that reads it back (0: no item).
TEST_F(GlobalOptionsTest, EachChangeEntryAlone) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    // The change record holds pointers to values, not values. Static storage lets the lambdas
    // below name these without a capture, which they need to convert to the plain function pointer
    // in Case.
    static const std::int32_t kValue = 7;
    static const std::int16_t kLevel = 3;
    // The pointer to member lets one loop body check and restore whichever field a row names.
    struct Case {
        const char* name;
        void (*set)(CslGlobalOptionsChange&);
        std::int32_t CslGlobalOptions::*field;
        std::uint16_t item;
    };
    const Case kCases[] = {
        {"double-click", [](CslGlobalOptionsChange& c) { c.double_click = &kValue; },
         &CslGlobalOptions::double_click, 2},
        {"retrieve on double-click", [](CslGlobalOptionsChange& c) { c.retrieve_dblclk = &kValue; },
         &CslGlobalOptions::retrieve_dblclk, 9},
        {"right mouse", [](CslGlobalOptionsChange& c) { c.right_mouse = &kValue; },
         &CslGlobalOptions::right_mouse, 1},
        {"RedizAroz", [](CslGlobalOptionsChange& c) { c.redizaroz = &kValue; }, &CslGlobalOptions::redizaroz,
         3},
        {"route messages", [](CslGlobalOptionsChange& c) { c.route_messages = &kValue; },
         &CslGlobalOptions::route_messages, 7},
        {"purge log", [](CslGlobalOptionsChange& c) { c.purge_log = &kValue; }, &CslGlobalOptions::purge_log,
         8},
        {"display unknowns", [](CslGlobalOptionsChange& c) { c.display_unknowns = &kValue; },
         &CslGlobalOptions::display_unknowns, 6},
        {"save prompt", [](CslGlobalOptionsChange& c) { c.save_prompt = &kValue; },
         &CslGlobalOptions::save_prompt, 10},
        {"dataless navigation", [](CslGlobalOptionsChange& c) { c.dataless_nav = &kValue; },
         &CslGlobalOptions::dataless_nav, 11},
        {"persistent connection", [](CslGlobalOptionsChange& c) { c.persistent_connection = &kValue; },
         &CslGlobalOptions::persistent_connection, 0},
        {"first retrieval option", [](CslGlobalOptionsChange& c) { c.first_retrieval_option = &kValue; },
         &CslGlobalOptions::first_retrieval_option, 0},
        {"second retrieval option", [](CslGlobalOptionsChange& c) { c.second_retrieval_option = &kValue; },
         &CslGlobalOptions::second_retrieval_option, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CslGlobalOptions before = *testing::global_options();
        // Zeroed, so every entry is null except the one the row sets; a null entry leaves its
        // field alone.
        CslGlobalOptionsChange change{};
        c.set(change);
        ASSERT_EQ(cslSetGlobalOptions(n, &change), 0);
        CslGlobalOptions after = *testing::global_options();
        EXPECT_EQ(val(after.*c.field), 7);
        if (c.item != 0) {
            std::int32_t v = 0;
            EXPECT_EQ(cslGetGlobalOption(n, c.item, &v), 0);
            EXPECT_EQ(v, 7);
        }
        // With the one expected change undone, the two copies must match byte for byte, so a
        // change to any other field fails here.
        after.*c.field = before.*c.field;
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "another field changed";
        *testing::global_options() = saved_;
    }
    // The message level (an i16) and the two unused entries.
    CslGlobalOptionsChange change{};
    // Kept out of the table because this entry points to an i16, while the rows take i32 fields.
    change.message_level = &kLevel;
    ASSERT_EQ(cslSetGlobalOptions(n, &change), 0);
    std::int16_t level = 0;
    EXPECT_EQ(cslGetGlobalOption(n, 5, &level), 0);
    EXPECT_EQ(level, 3);
    // Taken after the level became 3, so that change does not count as a difference below.
    const CslGlobalOptions before = *testing::global_options();
    change = {};
    // Both entries are non-null, yet the call must succeed and leave the record as it was.
    change.unused4 = &kValue;
    change.unused11 = &kValue;
    ASSERT_EQ(cslSetGlobalOptions(n, &change), 0);
    const CslGlobalOptions after = *testing::global_options();
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    EXPECT_EQ(cslSetGlobalOptions(n, nullptr), CSL_BAD_ITEM);
}

TEST_F(GlobalOptionsTest, SavingWritesTheKeysInInteractiveModeOnly) {
    const std::string profile = testing::profile_path();
    const std::string section = "CSL Global Options";
    // Starts from an empty section, so the keys found later were written during this test.
    ASSERT_TRUE(cvn::w32::delete_profile_section(profile, section));
    TestAdapter quiet(CSL_MODE_NO_UI);
    const std::uint16_t q = start(quiet);
    const std::int32_t on = 1, off = 0;
    CslGlobalOptionsChange change{};
    // Without UI this changes only the record in memory. The 0 stays there for the interactive
    // save further down.
    change.redizaroz = &off;
    ASSERT_EQ(cslSetGlobalOptions(q, &change), 0);
    EXPECT_TRUE(cvn::w32::profile_keys(profile, section).empty());
    EXPECT_TRUE(quiet.calls_of("writeNamedValue").empty());

    TestAdapter a;
    const std::uint16_t n = start(a);
    a.calls.clear();
    const std::int16_t level = 1;
    change = {};
    change.dataless_nav = &on;
    change.double_click = &off;
    change.message_level = &level;
    ASSERT_EQ(cslSetGlobalOptions(n, &change), 0);
    // Two of the changed options also reach the adapter: double-click off arrives as 0, dataless
    // navigation on as 1.
    EXPECT_EQ(a.double_click_switch, 0);
    EXPECT_EQ(a.navigation_check, 1);
    // The threshold is derived from the level: level 1 gives 2. The profile's ErrorLevel holds the
    // level itself, 1.
    EXPECT_EQ(val(testing::global_options()->message_threshold), 2);
    const auto keys = cvn::w32::profile_keys(profile, section);
    // Three entries were changed, but a save writes all ten keys, and the comparison also fixes
    // their order.
    const std::vector<std::string> want = {
        "DoubleClick",     "RightMouse",       "RedizAroz",     "RouteMessages", "PurgeLogOnInit",
        "DisplayUnknowns", "RetrieveOnDblClk", "MemSelSaveMsg", "DatalessNav",   "ErrorLevel"};
    EXPECT_EQ(keys, want);  // never DisplayBanner, FastCvnCell or the unnamed fields
    EXPECT_EQ(cvn::w32::get_profile_string(profile, section, "DoubleClick", ""), "0");
    // This change record did not name redizaroz; the 0 comes from the earlier call through the
    // quiet instance, as both share the options.
    EXPECT_EQ(cvn::w32::get_profile_string(profile, section, "RedizAroz", ""), "0");
    EXPECT_EQ(cvn::w32::get_profile_string(profile, section, "DatalessNav", ""), "1");
    EXPECT_EQ(cvn::w32::get_profile_string(profile, section, "ErrorLevel", ""), "1");
}

}  // namespace
}  // namespace cvn::sheet::test
