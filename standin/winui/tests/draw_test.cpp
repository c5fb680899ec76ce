// Display lists: text in an angled font records its angles; bitmaps drawn
// with a raster operation record it.
#include <gtest/gtest.h>

#include "cvn/winui/draw.hpp"

namespace cvn::winui {
namespace {

// Draws two texts and two bitmaps through a DrawContext that appends to the ops vector, then
// checks the recorded fields and their printed form.
TEST(Drawing, AngledFontsAndCombinedBitmaps) {
    std::vector<DrawOp> ops;
    DrawContext dc(&ops);
    const FontHandle upright = create_font_angled(-11, 400, "Arial", 900, 900);
    const FontHandle plain = create_font(-11, 400, "Arial");
    const BitmapHandle marker = create_bitmap("107", 25, 32);
    dc.set_transparent(true);
    dc.select_font(upright);
    dc.text_out(5, 73, "Time");
    dc.select_font(plain);
    dc.draw_text("Region", {4, 5, 77, 21}, DT_LEFT);
    dc.draw_bitmap(marker, 70, 0, 25, 32, SRCAND);
    dc.draw_bitmap(marker, 0, 0, 25, 32, SRCCOPY);
    // Seven calls leave six entries. Entry 1 carries the angled font's values, entry 3 the plain
    // font's, and entries 4 and 5 the bitmaps.
    ASSERT_EQ(ops.size(), 6u);
    EXPECT_EQ(ops[1].escapement, 900);
    EXPECT_EQ(ops[1].orientation, 900);
    EXPECT_EQ(ops[3].escapement, 0);
    EXPECT_EQ(ops[4].rop, SRCAND);
    // A plain copy is recorded as 0, so its printed line has no operation at the end.
    EXPECT_EQ(ops[5].rop, 0u);
    const std::string text = to_text(ops);
    EXPECT_NE(text.find("\"Time\" 000000 angle=900/900"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Region\" 000000 angle"), std::string::npos) << text;
    // Width and height are printed as a far corner: 70 + 25 gives 95.
    EXPECT_NE(text.find("bitmap (70,0)-(95,32) 107 and\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bitmap (0,0)-(25,32) 107\n"), std::string::npos) << text;
    EXPECT_TRUE(delete_font(upright));
    EXPECT_TRUE(delete_font(plain));
}

}  // namespace
}  // namespace cvn::winui
