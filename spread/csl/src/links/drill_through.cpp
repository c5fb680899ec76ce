// Drill-through reports: the cells fetched from the library and written to
// a new sheet.
#include "export_guard.hpp"
#include "drill_through.hpp"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "neighbours.hpp"
#include "layer_state.hpp"
#include "mbtext32.h"
#include "memory.hpp"
#include "messages.hpp"
#include "sheets.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kKindNumber = 8;
constexpr std::uint16_t kKindText = 10;
constexpr std::int32_t kLibraryFailed = 4;
constexpr std::int32_t kNewSheetFlags = 0x1200;
constexpr std::size_t kSheetNameSize = 256;

// The output cells grown as the report comes in.
class CellList {
public:
    bool add(std::int32_t row, std::int32_t column, std::uint16_t kind, std::string_view text) {
        if (count_ == capacity_) {
            const std::int32_t grown = capacity_ == 0 ? 64 : capacity_ * 2;
            if (grown > (INT32_MAX / static_cast<std::int32_t>(sizeof(CslDrillCell)))) return false;
            void* block = cells_.get();
            if (block == nullptr) {
                if (CSLAlloc(grown * static_cast<std::int32_t>(sizeof(CslDrillCell)), &block) != 0)
                    return false;
            } else if (CSLRealloc(grown * static_cast<std::int32_t>(sizeof(CslDrillCell)), &block) != 0) {
                return false;
            }
            // The block may have moved: the old pointer is not freed again.
            (void)cells_.release();
            cells_.reset(static_cast<CslDrillCell*>(block));
            capacity_ = grown;
        }
        CVN_ASSERT(count_ < capacity_);
        CslDrillCell& c = cells_.get()[count_++];
        std::memset(&c, 0, sizeof c);
        c.row = row;
        c.column = column;
        c.kind = kind;
        // The length byte and the text form a counted string of at most
        // 254 characters.
        const std::size_t n = copy_cut(c.text, sizeof c.text, text);
        c.length = static_cast<std::uint8_t>(n);
        return true;
    }
    std::int32_t count() const { return count_; }
    CslDrillCell* release() {
        count_ = capacity_ = 0;
        return cells_.release();
    }

private:
    CslBlockPtr<CslDrillCell> cells_;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
};

// The report's table: its rows and, without user interface, the string
// copies it holds (with a user interface the strings stay the caller's).
struct ReportTableFree {
    CslRange whole{};
    bool owns_strings = false;
    void operator()(CslCellTable t) const noexcept {
        if (owns_strings) {
            (void)CSLFreeSSInfo(t, &whole, CSL_OP_QUIET);
        } else {
            CellRowsFree{static_cast<std::uint32_t>(whole.rows)}(t);
        }
    }
};
using ReportTablePtr = std::unique_ptr<CslCell*, ReportTableFree>;

std::string_view field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

// The header cells and every report cell. 0, 4 or -13.
Status read_report(CvnDTSession* session, CellList& list) {
    Neighbours& n = neighbours();
    CvnDTColumn* columns_block = nullptr;
    std::int32_t column_count = 0;
    if (n.CvnDTGetHeaderInfo(session, &columns_block, &column_count) != 0 || column_count < 0 ||
        (column_count > 0 && columns_block == nullptr))
        return kLibraryFailed;
    // The library frees its buffer at its next call: the columns are kept
    // here.
    std::vector<DrillColumn> columns;
    const auto* first = reinterpret_cast<const DrillColumn*>(columns_block);
    columns.assign(first, first + column_count);
    for (const DrillColumn& c : columns)
        if (!list.add(0, c.display_order, kKindText, field(c.column, sizeof c.column))) return CSL_NO_MEMORY;
    // Each block numbers its rows from 1: they go below the rows of the
    // blocks before it.
    std::int32_t rows_before = 0;
    for (;;) {
        CvnDTDataCell* block = nullptr;
        std::int32_t got = 0;
        if (n.CvnDTGetData(session, &block, &got) != 0 || got < 0 || (got > 0 && block == nullptr))
            return kLibraryFailed;
        if (got == 0) return 0;
        const auto* cells = reinterpret_cast<const DrillReportCell*>(block);
        std::int32_t last_row = 0;
        for (std::int32_t i = 0; i < got; ++i) {
            const DrillReportCell& cell = cells[i];
            // Data column j (from 0) stands under header j, whose display
            // order is j + 1, and takes its kind.
            std::uint16_t kind = kKindText;
            if (cell.column >= 0 && static_cast<std::size_t>(cell.column) < columns.size() &&
                columns[static_cast<std::size_t>(cell.column)].kind == kKindNumber)
                kind = kKindNumber;
            if (cell.row > last_row) last_row = cell.row;
            if (!list.add(rows_before + cell.row, cell.column + 1, kind, field(cell.text, sizeof cell.text)))
                return CSL_NO_MEMORY;
        }
        rows_before += last_row;
    }
}

}  // namespace

Status fetch_drill_cells(std::int32_t count, char** strings, const char* connection, std::int32_t* cell_count,
                         CslDrillCell** cells) {
    if (cell_count != nullptr) *cell_count = 0;
    if (cells != nullptr) *cells = nullptr;
    if (count <= 0 || strings == nullptr || connection == nullptr || cell_count == nullptr ||
        cells == nullptr)
        return CSL_USER_BREAK;
    Neighbours& n = neighbours();
    CvnDTSession* session = nullptr;
    Status rc = n.CvnDTInit(0, &session);
    if (rc != 0) return rc;
    if (session == nullptr) return 0;
    rc = n.CvnDTOpen(session, count, strings, connection);
    if (rc == 0) {
        CellList list;
        rc = read_report(session, list);
        if (rc == 0) {
            *cell_count = list.count();
            *cells = list.release();  // the caller's now
        }
        (void)n.CvnDTClose(session);
    }
    (void)n.CvnDTExit(session);
    return rc;
}

}  // namespace cvn::sheet

using namespace cvn::sheet;
using cvn::Status;

CVNSHEET_API int32_t brvShowDTData(uint16_t number, const char* source, const char* name, int32_t flags,
                                   int32_t count, const CslDrillCell* cells) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)name;  // the new sheet keeps the host's name
        OperationScope operation;
        if (count <= 0 || cells == nullptr) return CSL_USER_BREAK;
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        const CslCallbacks& cb = inst->callbacks;
        if (cb.newSheet == nullptr || cb.getActiveSheetName == nullptr) return CSL_DIALOG_FAILED;
        const auto uflags = static_cast<std::uint32_t>(flags);
        if (Status rc = cb.newSheet(nullptr, source, flags + kNewSheetFlags); rc != 0) return rc;
        char sheet[kSheetNameSize] = {};
        if (Status rc = cb.getActiveSheetName(sheet, sizeof sheet); rc != 0) return rc;
        CslSheetConnection* s = find_sheet(*inst, sheet);
        if (s == nullptr) s = create_sheet(*inst, sheet);
        if (s == nullptr) return CSL_NO_MEMORY;

        // Columns: the header row, in its order; a cell goes under the header
        // whose display order is its column, in its own row.
        std::int32_t columns = 0;
        while (columns < count && cells[columns].row == cells[0].row) ++columns;
        std::int32_t rows = 1;
        for (std::int32_t i = columns; i < count; ++i)
            if (cells[i].row >= rows && cells[i].row < INT32_MAX) rows = cells[i].row + 1;
        CslCellTable raw = nullptr;
        if (CSLAlloc2Dim(static_cast<std::uint32_t>(rows), columns, &raw) != 0 || raw == nullptr)
            return CSL_NO_MEMORY;
        const bool no_ui = inst->adapterMode == CSL_MODE_NO_UI;
        const CslRange whole{0, 0, rows, columns};
        ReportTablePtr table(raw, ReportTableFree{whole, no_ui});
        for (std::int32_t i = 0; i < count; ++i) {
            const CslDrillCell& d = cells[i];
            const std::int32_t row = i < columns ? 0 : d.row;
            if (row < 0 || row >= rows) continue;
            std::int32_t column = -1;
            if (i < columns) {
                column = i;
            } else {
                for (std::int32_t c = 0; c < columns && column < 0; ++c)
                    if (cells[c].column == d.column) column = c;
            }
            if (column < 0) continue;
            CslCell& cell = table.get()[row][column];
            if (d.kind == kKindNumber) {
                cell.type = CSL_CELL_NUMBER;
                cell.value.number = GCStringToDouble(0, d.text, -1, nullptr, 0);
            } else if (!no_ui) {
                cell.type = CSL_CELL_STRING;
                // The text stays the caller's: the length byte and the text.
                cell.value.counted = reinterpret_cast<unsigned char*>(const_cast<std::uint8_t*>(&d.length));
            } else {
                // Without user interface the adapter takes the table with its
                // strings: it gets copies of its own.
                void* block = nullptr;
                if (CSLAlloc(d.length + 2, &block) != 0) return CSL_NO_MEMORY;
                std::memcpy(block, &d.length, d.length + 1u);
                cell.type = CSL_CELL_STRING;
                cell.value.counted = static_cast<unsigned char*>(block);
            }
        }
        CslRange range{0, 0, rows, columns};
        const std::int32_t adjust = (uflags & CSL_OP_DOUBLE_CLICK) != 0 ? 0 : s->options.adjust_columns;
        if (cb.writeRange == nullptr) return 0;
        // Without user interface the adapter takes the table with its strings.
        (void)cb.writeRange(sheet, &range, no_ui ? table.release() : table.get(), s->options.missing_label,
                            s->options.noaccess_label, 0, s->options.use_styles, adjust, 0, nullptr);
        return 0;
    });
}
