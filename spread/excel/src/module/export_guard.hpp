// The add-in's one guard, run at every export the host or VBA calls: nothing
// thrown gets past the add-in. Anything thrown answers the no-memory code
// (-13) the add-in has always answered, in the export's own form: the
// number, an error value record, a VBA number or a null handle.
#pragma once

#include <cstdint>
#include <utility>

#include "cvn/excel/xlcall.h"
#include "cvn/export_guard.hpp"

namespace cvn::excel {

inline constexpr cvn::GuardCodes kAddinGuardCodes{-13, -13};

// A command procedure's or VBA call's body: its number, or -13.
template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard(kAddinGuardCodes, std::forward<Body>(body));
}

// An export answering a value of T: the body's answer, or fault(code) for
// anything thrown (fault must not throw).
template <class T, class Body, class Fault>
T guarded_as(Body&& body, Fault&& fault) noexcept {
    T answer{};
    const std::int32_t rc = cvn::guard(kAddinGuardCodes, [&]() -> std::int32_t {
        answer = std::forward<Body>(body)();
        return 0;
    });
    return rc == 0 ? answer : fault(rc);
}

// A macro function's body: its result record, or an error value record
// carrying the code. The record for a fault is one per export (each
// passes its own body type), as each export's result record is.
template <class Body>
XlValue* guarded_value(Body&& body) noexcept {
    static XlValue fault;
    return guarded_as<XlValue*>(std::forward<Body>(body), [](std::int32_t code) noexcept {
        fault = XlValue{};
        fault.kind = XLK_ERR;
        fault.val.err = static_cast<std::uint16_t>(code);
        return &fault;
    });
}

}  // namespace cvn::excel
