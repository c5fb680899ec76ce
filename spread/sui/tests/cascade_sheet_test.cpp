// The cascade sheet scripted through the Driver: golden dumps of its three
// pages, the destination radios' enabling table, member levels changed at
// once, the directory's length check, the browse dialog and its hook, and
// what OK writes into the cascade record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "sheet_dump.hpp"
#include "sheetui_app.hpp"
#include "sui_world.hpp"

using cvn::sheetui::test::control_checked;
using cvn::sheetui::test::control_enabled;
using cvn::sheetui::test::control_line;
using cvn::sheetui::test::expect_golden;
using cvn::sheetui::test::page_block;
using cvn::sheetui::test::put;
using cvn::sheetui::test::text;
using cvn::sheetui::test::val;
namespace ui = cvn::winui;

namespace {

void* const kCallerPointer = reinterpret_cast<void*>(0x5A5A);

// A cascade record as the layer fills it for an interactive cascade, with
// the fields the sheet must leave holding marks, and a member list.
struct Cascade {
    CslInstance host{};
    CslCascadeRecord rec{};
    std::vector<std::string> names;
    std::vector<CslCascadeMember> nodes;

    explicit Cascade(std::vector<std::pair<std::string, std::int32_t>> members = {{"Qtr1", 0}, {"East", 2}}) {
        ui::reset();
        cvn::w32::clear_requests();
        host.hostVersion = 5;
        put(host.help_file, "C:\\CORVANE\\BIN\\CVNEXCEL.HLP");
        rec.level = 1;
        rec.destination = 1;
        rec.overwrite = 1;
        rec.close = 1;
        rec.instance = &host;
        rec.block = kCallerPointer;
        rec.result = 77;
        names.reserve(members.size());
        nodes.resize(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            names.push_back(members[i].first);
            nodes[i].name = names.back().data();
            nodes[i].level_code = members[i].second;
            nodes[i].next = i + 1 < members.size() ? &nodes[i + 1] : nullptr;
        }
    }
    CslCascadeMember* first() { return nodes.empty() ? nullptr : nodes.data(); }
    std::int32_t run() { return suiCascadeDialog(&rec, first(), nullptr); }
};

std::string tabs_of(const std::string& dump) {
    const std::size_t at = dump.find("tabs=");
    return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
}

// A working folder for the browse dialog, restored afterwards.
struct InFolder {
    cvn::test::TempDir dir;
    std::string old;
    InFolder() {
        char buf[4096];
        old = ::getcwd(buf, sizeof buf) != nullptr ? buf : ".";
        dir.write("Reports/East/a.txt", "a");
        dir.write("Reports/West/b.txt", "b");
        EXPECT_EQ(::chdir(dir.path().c_str()), 0);
    }
    ~InFolder() { (void)::chdir(old.c_str()); }
    // The folder as the system spells it.
    std::string spelt(const std::string& below) const {
        std::string out = "C:";
        for (char c : dir.path() + below) out += c == '/' ? '\\' : c;
        return out;
    }
};

}  // namespace

// The sheet opens on the destination page with its caption; the pages'
// controls as they start; OK without visiting the format page writes the
// format page's starting values over whatever the record held.
TEST(CascadeSheet, PagesStartAsGoldenAndUnvisitedFormatPageWritesItsDefaults) {
    Cascade c;
    put(c.rec.header, "old header");
    put(c.rec.footer, "old footer");
    c.rec.copy_formatting = 7;
    c.rec.contents_file = 7;
    c.rec.suppress_missing = 7;
    std::string first, info, format;
    {
        ui::Driver d;
        d.when("PropertySheet")
            .capture(&first)
            .page(0)
            .capture(&info)
            .page(2)
            .capture(&format)
            .press(ui::IDCANCEL);
        EXPECT_EQ(c.run(), SUI_CANCELLED);
        EXPECT_TRUE(d.errors().empty());
    }
    EXPECT_EQ(tabs_of(first), "tabs=3 sel=1") << first;
    EXPECT_NE(first.find("\"Volby kaskády Corvane\""), std::string::npos) << first;
    expect_golden("cascade_info", page_block(info, 235));
    expect_golden("cascade_destination", page_block(first, 236));
    expect_golden("cascade_format", page_block(format, 237));
    EXPECT_EQ(text(c.rec.header), "old header");  // Cancel writes nothing

    ui::Driver d;
    d.when("PropertySheet").press(ui::IDOK);
    EXPECT_EQ(c.run(), SUI_CONFIRMED);
    EXPECT_EQ(val(c.rec.copy_formatting), 0);
    EXPECT_EQ(val(c.rec.contents_file), 0);
    EXPECT_EQ(val(c.rec.suppress_missing), 0);
    EXPECT_EQ(text(c.rec.header), "");
    EXPECT_EQ(text(c.rec.footer), "");
}

TEST(CascadeSheet, DestinationRadiosSwitchTheirControls) {
    struct Case {
        int radio;  // 0: as the page starts
        bool workbook, printer, files;
    };
    const Case cases[] = {
        {0, false, false, true},
        {1116, false, false, true},
        {1117, true, false, true},
        {1118, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.radio);
        Cascade c;
        ui::Driver d;
        std::string dump;
        auto& script = d.when("PropertySheet");
        if (k.radio != 0) script.check(k.radio);
        script.capture(&dump).press(ui::IDCANCEL);
        EXPECT_EQ(c.run(), SUI_CANCELLED);
        const std::string page = page_block(dump, 236);
        EXPECT_EQ(control_enabled(page, 1103), k.workbook);
        EXPECT_EQ(control_enabled(page, 1200), k.printer);
        for (int id : {1105, 1106, 1108, 1113}) EXPECT_EQ(control_enabled(page, id), k.files) << id;
    }
    // Back from the printer to separate workbooks enables the files again.
    Cascade c;
    ui::Driver d;
    std::string dump;
    d.when("PropertySheet").check(1118).check(1116).capture(&dump).press(ui::IDCANCEL);
    EXPECT_EQ(c.run(), SUI_CANCELLED);
    EXPECT_TRUE(control_enabled(page_block(dump, 236), 1108));
    EXPECT_FALSE(control_enabled(page_block(dump, 236), 1200));
}

// Each node's line, which level radio is checked for the first line, and
// the node levels after clicking a radio and cancelling the sheet.
TEST(CascadeSheet, LevelRadiosChangeTheSelectedNodeAtOnce) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::int32_t>> members;
        int click;  // radio clicked on the first line, 0 none
        std::vector<std::int32_t> after;
        int checked;  // the checked radio at the end, 0 none
        const char* first_line;
    };
    const Case cases[] = {
        {"one node", {{"Qtr1", 3}}, 0, {3}, 1095, "\"Qtr1\\tSourozenecká úroveň\""},
        {"changed, then cancelled",
         {{"Qtr1", 0}, {"East", 2}},
         1097,
         {5, 2},
         1097,
         "\"Qtr1\\tStejná generace\""},
        {"code 7 shows the name alone", {{"Odd", 7}, {"East", 2}}, 0, {7, 2}, 0, "\"Odd\""},
        {"code 7 takes a radio", {{"Odd", 7}}, 1092, {0}, 1092, "\"Odd\\tDalší úroveň\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Cascade c(k.members);
        ui::Driver d;
        std::string dump;
        auto& script = d.when("PropertySheet").page(0);
        if (k.click != 0) script.check(k.click);
        script.capture(&dump).press(ui::IDCANCEL);
        EXPECT_EQ(c.run(), SUI_CANCELLED);
        EXPECT_TRUE(d.errors().empty());
        for (std::size_t i = 0; i < k.after.size(); ++i) EXPECT_EQ(c.nodes[i].level_code, k.after[i]) << i;
        const std::string page = page_block(dump, 235);
        const std::string list = control_line(page, 1110);
        EXPECT_NE(list.find("items=" + std::to_string(k.members.size()) + " sel=[0]"), std::string::npos)
            << list;
        EXPECT_NE(list.find(k.first_line), std::string::npos) << list;
        for (int id = 1092; id <= 1098; ++id) EXPECT_EQ(control_checked(page, id), id == k.checked) << id;
    }
}

// With no line selected (or no lines at all) a radio changes nothing.
TEST(CascadeSheet, LevelRadiosWithoutASelectedLineChangeNothing) {
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        using Members = std::vector<std::pair<std::string, std::int32_t>>;
        Cascade c(empty ? Members{} : Members{{"Qtr1", 4}});
        ui::Driver d;
        d.when("PropertySheet")
            .page(0)
            .run([](ui::Hwnd dlg) {
                ui::send_dlg_item_message(dlg, 1110, ui::LB_SETCURSEL, static_cast<ui::WParam>(-1));
            })
            .check(1093)
            .press(ui::IDOK);
        EXPECT_EQ(c.run(), SUI_CONFIRMED);
        if (!empty) {
            EXPECT_EQ(c.nodes[0].level_code, 4);
        }
    }
}

// A directory longer than 128 characters is refused with the framework's
// message and the sheet stays on the page; 128 pass.
TEST(CascadeSheet, OverlongDirectoryIsRefusedAndThePageStays) {
    Cascade c;
    ui::Driver d;
    std::string dump;
    const std::string too_long(129, 'd');
    d.when("PropertySheet")
        .run([&](ui::Hwnd dlg) { ui::set_dlg_item_text(dlg, 1108, too_long); })
        .press(ui::IDOK)
        .capture(&dump)
        .run([](ui::Hwnd dlg) { ui::set_dlg_item_text(dlg, 1108, std::string(128, 'e')); })
        .press(ui::IDOK);
    d.answer_message_box(ui::IDOK, "Zadejte prosím ne více než 128 znaků.");
    EXPECT_EQ(c.run(), SUI_CONFIRMED);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(tabs_of(dump), "tabs=3 sel=1");
    EXPECT_NE(control_line(page_block(dump, 236), 1108).find("[focus]"), std::string::npos);
    EXPECT_EQ(text(c.rec.folder), std::string(128, 'e'));
}

// Every field OK writes, from a scenario touching all three pages; the
// caller's pointer, the cascade level and the status stay as they were.
TEST(CascadeSheet, OkWritesThePagesIntoTheRecord) {
    Cascade c({{"Qtr1", 0}});
    ui::Driver d;
    d.when("PropertySheet")
        .set_text(1108, "C:\\Reports\\Cascade")
        .set_text(1101, "pre")
        .set_text(1102, "suffix123")  // the edit takes 8
        .check(1105)
        .check(1106, false)
        .check(1117)
        .set_text(1103, "Book")
        .page(2)
        .check(1104)
        .set_text(1107, std::string(90, 'h'))
        .set_text(1125, "Zápatí")
        .check(1111)
        .check(1109)
        .page(0)
        .check(1098)
        .press(ui::IDOK);
    EXPECT_EQ(c.run(), SUI_CONFIRMED);
    EXPECT_TRUE(d.errors().empty());
    struct Field {
        const char* name;
        std::string seen, want;
    };
    const Field fields[] = {
        {"folder", text(c.rec.folder), "C:\\Reports\\Cascade"},
        {"prefix", text(c.rec.prefix), "pre"},
        {"suffix", text(c.rec.suffix), "suffix12"},
        {"header", text(c.rec.header), std::string(80, 'h')},
        {"footer", text(c.rec.footer), "Zápatí"},
        {"workbook", text(c.rec.workbook), "Book"},
        {"caller's pointer", std::to_string(reinterpret_cast<std::uintptr_t>(val(c.rec.block))),
         std::to_string(reinterpret_cast<std::uintptr_t>(kCallerPointer))},
        {"close (1105 checked)", std::to_string(val(c.rec.close)), "0"},
        {"overwrite", std::to_string(val(c.rec.overwrite)), "0"},
        {"copy formatting", std::to_string(val(c.rec.copy_formatting)), "1"},
        {"contents", std::to_string(val(c.rec.contents_file)), "1"},
        {"suppress missing", std::to_string(val(c.rec.suppress_missing)), "1"},
        {"cascade level", std::to_string(val(c.rec.level)), "1"},
        {"destination", std::to_string(val(c.rec.destination)), "2"},
        {"status", std::to_string(val(c.rec.result)), "77"},
        {"node level", std::to_string(c.nodes[0].level_code), "6"},
    };
    for (const Field& f : fields) EXPECT_EQ(f.seen, f.want) << f.name;
}

TEST(CascadeSheet, HelpAndPrinterSetup) {
    Cascade c;
    ui::Driver d;
    d.when("PropertySheet").press(ui::IDHELP).check(1118).press(1200).press(ui::IDOK);
    d.cancel_print();
    EXPECT_EQ(c.run(), SUI_CONFIRMED);
    EXPECT_TRUE(d.unused().empty());
    const auto help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].file, "CVNEXCEL.HLP");
    EXPECT_EQ(help[0].data, 50002u);
    EXPECT_EQ(val(c.rec.destination), 3);
}

// OK with the directory list focused enters the selected folder and keeps
// the dialog open; OK from elsewhere stores status 0 and the folder of
// 1088, which the page takes over and the sheet's OK writes.
TEST(CascadeBrowse, OkInTheListEntersTheFolderAndOkElsewhereTakesIt) {
    InFolder here;
    Cascade c;
    ui::Driver d;
    std::string entered, page;
    d.when("PropertySheet").press(1113).capture(&page).press(ui::IDOK);
    d.when("CSCMBRBROWSE")
        .pick_text(1121, "Reports")
        .focus(1121)
        .key(ui::VK_RETURN)
        .capture(&entered)
        .press(ui::IDCANCEL);
    EXPECT_EQ(c.run(), SUI_CONFIRMED);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_NE(entered.find("template=CSCMBRBROWSE"), std::string::npos) << entered;
    EXPECT_NE(entered.find("\"West\""), std::string::npos) << entered;
    EXPECT_EQ(val(c.rec.result), -9);

    // Entered, then OK with the focus on the OK button.
    Cascade k;
    ui::Driver d2;
    d2.when("PropertySheet").press(1113).capture(&page).press(ui::IDOK);
    d2.when("CSCMBRBROWSE").pick_text(1121, "Reports").focus(1121).key(ui::VK_RETURN).press(ui::IDOK);
    EXPECT_EQ(k.run(), SUI_CONFIRMED);
    EXPECT_TRUE(d2.unused().empty());
    EXPECT_EQ(val(k.rec.result), 0);
    EXPECT_EQ(text(k.rec.folder), here.spelt("/Reports"));
    std::string edit = here.spelt("/Reports");
    std::string escaped;
    for (char ch : edit) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    EXPECT_NE(control_line(page_block(page, 236), 1108).find("\"" + escaped + "\""), std::string::npos)
        << page;
}

// Cancel stores -9 and keeps the record's folder, which the page shows;
// Help opens the instance's help file; the drive list keeps OK too.
TEST(CascadeBrowse, CancelKeepsTheFolderAndHelpUsesTheInstanceFile) {
    InFolder here;
    Cascade c;
    put(c.rec.folder, "C:\\old");
    ui::Driver d;
    std::string page, centred;
    d.when("PropertySheet").set_text(1108, "typed").press(1113).capture(&page).press(ui::IDOK);
    d.when("CSCMBRBROWSE")
        .run([&](ui::Hwnd dlg) {
            const ui::Rect r = ui::window_rect(dlg);
            centred = std::to_string(r.left * 2 + r.width()) + "," + std::to_string(r.top * 2 + r.height());
        })
        .press(1038)
        .focus(1137)
        .key(ui::VK_RETURN)
        .press(ui::IDCANCEL);
    EXPECT_EQ(c.run(), SUI_CONFIRMED);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(centred, "1024,768");
    EXPECT_EQ(val(c.rec.result), -9);
    EXPECT_EQ(text(c.rec.folder), "C:\\old");
    EXPECT_NE(control_line(page_block(page, 236), 1108).find("\"C:\\\\old\""), std::string::npos) << page;
    const auto help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].file, "C:\\CORVANE\\BIN\\CVNEXCEL.HLP");
    EXPECT_EQ(help[0].data, 50002u);
}
