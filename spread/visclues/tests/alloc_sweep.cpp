// A failing-allocation sweep over vicReadStyles, vicCopyWorkingStyles and
// vicApplyStyles with the test allocator ahead of the layer's: every
// failure answers as it must, the partial set stays usable (apply, get,
// write, copy), the dimension count equals the entries made, and freeing
// the set leaves no block behind.
#include <gtest/gtest.h>

#include "clues_world.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "style_model.hpp"
#include "test_alloc.hpp"

using cvn::clues::test::CluesWorld;
using cvn::clues::test::val;
namespace alloc = cvn::clues::testalloc;

namespace {

constexpr const char* kProfile =
    "[olap1:Budget:Plan]\r\n"
    "VCBitmask=65535\r\n"
    "VCZoomIn=Arial,-16,120,1,0,0,0,8388608,11\r\n"
    "VCShared=Shared,-13,0,0,0,0,0,0,1\r\n"
    "VCDimensionTime=Base,-10,80,0,0,0,0,255,3,12632256,15,1,1\r\n"
    "VCDimensionMarket=Mkt,-10,80,0,0,0,0,255,3,0,0,1,1\r\n";

// Every entry counted is whole; entries past the count are not there.
void expect_counted_entries_whole(const VicStyleSet* s) {
    if (s == nullptr || s->dimensions == nullptr) return;
    for (std::uint32_t i = 0; i < s->dimensionCount; ++i) {
        ASSERT_NE(s->dimensions[i], nullptr) << i;
        EXPECT_NE(s->dimensions[i]->name, nullptr) << i;
    }
}

// What the layer and the dialogs do with a set, partial or not: nothing
// may crash or leak.
void use_partial_set(CluesWorld& w) {
    void* set = w.db.styles;
    for (std::uint32_t bits : {0x1u, 0x2u | 0x8u, 0x4u, 0x10u, 0x1000u, 0x8000u}) {
        CslCellStyle* out = nullptr;
        void* entry = nullptr;
        (void)vicFindDimStyle("Time", set, &entry);
        EXPECT_EQ(vicApplyStyles(bits, set, entry, &out), 0);
        vicFreeCellStyle(&out);
    }
    std::int32_t v = 0;
    char face[32];
    for (std::uint16_t kind = 0; kind <= 11; ++kind)
        for (std::int32_t attr = 1; attr <= 10; ++attr)
            (void)vicGetStyleOption(&w.db, kind, "Time", attr, attr == 2 ? static_cast<void*>(face) : &v);
    EXPECT_EQ(vicWriteStyles(&w.db), 0);
    void* copy = nullptr;
    (void)vicCopyWorkingStyles(set, &copy);
    expect_counted_entries_whole(static_cast<VicStyleSet*>(copy));
    vicFreeStyles(&copy);
}

}  // namespace

TEST(AllocSweep, ReadCopyAndApplyUnderFailingAllocations) {
    CluesWorld w;
    w.set_dimensions({"Time", "Market"});
    w.write_profile(kProfile);
    const long base = alloc::live_blocks();
    // How many allocations a whole read makes.
    long before = alloc::calls();
    ASSERT_EQ(w.read(), 0);
    const long read_calls = alloc::calls() - before;
    ASSERT_GT(read_calls, 20);
    vicFreeStyles(&w.db.styles);
    EXPECT_EQ(alloc::live_blocks(), base);

    for (long n = 1; n <= read_calls; ++n) {
        SCOPED_TRACE("read, allocation " + std::to_string(n));
        w.write_profile(kProfile);  // the partial sets below are written back
        alloc::fail_after(n);
        EXPECT_EQ(w.read(), 1);
        alloc::fail_after(0);
        const auto* s = static_cast<const VicStyleSet*>(w.db.styles);
        expect_counted_entries_whole(s);
        if (s != nullptr) {
            EXPECT_LE(val(s->dimensionCount), 2u);
        }
        use_partial_set(w);
        vicFreeStyles(&w.db.styles);
        EXPECT_EQ(alloc::live_blocks(), base);
    }

    w.write_profile(kProfile);
    ASSERT_EQ(w.read(), 0);
    before = alloc::calls();
    void* copy = nullptr;
    ASSERT_EQ(vicCopyWorkingStyles(w.db.styles, &copy), 0);
    const long copy_calls = alloc::calls() - before;
    vicFreeStyles(&copy);
    for (long n = 1; n <= copy_calls; ++n) {
        SCOPED_TRACE("copy, allocation " + std::to_string(n));
        alloc::fail_after(n);
        EXPECT_EQ(vicCopyWorkingStyles(w.db.styles, &copy), 1);
        alloc::fail_after(0);
        expect_counted_entries_whole(static_cast<VicStyleSet*>(copy));
        CslDatabaseRecord partial = w.db;
        partial.styles = copy;
        std::int32_t v = 0;
        (void)vicGetStyleOption(&partial, 0, "Market", 3, &v);
        EXPECT_EQ(vicWriteStyles(&partial), 0);
        for (std::uint32_t bits : {0x1u, 0x20u}) {
            CslCellStyle* out = nullptr;
            vicApplyStyles(bits, copy, nullptr, &out);
            vicFreeCellStyle(&out);
        }
        vicFreeStyles(&copy);
    }

    // Apply: a member cell with a dimension base and a kind style makes the
    // base, its face name and the kind's face name.
    void* time = nullptr;
    w.write_profile(kProfile);
    vicFreeStyles(&w.db.styles);
    ASSERT_EQ(w.read(), 0);
    ASSERT_EQ(vicFindDimStyle("Time", w.db.styles, &time), 0);
    const struct {
        std::uint32_t bits;
        long fail;
        const char* face;  // "-": no result
    } cases[] = {
        {0x1, 1, "Arial"},                 // no base: the kind's copy instead
        {0x1, 2, ""},                      // the kind's name cannot be copied onto the base: no face name
        {0x1, 3, "Arial"}, {0x4, 1, "-"},  // no kind and no base
        {0x4, 2, ""},                      // the base without its face name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("apply " + std::to_string(c.bits) + ", allocation " + std::to_string(c.fail));
        alloc::fail_after(c.fail);
        CslCellStyle* out = nullptr;
        EXPECT_EQ(vicApplyStyles(c.bits, w.db.styles, time, &out), 0);
        alloc::fail_after(0);
        const std::string got = out == nullptr ? "-" : out->font_name == nullptr ? "" : out->font_name;
        EXPECT_EQ(got, c.face);
        vicFreeCellStyle(&out);
    }
    vicFreeStyles(&w.db.styles);
    EXPECT_EQ(alloc::live_blocks(), base);
}

TEST(AllocSweep, DialogUnderFailingAllocations) {
    namespace ui = cvn::winui;
    CluesWorld w;
    ui::reset();
    w.set_dimensions({"Time", "Market"});
    w.write_profile("[olap1:Budget:Plan]\r\nVCZoomIn=Arial,-16,120,1,0,0,0,8388608,11\r\n");
    ASSERT_EQ(w.read(), 0);
    const long base = alloc::live_blocks();
    {
        // No working copy: 1, no dialog, no hook left behind.
        ui::Driver d;
        alloc::fail_after(5);
        EXPECT_EQ(vicGetStyles(nullptr, &w.db), 1);
        alloc::fail_after(0);
        EXPECT_TRUE(d.log().empty());
        EXPECT_EQ(alloc::live_blocks(), base);
    }
    {
        // A new dimension record that cannot be made: the entry stays
        // without one and nothing is drawn. A face name that cannot be kept
        // after the font dialog: null, nothing else changed.
        ui::Driver d;
        std::string sample;
        d.choose_font({"Tahoma", -20, 700, false, false, false, 150, 0xFF});
        d.when("103")
            .check(1000)
            .run([](ui::Hwnd) { alloc::fail_after(1); })
            .check(1005)
            .run([&](ui::Hwnd dlg) {
                alloc::fail_after(1);
                sample = ui::to_text(ui::painted(ui::get_dlg_item(dlg, 1020)));
            })
            .press(1007)
            .run([](ui::Hwnd) { alloc::fail_after(0); })
            .press(ui::IDOK);
        ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(sample.find("Time"), std::string::npos) << sample;
        const auto* s = static_cast<const VicStyleSet*>(w.db.styles);
        EXPECT_EQ(val(s->dimensions[0]->enabled), 1u);
        EXPECT_EQ(val(s->dimensions[0]->style), nullptr);
        EXPECT_EQ(s->parent->style->font_name, nullptr);
        EXPECT_EQ(cvn::clues::get(s->parent->style, cvn::clues::Field::Height), -16);
        EXPECT_EQ(cvn::clues::get(s->parent->style, cvn::clues::Field::PointSize), 120);
    }
    vicFreeStyles(&w.db.styles);
    EXPECT_EQ(alloc::live_blocks(), 0);
    ui::reset();
}
