// The grid's row buffer and cell copies.
#include "row_buffer.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

namespace cvn::grid {

namespace {

bool is_text(std::uint16_t type) noexcept {
    return type == CSL_CELL_STRING || type == CSL_CELL_MEMBER || type == CSL_CELL_GRID_TEXT;
}

void* allocate(std::size_t bytes) noexcept {
    void* p = nullptr;
    if (bytes == 0 || bytes > INT_MAX || CSLAlloc(static_cast<std::int32_t>(bytes), &p) != 0) return nullptr;
    return p;
}

CslCell* new_row(std::int32_t columns) noexcept {
    return static_cast<CslCell*>(allocate(static_cast<std::size_t>(columns) * sizeof(CslCell)));
}

CopyFailure copy_text(const unsigned char* text, CslCell& to) noexcept {
    if (text == nullptr) return CopyFailure::TextCellWithoutText;
    // Length byte, the characters, the NUL.
    const std::size_t size = static_cast<std::size_t>(text[0]) + 2;
    void* copy = allocate(size);
    if (copy == nullptr) return CopyFailure::NoMemory;
    std::memcpy(copy, text, size);
    to.value.counted = static_cast<unsigned char*>(copy);
    return CopyFailure::None;
}

}  // namespace

CopyFailure copy_value(const CslCell& from, CslCell& to) noexcept;

CopyFailure copy_cell(const CslCell& from, CslCell& to) noexcept {
    const CopyFailure f = copy_value(from, to);
    // A cell that could not be copied stays empty, never a text cell
    // without its text.
    if (f != CopyFailure::None) to = CslCell{};
    return f;
}

CopyFailure copy_value(const CslCell& from, CslCell& to) noexcept {
    to.head = from.head;
    to.type = from.type;
    if (is_text(from.type)) return copy_text(from.value.counted, to);
    // A formula cell's value block belongs to a host that keeps formulas;
    // a grid has none, so the copy carries the value alone.
    const void* block = from.value.block;
    switch (from.type) {
        case CSL_CELL_F_ZERO:
            to.type = CSL_CELL_ZERO;
            return CopyFailure::None;
        case CSL_CELL_F_NUMBER:
            to.type = CSL_CELL_NUMBER;
            if (block != nullptr) std::memcpy(&to.value.number, block, sizeof to.value.number);
            return CopyFailure::None;
        case CSL_CELL_F_ONLY:
            to.type = CSL_CELL_EMPTY;
            return CopyFailure::None;
        case CSL_CELL_F_STRING:
            to.type = CSL_CELL_STRING;
            return copy_text(static_cast<const unsigned char*>(block), to);
        case CSL_CELL_F_MISSING:
            to.type = CSL_CELL_MISSING;
            return CopyFailure::None;
        case CSL_CELL_F_NOACCESS:
            to.type = CSL_CELL_NOACCESS;
            return CopyFailure::None;
        default:
            to.value = from.value;
            return CopyFailure::None;
    }
}

namespace {

// Moves the cells of `copy` (over `block`) into the buffer's rows, their
// texts with them, and frees what is left of the copy.
void move_cells(CslCellTable table, const CslRange& grown, CslCellTable copy,
                const CslRange& block) noexcept {
    const std::int32_t row_offset = block.first_row - grown.first_row;
    const std::int32_t column_offset = block.first_column - grown.first_column;
    for (std::int32_t r = 0; r < block.rows; ++r) {
        std::memcpy(table[row_offset + r] + column_offset, copy[r],
                    static_cast<std::size_t>(block.columns) * sizeof(CslCell));
        CSLFree(copy[r]);
    }
    CSLFree(copy);
}

}  // namespace

CopyFailure add_block(OwnedTable& buffer, const CslRange& block, CslCellTable rows) noexcept {
    // The block is copied whole before the buffer changes, so that a block
    // refused for a cell or for memory leaves the buffer as it was.
    CslCellTable copy = nullptr;
    if (const CopyFailure f = copy_window(rows, block, block, &copy); f != CopyFailure::None) return f;
    if (buffer.get() == nullptr) {
        buffer = OwnedTable(copy, block);
        return CopyFailure::None;
    }
    const CslRange old = buffer.range();
    CslCellTable table = buffer.release();
    CslRange grown = block;
    const std::int64_t first_column = std::min(old.first_column, block.first_column);
    const std::int64_t end_column =
        std::max<std::int64_t>(static_cast<std::int64_t>(old.first_column) + old.columns,
                               static_cast<std::int64_t>(block.first_column) + block.columns);
    grown.first_row = old.first_row;
    grown.first_column = static_cast<std::int32_t>(first_column);
    grown.rows =
        static_cast<std::int32_t>(static_cast<std::int64_t>(block.first_row) + block.rows - old.first_row);
    grown.columns = static_cast<std::int32_t>(end_column - first_column);
    const bool widen = grown.columns != old.columns;
    const std::int32_t shift = old.first_column - grown.first_column;

    // Everything the growth needs is had first: the wider rows, the longer
    // row array, the new rows (gap rows included).
    const std::size_t added = static_cast<std::size_t>(grown.rows - old.rows);
    const std::size_t made_count = (widen ? static_cast<std::size_t>(old.rows) : 0) + added;
    auto** made = static_cast<CslCell**>(allocate(made_count * sizeof(CslCell*)));
    std::size_t made_so_far = 0;
    bool ok = made != nullptr;
    for (; ok && made_so_far < made_count; ++made_so_far) {
        made[made_so_far] = new_row(grown.columns);
        ok = made[made_so_far] != nullptr;
    }
    void* array = table;
    if (ok)
        ok = CSLRealloc(static_cast<std::int32_t>(static_cast<std::size_t>(grown.rows) * sizeof(CslCell*)),
                        &array) == 0;
    if (!ok) {
        for (std::size_t i = 0; made != nullptr && i < made_so_far; ++i) CSLFree(made[i]);
        CSLFree(made);
        (void)CSLFreeSSInfo(copy, &block, CSL_OP_QUIET);
        buffer = OwnedTable(table, old);
        return CopyFailure::NoMemory;
    }
    table = static_cast<CslCellTable>(array);
    std::size_t next = 0;
    if (widen) {
        // The cells move as they are (their texts with them).
        for (std::int32_t r = 0; r < old.rows; ++r, ++next) {
            if (table[r] != nullptr)
                std::memcpy(made[next] + shift, table[r],
                            static_cast<std::size_t>(old.columns) * sizeof(CslCell));
            CSLFree(table[r]);
            table[r] = made[next];
        }
    }
    for (std::int32_t r = old.rows; r < grown.rows; ++r, ++next) table[r] = made[next];
    CSLFree(made);
    move_cells(table, grown, copy, block);
    buffer = OwnedTable(table, grown);
    return CopyFailure::None;
}

CopyFailure copy_window(CslCellTable table, const CslRange& from, const CslRange& window,
                        CslCellTable* out) noexcept {
    *out = nullptr;
    CslCellTable copy = nullptr;
    if (CSLAlloc2Dim(static_cast<std::uint32_t>(window.rows), window.columns, &copy) != 0 || copy == nullptr)
        return CopyFailure::NoMemory;
    const std::int32_t row_offset = window.first_row - from.first_row;
    const std::int32_t column_offset = window.first_column - from.first_column;
    for (std::int32_t r = 0; r < window.rows; ++r) {
        const CslCell* row = table[row_offset + r];
        if (row == nullptr) continue;
        for (std::int32_t c = 0; c < window.columns; ++c) {
            if (const CopyFailure f = copy_cell(row[column_offset + c], copy[r][c]); f != CopyFailure::None) {
                (void)CSLFreeSSInfo(copy, &window, CSL_OP_QUIET);
                return f;
            }
        }
    }
    *out = copy;
    return CopyFailure::None;
}

}  // namespace cvn::grid
