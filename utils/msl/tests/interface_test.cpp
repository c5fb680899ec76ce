// The flat msl functions: handles, defaults, settings and their edge cases,
// and rules handed in and out as chains.
#include <gtest/gtest.h>

#include <cstring>

#include "msl_world.hpp"

namespace cvn::msl::test {
namespace {

using cvn::test::val;

// Status 2 stands for a bad handle or a null argument throughout these functions, and out
// arguments must be left untouched in that case.
TEST(MslHandles, NullOrUnknownHandlesAreRefused) {
    MslWorld w;
    int not_an_object = 0;
    // A non-null pointer that mslCreate never returned, to show that a handle is looked up among
    // the known objects and not merely tested for null.
    auto* foreign = reinterpret_cast<MSL_HANDLE>(&not_an_object);
    char buffer[81] = "untouched";
    std::uint8_t flag = 7;
    for (MSL_HANDLE bad : {static_cast<MSL_HANDLE>(nullptr), foreign}) {
        EXPECT_EQ(mslSetVersion(bad, 5), 2);
        EXPECT_EQ(mslSetDefaultDim(bad, "Year"), 2);
        EXPECT_EQ(mslGetDimension(bad, 0, buffer), 2);
        EXPECT_EQ(mslGetUseAliases(bad, &flag), 2);
        EXPECT_EQ(mslFreeSelection(bad, nullptr), 2);
        // mslDestroy answers 0 even when there is no such object, so its status does not tell
        // whether anything was destroyed.
        EXPECT_EQ(mslDestroy(bad), 0);
    }
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(flag, 7);

    // A destroyed handle is unknown from then on.
    MSL_HANDLE m = nullptr;
    ASSERT_EQ(mslCreate(w.h, nullptr, &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mslSetVersion(m, 5), 0);
    EXPECT_EQ(mslDestroy(m), 0);
    // m still holds the old pointer value, since mslDestroy gets the handle by value and cannot
    // clear it.
    EXPECT_EQ(mslSetVersion(m, 5), 2);
    EXPECT_EQ(mslDestroy(m), 0);
    EXPECT_EQ(mslCreate(w.h, nullptr, nullptr), 2);
}

TEST(MslHandles, ObjectsStartWithTheirDefaults) {
    MslWorld w;
    auto o = w.object();
    EXPECT_EQ(o->multiple_select(), 1);
    EXPECT_EQ(o->change_dims(), 1);
    EXPECT_EQ(o->GetUseAliases(), 0);
    EXPECT_EQ(o->GetAliasTable(), "Default");
    EXPECT_EQ(o->default_dim(), "Year");
    EXPECT_EQ(o->GetActiveDim(), "Year");
    EXPECT_EQ(o->max_per_dim(), 0u);
    EXPECT_EQ(o->max_per_dim_across(), 0u);
    EXPECT_EQ(o->disallowed_modes(), 0u);
    EXPECT_EQ(o->disallowed_subsets(), 0u);
    EXPECT_EQ(o->ss_mode(), 0);
    EXPECT_EQ(o->start_mode(), 0u);
    EXPECT_EQ(o->preview(), 1);
    EXPECT_EQ(o->attributes(), 0);
    EXPECT_EQ(o->open_and_save(), 1);
    EXPECT_EQ(o->GetSSAcross(), 0);
    EXPECT_EQ(o->GetSSInsert(), 0);
    EXPECT_EQ(o->GetSupShared(), 0);
    EXPECT_EQ(o->GetSelectedMember(), "");
    EXPECT_EQ(o->IsDirty(), 0);
    EXPECT_EQ(o->version(), 4u);
    EXPECT_EQ(o->IsNew(), 0);
    EXPECT_EQ(o->GetSavePrompt(), 1);
    EXPECT_EQ(o->GetNot(), 1);
    EXPECT_EQ(o->GetLatestDTSMbr(), "");
    // A bare CMemberSelect starts with 0 here, so the 1 seen above comes from how the world's
    // object is set up and not from the constructor.
    EXPECT_EQ(CMemberSelect().open_and_save(), 0);
}

TEST(MslSettings, EdgeCases) {
    MslWorld w;
    MSL_HANDLE m = w.handle();
    // The object behind the handle, for settings that are read here through the class, such as the
    // multiple selection flag and the start mode.
    auto* o = find_object(m);
    ASSERT_NE(o, nullptr);
    char name[81];
    std::uint8_t flag = 0;
    std::uint32_t count = 0;
    const std::string long81(81, 'm');

    ASSERT_EQ(mslGetNumDimensions(m, &count), 0);
    EXPECT_EQ(count, 5u);
    // Indexes start at 0, so 4 is the last of the five dimensions and the count itself is already
    // out of range.
    EXPECT_EQ(mslGetDimension(m, 4, name), 0);
    EXPECT_STREQ(name, "Time");
    EXPECT_EQ(mslGetDimension(m, count, name), 33) << "index = count";
    EXPECT_EQ(mslGetDimension(m, 0, nullptr), 2) << "null buffer";
    EXPECT_EQ(mslSetDefaultDim(m, "market"), 33) << "other letter case";
    EXPECT_EQ(mslSetDefaultDim(m, long81.c_str()), 33) << "longer than any name";
    EXPECT_EQ(mslSetDefaultDim(m, "Market"), 0);
    // Setting the default dimension also makes it the active one, which the getters further down
    // rely on.
    ASSERT_EQ(mslGetActiveDim(m, name), 0);
    EXPECT_STREQ(name, "Market");
    // Unlike mslGetDimension, which answers 2 for a null buffer, this call returns 0.
    EXPECT_EQ(mslGetActiveDim(m, nullptr), 0);

    // Only the low byte of a flag counts.
    ASSERT_EQ(mslSetUseAliases(m, 256), 0);
    ASSERT_EQ(mslGetUseAliases(m, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(mslSetSSAcross(m, 0x101), 0);
    ASSERT_EQ(mslGetSSAcross(m, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(mslSetSSInsert(m, 0x200), 0);
    ASSERT_EQ(mslGetSSInsert(m, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(mslSetMultipleSelect(m, 0x100), 0);
    EXPECT_EQ(o->multiple_select(), 0);
    // This flag is the exception: it is kept as a whole int, so 0x100 comes back unchanged and not
    // as 0.
    ASSERT_EQ(mslSetSavePrompt(m, 0x100), 0) << "a whole int flag";
    EXPECT_EQ(o->GetSavePrompt(), 0x100);

    // The getters report the current dimension's values, which a dialog
    // may have changed, not the globals last set.
    ASSERT_EQ(mslSetUseAliases(m, 1), 0);
    ASSERT_EQ(mslSetSuppressShared(m, 1), 0);
    ASSERT_EQ(mslSetAliasTable(m, "Long Names"), 0);
    // Market is the current dimension at this point. Its fields are changed behind the setters'
    // back, so it now differs from the globals and from the other dimensions.
    CDimInfo* market = o->GetDimInfoFromDimName("Market");
    market->use_aliases = 0;
    market->suppress_shared = 0;
    market->alias_table = "Default";
    ASSERT_EQ(mslGetUseAliases(m, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(mslGetSuppressShared(m, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(mslGetAliasTable(m, name), 0);
    EXPECT_STREQ(name, "Default");
    // Year was not edited, so after the switch the getter shows the table that mslSetAliasTable
    // had put into every dimension.
    ASSERT_EQ(mslSetDefaultDim(m, "Year"), 0);
    ASSERT_EQ(mslGetAliasTable(m, name), 0);
    EXPECT_STREQ(name, "Long Names");

    // mslSetAliasTable after a per-dimension table overwrites every one.
    ASSERT_EQ(o->SetAliasTableforDim("Product", "French").code(), 0);
    EXPECT_EQ(o->SetAliasTableforDim("Products", "French").code(), 33);
    ASSERT_EQ(mslSetAliasTable(m, "German"), 0);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(o->GetDimInfoFromDimIndex(i)->alias_table, "German");
    // 31 characters are refused and 30 accepted. The check between the two shows that the refused
    // call left German in place.
    EXPECT_EQ(mslSetAliasTable(m, std::string(31, 't').c_str()), 1) << "longer than 30";
    EXPECT_EQ(o->GetDimInfoFromDimIndex(0)->alias_table, "German");
    ASSERT_EQ(mslSetAliasTable(m, std::string(30, 't').c_str()), 0);

    // Names longer than 80 bytes are refused and change nothing.
    ASSERT_EQ(mslSetSelectedMember(m, "Jan"), 0);
    EXPECT_EQ(mslSetSelectedMember(m, long81.c_str()), 1);
    ASSERT_EQ(mslGetSelectedMember(m, name), 0);
    EXPECT_STREQ(name, "Jan");
    // No value is read back after this refusal; the next call only shows that a short name is
    // still accepted.
    EXPECT_EQ(mslSetLatestDTSMbr(m, long81.c_str()), 1);
    ASSERT_EQ(mslSetLatestDTSMbr(m, "Mar"), 0);
    EXPECT_EQ(o->GetLatestDTSMbr(), "Mar");
    const char* names[] = {"Jan", long81.c_str()};
    // Jan is valid and comes first, yet the rules stay empty, because one name that is too long
    // refuses the whole list.
    EXPECT_EQ(mslSetListFromDim(m, "Year", names, 2), 1);
    EXPECT_TRUE(o->GetDimInfoFromDimName("Year")->rules.empty());

    // mslSetListFromDim twice keeps each name twice.
    const char* two[] = {"Jan", "Feb"};
    ASSERT_EQ(mslSetListFromDim(m, "Year", two, 2), 0);
    // The list is appended without a search for duplicates, so a caller who wants to replace the
    // names has to clear the dimension first.
    ASSERT_EQ(mslSetListFromDim(m, "Year", two, 2), 0);
    EXPECT_EQ(describe(o->GetDimInfoFromDimName("Year")->rules),
              (std::vector<std::string>{"1:Jan/1", "1:Feb/1", "1:Jan/1", "1:Feb/1"}));
    EXPECT_EQ(mslSetListFromDim(m, "year", two, 2), 33);

    // Bits are ORed in; the rest is stored.
    ASSERT_EQ(mslDisallowMode(m, 1), 0);
    // 1 | 8 gives 9, and 2 | 4 gives 6 for the subsets below. A later call can therefore add bits
    // but not take them away.
    ASSERT_EQ(mslDisallowMode(m, 8), 0);
    EXPECT_EQ(o->disallowed_modes(), 9u);
    ASSERT_EQ(mslDisallowSubset(m, 2), 0);
    ASSERT_EQ(mslDisallowSubset(m, 4), 0);
    EXPECT_EQ(o->disallowed_subsets(), 6u);
    ASSERT_EQ(mslSetStartMode(m, 3), 0);
    EXPECT_EQ(o->start_mode(), 3u);
    ASSERT_EQ(mslSetVersion(m, 5), 0);
    EXPECT_EQ(o->version(), 5u);
    ASSERT_EQ(mslSetNot(m, 0), 0);
    EXPECT_EQ(o->GetNot(), 0);
    // Only the low byte is kept here as well: 0x301 becomes 1.
    ASSERT_EQ(mslSetSSMode(m, 0x301), 0);
    EXPECT_EQ(o->ss_mode(), 1);
    ASSERT_EQ(mslSetChangeDims(m, 0), 0);
    EXPECT_EQ(o->change_dims(), 0);

    // Null out arguments are refused.
    EXPECT_EQ(mslGetNumDimensions(m, nullptr), 2);
    EXPECT_EQ(mslGetSSAcross(m, nullptr), 2);
    EXPECT_EQ(mslGetAliasTable(m, nullptr), 2);
    EXPECT_EQ(mslGetSelectionFromDim(m, "Year", nullptr), 2);
}

TEST(MslSettings, AnObjectWithoutDimensionsFallsBackOnTheGlobals) {
    MslWorld w;
    MSL_HANDLE m = nullptr;
    // Created without an object definition, the object has no dimensions, so there is no current
    // one for the getters to read from.
    ASSERT_EQ(mslCreate(w.h, nullptr, &m), 0);
    char name[81] = "x";
    std::uint8_t flag = 9;
    std::uint32_t count = 9;
    ASSERT_EQ(mslGetNumDimensions(m, &count), 0);
    EXPECT_EQ(count, 0u);
    // The empty name is written over the "x" in the buffer, while an empty selected member further
    // down leaves the buffer as it was.
    ASSERT_EQ(mslGetActiveDim(m, name), 0);
    EXPECT_STREQ(name, "");
    // With a count of 0 even index 0 is out of range.
    EXPECT_EQ(mslGetDimension(m, 0, name), 33);
    ASSERT_EQ(mslSetUseAliases(m, 1), 0);
    ASSERT_EQ(mslGetUseAliases(m, &flag), 0);
    // The start value was 9, so the 1 must have been written from the global setting.
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(mslSetAliasTable(m, "Long Names"), 0);
    ASSERT_EQ(mslGetAliasTable(m, name), 0);
    EXPECT_STREQ(name, "Long Names");
    std::strcpy(name, "kept");
    ASSERT_EQ(mslGetSelectedMember(m, name), 0);
    EXPECT_STREQ(name, "kept") << "an empty selected member is not copied";
    msl_data5_t* first = nullptr;
    EXPECT_EQ(mslGetSelectionFromDim(m, "Year", &first), 33);
    EXPECT_EQ(mslDestroy(m), 0);
}

// The caller keeps the chains it passes in and must return the ones it gets through
// mslFreeSelection; the live block count checks the second half of that.
TEST(MslRules, ChainsGoInAndComeBack) {
    MslWorld w;
    MSL_HANDLE m = w.handle();
    const std::size_t live_before = w.heap.live_blocks();

    // No rules: 0 and a null node.
    msl_data5_t* first = reinterpret_cast<msl_data5_t*>(&w);
    ASSERT_EQ(mslGetSelectionFromDim(m, "Market", &first), 0);
    EXPECT_EQ(first, nullptr);

    std::uint32_t rel = 3;
    Chain c;
    msl_data5_t* east = c.node("East", MSL_RULE_RELATIONSHIP, 1, &rel);
    msl_data5_t* gen = c.node("Gen2,Market", MSL_RULE_GENERATION, 2);
    msl_data5_t* west = c.node("West", MSL_RULE_MEMBER, 1);
    Chain::heads({east, west});
    Chain::items({east, gen});
    ASSERT_EQ(mslSetSelectionFromDim(m, "Market", east), 0);

    ASSERT_EQ(mslGetSelectionFromDim(m, "Market", &first), 0);
    ASSERT_NE(first, nullptr);
    // The object hands out its own nodes, not those of the caller, so the chain built here can go
    // away without touching the rules.
    EXPECT_NE(first, east) << "a copy";
    EXPECT_STREQ(first->text, "East");
    ASSERT_NE(val(first->value), nullptr);
    EXPECT_EQ(*val(first->value), 3u);
    ASSERT_NE(val(first->next_item), nullptr);
    EXPECT_STREQ(first->next_item->text, "Gen2,Market");
    ASSERT_NE(val(first->next_condition), nullptr);
    EXPECT_STREQ(first->next_condition->text, "West");
    // Changing the copy does not change the rules.
    *first->value = 1;
    msl_data5_t* again = nullptr;
    ASSERT_EQ(mslGetSelectionFromDim(m, "Market", &again), 0);
    EXPECT_EQ(*val(again->value), 3u);
    // One call frees a whole chain: both heads, the sub-item and the relationship's value block.
    // Every chain obtained needs its own call.
    EXPECT_EQ(mslFreeSelection(m, again), 0);
    EXPECT_EQ(mslFreeSelection(m, first), 0);
    EXPECT_EQ(mslFreeSelection(m, nullptr), 0);
    // The Market rules are still set here, so the equal count also shows that they take no blocks
    // from the instance.
    EXPECT_EQ(w.heap.live_blocks(), live_before);

    EXPECT_EQ(mslGetSelectionFromDim(m, "Markets", &first), 33);
    EXPECT_EQ(mslSetSelectionFromDim(m, "Markets", east), 33);
    // A null chain is the way to clear a dimension's rules through this call, and it succeeds with
    // 0.
    ASSERT_EQ(mslSetSelectionFromDim(m, "Market", nullptr), 0);
    ASSERT_EQ(mslGetSelectionFromDim(m, "Market", &first), 0);
    EXPECT_EQ(first, nullptr);
}

}  // namespace
}  // namespace cvn::msl::test
