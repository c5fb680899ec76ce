// The families' per-context cleanup hooks: see context_hooks.hpp. The
// tables are filled by static registrations while the library loads, before
// any thread can make a context; the count is published with release order
// so that a reader sees every hook it counts.
#include "context_hooks.hpp"

#include <array>
#include <atomic>
#include <cstddef>

namespace cvn::api {

namespace {

constexpr std::size_t kMaxHooks = 8;

struct HookTable {
    std::array<ContextHook, kMaxHooks> hooks{};
    std::atomic<std::size_t> count{0};
};

HookTable& table(ContextEvent event) noexcept {
    static HookTable ending;
    static HookTable freeing;
    static HookTable abandoning;
    switch (event) {
        case ContextEvent::Ending:
            return ending;
        case ContextEvent::Freeing:
            return freeing;
        case ContextEvent::Abandoning:
            break;
    }
    return abandoning;
}

}  // namespace

bool register_context_hook(ContextEvent event, ContextHook hook) noexcept {
    HookTable& t = table(event);
    const std::size_t n = t.count.load(std::memory_order_relaxed);
    if (hook == nullptr || n == kMaxHooks) return false;
    t.hooks[n] = hook;
    t.count.store(n + 1, std::memory_order_release);
    return true;
}

void run_context_hooks(ContextEvent event, CvnContextRec& context) noexcept {
    HookTable& t = table(event);
    const std::size_t n = t.count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) t.hooks[i](context);
}

}  // namespace cvn::api
