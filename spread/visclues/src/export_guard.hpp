// The visual clues library's one guard, run at every export the layer
// calls: nothing thrown gets past the library. Anything thrown answers 1,
// the library's one failure answer.
#pragma once

#include <cstdint>
#include <utility>

#include "cvn/export_guard.hpp"

namespace cvn::clues {

template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({1, 1}, std::forward<Body>(body));
}

}  // namespace cvn::clues
