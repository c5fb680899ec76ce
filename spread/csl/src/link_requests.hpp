// The steps the drill, the attached-object operations and the drill to a
// linked region share around their table requests: reading the grid, the
// exchange with the server and the answer's lifetime.
#pragma once

#include <cstdint>

#include "cvnsheet.h"
#include "table_request.hpp"

namespace cvn::sheet {

// readRange of the grid with the sheet's labels; `formulas` asks for the
// cells' formulas. The adapter's status, or -14 without the callback.
std::int32_t read_grid(CslInstance& instance, CslSheetConnection& sheet, const char* sheet_name,
                       const CslRange& grid, bool formulas, CslCellTable& table) noexcept;

// Sends the request built and receives its answer (table road).
std::int32_t exchange(CslInstance& instance, CslSheetConnection& sheet, AnswerBlock& answer) noexcept;

// Frees an answer block when it goes out of scope.
class AnswerHolder {
public:
    explicit AnswerHolder(AnswerBlock& answer) noexcept : answer_(answer) {}
    ~AnswerHolder() {
        if (answer_.bytes != nullptr) (void)CSLHFree(answer_.bytes);
        answer_ = AnswerBlock{};
    }
    AnswerHolder(const AnswerHolder&) = delete;
    AnswerHolder& operator=(const AnswerHolder&) = delete;

private:
    AnswerBlock& answer_;
};

}  // namespace cvn::sheet
