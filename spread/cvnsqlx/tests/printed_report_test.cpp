// The printed report (output destination 2) on the recording printer
// context: pagination, titles and fields, the column positions, page
// failures with their boxes, the print dialog cancelled, every resource
// released at the end, and one page's display list against a fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/printer.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "output_helpers.hpp"
#include "printed_report.hpp"
#include "progress_dialog.hpp"
#include "user_exit_library.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::boxes;
using testing::FakeHookServices;
using testing::numbered_rows;

// The texts of a page, in drawing order.
std::vector<std::string> texts(const ui::PrintedPage& page) {
    std::vector<std::string> out;
    for (const ui::DrawOp& op : page.ops)
        if (op.kind == ui::DrawOp::Text) out.push_back(op.text);
    return out;
}

int count_of(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

class SqlxPrintedReport : public ::testing::Test {
protected:
    void SetUp() override {
        ui::reset_printer_settings();
        // (804 - 50 - 50) / 16 - 3 - 1 = 40 rows a page.
        ui::printer_settings().height = 804;
        (void)ui::take_printed_jobs();
        app.instance = 5;
        app.sheet_name = "Sheet1";
        app.connection = 9;
        app.settings.sql_location = 1;
        app.output.destination = 2;
        app.output.include_column_names = 0;
        app.profile.tables.AddEntry("SALES");
        app.profile.tables.AddEntry("PRODUCT");
        // The set-up dialog the drill keeps, as the drill flow makes it.
        app.print_setup = std::make_unique<ui::PrintDialog>();
        app.print_setup->flags = kPrintSetupFlags & ~ui::PD_SHOWHELP;
        app.report_time = [] {
            std::tm t{};
            t.tm_year = 126;
            t.tm_mon = 11;
            t.tm_mday = 5;
            t.tm_hour = 9;
            t.tm_min = 4;
            t.tm_sec = 3;
            return t;
        };
        ui::clear_ui_log();
    }
    void TearDown() override { ui::reset_printer_settings(); }
    // Runs the progress dialog with the printer chosen (or the dialog
    // cancelled), the clock advanced a second per step.
    void run(int steps, bool choose = true) {
        ui::Driver driver;
        if (choose)
            driver.choose_printer("Laser 5");
        else
            driver.cancel_print();
        ui::DialogScript& s = driver.when("185");
        for (int i = 0; i < steps; ++i) s.run([this](ui::Hwnd) { clock.advance(1000); });
        EXPECT_EQ(RunProgressDialog(app), 0);
    }
    void titles(const std::vector<std::string>& columns) {
        app.output.include_column_names = 1;
        fake.script("SLXGetNumSQLColumns", {0, {}, static_cast<std::uint16_t>(columns.size()), 0});
        for (const std::string& c : columns) fake.script("SLXGetSQLColumnDesc", {0, {"", c}, 0, 0});
    }

    cvn::test::TempDir dir;
    cvn::w32::ManualClock clock;
    FakeHookServices fake;
    CDrillApp app;
};

TEST_F(SqlxPrintedReport, RowsArePaginatedWithFootersStampedOncePerJob) {
    struct Case {
        int rows;
        std::vector<int> per_page;
    };
    for (const Case& c : {Case{0, {}}, Case{100, {40, 40, 20}}, Case{40, {40}}, Case{41, {40, 1}}}) {
        SCOPED_TRACE(c.rows);
        FakeHookServices f;
        f.script("SLXGetNumSQLColumns", {0, {}, 2, 0});
        f.script("SLXGetSQLColumnDesc", {0, {"", "A"}, 0, 0})
            .script("SLXGetSQLColumnDesc", {0, {"", "B"}, 0, 0});
        app.output.include_column_names = 1;
        f.serve_rows(numbered_rows(c.rows));
        app.connection = 9;
        run(c.rows / 100 + 5);
        const std::vector<ui::PrintedJob> jobs = ui::take_printed_jobs();
        ASSERT_EQ(jobs.size(), 1u);
        const ui::PrintedJob& job = jobs[0];
        EXPECT_EQ(job.printer, "Laser 5");
        EXPECT_EQ(job.log.front(), "StartDoc \"Výstup modulu Tarvex\"");
        EXPECT_EQ(job.log.back(), "EndDoc");
        ASSERT_EQ(job.pages.size(), c.per_page.size());
        int first = 0;
        for (std::size_t p = 0; p < job.pages.size(); ++p) {
            const std::vector<std::string> t = texts(job.pages[p]);
            EXPECT_EQ(count_of(t, "x"), c.per_page[p]);
            EXPECT_EQ(count_of(t, std::to_string(first)), 1) << "the page starts with the next row";
            first += c.per_page[p];
            EXPECT_EQ(t.back(), "Stránka " + std::to_string(p + 1) + ": vytištěno 12/05/26 v 09:04:03");
            EXPECT_EQ(t[0], "Tarvex: Výstup na tiskárnu");
            EXPECT_EQ(t[1], "Tabulky: SALES,PRODUCT");
            EXPECT_EQ(count_of(t, "A"), 1);  // the column titles on every page
        }
        EXPECT_EQ(f.calls("SLXSQLDisconnect"), 1u);
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(SqlxPrintedReport, TitlesLoseTheirQualifierAndRowsSplitAtTabsOnly) {
    EXPECT_EQ(PrintedReport::TitleFields("SALES.AMOUNT, QTY"), (std::vector<std::string>{"AMOUNT", " QTY"}));
    EXPECT_EQ(PrintedReport::TitleFields("a;b\t,c"), (std::vector<std::string>{"a", "b", "c"}));
    // A comma inside a value stays in it; an empty field keeps its place.
    EXPECT_EQ(PrintedReport::RowFields("12,5\t\tz;w\t\r\n"), (std::vector<std::string>{"12,5", "", "z;w"}));
    EXPECT_TRUE(PrintedReport::RowFields("\r\n").empty());

    titles({"SALES.AMOUNT", "QTY"});
    app.header_line.clear();
    fake.serve_rows({"12,5\tab\t\r\n", "1\t2\t333\t\r\n"});
    run(5);
    const std::vector<ui::PrintedJob> jobs = ui::take_printed_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].pages.size(), 1u);
    std::vector<std::pair<std::string, int>> placed;  // text and x of each field
    for (const ui::DrawOp& op : jobs[0].pages[0].ops)
        if (op.kind == ui::DrawOp::Text && op.rect.top <= -82 && op.rect.top >= -114)
            placed.emplace_back(op.text, op.rect.left);
    // Positions from the first row: 55, 55 + 9 * 4 + 10, + 9 * 2 + 10; the
    // third field of the second row gets one by the same rule.
    const std::vector<std::pair<std::string, int>> want = {
        {"AMOUNT", 55}, {" QTY", 101}, {"12,5", 55}, {"ab", 101}, {"1", 55}, {"2", 101}, {"333", 129}};
    EXPECT_EQ(placed.size(), want.size());
    for (const auto& w : want) EXPECT_EQ(std::count(placed.begin(), placed.end(), w), 1) << w.first;
}

TEST_F(SqlxPrintedReport, PageFailuresShowTheirMessageAndPrintingGoesOn) {
    const std::pair<int, const char*> cases[] = {
        {ui::SP_OUTOFMEMORY, "Nedostatek paměti"},
        {ui::SP_OUTOFDISK, "Nedostatek místa na disku"},
        {ui::SP_USERABORT, "Předčasně ukončeno uživatelem"},
        {ui::SP_APPABORT, "Předčasně ukončeno modulem Tarvex"},
        {ui::SP_ERROR, "Obecná chyba"},
        {-77, "Neznámá chyba"},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(text);
        FakeHookServices f;
        f.serve_rows(numbered_rows(90));
        ui::printer_settings().end_page_failures = {{1, code}};
        app.connection = 9;
        ui::clear_ui_log();
        run(6);
        const std::vector<std::string> shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(std::string("\"Tisk byl předčasně ukončen\": \"") + text + "\""),
                  std::string::npos)
            << shown[0];
        const std::vector<ui::PrintedJob> jobs = ui::take_printed_jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].pages.size(), 3u);  // the later pages still print
        EXPECT_EQ(f.calls("SLXSQLDisconnect"), 1u);
    }
}

TEST_F(SqlxPrintedReport, NoPrinterMeansNoPageButTheDrillStillFinishes) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "no device context");
        FakeHookServices f;
        f.serve_rows(numbered_rows(5));
        ui::printer_settings().no_context = !cancel;
        app.connection = 9;
        app.user_library.unload();
        app.user_exit = {testing::place_library(dir, cancel ? "exit_c" : "exit_n", testing::Lib::Good), "",
                         "exit_post", 0, 1};
        ASSERT_TRUE(app.user_library.load(app.user_exit.user_dll));
        ui::clear_ui_log();
        run(5, !cancel);
        EXPECT_TRUE(ui::take_printed_jobs().empty());
        EXPECT_EQ(f.calls("SLXSQLGetRows"), 0u);
        EXPECT_EQ(testing::exit_count(app, "exit_post_calls"), 1);
        EXPECT_EQ(f.calls("SLXSQLDisconnect"), 1u);
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(ui::live_printer_contexts(), 0);
    }
    app.user_library.unload();
}

TEST_F(SqlxPrintedReport, TheEndReleasesEverythingAndASecondJobStartsFresh) {
    const std::size_t fonts = ui::live_fonts();
    const int contexts = ui::live_printer_contexts();
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        FakeHookServices f;
        // The second job's first row is wider: its own positions.
        f.serve_rows(job == 0 ? std::vector<std::string>{"1\t2\t\r\n"}
                              : std::vector<std::string>{"1111\t2\t\r\n"});
        app.connection = 9;
        run(5);
        EXPECT_EQ(ui::live_fonts(), fonts);
        EXPECT_EQ(ui::live_printer_contexts(), contexts);
        ASSERT_NE(app.print_setup, nullptr);
        EXPECT_EQ(app.print_setup->dc, nullptr);
        const std::vector<ui::PrintedJob> jobs = ui::take_printed_jobs();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_EQ(jobs[0].pages.size(), 1u);
        const std::vector<std::string> t = texts(jobs[0].pages[0]);
        EXPECT_EQ(t.back().rfind("Stránka 1:", 0), 0u);
        for (const ui::DrawOp& op : jobs[0].pages[0].ops)
            if (op.kind == ui::DrawOp::Text && op.text == "2") EXPECT_EQ(op.rect.left, job == 0 ? 74 : 101);
    }
    // It was shown as a print dialog returning a context, and is the
    // set-up dialog again for the output options.
    EXPECT_EQ(count_of(ui::ui_log(), "print dialog flags 0x0014010C"), 2);
    EXPECT_EQ(app.print_setup->flags, kPrintSetupFlags & ~ui::PD_SHOWHELP);
}

// Hand-checked: margins 50 and a 400-wide page put the frame at x 49 and
// 351; title lines at y -50 and -66 with the title box down to -98; the
// column titles at -82; rows at -98 and -114, each ruled below and at the
// sides; column 2 at 55 + 9 * 2 + 10 = 83 with its rule at 78; the footer
// below the last row at -130 with its rule at -146.
constexpr const char* kPageFixture =
    "text (55,-50)-(263,-66) \"Tarvex: Výstup na tiskárnu\" 000000\n"
    "text (55,-66)-(231,-82) \"Tabulky: SALES,PRODUCT\" 000000\n"
    "line (49,-50)-(351,-50) 000000\n"
    "line (49,-50)-(49,-98) 000000\n"
    "line (351,-50)-(351,-98) 000000\n"
    "text (55,-98)-(71,-114) \"12\" 000000\n"
    "text (83,-98)-(107,-114) \"abc\" 000000\n"
    "line (49,-114)-(351,-114) 000000\n"
    "line (49,-98)-(49,-114) 000000\n"
    "line (351,-98)-(351,-114) 000000\n"
    "text (55,-114)-(63,-130) \"7\" 000000\n"
    "text (83,-114)-(91,-130) \"z\" 000000\n"
    "line (49,-130)-(351,-130) 000000\n"
    "line (49,-114)-(49,-130) 000000\n"
    "line (351,-114)-(351,-130) 000000\n"
    "text (55,-82)-(63,-98) \"A\" 000000\n"
    "text (83,-82)-(99,-98) \" B\" 000000\n"
    "line (78,-82)-(78,-130) 000000\n"
    "line (49,-82)-(351,-82) 000000\n"
    "line (49,-98)-(351,-98) 000000\n"
    "line (49,-82)-(49,-130) 000000\n"
    "line (351,-82)-(351,-130) 000000\n"
    "text (55,-130)-(375,-146) \"Stránka 1: vytištěno 12/05/26 v 09:04:03\" 000000\n"
    "line (49,-146)-(351,-146) 000000\n";

TEST_F(SqlxPrintedReport, OnePageAgainstItsFixture) {
    ui::printer_settings().width = 400;
    titles({"T.A", "B"});
    fake.serve_rows({"12\tabc\t\r\n", "7\tz\t\r\n"});
    run(5);
    const std::vector<ui::PrintedJob> jobs = ui::take_printed_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].pages.size(), 1u);
    EXPECT_EQ(ui::to_text(jobs[0].pages[0].ops), kPageFixture);
}

}  // namespace
}  // namespace cvn::sqlx
