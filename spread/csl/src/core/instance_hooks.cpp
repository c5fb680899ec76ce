// The concerns' instance hooks: see instance_hooks.hpp. The tables are
// filled by static registrations while the library loads, before any
// thread can start an instance.
#include "instance_hooks.hpp"

#include <array>
#include <cstddef>

#include "cvn/hook_table.hpp"

namespace cvn::sheet {

namespace {

using Table = HookTable<InstanceHook, 4>;

Table& table(InstanceEvent event) noexcept {
    static std::array<Table, 5> tables;
    return tables[static_cast<std::size_t>(event)];
}

}  // namespace

bool register_instance_hook(InstanceEvent event, InstanceHook hook) noexcept {
    return table(event).add(hook);
}

void run_instance_hooks(InstanceEvent event, CslInstance* instance, std::int32_t host_gone) {
    table(event).run(instance, host_gone);
}

}  // namespace cvn::sheet
