// Ending a grid's operation and the cell tables it owns.
#include "operation.hpp"

#include <utility>

namespace cvn::grid {

// Tables change hands by move, while reset and end_operation free whatever the operation still
// holds.
OwnedTable& OwnedTable::operator=(OwnedTable&& other) noexcept {
    if (this != &other) {
        reset();
        range_ = other.range_;
        table_ = other.release();
    }
    return *this;
}

CslCellTable OwnedTable::release() noexcept {
    return std::exchange(table_, nullptr);
}

void OwnedTable::reset() noexcept {
    // The free needs the old range, so range_ is cleared only afterwards.
    if (table_ != nullptr) (void)CSLFreeSSInfo(release(), &range_, CSL_OP_QUIET);
    range_ = CslRange{};
}

void free_texts(std::uint32_t count, unsigned char** texts) noexcept {
    if (texts == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) (void)CSLFree(texts[i]);
    if (count != 0) (void)CSLFree(texts);
}

void end_operation(Operation& op) noexcept {
    free_texts(op.point_count, op.point_names);
    // The assignment frees the tables through OwnedTable; the raw point_names array needs the call
    // before it.
    op = Operation{};
}

}  // namespace cvn::grid
