// The steps the drill, the attached-object operations and the drill to a
// linked region share around their table requests: reading the grid and
// the exchange with the server; and the answer's lifetime, which every
// operation that exchanges a table shares.
#pragma once

#include <cstdint>
#include <memory>

#include "cvn/status.hpp"
#include "cvnsheet.h"
#include "table_answer.hpp"
#include "table_request.hpp"

namespace cvn::sheet {

// readRange of the grid with the sheet's labels; `formulas` asks for the
// cells' formulas. The adapter's status, or -14 without the callback.
[[nodiscard]] Status read_grid(CslInstance& instance, CslSheetConnection& sheet, const char* sheet_name,
                               const CslRange& grid, bool formulas, CslCellTable& table);

// Starts a link request: the header with the grid, the command, the cell
// as the range list and the sheet's options; with link_flag, record 48
// with 1. On failure nothing stays built.
[[nodiscard]] Status begin_link_request(CslInstance& instance, const CslSheetConnection& sheet,
                                        const CslRange& grid, const CslRange& cell, std::uint16_t command,
                                        std::uint16_t options, bool link_flag);

// Appends the grid's cells to the request built (whose records so far
// returned `rc`), sends it and receives the answer. On failure the request
// is discarded and no answer is held.
[[nodiscard]] Status finish_link_request(CslInstance& instance, CslSheetConnection& sheet, Status rc,
                                         const CslRange& grid, CslCellTable cells, AnswerBlock& answer);

// Frees an answer block when it goes out of scope.
class AnswerHolder {
public:
    explicit AnswerHolder(AnswerBlock& answer) : answer_(answer) {}
    ~AnswerHolder() {
        if (answer_.bytes != nullptr) (void)CSLHFree(answer_.bytes);
        answer_ = AnswerBlock{};
    }
    AnswerHolder(const AnswerHolder&) = delete;
    AnswerHolder& operator=(const AnswerHolder&) = delete;

private:
    AnswerBlock& answer_;
};

// The layout instructions of an answer, held by the layer: given back
// through free_instructions unless release() hands them on.
struct InstructionsFree {
    std::uint16_t count = 0;
    void operator()(CslLayoutInstruction** instructions) const noexcept {
        free_instructions(instructions, count);
    }
};
using InstructionsPtr = std::unique_ptr<CslLayoutInstruction*, InstructionsFree>;

}  // namespace cvn::sheet
