// The output options dialog: opening per destination, the sheet limits'
// sign following every destination change (also when cancelled), browsing
// for the printer and for a file, the limit's checks with the library's
// messages, and what OK writes to [Output] and Cancel does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "ini_world.hpp"
#include "output_helpers.hpp"
#include "output_options.hpp"
#include "settings.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::boxes;
using testing::crlf;
using testing::IniWorld;

constexpr const char* kIni = "[Output]\r\nDestination=1\r\n";

class SqlxOutputOptions : public ::testing::Test {
protected:
    void SetUp() override {
        world.put(kIni);
        app.output = {1, 1, 0, 500, "out/rows.txt", "Laser 1", "Výstup"};
        app.max_rows = -16384;
        app.max_columns = -256;
        ui::clear_ui_log();
    }
    IniWorld world;
    testing::FakeHookServices fake;
    CDrillApp app;
};

TEST_F(SqlxOutputOptions, OpeningShowsTheDestinationItsNameAndButton) {
    struct Case {
        int destination;
        const char* selected;
        const char* name;
        const char* button;
        int sign;
    };
    for (const Case& c : {Case{1, "Soubor", "out/rows.txt", "Procházet...", -1},
                          Case{2, "Tiskárna", "Laser 1", "Vybrat tiskárnu...", -1},
                          Case{3, "List", "Výstup", "Procházet...", 1}}) {
        SCOPED_TRACE(c.destination);
        app.output.destination = c.destination;
        app.max_rows = -16384;
        std::string selected, name, button;
        bool limit_enabled = true;
        ui::Driver d;
        d.when("183")
            .run([&](ui::Hwnd dlg) {
                selected = ui::get_dlg_item_text(dlg, 127);
                name = ui::get_dlg_item_text(dlg, 128);
                button = ui::get_dlg_item_text(dlg, 107);
                limit_enabled = ui::is_window_enabled(ui::get_dlg_item(dlg, 146));
            })
            .press(ui::IDCANCEL);
        EXPECT_EQ(RunOutputOptions(app), ui::IDCANCEL);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(button, c.button);
        EXPECT_FALSE(limit_enabled);  // limit-output is off
        EXPECT_EQ(app.max_rows, c.sign * 16384);
        EXPECT_EQ(app.help_context, kOutputOptionsHelp);
    }
    EXPECT_EQ(world.text(), kIni);
}

TEST_F(SqlxOutputOptions, TheSheetLimitsFollowEveryChangeEvenWhenCancelled) {
    // The limits apply (positive) only while "List" is shown; the sign
    // follows every change at once, the destination changes only on OK.
    struct Case {
        int destination;
        int sign_before;
        std::vector<int> picks;
        int button;
        int sign_after;
        int destination_after;
    };
    const Case cases[] = {
        {2, -1, {2}, ui::IDCANCEL, 1, 2},    // "List" then Cancel: the limits apply all the same
        {3, 1, {1}, ui::IDCANCEL, -1, 3},    // to "Tiskárna" and cancelled
        {1, -1, {2}, ui::IDOK, 1, 3},        // to "List" and kept
        {3, 1, {0, 2}, ui::IDCANCEL, 1, 3},  // away and back
        {1, 1, {}, ui::IDCANCEL, -1, 1},     // positive from an earlier drill: opening flips them
        {3, -1, {}, ui::IDCANCEL, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.destination << " picks " << c.picks.size());
        world.put(kIni);
        app.output.destination = c.destination;
        app.max_rows = c.sign_before * 16384;
        app.max_columns = c.sign_before * 256;
        ui::Driver d;
        ui::DialogScript& s = d.when("183");
        for (int pick : c.picks) s.pick(127, pick);
        s.press(c.button);
        EXPECT_EQ(RunOutputOptions(app), c.button);
        EXPECT_EQ(app.max_rows, c.sign_after * 16384);
        EXPECT_EQ(app.max_columns, c.sign_after * 256);
        EXPECT_EQ(app.output.destination, c.destination_after);
        if (c.button == ui::IDCANCEL) EXPECT_EQ(world.text(), kIni);
    }
}

TEST_F(SqlxOutputOptions, OkWritesEveryOutputKeyAndTheLimitIsChecked) {
    ui::Driver d;
    d.when("183")
        .check(145)
        .set_text(146, "0")
        .press(ui::IDOK)
        .set_text(146, "65536")
        .press(ui::IDOK)
        .set_text(146, "abc")
        .press(ui::IDOK)
        .set_text(146, "65535")
        .check(138, false)
        .pick(127, 2)
        .press(ui::IDOK);
    d.answer_message_box(ui::IDOK, "Celé číslo musí být z rozsahu od 1 do 65535")
        .answer_message_box(ui::IDOK, "Celé číslo musí být z rozsahu od 1 do 65535")
        .answer_message_box(ui::IDOK, "Do tohoto pole je třeba zadat celočíselnou hodnotu.");
    EXPECT_EQ(RunOutputOptions(app), ui::IDOK);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(app.output.destination, 3);
    EXPECT_EQ(app.output.limit_output, 1);
    EXPECT_EQ(app.output.output_limit, 65535);
    EXPECT_EQ(app.output.include_column_names, 0);
    EXPECT_EQ(world.text(),
              crlf({"[Output]", "Destination=3", "IncludeColumnNames=0", "LimitOutput=1", "OutputLimit=65535",
                    "Name1=out/rows.txt", "Name2=Laser 1", "Name3=Výstup"}));

    // Unchecked, the limit edit is disabled and OK writes LimitOutput 0
    // with the last limit.
    world.put(kIni);
    bool enabled = true;
    ui::Driver off;
    off.when("183")
        .check(145, false)
        .run([&](ui::Hwnd dlg) { enabled = ui::is_window_enabled(ui::get_dlg_item(dlg, 146)); })
        .press(ui::IDOK);
    EXPECT_EQ(RunOutputOptions(app), ui::IDOK);
    EXPECT_FALSE(enabled);
    EXPECT_NE(world.text().find("LimitOutput=0\r\nOutputLimit=65535\r\n"), std::string::npos) << world.text();
}

TEST_F(SqlxOutputOptions, BrowsingSetsTheNameInMemoryAndAskedAgainForABadName) {
    // A file chosen, then the dialog cancelled: Name1 changed in memory only.
    ui::Driver d;
    d.choose_file("/data/a<b.txt").choose_file("/data/report.txt");
    d.answer_message_box(ui::IDOK, "Neplatné jméno souboru. Zadejte je prosím znovu.");
    std::string name;
    d.when("183")
        .press(107)
        .run([&](ui::Hwnd dlg) { name = ui::get_dlg_item_text(dlg, 128); })
        .press(ui::IDCANCEL);
    EXPECT_EQ(RunOutputOptions(app), ui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(name, "/data/report.txt");
    EXPECT_EQ(app.output.name1, "/data/report.txt");
    EXPECT_EQ(world.text(), kIni);
    ASSERT_EQ(d.file_dialogs().size(), 2u);
    EXPECT_EQ(d.file_dialogs()[0].title, "Výběr jména souboru pro modul Tarvex");
    EXPECT_EQ(d.file_dialogs()[0].initial_dir, "out/");  // the folder goes to the dialog itself
    EXPECT_EQ(d.file_dialogs()[0].file, "rows.txt");
    EXPECT_EQ(d.file_dialogs()[0].default_ext, "txt");
    EXPECT_EQ(d.file_dialogs()[0].filter.rfind("Text (*.txt) | *.txt | Soubory grafů", 0), 0u);

    // The printer: the print set-up names the device.
    app.output.destination = 2;
    ui::Driver p;
    p.choose_printer("Laser 9");
    p.when("183").press(107).press(ui::IDOK);
    EXPECT_EQ(RunOutputOptions(app), ui::IDOK);
    EXPECT_EQ(app.output.name2, "Laser 9");
    EXPECT_NE(world.text().find("Name2=Laser 9\r\n"), std::string::npos);
    ASSERT_NE(app.print_setup, nullptr);
    EXPECT_TRUE(app.print_setup->setup_only);

    // A sheet: the host's extension, the sheet filters and title.
    app.output.destination = 3;
    fake.script("SLXGetSSInfo", {0, {}, 256, 16384});
    ui::Driver s;
    s.choose_file("");
    s.when("183").press(107).press(ui::IDCANCEL);
    EXPECT_EQ(RunOutputOptions(app), ui::IDCANCEL);
    ASSERT_EQ(s.file_dialogs().size(), 1u);
    EXPECT_EQ(s.file_dialogs()[0].default_ext, "xls");
    EXPECT_EQ(s.file_dialogs()[0].title, "Výběr jména listu pro modul Tarvex");
    EXPECT_EQ(s.file_dialogs()[0].filter.rfind("Soubory Excel (*.xls) | *.xls | Soubory Lotus", 0), 0u);
    EXPECT_EQ(app.output.name3, "Výstup");  // cancelled: the name stays
}

// [Output] keeps 254 bytes of a name: a longer path chosen in the file
// dialog (in bytes: a Czech path is longer in bytes than in characters) is
// refused there and the dialog asked again; what is taken comes back
// whole from the file at the next load and the rows go there.
TEST_F(SqlxOutputOptions, APathTheSettingsCannotKeepIsRefusedAtBrowsing) {
    const std::string longest = "/data/" + std::string(244, 'n') + ".txt";  // 254 bytes
    const std::string one_more = "/data/" + std::string(245, 'n') + ".txt";
    std::string czech = "/data/";  // 150 characters, 290 bytes
    for (int i = 0; i < 140; ++i) czech += "ů";
    czech += ".txt";
    ASSERT_EQ(longest.size(), 254u);
    ASSERT_EQ(czech.size(), 290u);
    ui::Driver d;
    d.choose_file(one_more).choose_file(czech).choose_file(longest);
    d.answer_message_box(ui::IDOK, "uloží nejvýše 254 bajtů")
        .answer_message_box(ui::IDOK, "uloží nejvýše 254 bajtů");
    d.when("183").press(107).press(ui::IDOK);
    EXPECT_EQ(RunOutputOptions(app), ui::IDOK);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(d.file_dialogs().size(), 3u);
    EXPECT_EQ(app.output.name1, longest);

    CDrillApp fresh;
    world.put(world.text() + crlf({"[Profile]", "Entries=P", "Current=P"}));
    ASSERT_EQ(ReadSettings(fresh), 0);
    EXPECT_EQ(fresh.output.name1, longest);

    // A Czech path that fits in bytes is taken and read back whole.
    std::string fits = "/data/";
    for (int i = 0; i < 120; ++i) fits += "ů";
    fits += ".txt";  // 250 bytes
    ui::Driver f;
    f.choose_file(fits);
    f.when("183").press(107).press(ui::IDOK);
    EXPECT_EQ(RunOutputOptions(fresh), ui::IDOK);
    CDrillApp again;
    ASSERT_EQ(ReadSettings(again), 0);
    EXPECT_EQ(again.output.name1, fits);
}

TEST(SqlxRejectedFileName, ControlAndReservedCharacters) {
    for (const char* bad : {"", "a*b", "a?b", "a|b", "a\"b", "a<b", "a>b", "a\tb"})
        EXPECT_TRUE(RejectedFileName(bad)) << bad;
    for (const char* good : {"rows.txt", "/tmp/Výstup 1.txt", "C:\\data\\x.txt"})
        EXPECT_FALSE(RejectedFileName(good)) << good;
}

}  // namespace
}  // namespace cvn::sqlx
