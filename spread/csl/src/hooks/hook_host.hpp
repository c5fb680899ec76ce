// The add-in hook host's steps the instance life cycle calls: loading the
// [ADDINS] hooks and removing hooks.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

// Installs the hook in the instance: its library loaded, the adapter
// asked to announce it, its start-up function run with the instance's
// number, the record chained at the end of the instance's hooks. Requires
// the instance-list lock. 0, -1 (library refused), -4 (no start-up
// function), or the adapter's or start-up function's result; on failure
// the record is the caller's, withdrawn when it was announced. When the
// library is refused, why gets the loader's words (when given).
[[nodiscard]] Status install_hook(CslInstance& instance, CslHookRecord* hook, std::string* why = nullptr);

// Installs the hooks of keys ADDIN1 to ADDIN9 of [ADDINS]; each one that
// fails is reported by message 17 (followed by the loader's words when its
// library was refused) and its record freed.
void load_addin_hooks(CslInstance& instance);

// Calls the hook's termination function, releases its library, withdraws
// it through the adapter unless host_gone, unchains and frees it. A hook
// whose library or termination function is missing stays (-1, -4) unless
// always. The termination function's result, or the adapter's when it was
// asked.
[[nodiscard]] Status remove_hook(CslInstance& instance, CslHookRecord* hook, std::int32_t host_gone,
                                 bool always);

// Removes every hook of the instance (always), the host told unless
// host_gone.
void remove_all_hooks(CslInstance& instance, std::int32_t host_gone);

}  // namespace cvn::sheet
