// The guard of the layer's exports, and of the steps inside it that must not
// end their caller: nothing thrown leaves the layer into the spreadsheet
// host. Anything thrown answers -13, the layer's out-of-memory status, as
// running out of memory is the only failure the layer throws for.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

template <class Body>
std::int32_t guarded(Body&& body) {
    return cvn::guard({CSL_NO_MEMORY, CSL_NO_MEMORY}, std::forward<Body>(body));
}

// A step inside the layer that must not end its caller when it throws (a
// dialog procedure's step, a best-effort banner, message or profile write):
// the step's status (success for a step that answers nothing), or -13 when
// it threw. The caller says in code what a failed step means to it.
template <class Body>
Status contained(Body&& body) noexcept {
    return cvn::guard({CSL_NO_MEMORY, CSL_NO_MEMORY}, [&]() -> Status {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            return Status();
        } else {
            return body();
        }
    });
}

}  // namespace cvn::sheet
