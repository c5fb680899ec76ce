// The shell's answer set by a test for the next request.
#include <gtest/gtest.h>

#include "cvn/w32/shell.hpp"
#include "cvn/w32/shell_result.hpp"

namespace {

using namespace cvn::w32;

TEST(ShellResult, AnswersTheResultSetForTheNextRequestOnly) {
    clear_requests();
    EXPECT_EQ(shell_execute_result(0x10, "", "/tmp/a.txt", "", "C:\\", 1), kShellSuccess);
    set_next_shell_result(kShellNoAssociation);
    EXPECT_EQ(shell_execute_result(0x10, "", "/tmp/b.xyz", "", "C:\\", 1), kShellNoAssociation);
    EXPECT_EQ(shell_execute_result(0x10, "", "/tmp/c.txt", "", "C:\\", 1), kShellSuccess);
    // A request that failed was still asked for.
    const auto shell = shell_requests();
    ASSERT_EQ(shell.size(), 3u);
    EXPECT_EQ(shell[1].file, "/tmp/b.xyz");
    EXPECT_EQ(shell[1].directory, "C:\\");
    clear_requests();
}

}  // namespace
