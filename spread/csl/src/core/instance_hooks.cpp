// The concerns' instance hooks: see instance_hooks.hpp. The tables are
// filled by static registrations while the library loads, before any
// thread can start an instance; the count is published with release order
// so that a reader sees every hook it counts.
#include "instance_hooks.hpp"

#include <array>
#include <atomic>
#include <cstddef>

namespace cvn::sheet {

namespace {

constexpr std::size_t kMaxHooks = 4;
constexpr std::size_t kEvents = 5;

struct HookTable {
    std::array<InstanceHook, kMaxHooks> hooks{};
    std::atomic<std::size_t> count{0};
};

HookTable& table(InstanceEvent event) noexcept {
    static std::array<HookTable, kEvents> tables;
    return tables[static_cast<std::size_t>(event)];
}

}  // namespace

bool register_instance_hook(InstanceEvent event, InstanceHook hook) noexcept {
    HookTable& t = table(event);
    const std::size_t n = t.count.load(std::memory_order_relaxed);
    if (hook == nullptr || n == kMaxHooks) return false;
    t.hooks[n] = hook;
    t.count.store(n + 1, std::memory_order_release);
    return true;
}

void run_instance_hooks(InstanceEvent event, CslInstance* instance, std::int32_t host_gone) {
    HookTable& t = table(event);
    const std::size_t n = t.count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) t.hooks[i](instance, host_gone);
}

}  // namespace cvn::sheet
