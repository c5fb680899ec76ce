// An ordinal table kept in code by a library that importers bind to by
// ordinal: rows of ordinal, export name and address, and the lookup its
// exported entry function answers with. Each library keeps only its rows.
//
//   const CslOrdinalEntry kOrdinals[] = {{2, "cslTerminate", ordinal_address(&cslTerminate)}, ...};
//   const CslOrdinalEntry* cslOrdinalEntry(uint16_t n) { return find_ordinal(kOrdinals, n); }
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn {

// The address column's type: every export is held as this one function
// type; an importer casts it back to the export's own type before calling.
using OrdinalAddress = void (*)();

template <class F>
OrdinalAddress ordinal_address(F function) noexcept {
    return reinterpret_cast<OrdinalAddress>(function);
}

// The row of ordinal in table (any row type with an `ordinal` field), or
// null when the table has no row for it.
template <class Entry, std::size_t N>
const Entry* find_ordinal(const Entry (&table)[N], std::uint16_t ordinal) noexcept {
    for (const Entry& e : table)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}

}  // namespace cvn
