// nxErrAssertFailed: keeps a failed assertion's parameters for the
// exception log, hands them to its hook and ends the process with -1.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "assertion.hpp"
#include "cvnutil_wrap.h"
#include "util_guard.hpp"

namespace {

std::atomic<cvn::util::AssertionHook> g_hook{nullptr};

// The assertion being handled. Two threads failing at once queue here; the
// first ends the process.
std::mutex g_assert_lock;
cvn::util::AssertionParams g_params;

}  // namespace

namespace cvn::util {

AssertionHook set_assertion_hook(AssertionHook hook) {
    return g_hook.exchange(hook);
}

AssertionParams current_assertion() {
    std::lock_guard<std::mutex> lock(g_assert_lock);
    return g_params;
}

}  // namespace cvn::util

CVNUTIL_API void nxErrAssertFailed(uint32_t, uint32_t id, const char* condition, const char* file,
                                   uint32_t line, uint32_t arg1, uint32_t arg2, uint32_t arg3,
                                   uint32_t arg4) {
    const cvn::util::AssertionParams params{id, {arg1, arg2, arg3, arg4}, condition, file, line};
    {
        std::lock_guard<std::mutex> lock(g_assert_lock);
        g_params = params;
    }
    if (cvn::util::AssertionHook hook = g_hook.load(); hook != nullptr) {
        // The process ends whatever the log did: a hook that throws is
        // answered by the guard and the exit follows.
        (void)cvn::util::guarded([&] {
            hook(params);
            return cvn::Status();
        });
    }
    {
        std::lock_guard<std::mutex> lock(g_assert_lock);
        g_params = cvn::util::AssertionParams{};
    }
    std::exit(-1);
}
