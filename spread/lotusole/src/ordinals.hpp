// The library's exports with their ordinals, for importers that bind by
// ordinal; exports.txt lists the same names.
#pragma once

#include <array>
#include <cstdint>

namespace cvn::lotusole {

struct Ordinal {
    std::uint16_t ordinal;
    const char* name;
};

inline constexpr std::array<Ordinal, 4> kOrdinals{{
    {1, "DllCanUnloadNow"},
    {2, "DllGetClassObject"},
    {3, "DllRegisterServer"},
    {4, "OleRunCvn123Macro"},
}};

}  // namespace cvn::lotusole
