// The wizard's page loop: which step follows a page by the button that
// closed it, and the finish check that offers to save a changed query
// before the run ends. The pages themselves are shown by the caller's
// routine, so the loop runs the same with dialogs or with a script.
#pragma once

#include <cstdint>
#include <functional>

#include "page_result.hpp"

namespace cvn::wizard {

// Steps 1 to 5; the two ends of a run.
enum class Step { kStart = 1, kLayout, kFilter, kSort, kFinish, kCancelled, kDone, kFinishCheck };

// The step after `step` closed with `result` (any result other than
// Cancel, Finish and Back counts as Next): kCancelled, kDone, kFinishCheck
// or the page to show. Back on step 1 shows step 2 and Next on step 5 goes
// to the finish check, as the buttons are disabled there.
Step next_step(Step step, std::int32_t result);

struct PageLoop {
    // Shows a step page modally; its page result.
    std::function<std::int32_t(Step)> show;
    // Whether the query changed since it was opened, started or saved.
    std::function<bool()> dirty;
    // Asks whether to save the query (string 17, Yes and No); true for Yes.
    std::function<bool()> ask_save;
};

// Runs the pages from step 1 until the run is cancelled (kCancelled) or
// done (kDone). The finish check ends a clean query at once; a dirty one
// asks, Yes showing step 5 again, No ending the run.
Step run_page_loop(const PageLoop& loop);

}  // namespace cvn::wizard
