// The guard of the layer's exports: nothing thrown leaves the layer into the
// spreadsheet host. Anything thrown answers -13, the layer's out-of-memory
// status, as running out of memory is the only failure the layer throws for.
#pragma once

#include <cstdint>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

template <class Body>
std::int32_t guarded(Body&& body) {
    return cvn::guard({CSL_NO_MEMORY, CSL_NO_MEMORY}, std::forward<Body>(body));
}

}  // namespace cvn::sheet
