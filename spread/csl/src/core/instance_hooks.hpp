// What the concerns of the layer do when an instance starts or ends: the
// instance code (cslInit, cslTerminate, the unload step) knows no concern;
// a concern that shows something at the start, keeps something for an
// instance or must give something back when it ends registers a hook once,
// at load, with a static registration in its own file:
//
//   const bool kHooked = register_instance_hook(InstanceEvent::Freeing, &drop_records);
#pragma once

#include <cstdint>

#include "cvnsheet.h"

namespace cvn::sheet {

enum class InstanceEvent {
    // cslInit in interactive mode, before the instance is made, when the
    // global options ask for the banner (the hook's instance is null).
    Opening,
    // The instance is on the list, in every mode; a hook that throws ends
    // the start: the instance is removed again.
    Started,
    // As Started, for an interactive instance only, after every Started
    // hook.
    StartedInteractive,
    // The instance ends and its connected sheets have logged out; host_gone
    // is 1 when the process ends (the unload step).
    Ending,
    // After every Ending hook: what the instance still holds is freed.
    Freeing,
};

// A hook of an event: the instance (null for Opening) and, for Ending,
// whether the host is gone. The hooks of Ending and Freeing must not throw.
using InstanceHook = void (*)(CslInstance* instance, std::int32_t host_gone);

// Adds hook to the hooks of event, which run in the order they were added.
// Meant for static registration at load, before any instance exists; at
// most four hooks an event (false, nothing added, beyond that).
bool register_instance_hook(InstanceEvent event, InstanceHook hook) noexcept;

// Runs the hooks of event.
void run_instance_hooks(InstanceEvent event, CslInstance* instance, std::int32_t host_gone = 0);

}  // namespace cvn::sheet
