// The linked objects dialog and the linked-region login dialog scripted
// through the Driver: the lines of each link kind, the chosen entry's
// address, the ends that leave the result alone, the login written into
// the connection record, and the password kept out of every dump and log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "fake_ctl3d.hpp"
#include "sheet_dump.hpp"
#include "sheetui_app.hpp"

using cvn::sheetui::CSheetUiApp;
using cvn::sheetui::test::control_line;
namespace ui = cvn::winui;

namespace {

CslLinkEntry* const kUntouched = reinterpret_cast<CslLinkEntry*>(0x1234);

std::vector<CslLinkEntry> entries_of(std::initializer_list<std::uint16_t> kinds) {
    std::vector<CslLinkEntry> out;
    for (std::uint16_t k : kinds) {
        CslLinkEntry e{};
        e.kind = k;
        out.push_back(e);
    }
    return out;
}

// A text block of the layer holding s.
char* layer_text(const std::string& s) {
    void* p = nullptr;
    EXPECT_EQ(CSLAlloc(static_cast<std::int32_t>(s.size() + 1), &p), 0);
    std::memcpy(p, s.c_str(), s.size() + 1);
    return static_cast<char*>(p);
}

// A linked partition entry whose texts are the layer's blocks.
struct Region {
    CslLinkPartition rec{};
    CslLinkEntry entry{};
    explicit Region(const std::string& user = "", const std::string& password = "old") {
        ui::reset();
        rec.server = layer_text("olap2");
        rec.application = layer_text("Acme");
        rec.database = layer_text("Plan");
        rec.user = layer_text(user);
        rec.password = layer_text(password);
        entry.kind = CSL_LINK_PARTITION;
        entry.record = &rec;
    }
    ~Region() {
        for (char* p : {rec.server, rec.application, rec.database, rec.user, rec.password}) CSLFree(p);
    }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    std::int32_t run() { return suiLRegLoginDlg(&entry, nullptr); }
};

// Replaces a template of the library by one that cannot be made (a control
// of a class no one registered) while alive.
struct BrokenTemplate {
    int id;
    ui::DialogTemplate saved;
    explicit BrokenTemplate(int template_id) : id(template_id) {
        ui::Module& m = CSheetUiApp::get().module();
        saved = *m.dialog(id);
        ui::DialogTemplate broken = saved;
        broken.items.push_back({999, "no_such_class", "", 0, 0, 0, 10, 10});
        m.add_dialog(broken);
    }
    ~BrokenTemplate() { CSheetUiApp::get().module().add_dialog(saved); }
};

}  // namespace

// One line per entry: a tab and the kind's text (none for kinds 4 and 5);
// picking the third and OK stores its address.
TEST(LinkedObjects, LinesByKindAndOkStoresTheChosenEntry) {
    ui::reset();
    std::vector<CslLinkEntry> entries = entries_of({1, 2, 3, 4, 5});
    CslLinkEntry* result = kUntouched;
    ui::Driver d;
    std::string dump;
    d.when("240")
        .capture(&dump)
        .run([](ui::Hwnd dlg) { ui::set_dlg_item_text(dlg, 1205, "stale"); })
        .pick(1201, 2)
        .run([](ui::Hwnd dlg) { EXPECT_EQ(ui::get_dlg_item_text(dlg, 1205), ""); })
        .press(1204)  // Help does nothing
        .press(1202);
    EXPECT_EQ(suiLinkedObjDialog(&result, entries.data(), 5, nullptr), SUI_CONFIRMED);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(result, entries.data() + 2);
    EXPECT_EQ(reinterpret_cast<char*>(result) - reinterpret_cast<char*>(entries.data()),
              static_cast<std::ptrdiff_t>(2 * sizeof(CslLinkEntry)));
    EXPECT_NE(dump.find("items=5 sel=[0]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("      \"\\tPropojená oblast\"\n      \"\\tText\"\n      \"\\tObjekt OLE\"\n      "
                        "\"\\t\"\n      \"\\t\""),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("\"Propojené objekty\""), std::string::npos) << dump;
}

TEST(LinkedObjects, EndsThatLeaveTheResultAlone) {
    struct Case {
        const char* what;
        std::vector<CslLinkEntry> entries;
        bool null_array;
        std::uint16_t count;
        int press;
    };
    const Case cases[] = {
        {"Cancel", entries_of({1, 2}), false, 2, 1203},
        {"Escape", entries_of({1, 2}), false, 2, 0},
        {"OK with a count of 0", entries_of({1}), false, 0, 1202},
        {"OK with a null array", {}, true, 3, 1202},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::reset();
        std::vector<CslLinkEntry> entries = c.entries;
        CslLinkEntry* result = kUntouched;
        ui::Driver d;
        if (c.press != 0)
            d.when("240").press(c.press);
        else
            d.when("240").key(ui::VK_ESCAPE);
        EXPECT_EQ(suiLinkedObjDialog(&result, c.null_array ? nullptr : entries.data(), c.count, nullptr),
                  SUI_CANCELLED);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(result, kUntouched);
    }
    // A dialog that cannot be made.
    BrokenTemplate broken(240);
    std::vector<CslLinkEntry> entries = entries_of({1});
    CslLinkEntry* result = kUntouched;
    ui::Driver d;
    EXPECT_EQ(suiLinkedObjDialog(&result, entries.data(), 1, nullptr), SUI_CANCELLED);
    EXPECT_EQ(result, kUntouched);
}

// Both dialogs are the template's size plus 10 by 29 pixels, centred on the screen.
TEST(LinkedObjects, DialogsArePlacedOnTheScreenCentre) {
    for (int id : {240, 241}) {
        SCOPED_TRACE(id);
        Region r;
        const ui::DialogTemplate* t = CSheetUiApp::get().module().dialog(id);
        ASSERT_NE(t, nullptr);
        ui::Rect seen{};
        ui::Driver d;
        d.when(std::to_string(id)).run([&](ui::Hwnd dlg) { seen = ui::window_rect(dlg); }).key(ui::VK_ESCAPE);
        std::vector<CslLinkEntry> entries = entries_of({1});
        CslLinkEntry* result = nullptr;
        if (id == 240)
            EXPECT_EQ(suiLinkedObjDialog(&result, entries.data(), 1, nullptr), SUI_CANCELLED);
        else
            EXPECT_EQ(r.run(), SUI_CANCELLED);
        EXPECT_EQ(seen.width(), ui::dlu_x(t->cx) + 10);
        EXPECT_EQ(seen.height(), ui::dlu_y(t->cy) + 29);
        EXPECT_EQ(seen.left, (1024 - seen.width()) / 2);
        EXPECT_EQ(seen.top, (768 - seen.height()) / 2);
    }
}

// OK grows the empty user block to the new name and stores an empty
// password as ""; the read-only fields show the region.
TEST(RegionLogin, OkStoresTheTypedLogin) {
    Region r("", "oldpassword");
    ui::Driver d;
    std::string dump;
    d.when("241").capture(&dump).set_text(1211, "twelve_chars").set_text(1212, "").press(1208).press(1206);
    EXPECT_EQ(r.run(), SUI_CONFIRMED);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_STREQ(r.rec.user, "twelve_chars");
    EXPECT_STREQ(r.rec.password, "");
    EXPECT_NE(control_line(dump, 1209).find("\"olap2\""), std::string::npos) << dump;
    EXPECT_NE(control_line(dump, 1210).find("\"Acme/Plan\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Přihlášení k propojeným oblastem\""), std::string::npos) << dump;
}

TEST(RegionLogin, EndsOtherThanOk) {
    struct Case {
        const char* what;
        int press;  // 0: the dialog ended with code 5
        std::int32_t want;
    };
    const Case cases[] = {
        {"Cancel button", 1207, SUI_CANCELLED},
        {"Escape", -1, SUI_CANCELLED},
        {"another end", 0, SUI_NOT_SHOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Region r("olduser", "oldpass");
        ui::Driver d;
        auto& script = d.when("241").set_text(1211, "new").set_text(1212, "newpass");
        if (c.press > 0)
            script.press(c.press);
        else if (c.press < 0)
            script.key(ui::VK_ESCAPE);
        else
            script.run([](ui::Hwnd dlg) { ui::end_dialog(dlg, 5); });
        EXPECT_EQ(r.run(), c.want);
        EXPECT_STREQ(r.rec.user, "olduser");
        EXPECT_STREQ(r.rec.password, "oldpass");
    }
    // Not shown at all: a template that cannot be made, an entry of another kind.
    {
        Region r("olduser", "oldpass");
        BrokenTemplate broken(241);
        ui::Driver d;
        EXPECT_EQ(r.run(), SUI_NOT_SHOWN);
        EXPECT_STREQ(r.rec.user, "olduser");
    }
    Region r;
    r.entry.kind = CSL_LINK_NOTE;
    ui::Driver d;
    d.when("241").press(1206);
    EXPECT_EQ(r.run(), SUI_NOT_SHOWN);
    EXPECT_FALSE(d.unused().empty());
    EXPECT_EQ(suiLRegLoginDlg(nullptr, nullptr), SUI_NOT_SHOWN);
}

// The password is masked in the dump and never in the Driver's or the
// system's log.
TEST(RegionLogin, PasswordReachesNoDumpOrLog) {
    Region r;
    ui::clear_ui_log();
    const std::string secret = "S3cretPass";
    ui::Driver d;
    std::string dump;
    d.when("241").set_text(1211, "admin").set_text(1212, secret).capture(&dump).press(1206);
    EXPECT_EQ(r.run(), SUI_CONFIRMED);
    EXPECT_STREQ(r.rec.password, secret.c_str());
    EXPECT_EQ(dump.find(secret), std::string::npos) << dump;
    EXPECT_NE(control_line(dump, 1212).find("**********"), std::string::npos) << dump;
    for (const std::string& line : d.log()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    for (const std::string& line : ui::ui_log()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// With the native flag 0 the 3-D library is asked whether it is enabled
// after the dialog and then unregisters this module.
TEST(RegionLogin, ThreeDLookIsReleasedAfterTheDialog) {
    const cvn::sheetui::test::Fresh3dLook fresh;
    CSheetUiApp& app = CSheetUiApp::get();
    app.ctl3d_library = CVN_FAKE_CTL3D;
    app.native_3d = 0;
    Region r;
    ui::Driver d;
    d.when("241").press(1207);
    EXPECT_EQ(r.run(), SUI_CANCELLED);
    const auto* calls = cvn::sheetui::test::fake_ctl3d_calls(app.ctl3d_module);
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls->enabled_asks, 1);
    EXPECT_EQ(calls->unregisters, 1);
    EXPECT_EQ(calls->unregistered, ui::find_module("CVNSHEETUI.DLL"));
}
