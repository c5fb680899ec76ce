// An allocation that throws deep inside an export comes back as the session
// allocator's out-of-memory number: the library never lets an exception out
// to its caller, leaks nothing and writes nothing half-built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "cvn/test/failing_new.hpp"
#include "cvnshare_rules.h"
#include "cvnsys_base.h"
#include "share_test_util.hpp"

const std::vector<std::uint8_t>& rules_fixture_version2();

namespace {

using cvn::test::FailingNew;

// A caller's allocator on the C heap that counts its live blocks without
// allocating (the test heap's bookkeeping would itself meet the refusals).
std::atomic<long> g_live_blocks{0};

std::int32_t plain_allocate(std::uint32_t size, void** block) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return CVNSD_NO_MEMORY;
    ++g_live_blocks;
    *block = p;
    return 0;
}
std::int32_t plain_reallocate(std::uint32_t size, void** block) {
    void* p = std::realloc(*block, size == 0 ? 1 : size);
    if (p == nullptr) return CVNSD_NO_MEMORY;
    if (*block == nullptr) ++g_live_blocks;
    *block = p;
    return 0;
}
std::int32_t plain_free(void* block) {
    if (block != nullptr) --g_live_blocks;
    std::free(block);
    return 0;
}

TEST(ShareExportGuard, ARuleWriteWhoseAllocationThrowsAnswersOutOfMemoryAndWritesNothing) {
    cvn::test::TestSession session;
    session.get()->alloc_fn.caller = &plain_allocate;
    session.get()->realloc_fn.caller = &plain_reallocate;
    session.get()->free_fn.caller = &plain_free;
    cvn::test::TempDir dir;
    dir.write("f.rul", rules_fixture_version2());
    cvn::share::test::RulesRead read;
    ASSERT_EQ(cvn::share::test::read_rules_file(session.get(), dir.file("f.rul"), read), 0);
    ASSERT_FALSE(read.rules.empty());
    const long blocks_read = g_live_blocks.load();

    // Each allocation of the write refused in turn, until one write needs
    // no more than it was allowed.
    bool written = false;
    int refusals = 0;
    for (long allowed = 0; allowed < 64 && !written; ++allowed) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
        const std::string out = dir.file("out.bin");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::int32_t rc = 0;
        bool refused = false;
        {
            FailingNew fail(allowed, "libcvnshare.");
            rc = nxShrWriteRule(session.get(), fd, read.rules[0]);
            refused = FailingNew::refused();
        }
        ::close(fd);
        if (refused) {
            ++refusals;
            EXPECT_EQ(rc, CVNSD_NO_MEMORY);
            EXPECT_EQ(dir.read("out.bin"), "");
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_NE(dir.read("out.bin"), "");
            written = true;
        }
        EXPECT_EQ(g_live_blocks.load(), blocks_read);
    }
    EXPECT_GT(refusals, 0);
    EXPECT_TRUE(written);
    EXPECT_EQ(read.release(), 0);
    EXPECT_EQ(g_live_blocks.load(), 0);
}

}  // namespace
