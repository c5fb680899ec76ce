// One row of a binding's export table, checked at compile time: the
// decorated name's byte count is four times the function's arguments.
#pragma once

#include <cstdint>

#include "cvn/basic/export_table.hpp"

namespace cvn::basic {

template <class R, class... A>
constexpr std::uint16_t argument_bytes(R (*)(A...)) {
    return static_cast<std::uint16_t>(4 * sizeof...(A));
}

template <class F>
void (*export_address(F f))() {
    return reinterpret_cast<void (*)()>(f);
}

}  // namespace cvn::basic

// A table row for the export `name` taking bytes / 4 arguments.
#define CVB_EXPORT_ROW(name, bytes)                                                       \
    ::cvn::basic::ExportEntry {                                                           \
#name, "_" #name "@" #bytes, ::cvn::basic::export_address(&name), std::uint16_t { \
            bytes                                                                         \
        }                                                                                 \
    }
#define CVB_CHECK_ROW(name, bytes) \
    static_assert(::cvn::basic::argument_bytes(&name) == (bytes), #name ": 4 bytes an argument")
