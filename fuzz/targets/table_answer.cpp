// The spreadsheet layer's table answer, as the server sends it: the header
// and dimension list checked, the layout instructions of a preserve-formulas
// answer read when record 3 follows, and the cells decoded into a cell
// table with styles (interactive, styles on) or attribute flags (no user
// interface). Whatever the bytes, nothing is read past the block and the
// table, its strings and styles and the instructions are all freed (the
// leak check sees any left).
// Input: byte 0 picks the mode (bit 0: no user interface; bit 1: the sheet
// uses styles) and whether an allocation fails (byte / 4: that allocation,
// 0 none); the rest is the answer block.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "neighbours.hpp"
#include "sheet_testing.hpp"
#include "cvnsheet.h"
#include "table_answer.hpp"

namespace {

// A style store that makes a style record per call, as the real one does.
std::int32_t apply_styles(std::uint32_t bits, void*, void*, CslCellStyle** out) {
    void* block = nullptr;
    *out = nullptr;
    if (CSLAlloc(sizeof(CslCellStyle), &block) != 0) return CSL_NO_MEMORY;
    static_cast<CslCellStyle*>(block)->font_height = bits;
    *out = static_cast<CslCellStyle*>(block);
    return 0;
}
int g_dim_entry;
std::int32_t find_dim_style(const char* name, void*, void** entry) {
    if (name[0] == 'S') *entry = &g_dim_entry;
    return name[0] == 'S' ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using namespace cvn::sheet;
    neighbours().vicApplyStyles = &apply_styles;
    neighbours().vicFindDimStyle = &find_dim_style;
    // A block of exactly the answer's size, so that any read past it shows.
    std::vector<std::uint8_t> answer(data + 1, data + size);
    answer.shrink_to_fit();
    CslInstance instance{};
    instance.adapterMode = (data[0] & 1) != 0 ? CSL_MODE_NO_UI : CSL_MODE_INTERACTIVE;
    auto sheet = std::make_unique<CslSheetConnection>();
    sheet->options.use_styles = (data[0] & 2) != 0 ? 1 : 0;
    const long live = testing::live_blocks();
    testing::fail_allocation_after(data[0] / 4);

    AnswerReader reader;
    CslRange range{};
    std::int32_t rc =
        start_answer(answer.data(), static_cast<std::uint32_t>(answer.size()), 4096, 256, reader, range)
            .code();
    if (rc == 0 && reader.record + 4 <= answer.size() && answer[reader.record] == 3 &&
        answer[reader.record + 1] == 0) {
        std::uint16_t command = 0, count = 0;
        CslLayoutInstruction** instructions = nullptr;
        rc = read_layout_instructions(reader, &command, &count, &instructions).code();
        free_instructions(instructions, count);
    }
    CslCellTable table = nullptr;
    if (rc == 0) rc = decode_answer(instance, *sheet, reader, range, &table, 0, 0).code();
    if ((rc == 0 || rc == 1) == (table == nullptr)) std::abort();
    if (table != nullptr)
        (void)CSLFreeSSInfo(table, &range, instance.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0);
    if (sheet->dimension_count < 0 || sheet->dimension_count > CSL_MAX_DIMENSIONS) std::abort();
    testing::fail_allocation_after(0);
    if (testing::live_blocks() != live) std::abort();
    return 0;
}
