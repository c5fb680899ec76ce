// An allocation that throws deep inside an export of the system layer comes
// back as its out-of-memory status (1130203, with ENOMEM in the caller's
// status pair) instead of ending the caller, and leaves nothing open.
#include <errno.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "cvn/test/failing_new.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_file.h"
#include "cvnsys_proc.h"

namespace {

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The directory search allocates its record, the folder's path and a name
// per matching entry: each refused in turn.
TEST(SysThrownAllocation, ADirectorySearchThatRunsOutOfMemoryAnswersItAndKeepsTheFolderClosed) {
    cvn::test::TempDir dir;
    for (const char* name : {"b.otl", "a.otl", "c.otl", "readme.txt"}) dir.write(name, "x");
    const std::string pattern = dir.file("*.otl");
    const std::size_t fds = open_descriptors();

    CvnSdFindRec rec{};
    const int refusals = cvn::test::refuse_each_allocation(
        nullptr,
        [&] {
            CvnSdStatus st{};
            rec = CvnSdFindRec{};
            const std::int32_t rc = CvnSdFileFindFirst(&st, pattern.c_str(), 0, &rec);
            return std::pair(rc, st);
        },
        [&](std::pair<std::int32_t, CvnSdStatus> got, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(open_descriptors(), fds);  // the folder is read and closed either way
            if (refused) {
                EXPECT_EQ(got.first, CVNSD_NO_MEMORY);
                EXPECT_EQ(got.second.status, static_cast<std::uint32_t>(CVNSD_NO_MEMORY));
                EXPECT_EQ(got.second.syserr, static_cast<std::uint32_t>(ENOMEM));
                EXPECT_EQ(rec.handle, nullptr);
                return;
            }
            ASSERT_EQ(got.first, 0);
            EXPECT_STREQ(rec.name, "a.otl");
        });
    EXPECT_GT(refusals, 0);
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdFileFindClose(&st, &rec), 0);
}

// The date texts are made as strings before they are copied out: a refused
// allocation answers out of memory and leaves the caller's buffer empty.
TEST(SysThrownAllocation, ADateTextThatRunsOutOfMemoryAnswersItWithAnEmptyBuffer) {
    char buffer[64];
    const int refusals = cvn::test::refuse_each_allocation(
        nullptr,
        [&] {
            CvnSdStatus st{};
            std::memset(buffer, 'x', sizeof buffer);
            return std::pair(CvnSdCTime(&st, 86400u * 365u, sizeof buffer, buffer), st);
        },
        [&](std::pair<std::int32_t, CvnSdStatus> got, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            if (refused) {
                EXPECT_EQ(got.first, CVNSD_NO_MEMORY);
                EXPECT_EQ(got.second.syserr, static_cast<std::uint32_t>(ENOMEM));
                EXPECT_STREQ(buffer, "");
                return;
            }
            EXPECT_EQ(got.first, 0);
            EXPECT_EQ(std::strlen(buffer), 25u) << buffer;  // "Fri Jan  1 00:00:00 1971\n"
        });
    EXPECT_GT(refusals, 0);
}

}  // namespace
