// The drivable tick clock and the record of shell and help requests.
#include <gtest/gtest.h>

#include "cvn/w32/clock.hpp"
#include "cvn/w32/shell.hpp"

namespace {

using namespace cvn::w32;

// Drives the tick count by hand through nested clocks, then checks that shell and help calls only
// leave entries in the shared record.
TEST(Clock, ManualClocksNestAndDrive) {
    ManualClock outer(5000);
    EXPECT_EQ(tick_count(), 5000u);
    sleep_ms(250);  // advances instead of waiting
    EXPECT_EQ(tick_count(), 5250u);
    {
        ManualClock inner(0xFFFFFFF0u);
        // 0xFFFFFFF0 + 0x20 is 0x100000010, and the low 32 bits kept are 0x10.
        inner.advance(0x20);  // wraps as the 32-bit tick count does
        EXPECT_EQ(tick_count(), 0x10u);
    }
    // The end of the inner scope hands the tick count back to outer, which did not move meanwhile.
    EXPECT_EQ(tick_count(), 5250u);
    outer.set(7);
    EXPECT_EQ(outer.now(), 7u);
}

TEST(ShellRequests, AreRecordedNotRun) {
    // The record is shared by the whole process, so entries left by earlier tests would upset the
    // counts below.
    clear_requests();
    EXPECT_TRUE(shell_execute(0x10, "open", "http://127.0.0.1/doc", "", "C:\\", 1));
    EXPECT_TRUE(win_help(0x20, "CVNAPI.HLP", HelpCommand::Context, 49153));
    EXPECT_FALSE(win_help(0x20, "", HelpCommand::Contents, 0));
    EXPECT_TRUE(win_help(0x20, "", HelpCommand::Quit, 0));
    const auto shell = shell_requests();
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].file, "http://127.0.0.1/doc");
    EXPECT_EQ(shell[0].directory, "C:\\");
    const auto help = help_requests();
    // Three help calls but two entries: Contents without a file was refused, Quit without one was
    // kept.
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].file, "CVNAPI.HLP");
    EXPECT_EQ(help[0].data, 49153u);
    EXPECT_EQ(help[1].command, HelpCommand::Quit);
    clear_requests();
    EXPECT_TRUE(shell_requests().empty());
    EXPECT_TRUE(help_requests().empty());
}

}  // namespace
