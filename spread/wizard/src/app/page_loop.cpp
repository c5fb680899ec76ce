/*
 * Keeps the button rules free of callbacks, so only the loop calls the caller's routines.
 */
#include "page_loop.hpp"

namespace cvn::wizard {

Step next_step(Step step, std::int32_t result) {
    if (result == kPageCancel) return Step::kCancelled;
    // Finish on step 5 skips the check, so a dirty query ends there unasked.
    if (result == kPageFinish) return step == Step::kFinish ? Step::kDone : Step::kFinishCheck;
    const int n = static_cast<int>(step);
    if (result == kPageBack) return step == Step::kStart ? Step::kLayout : static_cast<Step>(n - 1);
    // kFinish plus one would be 6, kCancelled, hence its own case.
    return step == Step::kFinish ? Step::kFinishCheck : static_cast<Step>(n + 1);
}

Step run_page_loop(const PageLoop& loop) {
    Step step = Step::kStart;
    for (;;) {
        step = next_step(step, loop.show(step));
        if (step == Step::kFinishCheck)
            step = !loop.dirty() ? Step::kDone : loop.ask_save() ? Step::kFinish : Step::kDone;
        if (step == Step::kCancelled || step == Step::kDone) return step;
    }
}

}  // namespace cvn::wizard
