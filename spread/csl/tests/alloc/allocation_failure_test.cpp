// An allocation that throws deep inside an export: the layer answers its
// out-of-memory status (-13) instead of letting std::bad_alloc reach the
// spreadsheet host. The test program's operator new refuses the n-th
// allocation of the armed thread and every one after it; every count up to
// the first clean run is tried.
#include <new>
#include <string>

#include "cvn/api/sleep_hook.hpp"
#include "cvn/test/failing_new.hpp"
#include "cvnapi.h"
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

using AllocationFailureTest = LayerTest;

// Runs call with the n-th allocation and every one after it failing, for
// n = 1, 2, ... until a run allocates no more than it can; each run is given a name of its own (prefix
// and n, made before the failure is armed). Every run stopped by the failure
// must answer -13 (or what the failure's own handling answers, given as
// also_ok); the clean run must answer want. Gives how many runs answered -13.
template <class Call>
long fail_each_allocation(const std::string& prefix, Call call, std::int32_t want, std::int32_t also_ok) {
    long no_memory = 0;
    for (long fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        const std::string name = prefix + std::to_string(fail_at);
        std::int32_t rc = 0;
        bool failed = false;
        {
            cvn::test::FailingNew arm(fail_at - 1);
            rc = call(name.c_str());
            failed = cvn::test::FailingNew::refused();
        }
        if (!failed) {
            EXPECT_EQ(rc, want);
            return no_memory;
        }
        if (rc == CSL_NO_MEMORY) {
            ++no_memory;
        } else {
            EXPECT_EQ(rc, also_ok);
        }
        if (fail_at >= 10000) {
            ADD_FAILURE() << "the call never ran clean";
            return no_memory;
        }
    }
}

TEST_F(AllocationFailureTest, ExportsAnswerOutOfMemoryForAThrownAllocation) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    const std::int16_t instances = testing::instance_count();
    // New workbook: the file name's buffer, then the adapter's own work.
    EXPECT_GT(fail_each_allocation(
                  "Made", [&](const char* name) { return cslCreateSheet(n, name, 1); }, 0, CSL_NO_MEMORY),
              0);
    // A sheet the layer has no record of yet: the prologue makes one and
    // keeps its defaults when reading the stored options fails.
    CslInstance* inst = nullptr;
    CslSheetConnection* rec = nullptr;
    (void)fail_each_allocation(
        "[Book1]Sheet", [&](const char* sheet) { return cslGetInfo(n, sheet, &inst, &rec); },
        CSL_NOT_CONNECTED, CSL_NOT_CONNECTED);
    EXPECT_EQ(testing::instance_count(), instances);
    EXPECT_NE(testing::instance(n), nullptr) << "the instance outlives every failure";
}

// Starting an instance: a failure in the layer's own work answers -13; one
// inside the client-API start (its instance, the locale, the transport and
// its message database) answers what CvnInit answers for it: its
// out-of-memory status, or for a locale call that fails (whatever the reason)
// the locale step's own code. No failed start keeps an instance, and
// LeakSanitizer shows any block one leaves behind.
TEST_F(AllocationFailureTest, StartingAnInstanceAnswersOutOfMemoryAndKeepsNothing) {
    // The client id file's retries wait a second each when memory runs out.
    cvn::api::set_sleep_hook([](std::uint32_t) {});
    TestAdapter a(CSL_MODE_NO_UI);
    // One clean start and end first: the neighbour libraries the layer binds
    // are loaded once per process, and their own start-up is not under test.
    const std::uint16_t first = start(a);
    forget(first);
    ASSERT_EQ(cslTerminate(first), 0);
    CslInitRecord* init = a.make_init_record();
    ASSERT_NE(init, nullptr);
    const std::int16_t instances = testing::instance_count();
    std::uint16_t n = 0;
    long runs = 0;
    for (long fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        std::int32_t rc = 0;
        bool failed = false;
        {
            cvn::test::FailingNew arm(fail_at - 1);
            rc = cslInit(init, &n);
            failed = cvn::test::FailingNew::refused();
        }
        if (!failed) {
            EXPECT_EQ(rc, 0);
            break;
        }
        ++runs;
        const bool expected = rc == CSL_NO_MEMORY || rc == CVNSD_NO_MEMORY || rc == CVNAPI_LOCALE_SET ||
                              rc == CVNAPI_LOCALE_HANDLE;
        EXPECT_TRUE(expected) << "answer " << rc;
        EXPECT_EQ(testing::instance_count(), instances) << "a failed start keeps no instance";
        ASSERT_LT(fail_at, 10000) << "the start never ran clean";
    }
    EXPECT_GT(runs, 0);
    ASSERT_NE(n, 0);
    started_.push_back(n);
    EXPECT_EQ(testing::instance_count(), instances + 1) << "only the clean run keeps an instance";
    CSLFree(init);
    cvn::api::set_sleep_hook(nullptr);
}

// Making the layer's global state (what CSLLibMain does once a process): an
// allocation thrown part-way gives back every block made before it.
TEST_F(AllocationFailureTest, GlobalStateMadePartWayKeepsNothing) {
    long runs = 0;
    for (long fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        const long before = testing::live_blocks();
        bool made = false;
        bool failed = false;
        {
            cvn::test::FailingNew arm(fail_at - 1);
            try {
                made = testing::make_spare_state();
            } catch (const std::bad_alloc&) {
                made = false;
            }
            failed = cvn::test::FailingNew::refused();
        }
        EXPECT_EQ(testing::live_blocks(), before) << "blocks of a state that was not made";
        if (!failed) {
            EXPECT_TRUE(made);
            break;
        }
        ++runs;
        ASSERT_LT(fail_at, 10000) << "the state was never made";
    }
    EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace cvn::sheet::test
