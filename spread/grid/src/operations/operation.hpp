// What a grid holds for the operation under way: its kind and state, the
// rows sent, the answer and the texts and ranges given at Begin. Ending the
// operation (cancel, end, destroy) frees everything it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cvnsheet.h"
#include "link_table.hpp"

namespace cvn::grid {

// A cell table of the layer's allocator with the range it covers; frees
// the cells' texts and rows when it goes (cell styles are not the grid's:
// no-interface cells carry attribute bits there).
class OwnedTable {
public:
    OwnedTable() = default;
    OwnedTable(CslCellTable table, const CslRange& range) noexcept : table_(table), range_(range) {}
    ~OwnedTable() { reset(); }
    OwnedTable(OwnedTable&& other) noexcept : table_(other.release()), range_(other.range_) {}
    OwnedTable& operator=(OwnedTable&& other) noexcept;
    OwnedTable(const OwnedTable&) = delete;
    OwnedTable& operator=(const OwnedTable&) = delete;

    CslCellTable get() const noexcept { return table_; }
    const CslRange& range() const noexcept { return range_; }
    // Hands the table to whoever takes it (the layer, a caller).
    CslCellTable release() noexcept;
    void reset() noexcept;

private:
    CslCellTable table_ = nullptr;
    CslRange range_{};
};

// Operation kinds of a grid, by the Begin that starts them.
enum class OpKind : std::uint16_t {
    None = 0,
    Retrieve = 1,
    ConditionalRetrieve = 2,
    ZoomIn = 3,
    ConditionalZoomIn = 4,
    ZoomOut = 5,
    Update = 6,
    KeepOnly = 7,
    RemoveOnly = 8,
    Pivot = 9,
    Report = 10,
    ReportFile = 11,
    DrillOrLink = 12,
    DrillAcross = 13,
    Lock = 14,
    DataPoint = 15,
    CreateLink = 21,
    DeleteLinks = 22,
};

// States of the cycle: idle, begun, rows sent, performed, results given,
// rows being read, ended.
enum class OpState : std::uint16_t {
    Idle = 0,
    Begun = 1,
    RowsSent = 5,
    Performed = 6,
    ResultsGiven = 7,
    ReadingRows = 8,
    Ended = 9,
};

struct Operation {
    OpKind kind = OpKind::None;
    OpState state = OpState::Idle;
    bool regrid = false;
    // The perform failed: the state stays performed, but nothing it left
    // may be read as results.
    bool failed = false;
    bool user_break = false;  // nothing sets it: the layer's break question is answered no
    std::uint32_t flags = 0;
    OwnedTable send_rows;  // range(): the block of rows sent so far
    bool send_rows_taken = false;
    std::vector<CslRange> member_ranges;  // as given to Begin, with the closing zero range
    OwnedTable result_rows;
    std::int32_t last_row_delivered = 0;
    OwnedTable saved_rows;
    std::string text;  // condition, report script or report file name
    std::uint8_t report_file_option = 0;
    // A data point's member names from the layer (counted texts of its
    // allocator), until handed out.
    std::uint32_t point_count = 0;
    unsigned char** point_names = nullptr;
    // The link a create, update or drill across works on.
    std::unique_ptr<Link> current_link;
    // The target grid of a drill across (its handle, looked up again when
    // the operation runs).
    const void* target = nullptr;
};

// Frees count texts of the layer's allocator and, when count is not 0, the
// array.
void free_texts(std::uint32_t count, unsigned char** texts) noexcept;

// The reset: frees everything the operation holds (the send rows too when
// the layer never took them) and leaves the grid idle.
void end_operation(Operation& op) noexcept;

}  // namespace cvn::grid
