// The library frame: the ordinal table, the help file chosen by the host
// version with the sheet's Help button, the 3-D look registration looked
// up by name, and the add-ins button of the Global page.
#include <gtest/gtest.h>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "fake_ctl3d.hpp"
#include "sheetui_app.hpp"
#include "sui_world.hpp"

using cvn::sheetui::CSheetUiApp;
using cvn::sheetui::test::SuiWorld;
namespace ui = cvn::winui;

TEST(Frame, OrdinalTableNamesTheFourExports) {
    using Fn = void (*)();
    const struct {
        std::uint16_t ordinal;
        const char* name;
        Fn address;
    } exports[] = {
        {101, "suiOptionsDialog", reinterpret_cast<Fn>(&suiOptionsDialog)},
        {102, "suiCascadeDialog", reinterpret_cast<Fn>(&suiCascadeDialog)},
        {103, "suiLinkedObjDialog", reinterpret_cast<Fn>(&suiLinkedObjDialog)},
        {104, "suiLRegLoginDlg", reinterpret_cast<Fn>(&suiLRegLoginDlg)},
    };
    for (const auto& x : exports) {
        const CslOrdinalEntry* e = suiOrdinalEntry(x.ordinal);
        ASSERT_NE(e, nullptr) << x.ordinal;
        EXPECT_STREQ(e->name, x.name);
        EXPECT_EQ(e->address, x.address) << x.name;
    }
    EXPECT_EQ(suiOrdinalEntry(100), nullptr);
    EXPECT_EQ(suiOrdinalEntry(105), nullptr);
}

// A sheet that cannot run answers 1: nothing done.
TEST(Frame, BlockWithoutItsRecordsCannotRun) {
    CslOptionsDialogRecord block{};
    EXPECT_EQ(suiOptionsDialog(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(suiOptionsDialog(&block, nullptr, nullptr), 1);
}

// Versions 4, 5, 7, 8 take the Excel adapter's help file, 10 and 11 the
// 1-2-3 adapter's; any other keeps the name chosen before. The Help button
// opens context 50005 in it.
TEST(Frame, HelpFileFollowsTheHostVersion) {
    struct Case {
        int version;
        const char* before;
        const char* file;
    };
    const Case cases[] = {
        {4, "", "CVNEXCEL.HLP"},           {5, "", "CVNEXCEL.HLP"},
        {7, "", "CVNEXCEL.HLP"},           {8, "CVN123W.HLP", "CVNEXCEL.HLP"},
        {10, "", "CVN123W.HLP"},           {11, "CVNEXCEL.HLP", "CVN123W.HLP"},
        {6, "CVN123W.HLP", "CVN123W.HLP"}, {6, "CVNEXCEL.HLP", "CVNEXCEL.HLP"},
    };
    SuiWorld w(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CSheetUiApp::get().set_help_file(c.before);
        w.host.hostVersion = static_cast<std::int16_t>(c.version);
        cvn::w32::clear_requests();
        ui::Driver d;
        d.when("PropertySheet").press(ui::IDHELP).press(ui::IDCANCEL);
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        EXPECT_TRUE(d.unused().empty());
        const auto help = cvn::w32::help_requests();
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].file, c.file);
        EXPECT_EQ(help[0].data, 50005u);
    }
}

TEST(Frame, HelpThatCannotStartSaysSo) {
    SuiWorld w(false);
    CSheetUiApp::get().set_help_file("");
    w.host.hostVersion = 6;  // chooses no file
    ui::Driver d;
    d.when("PropertySheet").press(ui::IDHELP).press(ui::IDCANCEL);
    d.answer_message_box(ui::IDOK, "Spuštění nápovědy selhalo.");
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(cvn::w32::help_requests().empty());
}

// The native flag is 1 here; forced to 0 the library is looked up by name:
// missing, nothing is called; present, it registers this module and every
// page subclasses its controls.
TEST(Frame, ThreeDLookIsLookedUpByName) {
    const cvn::sheetui::test::Fresh3dLook fresh;
    CSheetUiApp& app = CSheetUiApp::get();
    EXPECT_EQ(app.native_3d, 1);
    EXPECT_EQ(app.prepare_3d_look(), 0);
    EXPECT_EQ(app.ctl3d_module, nullptr);

    app.native_3d = 0;
    EXPECT_EQ(app.prepare_3d_look(), 0);  // no CTL3D32.DLL on this system
    EXPECT_EQ(app.ctl3d_module, nullptr);
    EXPECT_EQ(app.subclass_3d(nullptr), 0);

    app.ctl3d_library = CVN_FAKE_CTL3D;
    app.start_page = cvn::sheetui::kDisplayIndex;  // an earlier sheet may have left another page active
    SuiWorld w(false);
    ui::Driver d;
    d.when("PropertySheet").page(1).page(3).press(ui::IDCANCEL);
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    ASSERT_NE(app.ctl3d_module, nullptr);
    const auto* calls = cvn::sheetui::test::fake_ctl3d_calls(app.ctl3d_module);
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls->registers, 1);
    EXPECT_EQ(calls->module, ui::find_module("CVNSHEETUI.DLL"));
    EXPECT_EQ(calls->subclasses, 3);  // Display, Zoom and Global were shown
    EXPECT_EQ(app.ctl3d_registered, 7);
}

namespace {

void* g_addin_module = nullptr;
std::string g_addin_help;
int g_addin_calls = 0;

std::int32_t fake_addin_manager(void* module, const char* help) {
    ++g_addin_calls;
    g_addin_module = module;
    g_addin_help = help != nullptr ? help : "(null)";
    return -14;  // a failure, which the page does not report
}

}  // namespace

TEST(Frame, AddinsButtonRunsTheAddinManager) {
    CSheetUiApp& app = CSheetUiApp::get();
    app.addin_manager = nullptr;
    {
        // The add-in manager of cvnaddin beside this library, over this
        // module's template.
        ui::Driver d;
        d.when("ADD_IN_DLG").press(ui::IDCANCEL);
        EXPECT_EQ(app.run_addin_manager("X.HLP"), 0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(d.log().front(), "ADD_IN_DLG: press 2");
    }
    {
        // From the Global page's button.
        app.addin_manager = nullptr;
        SuiWorld w(false);
        ui::Driver d;
        d.when("PropertySheet").page(3).press(1306).press(ui::IDCANCEL);
        d.when("ADD_IN_DLG").press(ui::IDCANCEL);
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
    }

    app.addin_manager = &fake_addin_manager;
    SuiWorld w(false);
    ui::Driver d;
    d.when("PropertySheet").page(3).press(1306).press(ui::IDCANCEL);
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(g_addin_calls, 1);
    EXPECT_EQ(g_addin_module, &app.module());
    EXPECT_EQ(g_addin_help, "C:\\CORVANE\\BIN\\CVNEXCEL.HLP");
    // The module holds the manager's template.
    const ui::DialogTemplate* t = app.module().dialog("ADD_IN_DLG");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->caption, "Správce přídavných modulů Corvane");
    app.addin_manager = nullptr;
}

// When cvnaddin cannot be loaded, the button shows the layer's message
// naming the library instead of doing nothing.
TEST(Frame, AddinsButtonWithoutTheLibrarySaysSo) {
    CSheetUiApp& app = CSheetUiApp::get();
    app.addin_manager = &CSheetUiApp::addin_manager_missing;
    {
        SuiWorld w(false);
        ui::Driver d;
        d.when("PropertySheet").page(3).press(1306).press(ui::IDCANCEL);
        d.answer_message_box(ui::IDOK, "Nelze zavést přídavný modul \"libcvnaddin.so.");
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
    }
    {
        ui::Driver d;
        d.answer_message_box(ui::IDOK, "libcvnaddin.so.");
        EXPECT_EQ(app.run_addin_manager("X.HLP"), -14);
        EXPECT_TRUE(d.unused().empty());
    }
    app.addin_manager = nullptr;
}
