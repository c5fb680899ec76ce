// The add-in's guard for the entry points the script engine calls: the
// suite's one guard, through which an error the engine raised passes on to
// the engine's trap.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvn/lotus/engine.h"

namespace cvn::lotus32 {

// Inside a handler: the exception in flight when the engine raised it, else
// null (the guard answers anything else with its code).
inline std::exception_ptr engine_raise() noexcept {
    try {
        throw;
    } catch (const LsxRaise&) {
        return std::current_exception();
    } catch (...) {
        return nullptr;
    }
}

// Runs body() under cvn::guard with codes and answers its status. An engine
// error raised on the way belongs to the engine's trap, which the engine set
// around this call: it leaves again, after the add-in's objects on the way
// were destroyed.
template <class Body>
std::int32_t engine_guarded(GuardCodes codes, Body&& body) {
    std::exception_ptr raised;
    const std::int32_t answer = cvn::guard(codes, std::forward<Body>(body), [&](std::int32_t code) noexcept {
        raised = engine_raise();
        return code;
    });
    if (raised) std::rethrow_exception(raised);
    return answer;
}

}  // namespace cvn::lotus32
