// The page loop: every step page closed by each button, and whole runs
// with the finish check's question.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cvnwizard.h"
#include "page_loop.hpp"

namespace cvn::wizard::test {
namespace {

// Checks the wizard's page order at two levels: next_step as a table from page and button to the
// following step, and run_page_loop with callbacks that replay scripted page results and save
// answers. The callbacks are set before the loop runs to kDone or kCancelled, and they record the
// pages shown and the questions asked. The last test stands apart and exercises the exported
// allocation pair.
TEST(PageLoop, EveryPageByEveryButton) {
    using S = Step;
    struct Case {
        Step page;
        Step cancel, finish, back, next;
    };
    // Back on the first page gives kLayout, the same as Next. Finish leads to the check from the
    // first four pages but straight to kDone from kFinish, where Next leads to the check instead.
    const Case cases[] = {
        {S::kStart, S::kCancelled, S::kFinishCheck, S::kLayout, S::kLayout},
        {S::kLayout, S::kCancelled, S::kFinishCheck, S::kStart, S::kFilter},
        {S::kFilter, S::kCancelled, S::kFinishCheck, S::kLayout, S::kSort},
        {S::kSort, S::kCancelled, S::kFinishCheck, S::kFilter, S::kFinish},
        {S::kFinish, S::kCancelled, S::kDone, S::kSort, S::kFinishCheck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.page));
        EXPECT_EQ(next_step(c.page, kPageCancel), c.cancel);
        EXPECT_EQ(next_step(c.page, kPageFinish), c.finish);
        EXPECT_EQ(next_step(c.page, kPageBack), c.back);
        EXPECT_EQ(next_step(c.page, kPageNext), c.next);
        EXPECT_EQ(next_step(c.page, 0), c.next);  // any other result is Next
    }
}

TEST(PageLoop, RunsWithTheFinishCheck) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> results;  // page results in the order shown
        bool dirty;
        // The length is also the expected number of questions, so an empty list with a dirty query
        // means that none may be asked.
        std::vector<bool> answers;  // to "save this query?", in order
        Step want;
        std::vector<Step> shown;
    };
    using S = Step;
    const Case cases[] = {
        {"cancel on step 1", {kPageCancel}, true, {}, S::kCancelled, {S::kStart}},
        {"finish on step 1, a clean query", {kPageFinish}, false, {}, S::kDone, {S::kStart}},
        {"finish on step 3, No",
         {kPageNext, kPageNext, kPageFinish},
         true,
         {false},
         S::kDone,
         {S::kStart, S::kLayout, S::kFilter}},
        {"finish on step 2, Yes shows step 5",
         {kPageNext, kPageFinish, kPageFinish},
         true,
         {true},
         S::kDone,
         {S::kStart, S::kLayout, S::kFinish}},
        {"Yes, then cancel on step 5",
         {kPageNext, kPageFinish, kPageCancel},
         true,
         {true},
         S::kCancelled,
         {S::kStart, S::kLayout, S::kFinish}},
        {"back and forth to step 5, its Finish asks nothing",
         {kPageNext, kPageBack, kPageNext, kPageNext, kPageNext, kPageNext, kPageFinish},
         true,
         {},
         S::kDone,
         {S::kStart, S::kLayout, S::kStart, S::kLayout, S::kFilter, S::kSort, S::kFinish}},
        {"next on step 5 asks",
         {kPageNext, kPageNext, kPageNext, kPageNext, kPageNext},
         true,
         {false},
         S::kDone,
         {S::kStart, S::kLayout, S::kFilter, S::kSort, S::kFinish}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> shown;
        std::size_t asked = 0;
        PageLoop loop;
        loop.show = [&](Step s) {
            // The page is recorded first, so the third page shown makes the size 3 and takes
            // results[2]. Past the end of the script Cancel is returned, which ends a loop that
            // runs too long instead of reading beyond the vector.
            shown.push_back(s);
            return shown.size() <= c.results.size() ? c.results[shown.size() - 1] : kPageCancel;
        };
        loop.dirty = [&] { return c.dirty; };
        loop.ask_save = [&] {
            // A question beyond the script is still counted and gets No, so it fails the
            // comparison of asked below.
            return asked < c.answers.size() ? bool(c.answers[asked++]) : (++asked, false);
        };
        EXPECT_EQ(run_page_loop(loop), c.want);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(asked, c.answers.size());
    }
}

TEST(PageLoop, MemoryFromTheWizardsHeap) {
    for (std::uint32_t size : {0u, 1u, 65000u}) {
        void* block = CvnDataWizardAllocMem(size);
        // A request for 0 bytes must give a block too. The assertion also keeps memset away from a
        // null pointer.
        ASSERT_NE(block, nullptr) << size;
        if (size != 0) std::memset(block, 0x5A, size);
        CvnDataWizardFreeMem(block);
    }
    CvnDataWizardFreeMem(nullptr);
}

}  // namespace
}  // namespace cvn::wizard::test
