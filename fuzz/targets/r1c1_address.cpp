// A Range address of fuzzed bytes through the R1C1 parser of the add-in's
// VBA exports, on both sheet sizes. Every area it answers must lie on the
// sheet: rows and columns from 0, counts at least 1, the last row and
// column inside the sheet.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "r1c1_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const int sheet_rows : {16384, 65536}) {
        std::vector<CslRange> areas;
        const bool taken = cvn::excel::parse_r1c1(text, sheet_rows, &areas);
        if (taken == areas.empty()) std::abort();
        for (const CslRange& a : areas) {
            if (a.first_row < 0 || a.first_column < 0 || a.rows < 1 || a.columns < 1) std::abort();
            if (a.first_row + a.rows > sheet_rows || a.first_column + a.columns > 256) std::abort();
        }
    }
    return 0;
}
