// An allocation that throws deep inside an export of the system layer comes
// back as its out-of-memory status (1130203, with ENOMEM in the caller's
// status pair) instead of ending the caller, and leaves nothing open. This
// file replaces the program's operator new.
#include <errno.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "cvn/test/failing_new.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_base.h"
#include "cvnsys_file.h"
#include "cvnsys_machine.h"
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

// This machine's reports while memory runs out: the system files are read
// through streams, whose reads make their memory inside the C++ run time. A
// refused allocation there must come back as the out-of-memory status, never
// as a report cut short and answered as a success.

// A report: its answer and the parts of it that do not change from one
// call to the next.
struct Report {
    std::int32_t rc = -1;
    std::string steady;
};

struct ReportRow {
    const char* what;
    std::function<Report()> call;
};

std::string text(const char* s) {
    return std::string("\"") + s + "\"";
}

TEST(MachineReportAllocation, ARefusedAllocationAnswersOutOfMemoryNeverACutReport) {
    const ReportRow rows[] = {
        {"memory",
         [] {
             CvnSdStatus st{};
             CvnSdPhysMemInfo m{};
             Report r;
             r.rc = CvnSdPhysMemInfoGet(&st, &m);
             r.steady = std::to_string(m.total);
             return r;
         }},
        {"swap",
         [] {
             CvnSdStatus st{};
             CvnSdSwapInfo s{};
             Report r;
             r.rc = CvnSdSwapInfoGet(&st, &s);
             r.steady = std::to_string(s.flags) + " " + text(s.names) + " " + std::to_string(s.total_kb);
             return r;
         }},
        {"drives",
         [] {
             CvnSdStatus st{};
             CvnSdDrives d{};
             Report r;
             r.rc = CvnSdDrivesGet(&st, &d);
             r.steady =
                 std::to_string(d.count) + " " + std::to_string(d.current) + " " + std::to_string(d.mask);
             return r;
         }},
        {"drive C",
         [] {
             CvnSdStatus st{};
             CvnSdDriveInfo d{};
             Report r;
             r.rc = CvnSdDriveInfoGet(&st, 3, &d);
             r.steady = std::to_string(d.number) + " " + text(d.name) + " " + text(d.label) + " " +
                        std::to_string(d.type) + " " + text(d.file_system) + " " + std::to_string(d.total_kb);
             return r;
         }},
    };
    for (const ReportRow& row : rows) {
        SCOPED_TRACE(row.what);
        const Report whole = row.call();
        ASSERT_EQ(whole.rc, 0);
        const int refusals = cvn::test::refuse_each_allocation(
            "libcvnsys.", [&] { return row.call(); },
            [&](const Report& got, bool refused, long allowed) {
                SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
                if (refused && got.rc == CVNSD_NO_MEMORY) return;
                EXPECT_EQ(got.rc, whole.rc);
                EXPECT_EQ(got.steady, whole.steady);
            });
        EXPECT_GT(refusals, 0);
    }
}

}  // namespace
