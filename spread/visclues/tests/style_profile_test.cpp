// The style set in CORVANE.INI against the test server's dimension list:
// golden profile lines read and written, defaults of a missing section,
// the enable mask, cut face names, dimensions added and dropped.
#include <gtest/gtest.h>

#include <string>

#include "clues_world.hpp"
#include "cvn/w32/profile.hpp"
#include "style_model.hpp"

using cvn::clues::Field;
using cvn::clues::get;
using cvn::clues::test::CluesWorld;
using cvn::clues::test::val;

namespace {

// Each test puts text into CORVANE.INI or names into the server's dimension list, reads the style
// set from them, and compares records and saved keys as strings. Changes to either source show in
// the set only after the next read(), which builds the dimension entries from the current list. A
// kind's key holds nine values, the face name to the text colour index. A dimension's key holds
// thirteen, adding background colour, its index, border and the enabled flag.
constexpr const char* kSection = "olap1:Budget:Plan";

std::string key(const char* name) {
    // The default text tells an absent key from one that is stored empty.
    return cvn::w32::get_profile_string("CORVANE.INI", kSection, name, "<missing>");
}

// Joins the face name and the numbers in Field order, so one comparison covers a whole record. A
// null name prints as null and an empty one as a pair of quotes, since the two are different
// results.
std::string fields(const CslCellStyle* s) {
    std::string out = s->font_name == nullptr ? "null" : "\"" + std::string(s->font_name) + "\"";
    for (int f = 0; f < cvn::clues::kFieldCount; ++f)
        out += "," + std::to_string(get(s, static_cast<Field>(f)));
    return out;
}

}  // namespace

TEST(StyleProfile, MissingSectionGivesDefaultsAndWritesThemBack) {
    CluesWorld w;
    w.set_dimensions({"Time", "Market"});
    ASSERT_EQ(w.read(), 0);
    VicStyleSet* s = w.set();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(val(s->mask), 0u);
    // Each kind's default; face names absent, border 2.
    const struct {
        // Each kind's entry is a separate member of the set, so the table holds offsets and one
        // loop can reach them all.
        std::size_t entry;
        const char* want;
    } kinds[] = {
        {offsetof(VicStyleSet, parent), "null,-13,0,0,0,0,0,8388608,11,0,0,2"},
        {offsetof(VicStyleSet, child), "null,-13,0,0,0,0,0,8388736,13,0,0,2"},
        {offsetof(VicStyleSet, shared), "null,-13,0,1,0,0,0,0,1,0,0,2"},
        {offsetof(VicStyleSet, readOnly), "null,-13,0,0,0,0,0,8421504,16,0,0,2"},
        {offsetof(VicStyleSet, readWrite), "null,-13,0,1,0,0,0,0,1,0,0,2"},
        {offsetof(VicStyleSet, formula), "null,-13,100,0,0,0,0,32768,10,0,0,2"},
        {offsetof(VicStyleSet, dynamic), "null,-13,100,0,0,0,0,8421504,16,0,0,2"},
        {offsetof(VicStyleSet, remote), "null,-13,100,0,0,0,0,128,9,0,0,2"},
        {offsetof(VicStyleSet, annexed), "null,-13,100,0,0,0,0,16711680,5,0,0,2"},
        {offsetof(VicStyleSet, replicated), "null,-13,100,0,0,0,0,8421376,14,0,0,2"},
        {offsetof(VicStyleSet, drillThrough), "null,-13,0,0,0,0,0,0,1,0,0,2"},
    };
    for (const auto& k : kinds) {
        const VicStyleEntry* e = cvn::clues::entry_at(s, k.entry);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(val(e->style), nullptr);
        EXPECT_EQ(fields(e->style), k.want);
    }
    ASSERT_EQ(val(s->dimensionCount), 2u);
    EXPECT_STREQ(s->dimensions[0]->name, "Time");
    // Unlike a kind, a dimension without a key gets no default record, just an entry with its
    // name.
    EXPECT_EQ(val(s->dimensions[0]->style), nullptr);
    EXPECT_EQ(val(s->dimensions[1]->enabled), 0u);
    // With the mask 0 no cell gets a style.
    for (std::uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
        // Starts as a non-null dummy, so a null afterwards must have been written by
        // vicApplyStyles.
        CslCellStyle* out = reinterpret_cast<CslCellStyle*>(1);
        EXPECT_EQ(vicApplyStyles(bit, s, s->dimensions[0], &out), 0);
        EXPECT_EQ(out, nullptr) << bit;
    }
    ASSERT_EQ(vicWriteStyles(&w.db), 0);
    EXPECT_EQ(key("VCVersion"), "401");
    EXPECT_EQ(key("VCBitmask"), "0");
    // The null name is written as an empty first value, and the last three numbers of the record,
    // background and border, are not saved for a kind.
    EXPECT_EQ(key("VCZoomIn"), ",-13,0,0,0,0,0,8388608,11");
    EXPECT_EQ(key("VCBRVDT"), ",-13,0,0,0,0,0,0,1");
    EXPECT_EQ(key("VCDimensionTime"), "<missing>");  // no record, no key
    // Read back: the same text again, byte for byte.
    const std::string saved = w.profile();
    ASSERT_EQ(w.read(), 0);
    EXPECT_STREQ(w.set()->parent->style->font_name, "");  // an empty field reads as an empty name
    EXPECT_EQ(get(w.set()->parent->style, Field::TextColorIndex), 11);
    // Names that were null are now empty, yet both are written as an empty first value, so the
    // text does not change.
    ASSERT_EQ(vicWriteStyles(&w.db), 0);
    EXPECT_EQ(w.profile(), saved);
}

TEST(StyleProfile, GoldenValuesReadAndWriteUnchanged) {
    CluesWorld w;
    w.set_dimensions({"Time", "Market"});
    w.write_profile(
        "[olap1:Budget:Plan]\r\n"
        "VCVersion=399\r\n"
        "VCBitmask=1025\r\n"
        "VCZoomIn=,-13,0,0,0,0,0,8388608,11\r\n"
        "VCShared=Courier,-16,120,1,1,1,1,255,3\r\n"
        "VCDimensionTime=Arial,-13,100,1,0,0,0,8388608,11,12632256,15,1,1\r\n"
        "VCDimensionMarket=Arial,-13\r\n");
    ASSERT_EQ(w.read(), 0);
    const VicStyleSet* s = w.set();
    // 1025 is 1 + 1024, one bit for each of the two kinds.
    EXPECT_EQ(val(s->mask), 1025u);  // parent and replicated
    // The nine saved values end at the text colour index 3. The closing 0,0,2 comes from the
    // kind's defaults.
    EXPECT_EQ(fields(s->shared->style), "\"Courier\",-16,120,1,1,1,1,255,3,0,0,2");
    ASSERT_EQ(val(s->dimensionCount), 2u);
    // Twelve of the thirteen values fill the record, and the last one goes to the entry's enabled
    // flag.
    EXPECT_EQ(fields(s->dimensions[0]->style), "\"Arial\",-13,100,1,0,0,0,8388608,11,12632256,15,1");
    EXPECT_EQ(val(s->dimensions[0]->enabled), 1u);
    // Too few fields: the missing numbers read 0, the missing flags off.
    EXPECT_EQ(fields(s->dimensions[1]->style), "\"Arial\",-13,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(val(s->dimensions[1]->enabled), 0u);
    ASSERT_EQ(vicWriteStyles(&w.db), 0);
    // The 399 that was read is not kept, as a write puts its own number there.
    EXPECT_EQ(key("VCVersion"), "401");
    EXPECT_EQ(key("VCDimensionTime"), "Arial,-13,100,1,0,0,0,8388608,11,12632256,15,1,1");
    EXPECT_EQ(key("VCShared"), "Courier,-16,120,1,1,1,1,255,3");
    // The two values are padded to thirteen with zeros, not with the defaults of a new dimension
    // record, whose colour index and border are 1.
    EXPECT_EQ(key("VCDimensionMarket"), "Arial,-13,0,0,0,0,0,0,0,0,0,0,0");
}

TEST(StyleProfile, EnableMaskAndNumbersAsTheDecimalConversionReadsThem) {
    // Conversion stops at the first character that is not a digit, so "+33x" gives 33 and "abc"
    // gives 0. The result is cut to 32 bits: 4294967297 is 2^32 + 1 and leaves 1, and -1 sets all
    // the bits.
    const struct {
        const char* value;
        std::uint32_t mask;
    } cases[] = {
        {"1025", 1025u}, {"abc", 0u}, {"", 0u}, {"-1", 0xFFFFFFFFu}, {"+33x", 33u}, {"4294967297", 1u},
    };
    CluesWorld w;
    for (const auto& c : cases) {
        w.write_profile(std::string("[olap1:Budget:Plan]\r\nVCBitmask=") + c.value + "\r\n");
        ASSERT_EQ(w.read(), 0);
        EXPECT_EQ(val(w.set()->mask), c.mask) << c.value;
    }
    // A version key of any value, or none, changes nothing.
    for (const char* version : {"VCVersion=7\r\n", ""}) {
        w.write_profile(std::string("[olap1:Budget:Plan]\r\n") + version + "VCBitmask=3\r\n");
        ASSERT_EQ(w.read(), 0);
        EXPECT_EQ(val(w.set()->mask), 3u);
    }
}

TEST(StyleProfile, FaceNameWithACommaIsCutOnTheNextRead) {
    CluesWorld w;
    ASSERT_EQ(w.read(), 0);
    ASSERT_EQ(vicSetStyleOption(&w.db, VIC_KIND_PARENT, nullptr, VIC_ATTR_FACE, "Times,Bold", 0, 0), 0);
    // vicSetStyleOption has already saved the profile, with no vicWriteStyles call in between.
    EXPECT_EQ(key("VCZoomIn"), "Times,Bold,-13,0,0,0,0,0,8388608,11");
    // The extra comma moves the later values one place on: "Times" is the name, "Bold" lands in
    // the height and -13 in the point size.
    ASSERT_EQ(w.read(), 0);
    EXPECT_STREQ(w.set()->parent->style->font_name, "Times");
    EXPECT_EQ(get(w.set()->parent->style, Field::Height), 0);  // "Bold" in the height's place
}

TEST(StyleProfile, DimensionsAddedAndDroppedAfterSaving) {
    CluesWorld w;
    w.set_dimensions({"Time", "Market"});
    ASSERT_EQ(w.read(), 0);
    ASSERT_EQ(vicSetStyleOption(&w.db, VIC_KIND_DIMENSION, "Market", VIC_ATTR_HEIGHT, nullptr, -20, 0), 0);
    // Market had no record, so setting its height first made the default one, with colour index 1
    // and border 1. The final 0 shows that the entry was not switched on by this.
    EXPECT_EQ(key("VCDimensionMarket"), ",-20,0,0,0,0,0,0,1,0,0,1,0");

    w.set_dimensions({"Time", "Product"});  // Market dropped, Product added
    ASSERT_EQ(w.read(), 0);
    const VicStyleSet* s = w.set();
    ASSERT_EQ(val(s->dimensionCount), 2u);
    EXPECT_STREQ(s->dimensions[1]->name, "Product");
    EXPECT_EQ(val(s->dimensions[1]->style), nullptr);
    EXPECT_EQ(val(s->dimensions[1]->enabled), 0u);
    void* found = nullptr;
    // A name without an entry answers 1, although Market's key is still in the profile.
    EXPECT_EQ(vicFindDimStyle("Market", w.set(), &found), 1);
    ASSERT_EQ(vicWriteStyles(&w.db), 0);
    EXPECT_EQ(key("VCDimensionMarket"), ",-20,0,0,0,0,0,0,1,0,0,1,0");  // keys are never deleted
    // Product has an entry but no record, so the write makes no key for it.
    EXPECT_EQ(key("VCDimensionProduct"), "<missing>");
}
