// The one guard every exported C entry point of the client libraries runs its
// body in: nothing but a status number leaves the call. A library names its
// out-of-memory and internal-fault numbers once and wraps this template in its
// own `guarded()`, adding the handle check or status record the call needs.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "cvn/status.hpp"

namespace cvn {

// The numbers a library answers for an exception that escapes an export's body.
struct GuardCodes {
    std::int32_t no_memory;  // a std::bad_alloc
    std::int32_t internal;   // any other exception; only a bug raises one
};

// The hook of a guard that records nothing: the export answers the code.
struct AnswerCode {
    std::int32_t operator()(std::int32_t code) const noexcept { return code; }
};

// Runs body() and returns its status (a status number or a Status). If body
// throws, on_fault is called with codes.no_memory for a std::bad_alloc and
// with codes.internal for anything else, and the export answers what on_fault
// returns. on_fault runs inside the handler, so it may rethrow (`throw;`) to
// look at a library's own exception type; it must not let anything escape,
// which its noexcept declaration promises.
template <class Body, class OnFault = AnswerCode>
std::int32_t guard(GuardCodes codes, Body&& body, OnFault&& on_fault = {}) noexcept {
    static_assert(std::is_nothrow_invocable_r_v<std::int32_t, OnFault&, std::int32_t>,
                  "a guard's fault hook must be noexcept and answer a status number");
    try {
        return Status(std::forward<Body>(body)()).code();
    } catch (const std::bad_alloc&) {
        return on_fault(codes.no_memory);
    } catch (...) {
        return on_fault(codes.internal);
    }
}

}  // namespace cvn
