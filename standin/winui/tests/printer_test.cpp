// The printer device context: handed out by the print dialog in print mode,
// its mapping in hundredths of an inch, the font metric of "A", the job's
// pages as display lists, and EndPage failures injected by page.
#include <gtest/gtest.h>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/printer.hpp"

namespace cvn::winui {
namespace {

// Runs the printer context from the dialog that hands it out, through its coordinate mapping, to
// the pages and log a finished job leaves behind. The tests steer it through the global printer
// settings, which are reset before and after each test so that a paper size or an injected failure
// does not leak into the next. A job follows a fixed order: start_doc, then start_page and
// end_page for each page, then end_doc. Released contexts leave their jobs in a shared list that a
// test takes and thereby empties.
class Printer : public ::testing::Test {
protected:
    void SetUp() override { reset_printer_settings(); }
    void TearDown() override { reset_printer_settings(); }
};

TEST_F(Printer, ThePrintDialogGivesAContextOnlyInPrintModeWithReturnDc) {
    // The count is global, so it is compared with its value at the start and not with zero.
    const int before = live_printer_contexts();
    Driver d;
    // Four answers for the four dialogs below, used up in order: three choices and one cancel.
    d.choose_printer("Laser 5").choose_printer("Laser 5").choose_printer("Laser 5").cancel_print();
    PrintDialog p;
    p.flags = PD_RETURNDC;
    ASSERT_TRUE(print_dialog(p));
    ASSERT_NE(p.dc, nullptr);
    EXPECT_EQ(p.dc->printer(), "Laser 5");
    EXPECT_EQ(p.dc->device(), "Tiskárna (stand-in)");
    EXPECT_EQ(live_printer_contexts(), before + 1);

    PrintDialog setup;
    setup.flags = PD_RETURNDC;
    setup.setup_only = true;  // the set-up form gives no context
    ASSERT_TRUE(print_dialog(setup));
    EXPECT_EQ(setup.dc, nullptr);

    // The dialog still succeeds but brings no context, so a true result alone does not mean that
    // dc can be used.
    printer_settings().no_context = true;
    PrintDialog none;
    none.flags = PD_RETURNDC;
    ASSERT_TRUE(print_dialog(none));
    EXPECT_EQ(none.dc, nullptr);

    PrintDialog cancelled;
    cancelled.flags = PD_RETURNDC;
    EXPECT_FALSE(print_dialog(cancelled));
    EXPECT_EQ(cancelled.dc, nullptr);

    // Letting go of the pointer ends the context, which brings the count back.
    p.dc.reset();
    EXPECT_EQ(live_printer_contexts(), before);
}

TEST_F(Printer, MappingInHundredthsOfAnInchTurnsYUpwards) {
    // The paper size is in hundredths of an inch: 800 is 8 inches, at 300 dots 2400; 1050 gives
    // 3150.
    printer_settings().width = 800;
    printer_settings().height = 1050;
    PrinterDC dc("P", "D");
    const Rect device = dc.clip_box();
    EXPECT_EQ(device.right, 2400);  // 300 dots per inch
    EXPECT_EQ(device.bottom, 3150);
    EXPECT_EQ(dc.set_map_mode(MM_LOENGLISH), MM_TEXT);
    const Rect logical = dc.clip_box();
    EXPECT_EQ(logical.left, 0);
    EXPECT_EQ(logical.top, 0);
    EXPECT_EQ(logical.right, 800);
    // In MM_LOENGLISH y grows upwards from the top edge, so positions on the page are negative.
    EXPECT_EQ(logical.bottom, -1050);

    // A font of height 16 is 8 wide per character: "A" measures 8 x 16.
    const FontHandle f = create_font(16, 0, "");
    EXPECT_EQ(dc.select_font(f), 0u);
    EXPECT_EQ(dc.text_extent("A").x, 8);
    EXPECT_EQ(dc.text_extent("A").y, 16);
    // Five characters of 8 make 40; counting the six UTF-8 bytes would give 48.
    EXPECT_EQ(dc.text_extent("Škoda").x, 40);  // characters, not bytes
    // Selecting 0 hands back the font that was in use, so it is out of the context before it is
    // deleted.
    EXPECT_EQ(dc.select_font(0), f);
    const std::size_t fonts = live_fonts();
    EXPECT_TRUE(delete_font(f));
    EXPECT_FALSE(delete_font(f));
    EXPECT_EQ(live_fonts(), fonts - 1);
}

TEST_F(Printer, PagesAreDisplayListsAndEndPageFailsWhereTheTestSays) {
    // Pairs of page number and the code end_page returns for it; here page 2 fails and page 3
    // still prints.
    printer_settings().end_page_failures = {{2, SP_OUTOFDISK}};
    PrinterDC dc("P", "D");
    dc.set_map_mode(MM_LOENGLISH);
    EXPECT_EQ(dc.set_text_align(TA_UPDATECP), TA_NOUPDATECP);
    dc.select_font(create_font(16, 0, ""));
    EXPECT_EQ(dc.start_page(), SP_ERROR);  // no document yet
    ASSERT_GT(dc.start_doc("Job"), 0);
    for (int page = 1; page <= 3; ++page) {
        ASSERT_GT(dc.start_page(), 0);
        // With TA_UPDATECP the 0, 0 passed to text_out is ignored. "ab" starts at 55 and is 2 * 8
        // = 16 wide, so "c" starts at 71.
        dc.move_to(55, -50);
        dc.text_out(0, 0, "ab");  // at the current position, which moves on
        dc.text_out(0, 0, "c");
        dc.move_to(49, -66);
        dc.line_to(751, -66);
        EXPECT_EQ(dc.end_page(), page == 2 ? SP_OUTOFDISK : 1);
    }
    ASSERT_GT(dc.end_doc(), 0);
    ASSERT_EQ(dc.pages().size(), 3u);
    EXPECT_EQ(to_text(dc.pages()[0].ops), to_text(dc.pages()[2].ops));
    const std::vector<DrawOp>& ops = dc.pages()[0].ops;
    // Two texts and one line: moving the position records nothing.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].text, "ab");
    EXPECT_EQ(ops[0].rect.left, 55);
    EXPECT_EQ(ops[0].rect.top, -50);
    EXPECT_EQ(ops[0].rect.bottom, -66);  // the text hangs below its point
    EXPECT_EQ(ops[1].rect.left, 71);
    EXPECT_EQ(ops[2].from, (Point{49, -66}));
    EXPECT_EQ(ops[2].to, (Point{751, -66}));
    EXPECT_EQ(dc.pages()[1].end_code, SP_OUTOFDISK);
    const std::vector<std::string> log = {"StartDoc \"Job\"", "StartPage 1", "EndPage 1 -> 1", "StartPage 2",
                                          "EndPage 2 -> -4",  "StartPage 3", "EndPage 3 -> 1", "EndDoc"};
    EXPECT_EQ(dc.job_log(), log);
}

// The list of printed jobs outlives a test, so it is emptied first. A job appears there when its
// context is destroyed, which is why the contexts sit in inner scopes.
TEST_F(Printer, AReleasedContextLeavesItsJobForTheTest) {
    (void)take_printed_jobs();
    { PrinterDC idle("Idle", "D"); }  // no document: no job
    {
        PrinterDC dc("Laser 5", "D");
        dc.start_doc("Job");
        dc.start_page();
        dc.move_to(1, 2);
        dc.line_to(3, 4);
        dc.end_page();
        dc.end_doc();
    }
    const std::vector<PrintedJob> jobs = take_printed_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, "Laser 5");
    ASSERT_EQ(jobs[0].pages.size(), 1u);
    EXPECT_EQ(to_text(jobs[0].pages[0].ops), "line (1,2)-(3,4) 000000\n");
    EXPECT_EQ(jobs[0].log.back(), "EndDoc");
    EXPECT_TRUE(take_printed_jobs().empty());
}

}  // namespace
}  // namespace cvn::winui
