// Per-context cleanup that families register with the core: the core
// (instance and context lifetime) knows no family; a family that keeps
// something for a context, or owes the server an exchange when the context
// goes, registers a hook once, at library load, with a static
// registration in its own file:
//
//   const bool kHooked = register_context_hook(ContextEvent::Freeing, &drop_trees);
#pragma once

#include "cvnapi_base.h"

namespace cvn::api {

enum class ContextEvent {
    // CvnTerm ends a context that is still there: each hook runs once for it,
    // before it is freed (an idle server context is logged out here).
    Ending,
    // A context is freed (logout, CvnTerm, a failed login): each hook runs
    // while its session block and allocator are still there.
    Freeing,
    // A context's open exchange is abandoned (cVNAbort) or its login is
    // about to end (logout): each hook runs while the login still holds,
    // with the context idle, so that it may still talk to the server.
    Abandoning,
};

// A hook must not throw and must leave the context's record and session
// block in place.
using ContextHook = void (*)(CvnContextRec& context) noexcept;

// Adds hook to the hooks of event, which run in the order they were added.
// Meant for static registration at load, before any context exists; at most
// eight hooks an event (false, nothing added, beyond that).
bool register_context_hook(ContextEvent event, ContextHook hook) noexcept;

// Runs the hooks of event for context.
void run_context_hooks(ContextEvent event, CvnContextRec& context) noexcept;

}  // namespace cvn::api
