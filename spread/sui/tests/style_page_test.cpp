// The Style page on a connected sheet: the check lists (a press within the
// check image or Space toggles, beyond it only selects), a new dimension
// style's defaults, the colour list, the font dialog, the previews drawn
// after the page paints, the mask OK stores, Cancel leaving the set and
// CORVANE.INI alone, and a list that cannot be attached.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "fake_ctl3d.hpp"
#include "sheet_dump.hpp"
#include "sheetui_app.hpp"
#include "sui_world.hpp"

using cvn::sheetui::CSheetUiApp;
using cvn::sheetui::test::control_checked;
using cvn::sheetui::test::control_enabled;
using cvn::sheetui::test::control_line;
using cvn::sheetui::test::page_block;
using cvn::sheetui::test::SuiWorld;
using cvn::sheetui::test::val;
namespace ui = cvn::winui;

namespace {

// With five tabs the remembered number and the tab position of the Style page are the same, 3.
constexpr int kStyleTab = 3;
// Parent and read/write on, with the remote and replicated bits.
constexpr const char* kStyles = "[olap1:Acme:Plan]\r\nVCBitmask=1313\r\n";

// The cell style record's 32-bit fields by position after the face name.
std::int32_t field(const CslCellStyle* s, int n) {
    // Copies the four bytes instead of casting the pointer, which avoids any question of type or
    // alignment. Position 0 is reserved4 and each step is one 32-bit field. The pointer must not
    // be null, so tests check the record with ASSERT before they read it.
    std::int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(s) + offsetof(CslCellStyle, reserved4) + 4 * n, sizeof v);
    return v;
}
// The order is the record's layout, not a free choice: kBorder is 10 and so lies 40 bytes behind
// the first field. A name added or moved in between shifts each one after it.
enum {
    kHeight = 0,
    kPointSize,
    kBold,
    kItalic,
    kUnderline,
    kStrikeOut,
    kTextColor,
    kTextIndex,
    kBack,
    kBackIndex,
    kBorder
};

// Looks the control up through the sheet's handle, so callers need no handle of the page that
// holds it.
ui::Hwnd control(ui::Hwnd sheet, int id) {
    return ui::find_dialog_control(sheet, id);
}

// A press in a list at (x, y) of its client area.
std::function<void(ui::Hwnd)> press_at(int id, int x, int y) {
    // Captures by value, because the returned function runs later, inside run(), when the
    // arguments of this call are gone. The control is looked up only then too, once the window
    // exists.
    return [id, x, y](ui::Hwnd sheet) { ui::click(control(sheet, id), {x, y}); };
}

// The check state is kept as the item's data, 1 for on and 0 for off, apart from the list's
// selection.
std::intptr_t item_check(ui::Hwnd sheet, int id, int index) {
    return ui::send_message(control(sheet, id), ui::LB_GETITEMDATA, static_cast<ui::WParam>(index));
}

// The base connects and loads the styles first, then the start page is set, so a test that wants
// another page has to set it after making the world. dim() goes through the current set on each
// call; OK puts a new set in place, so an entry is to be fetched after run().
struct StyleWorld : SuiWorld {
    StyleWorld() : SuiWorld(true, kStyles) { CSheetUiApp::get().start_page = kStyleTab; }
    VicStyleEntry* dim(int i) const { return set()->dimensions[i]; }
};

}  // namespace

// The edge of the check image lies between x 16 and 17. The press at 17 selects item 1 and leaves
// its state 0, the one at 16 turns it to 1, and three presses of Space go 0, 1, 0.
TEST(StylePage, PressesWithinTheCheckToggleAndSpaceToo) {
    const cvn::sheetui::test::Fresh3dLook fresh;
    // The toggling has to work the same with either value of native_3d, so the whole script runs
    // once for each.
    for (int native : {1, 0}) {
        SCOPED_TRACE(native);
        CSheetUiApp::get().native_3d = native;
        StyleWorld w;
        ui::Driver d;
        // Starts at -1, which is no check state, so a step that never ran cannot pass for a
        // cleared item.
        std::intptr_t after_select = -1, after_press = -1, after_space = -1;
        int selected = -1;
        d.when("PropertySheet")
            .run(press_at(1066, 17, 24))  // item 1 (child), beyond the check
            .run([&](ui::Hwnd s) {
                after_select = item_check(s, 1066, 1);
                selected = static_cast<int>(ui::send_message(control(s, 1066), ui::LB_GETCURSEL));
            })
            .run(press_at(1066, 16, 24))
            .run([&](ui::Hwnd s) { after_press = item_check(s, 1066, 1); })
            .focus(1066)
            .key(ui::VK_SPACE)
            .key(ui::VK_SPACE)
            .key(ui::VK_SPACE)
            .run([&](ui::Hwnd s) { after_space = item_check(s, 1066, 1); })
            .press(ui::IDOK);
        EXPECT_EQ(w.run(), SUI_CONFIRMED);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_EQ(selected, 1);
        EXPECT_EQ(after_select, 0);
        EXPECT_EQ(after_press, 1);
        EXPECT_EQ(after_space, 0);
        // Parent and read/write as loaded; child off again.
        EXPECT_EQ(val(w.set()->mask), 0x21u);
    }
}

// The loaded 1313 is 0x521. The press adds 0x200, giving 0x721, and OK drops 0x100 and 0x400,
// which leaves 0x221.
TEST(StylePage, MaskKeepsOnlyThePageKinds) {
    StyleWorld w;
    ui::Driver d;
    d.when("PropertySheet").run(press_at(1081, 4, 8)).press(ui::IDOK);  // annexed objects on
    EXPECT_EQ(w.run(), SUI_CONFIRMED);
    EXPECT_EQ(val(w.set()->mask), 0x221u);  // 0x100 and 0x400 are gone
    // The default -1 tells a missing entry from a stored one; the profile has to carry the same
    // mask as the set in memory.
    EXPECT_EQ(cvn::w32::get_profile_int("CORVANE.INI", "olap1:Acme:Plan", "VCBitmask", -1), 0x221);
}

// Opens on Display and presses OK there. The set is still replaced by its copy and the mask still
// reduced, from 0x521 to 0x21, so storing does not depend on the page having been shown.
TEST(StylePage, NeverShownItStillStoresTheMaskOnOk) {
    StyleWorld w;
    // Has to follow the world's construction, which sets the Style page as the start.
    CSheetUiApp::get().start_page = 0;
    VicStyleSet* before = w.set();
    ui::Driver d;
    d.when("PropertySheet").press(ui::IDOK);
    EXPECT_EQ(w.run(), SUI_CONFIRMED);
    EXPECT_NE(w.set(), before);  // the copy took its place
    EXPECT_EQ(val(w.set()->mask), 0x21u);
    EXPECT_EQ(cvn::w32::get_profile_int("CORVANE.INI", "olap1:Acme:Plan", "VCBitmask", -1), 0x21);
}

TEST(StylePage, NewDimensionStyleAndItsBackground) {
    StyleWorld w;
    ui::Driver d;
    std::string on, grey, none;
    // Copies of the drawing steps, taken after each choice, because the next choice draws the
    // preview anew.
    std::vector<ui::DrawOp> grey_preview, none_preview;
    d.when("PropertySheet")
        .run(press_at(1070, 4, 8))  // Time on: it gets a record
        .capture(&on)
        .pick(1074, 8)  // "Šedá"
        .capture(&grey)
        .run([&](ui::Hwnd s) { grey_preview = ui::painted(control(s, 1023)); })
        .pick(1074, 0)  // "Žádná"
        .capture(&none)
        .run([&](ui::Hwnd s) { none_preview = ui::painted(control(s, 1023)); })
        .check(1073, false)
        .press(ui::IDOK);
    EXPECT_EQ(w.run(), SUI_CONFIRMED);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();

    const std::string page = page_block(on, 233);
    EXPECT_TRUE(control_checked(page, 1073));
    EXPECT_TRUE(control_enabled(page, 1073));
    EXPECT_TRUE(control_enabled(page, 1072));
    // The list has 17 entries: "Žádná" at position 0 and 16 colours behind it.
    EXPECT_NE(control_line(page, 1074).find("combobox #1074 \"Žádná\" items=17 sel=0"), std::string::npos)
        << page;
    EXPECT_NE(control_line(page_block(grey, 233), 1074).find("\"Šedá\" items=17 sel=8"), std::string::npos);

    bool filled = false;
    // One fill in the chosen grey is enough, whatever else is drawn. Without a background there
    // must be no fill at all, of any colour.
    for (const ui::DrawOp& op : grey_preview)
        filled = filled || (op.kind == ui::DrawOp::FillRect && op.color == ui::rgb(128, 128, 128));
    EXPECT_TRUE(filled) << ui::to_text(grey_preview);
    for (const ui::DrawOp& op : none_preview)
        EXPECT_NE(op.kind, ui::DrawOp::FillRect) << ui::to_text(none_preview);
    // The name has to be drawn still, which shows that the preview without fills was painted and
    // not just left empty.
    bool named = false;
    for (const ui::DrawOp& op : none_preview)
        named = named || (op.kind == ui::DrawOp::Text && op.text == "Time");
    EXPECT_TRUE(named) << ui::to_text(none_preview);

    // Fetched after OK, so it comes from the set that was put in place and not from the one
    // loaded.
    const VicStyleEntry* time = w.dim(0);
    EXPECT_EQ(val(time->enabled), 1u);
    ASSERT_NE(val(time->style), nullptr);
    EXPECT_EQ(field(time->style, kTextIndex), 1);
    // The height and the text index 1 are defaults of the new record, since the script opened no
    // font dialog.
    EXPECT_EQ(field(time->style, kHeight), -13);
    EXPECT_EQ(field(time->style, kBorder), 0);  // cleared with 1073
    EXPECT_EQ(field(time->style, kBack), 0);
    EXPECT_EQ(field(time->style, kBackIndex), 0);
    EXPECT_NE(w.profile().find("VCDimensionTime="), std::string::npos) << w.profile();
}

// A colour's index is not its position in the list: position 2 is stored as 9, position 9 as 15
// and position 16 as 2. Storing the position itself would pass only for the first row.
TEST(StylePage, ColourListMapsPositionsAndIndices) {
    struct Case {
        int position;
        ui::Color rgb;
        std::int32_t index;
    };
    const Case cases[] = {{1, ui::rgb(0, 0, 0), 1},        {2, ui::rgb(128, 0, 0), 9},
                          {8, ui::rgb(128, 128, 128), 16}, {9, ui::rgb(192, 192, 192), 15},
                          {13, ui::rgb(0, 0, 255), 5},     {16, ui::rgb(255, 255, 255), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        StyleWorld w;
        ui::Driver d;
        std::string reopened;
        d.when("PropertySheet").run(press_at(1070, 4, 8)).pick(1074, c.position).press(ui::IDOK);
        EXPECT_EQ(w.run(), SUI_CONFIRMED);
        const CslCellStyle* s = w.dim(0)->style;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(field(s, kBack), static_cast<std::int32_t>(c.rgb));
        EXPECT_EQ(field(s, kBackIndex), c.index);
        // Shown again, the index selects the same position.
        ui::Driver again;
        // A second sheet over the stored set checks the way back: index 9 has to select position 2
        // again. It ends with Cancel, so what was stored is only read.
        again.when("PropertySheet").capture(&reopened).press(ui::IDCANCEL);
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        EXPECT_NE(control_line(page_block(reopened, 233), 1074).find("sel=" + std::to_string(c.position)),
                  std::string::npos);
    }
}

TEST(StylePage, FormatStoresTheChosenFont) {
    struct Case {
        int weight;
        std::int32_t bold;
    };
    // Of these weights only 700 gives bold 1; the heavier 800 gives 0 like 400, so a test for "at
    // least 700" would fail here.
    for (const Case c : {Case{700, 1}, Case{800, 0}, Case{400, 0}}) {
        SCOPED_TRACE(c.weight);
        StyleWorld w;
        ui::FontSpec f;
        f.face = "Tahoma";
        f.height = -16;
        f.weight = c.weight;
        f.italic = true;
        f.strike_out = true;
        f.point_size = 120;
        f.color = ui::rgb(255, 0, 0);
        ui::Driver d;
        std::vector<ui::DrawOp> preview;
        // The answer has to be waiting before the sheet runs, because the press on 1068 asks for a
        // font in the middle of the script.
        d.choose_font(f);
        d.when("PropertySheet")
            .press(1068)  // the parent kind, selected and on
            .run([&](ui::Hwnd s) { preview = ui::painted(control(s, 1024)); })
            .press(ui::IDOK);
        EXPECT_EQ(w.run(), SUI_CONFIRMED);
        // Shows that the font answer was really taken, so the fields below come from the dialog.
        EXPECT_TRUE(d.unused().empty());
        const CslCellStyle* s = w.set()->parent->style;
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->font_name, nullptr);
        EXPECT_STREQ(s->font_name, "Tahoma");
        EXPECT_EQ(field(s, kHeight), -16);
        EXPECT_EQ(field(s, kPointSize), 120);
        EXPECT_EQ(field(s, kBold), c.bold);
        EXPECT_EQ(field(s, kItalic), 1);
        // Left unset in the chosen font, between two that are set, so a shift by one field would
        // be noticed.
        EXPECT_EQ(field(s, kUnderline), 0);
        EXPECT_EQ(field(s, kStrikeOut), 1);
        EXPECT_EQ(field(s, kTextColor), static_cast<std::int32_t>(ui::rgb(255, 0, 0)));
        // The colour is stored twice, as its value and as an index, and the two have to agree: red
        // goes with 3.
        EXPECT_EQ(field(s, kTextIndex), 3);
        bool drawn = false;
        // Looks for name and colour in the same drawing step, so the new font's colour must reach
        // the preview before OK.
        for (const ui::DrawOp& op : preview)
            drawn = drawn || (op.kind == ui::DrawOp::Text && op.text == "Rodičovský člen" &&
                              op.color == ui::rgb(255, 0, 0));
        EXPECT_TRUE(drawn) << ui::to_text(preview);
    }
}

// The page paints, posts itself 0x401 and draws the previews of the
// current selections: the parent kind is on, the annexed kind is not.
TEST(StylePage, PreviewsAreDrawnAfterThePagePaints) {
    StyleWorld w;
    ui::Driver d;
    std::vector<ui::DrawOp> member, cell;
    d.when("PropertySheet")
        .run([&](ui::Hwnd s) {
            member = ui::painted(control(s, 1024));
            cell = ui::painted(control(s, 1025));
        })
        .press(ui::IDCANCEL);
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    bool drawn = false;
    for (const ui::DrawOp& op : member)
        drawn = drawn || (op.kind == ui::DrawOp::Text && op.text == "Rodičovský člen");
    EXPECT_TRUE(drawn) << ui::to_text(member);
    // The annexed kind is bit 0x200, which 1313 does not have, so its name must not be drawn while
    // the parent's is.
    for (const ui::DrawOp& op : cell) EXPECT_NE(op.text, "Propojené objekty") << ui::to_text(cell);
}

// The script uses each way to change the set: a new dimension style, its colour, a font and a
// toggled kind. All of it has to happen on the sheet's own copy.
TEST(StylePage, CancelLeavesTheSetAndTheProfile) {
    StyleWorld w;
    const std::string profile = w.profile();
    VicStyleSet* before = w.set();
    ui::Driver d;
    d.choose_font(ui::FontSpec{"Tahoma", -16, 700});
    d.when("PropertySheet")
        .run(press_at(1070, 4, 8))
        .pick(1074, 8)
        .press(1068)
        .run(press_at(1066, 4, 8))
        .press(ui::IDCANCEL);
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    EXPECT_TRUE(d.unused().empty());
    // The same pointer as before, so no copy was put in place, and the checks below read the set
    // that was loaded.
    EXPECT_EQ(w.set(), before);
    // Still the full loaded value, with the bits 0x100 and 0x400 that OK would have dropped.
    EXPECT_EQ(val(w.set()->mask), 1313u);
    EXPECT_EQ(val(w.dim(0)->enabled), 0u);
    EXPECT_EQ(val(w.dim(0)->style), nullptr);
    // The font dialog was answered with "Tahoma", yet the loaded parent style still has no face
    // name.
    EXPECT_EQ(val(w.set()->parent->style->font_name), nullptr);
    EXPECT_EQ(w.profile(), profile);
}

TEST(StylePage, ListThatCannotBeAttachedEndsTheSheet) {
    StyleWorld w;
    ui::Module& m = CSheetUiApp::get().module();
    // A copy, not a reference, since add_dialog replaces the template under the same id and the
    // whole one is needed again at the end.
    const ui::DialogTemplate original = *m.dialog(233);
    ui::DialogTemplate broken = original;
    // Takes out only list 1070, so the page is still made but finds one of its lists missing.
    std::erase_if(broken.items, [](const ui::ItemTemplate& i) { return i.id == 1070; });
    m.add_dialog(broken);
    VicStyleSet* before = w.set();
    ui::Driver d;
    d.when("PropertySheet").press(ui::IDOK);  // never reached: the page cancels first
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    // The module belongs to the application, which later tests share, so the whole page is put
    // back before the remaining checks.
    m.add_dialog(original);
    EXPECT_EQ(w.set(), before);
    // The waiting script with its OK was never played, so the cancelled result came from the page
    // itself.
    EXPECT_FALSE(d.unused().empty());
}
