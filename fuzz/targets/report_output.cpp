// The tab-delimited text a report or the free-form query answers, read into
// a cell table. The text is copied into a block of exactly its size with
// its NUL, so a read past the NUL shows; the table and its strings are all
// freed (the leak check sees any left).
// Input: byte 0 (columns, 1 to 16), byte 1 (rows, 1 to 64), byte 2 (which
// allocation fails, 0 none); the rest is the text (cut at its first NUL).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet_testing.hpp"
#include "cvnsheet.h"
#include "report_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    using namespace cvn::sheet;
    const std::int32_t columns = data[0] % 16 + 1;
    const std::int32_t rows = data[1] % 64 + 1;
    std::vector<char> text(data + 3, data + size);
    text.push_back('\0');
    text.shrink_to_fit();
    const TextShape shape = measure_report_text(text.data());
    if (shape.lines < 0 || shape.fields < 0 || static_cast<std::size_t>(shape.lines) > text.size())
        std::abort();

    const long live = testing::live_blocks();
    testing::fail_allocation_after(data[2]);
    CslCellTable table = nullptr;
    const cvn::Status rc = parse_report_text(text.data(), rows, columns, &table);
    testing::fail_allocation_after(0);
    if (rc != 0 && rc != CSL_NO_MEMORY) std::abort();
    if (rc == 0 && table == nullptr) std::abort();
    if (table != nullptr) {
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < columns; ++c) {
                const CslCell& cell = table[r][c];
                if (cell.type == CSL_CELL_STRING && std::strlen(reinterpret_cast<const char*>(
                                                        cell.value.counted + 1)) != cell.value.counted[0])
                    std::abort();
            }
        const CslRange range{0, 0, rows, columns};
        (void)CSLFreeSSInfo(table, &range, 0);
    }
    if (testing::live_blocks() != live) std::abort();
    return 0;
}
