// The one guard of every export: the handle is looked up among the live
// records before anything is read, and no exception leaves the library.
// Memory that cannot be had is reported (text 3007) where the export has an
// instance to report to.
#pragma once

#include <cstdint>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvn/status.hpp"
#include "cvngrid.h"
#include "registry.hpp"
#include "report.hpp"

namespace cvn::grid {

// Body: () -> Status.
template <class Body>
std::int32_t guarded(std::int32_t no_memory, Body&& body) noexcept {
    return cvn::guard({no_memory, CVNG_LAYER_FAILED}, std::forward<Body>(body));
}

// Runs body(target) so that no exception leaves the library; memory that
// cannot be had is reported through `reporter` (taken before the body runs,
// which may end the record it came from).
template <class Target, class Body>
std::int32_t reported_call(Reporter reporter, const char* export_name, Target& target, Body&& body) noexcept {
    return cvn::guard(
        {CVNG_NO_MEMORY, CVNG_LAYER_FAILED}, [&] { return body(target); },
        [&](std::int32_t code) noexcept {
            if (code != CVNG_NO_MEMORY) return code;
            return report(reporter, CVNG_NO_MEMORY, Text::MemoryError, export_name).code();
        });
}

// Body: (GridInstance&) -> Status. 1100003 for a handle that names no live
// instance.
template <class Body>
std::int32_t on_instance(const void* handle, const char* export_name, Body&& body) noexcept {
    GridInstance* inst = find_instance(handle);
    if (inst == nullptr) return CVNG_BAD_INSTANCE;
    return reported_call(inst->reporter, export_name, *inst, body);
}

// Body: (Grid&) -> Status. 1100004 for a handle that names no live grid.
template <class Body>
std::int32_t on_grid(const void* handle, const char* export_name, Body&& body) noexcept {
    Grid* grid = find_grid(handle);
    if (grid == nullptr) return CVNG_BAD_GRID;
    return reported_call(grid->owner->reporter, export_name, *grid, body);
}

}  // namespace cvn::grid
