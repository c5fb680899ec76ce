// The progress dialog over the recording fake, its timers fired by a
// manual clock advanced from Driver steps: the row limits, the file bytes,
// the sheet cells, cancel while waiting and while writing, the failures
// with their boxes, and the order of finishing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cvn/test/cut_save.hpp"
#include "cvn/test/name_exchanger.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "ini_world.hpp"
#include "output_helpers.hpp"
#include "progress_dialog.hpp"
#include "settings.hpp"
#include "user_exit_library.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::boxes;
using testing::FakeAnswer;
using testing::FakeHookServices;
using testing::numbered_rows;

class SqlxProgress : public ::testing::Test {
protected:
    void SetUp() override {
        app.instance = 5;
        app.sheet_name = "Sheet1";
        app.connection = 9;
        app.settings.sql_location = 1;
        app.output.destination = 1;
        app.output.name1 = dir.file("rows.txt");
        app.output.name3 = "Výstup";
        app.output.include_column_names = 0;
        app.output.limit_output = 0;
        ui::clear_ui_log();
    }
    // Runs the dialog with the clock advanced a second per idle step.
    void run(int steps, const std::function<void(ui::DialogScript&)>& before = {}) {
        ui::Driver driver;
        ui::DialogScript& s = driver.when("185");
        if (before) before(s);
        for (int i = 0; i < steps; ++i) s.run([this](ui::Hwnd) { clock.advance(1000); });
        EXPECT_EQ(RunProgressDialog(app), 0);
    }
    std::string file() const {
        return std::filesystem::exists(app.output.name1) ? dir.read("rows.txt") : std::string("(none)");
    }
    void header(std::vector<std::pair<std::string, std::string>> titles, int qualify = 0) {
        app.output.include_column_names = 1;
        fake.script("SLXGetNumSQLColumns", {0, {}, static_cast<std::uint16_t>(titles.size()), qualify});
        for (auto& [table, column] : titles) fake.script("SLXGetSQLColumnDesc", {0, {table, column}, 0, 0});
    }

    // Three titled columns and a row of three values into a sheet whose
    // host ends at column `columns` (2 or -2): two title cells, message
    // 1110, and the row cut to two cells.
    void expect_three_columns_cut_to_two(std::int32_t columns) {
        FakeHookServices f;
        app.max_columns = columns;
        app.connection = 9;
        f.script("SLXGetNumSQLColumns", {0, {}, 3, 0});
        for (const char* t : {"A", "B", "C"}) f.script("SLXGetSQLColumnDesc", {0, {"", t}, 0, 0});
        f.script("SLXGetSheetName", {0, {"Výstup2"}, 0, 0});
        f.serve_rows({"1\t2\t3\t\r\n"});
        ui::clear_ui_log();
        run(6);
        EXPECT_EQ(f.sheet_rows(),
                  (std::vector<std::pair<int, std::vector<std::string>>>{{0, {"A", " B"}}, {1, {"1", "2"}}}));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_NE(boxes()[0].find("Počet sloupců přesáhl omezení"), std::string::npos);
    }

    cvn::test::TempDir dir;
    cvn::w32::ManualClock clock;
    FakeHookServices fake;
    CDrillApp app;
};

TEST_F(SqlxProgress, LimitsStopTheRowsWithOneMessage) {
    struct Case {
        const char* name;
        int destination;
        int rows;
        int limit_output, output_limit;
        std::int32_t max_rows;
        int want_rows;
        const char* box;  // "" none
    };
    const Case cases[] = {
        {"limit 200 of 1000", 1, 1000, 1, 200, -65536, 200, "Načteno 200 řádků, zbytek ignorován"},
        {"no limit", 1, 250, 0, 200, -65536, 250, ""},
        {"no rows", 1, 0, 1, 200, -65536, 0, ""},
        {"a limit above 32767", 1, 40001, 1, 40000, -65536, 40000, "Načteno 40000 řádků, zbytek ignorován"},
        {"the sheet's 16384 rows", 3, 16500, 0, 200, 16384, 16384, "Načteno 16384 řádků, zbytek ignorován"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHookServices f;
        f.serve_rows(numbered_rows(c.rows));
        app.output.destination = c.destination;
        app.output.limit_output = c.limit_output;
        app.output.output_limit = c.output_limit;
        app.max_rows = c.max_rows;
        app.max_columns = 256;
        app.connection = 9;
        ui::clear_ui_log();
        run(c.rows / 100 + 5);
        if (c.destination == 1) {
            std::string want;
            for (const std::string& r : numbered_rows(c.want_rows)) want += r;
            EXPECT_EQ(file(), want);
        } else {
            ASSERT_EQ(f.sheet_rows().size(), static_cast<std::size_t>(c.want_rows));
            EXPECT_EQ(f.sheet_rows().front().first, 0);
            EXPECT_EQ(f.sheet_rows().back().first, c.want_rows - 1);
        }
        const std::vector<std::string> shown = boxes();
        if (*c.box == '\0') {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find(std::string("\"Informace Corvane\": \"") + c.box), std::string::npos)
                << shown[0];
        }
        EXPECT_EQ(f.calls("SLXSQLDisconnect"), 1u);
        EXPECT_EQ(f.calls("SLXSQLDataFree"), f.calls("SLXSQLGetRows"));
    }
}

// Sheet rows are numbered in 16 bits and end at the host's last row: the
// output stops there with message 1066 whatever the sign the limits were
// left with, and no sheet row is ever written twice (the titles in row 0
// included).
TEST_F(SqlxProgress, SheetOutputStopsAtTheHostsLastRowAndWritesNoRowTwice) {
    struct Case {
        const char* name;
        int titles;
        std::int32_t max_rows;
        int rows;
        int want_data_rows;
    };
    const Case cases[] = {
        {"65536 rows and titles", 1, 65536, 65600, 65535},
        {"limits left negative", 0, -65536, 65600, 65536},
        {"limits left negative, titles", 1, -300, 400, 299},
        {"host limit unknown", 0, 0, 65600, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHookServices f;
        if (c.titles != 0) {
            f.script("SLXGetNumSQLColumns", {0, {}, 1, 0});
            f.script("SLXGetSQLColumnDesc", {0, {"", "A"}, 0, 0});
        }
        f.serve_rows(numbered_rows(c.rows));
        app.output.destination = 3;
        app.output.include_column_names = c.titles;
        app.max_rows = c.max_rows;
        app.max_columns = 256;
        app.connection = 9;
        ui::clear_ui_log();
        run(c.rows / 100 + 5);
        const auto& rows = f.sheet_rows();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.want_data_rows + c.titles));
        std::vector<bool> seen(65536, false);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int row = rows[i].first;
            ASSERT_EQ(row, static_cast<int>(i)) << "written out of order or twice";
            ASSERT_FALSE(seen[static_cast<std::size_t>(row)]);
            seen[static_cast<std::size_t>(row)] = true;
        }
        EXPECT_EQ(rows.back().second.front(), std::to_string(c.want_data_rows - 1));
        const std::vector<std::string> shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("Načteno " + std::to_string(c.want_data_rows) + " řádků, zbytek ignorován"),
                  std::string::npos)
            << shown[0];
        EXPECT_EQ(f.calls("SLXSQLDisconnect"), 1u);
    }
}

TEST_F(SqlxProgress, TheFileGetsTheHeaderWithTabsAndTheRowsByteForByte) {
    header({{"", "A"}, {"", " B"}});
    fake.serve_rows({"1\tx\t\r\n", "2\tý\t\r\n"});
    run(6);
    EXPECT_EQ(app.header_line, "A,  B");
    EXPECT_EQ(file(),
              "A\t  B\n"    // the header: each "," a tab, the blank after it kept
              "1\tx\t\r\n"  // rows unchanged
              "2\t\xC3\xBD\t\r\n");
}

// An output file with a second name whose save in place was killed part
// way, then written again by another program: the rows replace what it
// holds, the earlier content of the cut save is not put back over them, and
// the user is told so once, in a warning box; the next output tells
// nothing.
TEST_F(SqlxProgress, AnOutputFileWrittenSinceACutSaveIsToldOnce) {
    const std::string path = app.output.name1;
    dir.write("rows.txt", std::string("earlier"));
    ASSERT_EQ(::link(path.c_str(), dir.file("second.txt").c_str()), 0);
    ASSERT_TRUE(cvn::test::cut_save(path, std::string(100 * 1024, 'n'), 20));
    dir.write("rows.txt", std::string("written by another program since"));
    const std::string told = path + ": a save of it was cut short, and the file has been written since";
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        ui::clear_ui_log();
        fake.serve_rows({"1\tx\t\r\n"});
        run(6);
        EXPECT_EQ(file(), "1\tx\t\r\n");
        EXPECT_EQ(dir.read("second.txt"), "1\tx\t\r\n");
        std::size_t warned = 0;
        for (const std::string& box : boxes())
            if (box.find(told) != std::string::npos) ++warned;
        EXPECT_EQ(warned, round == 1 ? 1u : 0u);
    }
}

TEST_F(SqlxProgress, TitlesAreQualifiedWhenTheServerSaysSoAndTheLastCallDecides) {
    header({{"T", "A"}, {"", "B"}}, 1);
    run(6);
    EXPECT_EQ(file(), "T.A\t B\n");

    // The last column's description failing fails the reading: 1114.
    app.connection = 9;
    app.output.include_column_names = 1;
    fake.script("SLXGetNumSQLColumns", {0, {}, 2, 0});
    fake.script("SLXGetSQLColumnDesc", {0, {"", "A"}, 0, 0}).script("SLXGetSQLColumnDesc", {-4, {}, 0, 0});
    ui::clear_ui_log();
    std::filesystem::remove(app.output.name1);
    run(4);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Chyba při načítání popisů sloupců SQL..."), std::string::npos);
    EXPECT_EQ(file(), "(none)");
}

TEST_F(SqlxProgress, SheetRowsBecomeStringAndEmptyCells) {
    app.output.destination = 3;
    app.max_columns = 2;
    app.max_rows = 16384;
    header({{"", "A"}, {"", "B"}, {"", "C"}});
    fake.script("SLXGetSheetName", {0, {"Výstup1"}, 0, 0});
    fake.serve_rows({"12\tabc\t\r\n", "Škoda\t\r\n", "\x01x\t\x7f\t\r\n"});
    app.max_columns = 3;
    run(6);
    EXPECT_EQ(fake.log()[5], "SLXCreateSheet(5, Výstup, 1)");
    const std::vector<std::pair<int, std::vector<std::string>>> want = {
        {0, {"A", " B", " C"}},
        {1, {"12", "abc", "<type 4>"}},
        {2, {"Škoda", "<type 4>"}},  // a letter beyond ASCII stays a string
        {3, {"<type 4>", "<type 4>", "<type 4>"}},
    };
    EXPECT_EQ(fake.sheet_rows(), want);
    EXPECT_EQ(fake.log()[7], "SLXPutData(5, Výstup1, 0, 0, 1, 3)");

    // More titles than columns: 1110, and every row cut to that width.
    expect_three_columns_cut_to_two(2);
}

// The sheet's column limit holds whatever sign the output options left on
// it (destination 3, then "Soubor" picked and the options cancelled): a
// 2-column host gets 2 title cells with message 1110 and rows of 2 cells.
TEST_F(SqlxProgress, SheetColumnsAreCutAtTheHostsLastColumnWhateverTheSign) {
    for (const std::int32_t columns : {2, -2}) {
        SCOPED_TRACE(columns);
        app.output.destination = 3;
        app.max_rows = -16384;
        app.output.include_column_names = 1;
        expect_three_columns_cut_to_two(columns);
    }
}

// The mode and access ACL of the file at path ("(none)" for no ACL).
std::string mode_and_acl(const std::string& path) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) return "(no file)";
    std::string acl(1024, '\0');
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    acl = n < 0 ? std::string("(none)") : cvn::test::to_hex(acl.data(), static_cast<std::size_t>(n));
    return std::to_string(sb.st_mode & 07777) + " " + acl;
}

// A new output file gets what a plain create in its folder gives, under
// umask 077 and 022: in a folder whose default ACL names a colleague, that
// ACL (so the colleague may read the rows, as any file made there); in one
// without, the umask's mode. The user's own link in its place is followed
// (the file it names gets the rows, the link stays).
TEST_F(SqlxProgress, TheOutputFileGetsWhatAPlainCreateGivesAndTheUsersOwnLinkIsFollowed) {
    const std::string shared = dir.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    // user::rwx, user:65534:r-x, group::r-x, mask::rwx, other::---
    const std::vector<std::uint8_t> acl = cvn::test::hex(
        "02 00 00 00 01 00 07 00 ff ff ff ff 02 00 05 00 fe ff 00 00 04 00 05 00 ff ff ff ff"
        " 10 00 07 00 ff ff ff ff 20 00 00 00 ff ff ff ff");
    std::vector<std::string> folders{dir.path()};
    if (::setxattr(shared.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0)
        folders.push_back(shared);
    const mode_t before = ::umask(077);
    for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
        for (const std::string& folder : folders) {
            SCOPED_TRACE(folder + (mask == 077 ? ", umask 077" : ", umask 022"));
            ::umask(mask);
            std::filesystem::remove(folder + "/rows.txt");
            std::filesystem::remove(folder + "/plain.txt");
            FakeHookServices f;
            f.serve_rows({"1\tx\t\r\n"});
            app.connection = 9;
            app.output.name1 = folder + "/rows.txt";
            run(6);
            const int plain = ::open((folder + "/plain.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            ASSERT_GE(plain, 0);
            ::close(plain);
            std::ifstream rows(folder + "/rows.txt", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(rows), {}), "1\tx\t\r\n");
            EXPECT_EQ(mode_and_acl(folder + "/rows.txt"), mode_and_acl(folder + "/plain.txt"));
        }
    }
    ::umask(before);
    app.output.name1 = dir.file("rows.txt");

    const std::string target = dir.file("target.txt");
    dir.write("target.txt", "kept");
    std::filesystem::remove(app.output.name1);
    std::filesystem::create_symlink(target, app.output.name1);
    FakeHookServices f;
    f.serve_rows({"2\ty\t\r\n"});
    app.connection = 9;
    ui::clear_ui_log();
    run(6);
    EXPECT_EQ(dir.read("target.txt"), "2\ty\t\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(app.output.name1));
    EXPECT_TRUE(boxes().empty());
}

// In a folder another user can write (sticky and world-writable, or
// writable by his group), a link he planted is not followed and a file he
// made first is not opened: message 1041 names it and its owner on a line
// after, neither the file the link names nor his file gets a row, and the
// drill still finishes.
TEST_F(SqlxProgress, AnotherUsersLinkOrFileInASharedFolderGetsNoRows) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the second user";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("home").c_str(), 0700), 0);
    dir.write("home/notes.txt", "the user's notes");
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(dir);
    ASSERT_EQ(shared.size(), 2u);
    for (const std::string& folder : shared) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(cvn::test::plant_link_and_file(folder + "/rows.txt", dir.file("home/notes.txt"),
                                                 folder + "/cvnsqlx.txt"),
                  0);
        for (const char* name : {"rows.txt", "cvnsqlx.txt"}) {
            SCOPED_TRACE(name);
            FakeHookServices f;
            f.serve_rows({"3\tz\t\r\n"});
            app.connection = 9;
            app.output.name1 = folder + "/" + name;
            ui::clear_ui_log();
            run(6);
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_NE(boxes()[0].find("Chyba při otevírání výstupního souboru\n" + app.output.name1),
                      std::string::npos)
                << boxes()[0];
            EXPECT_NE(boxes()[0].find("uid 65534"), std::string::npos) << boxes()[0];
            EXPECT_EQ(f.calls("SLXSQLDisconnect"), 1u);
        }
        EXPECT_EQ(dir.read("home/notes.txt"), "the user's notes");
        EXPECT_EQ(dir.read(folder.substr(dir.path().size() + 1) + "/cvnsqlx.txt"), "his");
    }
}

// While another user exchanges the output file with a FIFO at its name,
// every drill answers at once: the rows go to the file, or message 1041
// names the output and says it is no regular file; no drill waits for a
// reader of the FIFO, and each finishes.
TEST_F(SqlxProgress, AFifoSwappedInForTheOutputIsRefusedAtOnce) {
    dir.write("rows.txt", "old");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0666), 0);
    cvn::test::StuckOpenWatch watch({dir.file("rows.txt"), dir.file("pipe")});
    int refused = 0;
    {
        cvn::test::NameExchanger swapper(dir.path(), "rows.txt", "pipe");
        for (int i = 0; i < 300; ++i, watch.next_round()) {
            FakeHookServices f;
            f.serve_rows({"1\tx\t\r\n"});
            app.connection = 9;
            ui::clear_ui_log();
            run(6);
            EXPECT_EQ(f.calls("SLXSQLDisconnect"), 1u);
            if (boxes().empty()) continue;
            ++refused;
            EXPECT_NE(boxes()[0].find("Chyba při otevírání výstupního souboru\n" + app.output.name1 +
                                      " is not a regular file"),
                      std::string::npos)
                << boxes()[0];
        }
    }
    EXPECT_EQ(watch.stuck(), 0);
    EXPECT_GT(refused, 0);
}

// The output path the settings keep is the file the rows go to: a path of
// 254 bytes with Czech letters, written to [Output] Name1 and read back in
// a fresh load, is where the next drill writes.
TEST_F(SqlxProgress, TheStoredOutputPathIsTheFileTheRowsGoTo) {
    testing::IniWorld world;
    world.put(testing::crlf({"[Profile]", "Entries=P", "Current=P"}));
    std::string path = dir.file("");
    while (path.size() + 2 + 4 <= kOutputNameMax) path += "ů";
    while (path.size() + 4 < kOutputNameMax) path += "x";
    path += ".txt";
    ASSERT_EQ(path.size(), kOutputNameMax);
    ASSERT_TRUE(WriteOutputName(1, path));
    ASSERT_TRUE(WriteOutputKey(OutputKey::Destination, 1));
    CDrillApp fresh;
    ASSERT_EQ(ReadSettings(fresh), 0);
    ASSERT_EQ(fresh.output.name1, path);
    fresh.instance = 5;
    fresh.sheet_name = "Sheet1";
    fresh.connection = 9;
    fresh.output.include_column_names = 0;
    fresh.output.limit_output = 0;
    fake.serve_rows({"1\tx\t\r\n"});
    ui::Driver driver;
    ui::DialogScript& s = driver.when("185");
    for (int i = 0; i < 6; ++i) s.run([this](ui::Hwnd) { clock.advance(1000); });
    EXPECT_EQ(RunProgressDialog(fresh), 0);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(dir.read(path.substr(dir.file("").size())), "1\tx\t\r\n");
}

TEST_F(SqlxProgress, ALongFieldIsCutAtACharacterBoundary) {
    std::string long_field = "a";
    for (int i = 0; i < 200; ++i) long_field += "č";  // two bytes each
    const std::vector<std::string> cells = SplitSheetFields(long_field + "\tb", 0, false);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].size(), 255u);  // "a" and 127 whole characters
    EXPECT_EQ(cells[0], long_field.substr(0, 255));
    EXPECT_EQ(cells[1], "b");
}

TEST_F(SqlxProgress, CancelWhileWaitingPollsOnAndWritesNothing) {
    for (int i = 0; i < 3; ++i) fake.script("SLXSQLDataReady", {0, {}, 0, 0});
    fake.script("SLXSQLDataReady", {0, {}, 0, 1});
    fake.serve_rows(numbered_rows(10));
    std::vector<std::string> counters;
    ui::Driver driver;
    ui::DialogScript& s = driver.when("185");
    driver.answer_message_box(ui::IDOK, "Předčasně ukončeno uživatelem");
    s.press(ui::IDCANCEL);
    for (int i = 0; i < 6; ++i)
        s.run([&](ui::Hwnd dlg) {
            clock.advance(1000);
            counters.push_back(ui::get_dlg_item_text(dlg, 117));
        });
    EXPECT_EQ(RunProgressDialog(app), 0);
    EXPECT_EQ(fake.calls("SLXSQLDataReady"), 4u);
    EXPECT_EQ(fake.calls("SLXSQLGetRows"), 0u);
    EXPECT_EQ(fake.calls("SLXSQLDisconnect"), 1u);
    EXPECT_EQ(file(), "(none)");
    ASSERT_GE(counters.size(), 4u);
    EXPECT_EQ(counters[0], "0 řádků");
    EXPECT_EQ(counters[1], "0 sekund");
    EXPECT_EQ(counters[2], "1 sekund");
    EXPECT_EQ(counters[3], "2 sekund");
}

TEST_F(SqlxProgress, CancelWhileWritingWritesNoFurtherRow) {
    fake.serve_rows(numbered_rows(1000));
    std::string counter;
    ui::Driver driver;
    driver.answer_message_box(ui::IDOK, "Předčasně ukončeno uživatelem");
    ui::DialogScript& s = driver.when("185");
    s.run([&](ui::Hwnd) { clock.advance(1000); });  // ready: the file opens
    s.run([&](ui::Hwnd dlg) {
        clock.advance(1000);  // the first batch
        counter = ui::get_dlg_item_text(dlg, 117);
    });
    s.run([&](ui::Hwnd dlg) { counter = ui::get_dlg_item_text(dlg, 117); });
    s.press(ui::IDCANCEL);
    for (int i = 0; i < 4; ++i) s.run([&](ui::Hwnd) { clock.advance(1000); });
    EXPECT_EQ(RunProgressDialog(app), 0);
    std::string want;
    for (const std::string& r : numbered_rows(100)) want += r;
    EXPECT_EQ(file(), want);
    EXPECT_EQ(counter, "100 řádků");
    EXPECT_EQ(fake.calls("SLXSQLDisconnect"), 1u);
}

// Output to a file on a disk that fills part way (a tmpfs of its own in a
// private mount namespace of a child, one page left free): the output stops
// at the first row the disk does not take, with a message that names the
// file and the reason and counts the rows the file holds; the file holds
// those rows whole, and the query still finishes. With the titles, a disk
// without room stops the output at the title line, no row counted.
TEST_F(SqlxProgress, AFileOutputOnAFullDiskStopsWithAMessageAndATrueCount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system of its own";
    struct Case {
        const char* name;
        bool titles;
        off_t room;
    };
    const Case cases[] = {{"one page left for the rows", false, 4096}, {"no room for the titles", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::test::TempDir disk_dir;
        const std::string disk = disk_dir.file("disk");
        ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
        const std::string path = disk + "/rows.txt";
        const std::vector<std::string> rows = numbered_rows(1000);
        // The rows whole in the room left.
        std::string want;
        long fit = 0;
        for (const std::string& r : rows) {
            if (static_cast<off_t>(want.size() + r.size()) > c.room) break;
            want += r;
            ++fit;
        }
        const int rc = cvn::test::on_small_disk(disk, 0755, [&] {
            const off_t taken = cvn::test::fill_disk(disk);
            if (taken <= c.room || ::truncate((disk + "/fill").c_str(), taken - c.room) != 0) return 1;
            FakeHookServices f;
            f.serve_rows(rows);
            if (c.titles) {
                f.script("SLXGetNumSQLColumns", {0, {}, 1, 0});
                f.script("SLXGetSQLColumnDesc", {0, {"", "A"}, 0, 0});
                app.output.include_column_names = 1;
            }
            app.output.name1 = path;
            ui::clear_ui_log();
            run(15);
            std::ifstream in(path, std::ios::binary);
            const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (now != want) return 2;
            const std::vector<std::string> shown = boxes();
            if (shown.size() != 1) return 3;
            if (shown[0].find("\"Chyba Corvane\": \"Chyba při zápisu do výstupního souboru, zapsáno " +
                              std::to_string(fit) + " řádků\n" + path + ": No space left on device\"") ==
                std::string::npos)
                return 4;
            if (f.calls("SLXSQLDisconnect") != 1 || f.calls("SLXSQLDataFree") != f.calls("SLXSQLGetRows"))
                return 5;
            return 0;
        });
        if (rc == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(rc, 0) << "the step that failed (over 100: killed by a signal)";
    }
}

TEST_F(SqlxProgress, FailuresShowTheirBoxAndStillFinish) {
    struct Case {
        const char* name;
        int destination;
        std::vector<std::pair<std::string, FakeAnswer>> scripts;
        int road;
        const char* box;  // message and caption
        std::size_t disconnects;
        int post_calls;
        const char* post_function;
    };
    const Case cases[] = {
        {"readiness",
         1,
         {{"SLXSQLDataReady", {-4, {}, 0, 0}}},
         1,
         "\"Chyba Corvane\": \"Chyba při čekání na provedení příkazu SQL\"",
         1,
         1,
         "exit_post"},
        {"file",
         1,
         {},
         1,
         "\"Chyba Corvane\": \"Chyba při otevírání výstupního souboru\"",
         1,
         1,
         "exit_post"},
        {"sheet creation",
         3,
         {{"SLXCreateSheet", {-21, {}, 0, 0}}},
         1,
         "\"Chyba Corvane\": \"Chyba při vytváření listu\"",
         1,
         1,
         "exit_post"},
        {"sheet name",
         3,
         {{"SLXGetSheetName", {-4, {}, 0, 0}}},
         1,
         "\"Chyba Corvane\": \"Tarvex: Nelze zjistit jméno aktuálního listu.\"",
         1,
         1,
         "exit_post"},
        {"row fetch, server road",
         1,
         {{"SLXSQLGetRows", {1030005, {}, 0, 0}}},
         1,
         "\"Přídavný modul tabulkového procesoru Corvane\": \"Chyba při načítání řádků\"",
         0,
         1,
         "exit_post"},
        {"row fetch, local road",
         1,
         {{"SLXSQLGetRows", {1030005, {}, 0, 0}}},
         0,
         "\"Přídavný modul tabulkového procesoru Corvane\": \"Chyba při načítání řádků\"",
         1,
         1,
         "exit_post"},
        {"missing PostFunction",
         1,
         {},
         1,
         "\"Chyba Corvane\": \"Nelze najít vstupní bod AfterQuery() v uživatelské knihovně: ",
         1,
         0,
         "AfterQuery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHookServices f;
        for (const auto& [service, answer] : c.scripts) f.script(service, answer);
        f.serve_rows(numbered_rows(3));
        app.output.destination = c.destination;
        app.output.name1 = std::string(c.name) == std::string("file") ? dir.file("no/such/folder/x.txt")
                                                                      : dir.file("rows.txt");
        app.settings.sql_location = c.road;
        app.connection = 9;
        app.user_library.unload();
        app.user_exit = {
            testing::place_library(dir, "exit_" + std::to_string(&c - cases), testing::Lib::Good), "",
            c.post_function, 0, 1};
        ASSERT_TRUE(app.user_library.load(app.user_exit.user_dll));
        ui::clear_ui_log();
        run(5);
        const std::vector<std::string> shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(c.box), std::string::npos) << shown[0];
        EXPECT_EQ(f.calls("SLXSQLDisconnect"), c.disconnects);
        EXPECT_EQ(testing::exit_count(app, "exit_post_calls"), c.post_calls);
        EXPECT_EQ(app.connection, 0);
    }
    app.user_library.unload();
}

TEST_F(SqlxProgress, TheFileIsClosedBeforeThePostCallWhichComesBeforeTheDisconnect) {
    app.user_exit = {testing::place_library(dir, "exit", testing::Lib::Good), "", "exit_post", 0, 1};
    ASSERT_TRUE(app.user_library.load(app.user_exit.user_dll));
    fake.serve_rows(numbered_rows(1000));
    std::string file_at_disconnect;
    int post_at_disconnect = -1;
    fake.on_call = [&](const std::string& line) {
        if (line.rfind("SLXSQLDisconnect", 0) != 0) return;
        file_at_disconnect = file();
        post_at_disconnect = testing::exit_count(app, "exit_post_calls");
    };
    run(15);
    std::string want;
    for (const std::string& r : numbered_rows(1000)) want += r;
    EXPECT_EQ(file_at_disconnect, want);
    EXPECT_EQ(post_at_disconnect, 1);
    EXPECT_EQ(fake.calls("SLXSQLGetRows"), 11u);  // ten full batches, then none
    EXPECT_EQ(fake.calls("SLXSQLDataFree"), 11u);
    app.user_library.unload();
}

}  // namespace
}  // namespace cvn::sqlx
