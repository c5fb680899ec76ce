// The argument and result conventions every Basic binding export follows:
// Integers and Longs as they arrive, trimming of names, fixed-width record
// fields going in, text results going out, Booleans both ways, and the one
// guard at each export.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "cvn/export_guard.hpp"
#include "cvn/status.hpp"
#include "cvnsys_base.h"

namespace cvn::basic {

// An Integer by value arrives as a 32-bit argument of which only the low
// 16 bits count.
inline std::int16_t integer_arg(std::int32_t arg) noexcept {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(arg) & 0xFFFFu));
}

// A buffer length given as an Integer; a negative one counts as 0.
inline std::uint16_t length_arg(std::int32_t arg) noexcept {
    const std::int16_t n = integer_arg(arg);
    return n < 0 ? 0 : static_cast<std::uint16_t>(n);
}

// Booleans: a Basic Integer going in is the C byte 1 when non-zero; a C byte
// going out is the Integer 1 when non-zero (not Basic's -1).
inline std::uint8_t boolean_in(std::int32_t arg) noexcept {
    return integer_arg(arg) != 0 ? 1 : 0;
}
inline std::int16_t boolean_out(std::uint8_t byte) noexcept {
    return byte != 0 ? 1 : 0;
}

// Trims a name in place: walking back from its NUL, every blank becomes a
// NUL, up to the first character that is neither. NULL stays NULL.
void trim_name(char* text) noexcept;

// A fixed-width record field of width bytes (no terminator, blank- or
// NUL-padded) as a C text of at most width characters, trailing blanks
// removed.
std::string fixed_field(const std::uint8_t* field, std::size_t width);

// Copies a C text into a Basic buffer of length bytes: NULL text clears the
// buffer; a text that fits with its NUL is copied with it; a longer one is
// cut to length - 1 characters and a NUL. Nothing is written for length 0.
void text_out(char* buffer, std::uint16_t length, const char* text) noexcept;

// Clears length bytes of a Basic buffer (none when buffer is NULL).
void clear_buffer(char* buffer, std::uint16_t length) noexcept;

// The guard of every export: no exception leaves a binding.
template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({CVNSD_NO_MEMORY, CVNSD_NOT_SUPPORTED}, std::forward<Body>(body));
}

}  // namespace cvn::basic
