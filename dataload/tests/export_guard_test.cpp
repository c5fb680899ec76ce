// An allocation that throws deep inside an export comes back as the session
// allocator's out-of-memory number: the library never lets an exception out
// to its caller, leaks nothing and writes nothing half-built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cvn/test/failing_new.hpp"
#include "cvnshare_rules.h"
#include "cvnshare_sheet.h"
#include "cvnutil_diag.h"
#include "cvnsys_base.h"
#include "share_test_util.hpp"
#include "sheet_test_util.hpp"

const std::vector<std::uint8_t>& rules_fixture_version2();

namespace {

TEST(ShareExportGuard, ARuleWriteWhoseAllocationThrowsAnswersOutOfMemoryAndWritesNothing) {
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    dir.write("f.rul", rules_fixture_version2());
    cvn::share::test::RulesRead read;
    ASSERT_EQ(cvn::share::test::read_rules_file(session.get(), dir.file("f.rul"), read), 0);
    ASSERT_FALSE(read.rules.empty());
    const std::size_t blocks_read = heap.live_blocks();

    const std::string out = dir.file("out.bin");
    const int refusals = cvn::test::refuse_each_allocation(
        "libcvnshare.",
        [&] {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const std::int32_t rc = nxShrWriteRule(session.get(), fd, read.rules[0]);
            ::close(fd);
            return rc;
        },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
            EXPECT_EQ(dir.read("out.bin").empty(), refused);
            EXPECT_EQ(heap.live_blocks(), blocks_read);
        });
    EXPECT_GT(refusals, 0);
    EXPECT_EQ(read.release(), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// Open descriptors of the process.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A workbook is read through the structured-storage layer, whose objects
// and names take memory from the heap: each of those allocations refused in
// turn while the workbook is opened and read answers the out-of-memory
// number, and once the reader is closed no block and no descriptor is left.
TEST(ShareExportGuard, AWorkbookWhoseStorageRunsOutOfMemoryAnswersItAndKeepsNothing) {
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    dir.write("book.xls", cvn::share::test::sheet_fixture("workbook.hex"));
    const std::string path = dir.file("book.xls");
    const std::size_t fds = open_descriptors();
    std::vector<char> row(CVNSHR_SHEET_RECORD_MAX);
    const int refusals = cvn::test::refuse_each_allocation(
        "libcvnstg.",
        [&] {
            CvnShrSheetState state{};
            state.file = -1;
            std::int32_t rc = nxShrOpenSS(session.get(), path.c_str(), &state);
            for (int i = 0; rc == 0 && state.end == 0 && i < 1000; ++i) {
                rc = nxShrReadSSRecord(session.get(), row.data(), &state);
            }
            const std::int32_t closed = nxShrCloseSS(session.get(), &state);
            return rc != 0 ? rc : closed;
        },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
            EXPECT_EQ(heap.live_blocks(), 0u);
            EXPECT_EQ(open_descriptors(), fds);
        });
    EXPECT_GT(refusals, 0);
}

// The diagnostic writers hand each line to the caller's callback; a
// callback that runs out of memory (its operator new throws) ends the
// writer with the out-of-memory number, nothing thrown gets out, and the
// process goes on. Each section, every allocation refused in turn.
TEST(ShareExportGuard, ADiagnosticLineCallbackThatRunsOutOfMemoryAnswersIt) {
    struct Collector {
        std::vector<std::string> lines;
        static std::int32_t take(void* user, const char* line) {
            static_cast<Collector*>(user)->lines.emplace_back(line);
            return 0;
        }
    };
    using Writer = std::int32_t (*)(Collector&);
    struct Case {
        const char* name;
        Writer write;
    };
    const Case kCases[] = {
        {"OS resources",
         [](Collector& c) {
             return nxShrDiagWriteOSResources(nullptr, &c, &Collector::take, nullptr, nullptr);
         }},
        {"system config",
         [](Collector& c) { return nxShrDiagWriteSysCfg(nullptr, &c, &Collector::take, nullptr); }},
        {"application config",
         [](Collector& c) { return nxShrDiagWriteAppCfg(nullptr, &c, &Collector::take, nullptr); }},
        {"config values",
         [](Collector& c) { return nxShrDiagWriteConfigValues(nullptr, &c, &Collector::take); }},
        {"request activity",
         [](Collector& c) { return nxShrDiagWriteReqActivity(nullptr, &c, &Collector::take, nullptr); }},
        {"file information head",
         [](Collector& c) { return nxShrDiagWriteFileInfoHdr(nullptr, 0, &c, &Collector::take); }},
        {"file information",
         [](Collector& c) { return nxShrDiagWriteFileInfo(nullptr, 1, &c, &Collector::take); }},
        {"database information",
         [](Collector& c) { return nxShrDiagWriteDbInfo(nullptr, &c, &Collector::take, nullptr, nullptr); }},
        {"database statistics",
         [](Collector& c) { return nxShrDiagWriteDbStats(nullptr, "A", "B", &c, &Collector::take); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every allocation of this thread counts: the callback's own.
        Collector collector;
        const int refusals = cvn::test::refuse_each_allocation(
            nullptr,
            [&] {
                collector.lines = {};  // takes no memory
                return c.write(collector);
            },
            [&](std::int32_t rc, bool refused, long allowed) {
                SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
                EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
            });
        EXPECT_GT(refusals, 0);
    }
}

}  // namespace
