// This machine's reports while memory runs out: the system files are read
// through streams, whose reads make their memory inside the C++ run time. A
// refused allocation there must come back as the out-of-memory status, never
// as a report cut short and answered as a success. This file replaces the
// program's operator new.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "cvn/test/failing_new.hpp"
#include "cvnsys_base.h"
#include "cvnsys_machine.h"

namespace {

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
