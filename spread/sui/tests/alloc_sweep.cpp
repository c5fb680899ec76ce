// The options sheet with the counting allocator ahead of the layer's: a
// style-set copy that cannot be made (at each allocation in turn) shows
// nothing and leaves no block; every end but OK frees the copy; OK leaves
// exactly the new set; a face name that cannot be stored stays null.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "sheetui_app.hpp"
#include "sui_world.hpp"
#include "test_alloc.hpp"

using cvn::sheetui::CSheetUiApp;
using cvn::sheetui::test::SuiWorld;
using cvn::sheetui::test::val;
namespace ui = cvn::winui;
namespace ta = cvn::clues::testalloc;

namespace {

constexpr const char* kStyles =
    "[olap1:Acme:Plan]\r\nVCBitmask=33\r\nVCZoomIn=Arial,-16,120,1,0,0,0,8388608,11\r\n";

struct AllocWorld : SuiWorld {
    AllocWorld() : SuiWorld(true, kStyles) {
        CSheetUiApp::get().start_page = 3;
        ta::fail_after(0);
    }
    ~AllocWorld() { ta::fail_after(0); }
};

}  // namespace

TEST(AllocSweep, CopyThatCannotBeMadeShowsNothingAndLeavesNoBlock) {
    bool shown = false;
    for (long n = 1; n < 200 && !shown; ++n) {
        SCOPED_TRACE(n);
        AllocWorld w;
        w.options.zoom_level = 3;
        const CslSheetOptions options = w.options;
        const std::string profile = w.profile();
        VicStyleSet* set = w.set();
        const long live = ta::live_blocks();
        ui::Driver d;
        d.when("PropertySheet").press(ui::IDOK);
        ta::fail_after(n);
        const std::int32_t result = w.run();
        ta::fail_after(0);
        shown = d.unused().empty();
        if (shown) {
            EXPECT_EQ(result, SUI_CONFIRMED);
            EXPECT_GT(n, 2);  // the copy took several blocks
            break;
        }
        EXPECT_EQ(result, SUI_CANCELLED);
        EXPECT_EQ(ta::live_blocks(), live);  // a partly made copy is freed
        EXPECT_EQ(w.set(), set);
        EXPECT_EQ(std::memcmp(&options, &w.options, sizeof options), 0);
        EXPECT_EQ(w.profile(), profile);
    }
    EXPECT_TRUE(shown);
}

// Cancel, the close box and the Style page ending the sheet free every
// block of the copy, also the records the page made.
TEST(AllocSweep, EveryEndButOkFreesTheCopy) {
    enum End { kCancel, kCloseBox, kPageEnds };
    for (End end : {kCancel, kCloseBox, kPageEnds}) {
        SCOPED_TRACE(end);
        AllocWorld w;
        const long live = ta::live_blocks();
        ui::Module& m = CSheetUiApp::get().module();
        const ui::DialogTemplate original = *m.dialog(233);
        if (end == kPageEnds) {
            ui::DialogTemplate broken = original;
            std::erase_if(broken.items, [](const ui::ItemTemplate& i) { return i.id == 1081; });
            m.add_dialog(broken);
        }
        ui::Driver d;
        auto& s = d.when("PropertySheet");
        if (end != kPageEnds) {
            s.run([](ui::Hwnd sheet) {
                ui::click(ui::find_dialog_control(sheet, 1070), {4, 8});
            });  // a new record
            s.run([&](ui::Hwnd) { EXPECT_GT(ta::live_blocks(), live); });
        }
        if (end == kCancel) s.press(ui::IDCANCEL);
        if (end == kCloseBox) s.run([](ui::Hwnd sheet) { ui::send_message(sheet, ui::WM_CLOSE); });
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        m.add_dialog(original);
        EXPECT_EQ(ta::live_blocks(), live);
    }
}

TEST(AllocSweep, OkLeavesExactlyTheNewSet) {
    AllocWorld w;
    const long live = ta::live_blocks();
    VicStyleSet* old = w.set();
    ui::Driver d;
    d.when("PropertySheet").press(ui::IDOK);
    EXPECT_EQ(w.run(), SUI_CONFIRMED);
    EXPECT_NE(w.set(), old);
    EXPECT_EQ(ta::live_blocks(), live);  // the old set is gone, the copy is as big
}

TEST(AllocSweep, FaceNameThatCannotBeStoredStaysNull) {
    AllocWorld w;
    ui::Driver d;
    d.choose_font(ui::FontSpec{"Tahoma", -20, 400});
    d.when("PropertySheet").run([](ui::Hwnd) { ta::fail_after(1); }).press(1068).press(ui::IDOK);
    EXPECT_EQ(w.run(), SUI_CONFIRMED);
    const CslCellStyle* s = w.set()->parent->style;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(val(s->font_name), nullptr);
    EXPECT_EQ(val(s->bold), 1);  // the rest stays as it was
    std::int32_t height = 0;
    std::memcpy(&height, reinterpret_cast<const char*>(s) + offsetof(CslCellStyle, reserved4), sizeof height);
    EXPECT_EQ(height, -16);
}
