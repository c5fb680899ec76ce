// Dialog 103 scripted through the Driver: what OK stores, the dimension
// controls, the colour list, fonts, Cancel, help from F1 and the button,
// and the samples' display lists.
#include <gtest/gtest.h>

#include <string>

#include "clues_world.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "style_model.hpp"

using cvn::clues::Field;
using cvn::clues::get;
using cvn::clues::test::CluesWorld;
using cvn::clues::test::val;
namespace ui = cvn::winui;

namespace {

// Each test reads a profile into a fresh style set, queues steps on a Driver and then calls
// vicGetStyles, which plays them while dialog 103 is open and returns once OK or Cancel ends it.
// The steps must therefore be queued before the call, and anything about the open dialog has to be
// captured by a step into a local. The style set and the profile are checked afterwards. Window
// state and help requests outlive a test's objects, so the world clears them before it reads the
// profile.
struct DialogWorld : CluesWorld {
    explicit DialogWorld(const std::string& profile, std::vector<std::string> dims = {"Time", "Market"}) {
        ui::reset();
        cvn::w32::clear_requests();
        set_dimensions(dims);
        write_profile(profile);
        EXPECT_EQ(read(), 0);
    }
    ~DialogWorld() { ui::reset(); }
    // Looks the set up again on each call, so it follows a replaced set. The index is not checked
    // and must be below dimensionCount.
    VicStyleEntry* dim(int i) const { return set()->dimensions[i]; }
};

// There is no VCDimension key here, so the dimension entries start without a style record.
constexpr const char* kBase =
    "[olap1:Budget:Plan]\r\n"
    "VCBitmask=32832\r\n"  // 0x8040: formula and drill-through report
    "VCZoomIn=Arial,-16,120,1,0,0,0,8388608,11\r\n";

// Returns what the control has drawn, as a text list of drawing commands, not its window text. It
// has to be called from a step, while the dialog's windows exist.
std::string text_of(ui::Hwnd dlg, int id) {
    return ui::to_text(ui::painted(ui::get_dlg_item(dlg, id)));
}

}  // namespace

TEST(StyleDialog, OkStoresOnlyTheShownEnableBits) {
    DialogWorld w(kBase);
    ui::Driver d;
    std::string dump;
    d.when("103").capture(&dump).check(1000).check(1002).press(ui::IDOK);
    ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
    EXPECT_TRUE(d.unused().empty());
    // The streamed front() is evaluated only when the check fails, so an empty error list is never
    // indexed.
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    // Boxes 1000 and 1002 give 0x1 and 0x20. The 0x8040 from the profile is replaced, as merging
    // would have given 0x8061.
    EXPECT_EQ(val(w.set()->mask), 0x21u);
    // Nothing here calls vicWriteStyles, so this value was saved by OK itself. A missing key would
    // show as -1.
    EXPECT_EQ(cvn::w32::get_profile_int("CORVANE.INI", "olap1:Budget:Plan", "VCBitmask", -1), 0x21);
    // The dialog as it opened: the title, the kind boxes as the mask says,
    // Format buttons disabled, the first dimension selected and off.
    for (const char* line :
         {"\"olap1:Budget:Plan\"", "#1000 \"&Rodičovské členy\"", "#1007 \"Formát...\" [disabled]",
          "#1013 \"Formát...\" [disabled]", "#1015 \"Žádná\" [disabled]", "sel=0", "\"Time\"",
          "\"Stříbrná\" data=12632256 height=16"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

TEST(StyleDialog, WithoutDimensionsTheirControlsStayDisabled) {
    DialogWorld w(kBase, {});
    ui::Driver d;
    std::string dump;
    // The click on the enable box is sent as a raw message ahead of the capture, so the dump shows
    // the other dimension controls still disabled after an attempt to switch the styles on.
    d.when("103")
        .run([](ui::Hwnd dlg) { ui::send_message(ui::get_dlg_item(dlg, 1005), ui::BM_CLICK); })
        .capture(&dump)
        .press(ui::IDOK);
    ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
    EXPECT_EQ(val(w.set()->dimensionCount), 0u);
    EXPECT_NE(dump.find("#1013 \"Formát...\" [disabled]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("#1006 \"Okraje &buněk\" [disabled]"), std::string::npos) << dump;
    // The empty text differs from the first test, where the list is disabled too but shows
    // "Žádná".
    EXPECT_NE(dump.find("#1015 \"\" [disabled]"), std::string::npos) << dump;
}

TEST(StyleDialog, FirstEnableGivesTheNewDimensionDefault) {
    DialogWorld w(kBase);
    ui::Driver d;
    std::string dump, sample;
    d.when("103")
        .check(1005)
        .capture(&dump)
        .run([&](ui::Hwnd dlg) { sample = text_of(dlg, 1020); })
        .press(ui::IDOK);
    ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
    // Entry 0 is Time, the first name given to set_dimensions and the one the dialog selects on
    // opening, so it is the entry the dimension controls change.
    const CslCellStyle* s = w.dim(0)->style;
    ASSERT_NE(val(s), nullptr);
    EXPECT_EQ(val(w.dim(0)->enabled), 1u);
    EXPECT_EQ(get(s, Field::TextColor), 0);
    EXPECT_EQ(get(s, Field::TextColorIndex), 1);
    EXPECT_EQ(get(s, Field::Height), -13);
    EXPECT_EQ(get(s, Field::Border), 1);
    EXPECT_EQ(get(s, Field::BackColorIndex), 0);
    EXPECT_NE(dump.find("#1006 \"Okraje &buněk\" [x]"), std::string::npos) << dump;
    // The 17 items are "Žádná" and 16 colours. Selection 0 goes with the background index 0
    // checked above.
    EXPECT_NE(dump.find("items=17 sel=0"), std::string::npos) << dump;
    // The sample: font, black text, no fill without a background.
    EXPECT_EQ(sample,
              "text (0,0)-(120,54) \"\" 000000\nfont \"\" -13 0\ntext (0,0)-(120,54) \"Time\" 000000\nfont "
              "system\n");
}

TEST(StyleDialog, SilverBackgroundIsStoredAndSelectedOnReopening) {
    DialogWorld w(kBase);
    {
        // The block ends this driver's life before the second one is created for the reopened
        // dialog.
        ui::Driver d;
        std::string sample;
        d.when("103")
            .check(1005)
            .pick(1015, 9)
            .run([&](ui::Hwnd dlg) { sample = text_of(dlg, 1020); })
            .press(ui::IDOK);
        ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
        EXPECT_EQ(sample,
                  "text (0,0)-(120,54) \"\" 000000\nfont \"\" -13 0\nfill (0,0)-(120,54) c0c0c0\ntext "
                  "(0,0)-(120,54) \"Time\" 000000\nfont system\n");
    }
    EXPECT_EQ(get(w.dim(0)->style, Field::BackColor), 0xC0C0C0);
    // The list position and the stored index are different numbers: position 9 is silver, whose
    // index is 15. Reopening has to map 15 back to 9.
    EXPECT_EQ(get(w.dim(0)->style, Field::BackColorIndex), 15);
    ui::Driver d;
    // Starts at a value that is no list position, so a step that never ran cannot pass as a
    // selection.
    int selected = -1;
    d.when("103")
        .run([&](ui::Hwnd dlg) {
            selected = static_cast<int>(ui::send_message(ui::get_dlg_item(dlg, 1015), ui::CB_GETCURSEL));
        })
        .press(ui::IDCANCEL);
    ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
    EXPECT_EQ(selected, 9);
}

TEST(StyleDialog, FontWeightsOtherThanBoldStoreNotBold) {
    for (int weight : {600, 900, 700}) {
        // OK changes the set and the profile, so each weight gets a world of its own.
        DialogWorld w(kBase);
        ui::Driver d;
        std::string sample;
        // This answer is queued before button 1007 opens the font dialog. The height and size
        // belong together: 150 tenths of a point is 15 points, which at 96 dots per inch is 20
        // pixels.
        d.choose_font({"Tahoma", -20, weight, true, false, false, 150, 0x008000});
        d.when("103")
            .check(1000)
            .press(1007)
            .run([&](ui::Hwnd dlg) { sample = text_of(dlg, 1016); })
            .press(ui::IDOK);
        ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
        const CslCellStyle* s = w.set()->parent->style;
        EXPECT_STREQ(s->font_name, "Tahoma");
        // The record has a bold flag and no weight, and 700 is the one weight here that sets it. A
        // test for "at least 700" would wrongly turn it on for 900.
        EXPECT_EQ(get(s, Field::Bold), weight == 700 ? 1 : 0) << weight;
        EXPECT_EQ(get(s, Field::Italic), 1);
        EXPECT_EQ(get(s, Field::PointSize), 150);
        EXPECT_EQ(get(s, Field::Height), -20);
        EXPECT_EQ(get(s, Field::TextColorIndex), 10);
        // The sample is drawn with the weight as chosen, 600 and 900 included, although the record
        // keeps just the flag.
        EXPECT_EQ(sample, "text (0,0)-(120,30) \"\" 000000\nfont \"Tahoma\" -20 " + std::to_string(weight) +
                              "\ntext (0,0)-(120,30) \"Parent\" 008000\nfont system\n");
    }
}

TEST(StyleDialog, CancelLeavesTheProfileByteForByte) {
    DialogWorld w(kBase);
    // Saving first brings the file to its full form, so a later difference would be an edit that
    // leaked out of the dialog and not missing keys being filled in.
    ASSERT_EQ(vicWriteStyles(&w.db), 0);
    const std::string before = w.profile();
    ui::Driver d;
    d.choose_font({"Tahoma", -20, 700, false, false, false, 150, 0xFF});
    // The steps touch a kind's box and font, then a dimension's record, background and border, so
    // each sort of edit has to be dropped by Cancel.
    d.when("103").check(1000).press(1007).check(1005).pick(1015, 3).check(1006, false).press(ui::IDCANCEL);
    // Cancel answers 0 just as OK does, so the return value does not tell a caller whether
    // anything was stored.
    ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(w.profile(), before);
    EXPECT_EQ(val(w.set()->mask), 0x8040u);
    // Ticking 1005 gave the dimension a record in the dialog's working copy. The set itself still
    // has none.
    EXPECT_EQ(val(w.dim(0)->style), nullptr);
}

TEST(StyleDialog, HelpFromF1AndTheButtonWhileTheDialogRuns) {
    DialogWorld w(kBase);
    // The hook is a lambda without captures, passed as a plain function, so its counter needs
    // static storage. It is set to 0 separately because a static keeps its value if the test is
    // repeated in one process.
    static int f1_seen = 0;
    f1_seen = 0;
    ui::Hhook spy =
        ui::set_windows_hook(ui::WH_CALLWNDPROCRET, [](int, ui::WParam, ui::LParam lp) -> ui::LResult {
            const auto* r = reinterpret_cast<const ui::CallWndProcRet*>(lp);
            if (r->message == ui::WM_KEYDOWN && r->wparam == ui::VK_F1) ++f1_seen;
            return 0;
        });
    {
        ui::Driver d;
        d.when("103").focus(1000).key(ui::VK_F1).press(1100).press(ui::IDOK);
        ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
    }
    const auto help = cvn::w32::help_requests();
    // One request comes from F1 and one from button 1100, and both ask for the same help context.
    ASSERT_EQ(help.size(), 2u);
    for (const auto& h : help) {
        EXPECT_EQ(h.file, "CVNVISCL.HLP");
        EXPECT_EQ(h.command, cvn::w32::HelpCommand::Context);
        EXPECT_EQ(h.data, 60008u);
    }
    EXPECT_EQ(f1_seen, 0);  // the focused control never saw the key
    // After the dialog no hook is left: F1 in another dialog asks for nothing.
    cvn::w32::clear_requests();
    ui::DialogTemplate other;
    other.id = "OTHER";
    other.style = ui::WS_POPUP | ui::DS_MODALFRAME;
    other.cx = 100;
    other.cy = 50;
    ui::ItemTemplate ok;
    ok.id = ui::IDOK;
    ok.class_name = "button";
    ok.text = "OK";
    ok.style = ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP;
    ok.cx = 40;
    ok.cy = 14;
    other.items.push_back(ok);
    ui::Driver d;
    // This dialog's procedure handles no commands, so the step ends the dialog itself.
    d.when("OTHER").focus(ui::IDOK).key(ui::VK_F1).run([](ui::Hwnd dlg) { ui::end_dialog(dlg, ui::IDOK); });
    (void)ui::dialog_box_indirect(&other, nullptr, [](ui::Hwnd, std::uint32_t msg, ui::WParam, ui::LParam) {
        return static_cast<ui::LResult>(msg == ui::WM_INITDIALOG ? 1 : 0);
    });
    EXPECT_TRUE(cvn::w32::help_requests().empty());
    // The same spy does count the key here, so the 0 above means that dialog 103 took F1 before it
    // reached a control, not that the spy was blind to it.
    EXPECT_EQ(f1_seen, 1);
    ui::unhook_windows_hook(spy);
}

TEST(StyleDialog, EntrySwitchedOnWithoutRecord) {
    DialogWorld w(kBase);
    // Switching an entry on sets its flag without making a record, which leaves the enabled entry
    // with a null style that the dialog must cope with.
    ASSERT_EQ(vicSetStyleOption(&w.db, VIC_KIND_DIMENSION, "Time", VIC_ATTR_ON, nullptr, 0, 1), 0);
    ASSERT_EQ(val(w.dim(0)->style), nullptr);
    ui::Driver d;
    std::string dump, sample;
    d.when("103")
        .capture(&dump)
        .run([&](ui::Hwnd dlg) { sample = text_of(dlg, 1020); })
        .check(1006, false)
        .press(ui::IDOK);
    ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
    EXPECT_NE(dump.find("#1005 \"Povol&it styly dimenzí\" [x]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("#1006 \"Okraje &buněk\" [x]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("items=17 sel=0"), std::string::npos) << dump;
    EXPECT_EQ(sample.find("Time"), std::string::npos) << sample;  // no sample drawn
    // The border box gave it the default record first.
    ASSERT_NE(val(w.dim(0)->style), nullptr);
    // The 0 is the unticked box applied over the default border of 1, while the height of -13 is
    // the default left as it was made.
    EXPECT_EQ(get(w.dim(0)->style, Field::Border), 0);
    EXPECT_EQ(get(w.dim(0)->style, Field::Height), -13);
}

TEST(StyleDialog, ColourListDrawsSwatchesAndTheSelection) {
    DialogWorld w(kBase);
    ui::Driver d;
    std::string list;
    d.when("103")
        .check(1005)
        .pick(1015, 9)
        .run([&](ui::Hwnd dlg) {
            const ui::Hwnd combo = ui::get_dlg_item(dlg, 1015);
            ui::send_message(combo, ui::CB_SHOWDROPDOWN, 1);
            // Forces the painting now, as a paint message would otherwise wait and the text could
            // be taken too early.
            ui::update_window(combo);
            list = ui::to_text(ui::painted(combo));
            ui::send_message(combo, ui::CB_SHOWDROPDOWN, 0);
        })
        .press(ui::IDOK);
    // In the expected lines the closed field is 20 high and each row 16, so position 9 starts at
    // 20 + 9 * 16 = 164 and ends at 180. Its swatch begins 2 further in, at 166.
    ASSERT_EQ(vicGetStyles(nullptr, &w.db), 0);
    // The closed field, then the lines: "Žádná" without a swatch, the others
    // with a swatch of their colour outlined, the selected line white on
    // the highlight colour.
    for (const char* line :
         {"fill (0,0)-(144,20) ffffff\nfill (2,2)-(25,16) c0c0c0\nline (2,2)-(25,2) 000000",
          "fill (0,20)-(160,36) ffffff\ntext (30,22)-(70,38) \"Žádná\" 000000 on ffffff",
          "fill (0,36)-(160,52) ffffff\nfill (2,38)-(25,48) 000000\nline (2,38)-(25,38) 000000",
          "fill (0,164)-(160,180) 800000\nfill (2,166)-(25,176) c0c0c0", "\"Stříbrná\" ffffff on 800000"})
        EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
}
