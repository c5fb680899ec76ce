// Flat BIFF3 and BIFF4 worksheets: the sheet's header records up to its
// index record, the row blocks the index points at, and the cell records.
#include <bit>
#include <cstring>

#include "cvn/byte_fields.hpp"
#include "share_internal.hpp"
#include "sheet_internal.hpp"

namespace cvn::share::sheet {
namespace {

// Record types.
constexpr std::uint16_t kFormula5 = 0x0006;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kShrFmla3 = 0x00BC;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kMulBlank = 0x00BE;
constexpr std::uint16_t kDbCell = 0x00D7;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kFormula3 = 0x0206;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kIndex = 0x020B;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kFormula4 = 0x0406;
constexpr std::uint16_t kShrFmla = 0x04BC;

// Index record: 4 unused bytes, first row, last row + 1 (16-bit; 32-bit in
// BIFF8), 4 more bytes, then the row blocks' positions.
constexpr std::uint16_t kIndexHead = 12;
constexpr std::uint16_t kIndexHead8 = 16;
// ROW record body: the distance to its block's first cell at offset 10.
constexpr std::uint16_t kRowBody = 12;

// Passes over what is left of the record.
Status finish(Context& c, const Record& rec) {
    return c.in.seek(rec.end());
}

// The records the row area reads as cells.
bool cell_record(std::uint16_t type) {
    switch (type) {
        case kBlank:
        case kBoolErr:
        case kNumber:
        case kRk:
        case kLabelSst:
        case kLabel:
        case kFormula3:
        case kFormula4:
        case kFormula5:
        case kMulRk:
        case kMulBlank:
            return true;
        default:
            return false;
    }
}

// Where the current row block's first record lies when the block begins
// right behind what comes before it: behind the previous block's DBCELL, or
// for the first block at `first_block` (the first ROW or cell record after
// the sheet's header records).
Status block_start(Context& c, std::uint64_t first_block, std::uint64_t& at) {
    const CvnShrSheetBlocks& b = *c.state.blocks;
    if (b.current == 0) {
        at = first_block;
        return 0;
    }
    if (Status s = c.in.seek(std::uint64_t{b.positions[b.current - 1]} + c.state.stream_start); !s.ok())
        return s;
    Record before;
    if (Status s = read_head(c.in, before); !s.ok()) return s;
    at = before.end();
    return 0;
}

// Reading put at the first cell of the current row block: the ROW record
// there, the distance in its body, then any further ROW records.
// `first_block`: where the sheet's first row block begins (UINT64_MAX when
// it is not known).
Status enter_block(Context& c, std::uint64_t first_block = UINT64_MAX) {
    CvnShrSheetState& st = c.state;
    const std::uint64_t at = std::uint64_t{st.blocks->positions[st.blocks->current]} + st.stream_start;
    if (Status s = c.in.seek(at); !s.ok()) return s;
    Record rec;
    if (Status s = read_head(c.in, rec); !s.ok()) return s;
    if (st.kind == CVNSHR_SHEET_EXCEL5) {
        // A DBCELL: its first 32 bits go back to the block's first record.
        if (rec.type != kDbCell) return kUnreadable;
        std::uint32_t back = 0;
        if (rec.length < 4) return kUnreadable;
        if (Status s = c.in.read(back); !s.ok()) return s;
        if (back > rec.start) return kUnreadable;
        const std::uint64_t target = rec.start - back;
        if (Status s = c.in.seek(target); !s.ok()) return s;
        // The distance must lead to the block's first ROW record, or, in a
        // block written without ROW records, to its first cell. A stream
        // cut inside the DBCELL reads its missing bytes as zeros (the
        // storage pads its last sector), so a distance that leads anywhere
        // else is damage: taken as it stands, the block and every row after
        // it would be lost without a word. A cell is taken only where the
        // block begins, right behind what comes before it; a cell further
        // in would drop the cells before it.
        Record first;
        if (Status s = read_head(c.in, first); !s.ok()) return s;
        if (first.type != kRow) {
            if (!cell_record(first.type)) return kUnreadable;
            std::uint64_t begins = 0;
            if (Status s = block_start(c, first_block, begins); !s.ok()) return s;
            if (begins != target) return kUnreadable;
        }
        if (Status s = c.in.seek(target); !s.ok()) return s;
    } else {
        if (rec.type != kRow) return kUnreadable;
        std::uint8_t body[kRowBody];
        if (Status s = read_fixed(c.in, rec, body, sizeof body); !s.ok()) return s;
        if (Status s = finish(c, rec); !s.ok()) return s;
        if (Status s = c.in.skip(load_le<std::uint16_t>(body + 10)); !s.ok()) return s;
    }
    for (;;) {
        const std::uint64_t start = c.in.position();
        if (Status s = read_head(c.in, rec); !s.ok()) return s;
        if (rec.type != kRow) return c.in.seek(start);
        if (Status s = finish(c, rec); !s.ok()) return s;
    }
}

// One cell of the MULRK or MULBLANK record in hand.
Status next_of_multi(Context& c, Cell& cell) {
    cell.row = c.multi_row;
    cell.column = c.multi_column++;
    if (c.multi_type == kMulRk) {
        std::uint8_t entry[6];
        if (Status s = c.in.read(entry, sizeof entry); !s.ok()) return s;
        cell.kind = CellKind::Number;
        cell.number = rk_to_double(load_le<std::uint32_t>(entry + 2));
    } else {
        if (Status s = c.in.skip(2); !s.ok()) return s;
        cell.kind = CellKind::Empty;
    }
    // After the last cell: the record's last column.
    if (--c.multi_left == 0) {
        if (Status s = c.in.skip(2); !s.ok()) return s;
    }
    return 0;
}

// The CODEPAGE record's value (read through a local: the state is packed).
Status read_code_page(Context& c) {
    std::uint16_t page = 0;
    if (Status s = c.in.read(page); !s.ok()) return s;
    c.state.code_page = page;
    return 0;
}

// Reading moves to the sheet a worksheet-directory record names. Sheets lie
// after the directory: a position at or before the record would read the
// same records again without end.
Status jump_to_sheet(Context& c, const Record& rec, const std::uint8_t* b) {
    const std::uint32_t at = load_le<std::uint32_t>(b);
    const std::uint64_t to = std::uint64_t{at} + c.state.stream_start;
    if (to < rec.end()) return kUnreadable;
    return c.in.seek(to);
}

}  // namespace

double rk_to_double(std::uint32_t rk) noexcept {
    double v;
    if ((rk & 2) != 0) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // The 30 high bits of an IEEE double; its 34 low bits are zero.
        v = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    }
    return (rk & 1) != 0 ? v / 100 : v;
}

Status biff_prepare(Context& c) noexcept {
    CvnShrSheetState& st = c.state;
    Record rec;
    for (;;) {
        if (Status s = read_head(c.in, rec); !s.ok()) return s;
        if (rec.type == kIndex) break;
        if (rec.type == kFilePass) return kPassword;
        if (rec.type == kBiffEof) return kUnreadable;  // no index record
        if (rec.type == kCodePage && rec.length >= 2) {
            if (Status s = read_code_page(c); !s.ok()) return s;
        }
        if (rec.type == kBoundSheet && st.kind == CVNSHR_SHEET_EXCEL5) {
            std::uint8_t b[6];
            if (Status s = read_fixed(c.in, rec, b, sizeof b); !s.ok()) return s;
            if (b[5] == 0) {
                // The first worksheet: remember where the directory goes
                // on, and read the sheet from its BOF.
                st.next_sheet = static_cast<std::uint32_t>(rec.end());
                if (Status s = jump_to_sheet(c, rec, b); !s.ok()) return s;
                continue;
            }
        }
        if (Status s = finish(c, rec); !s.ok()) return s;
    }
    const std::uint16_t head = st.biff8 != 0 ? kIndexHead8 : kIndexHead;
    if (rec.length < head) return kUnreadable;
    if (Status s = c.in.skip(head); !s.ok()) return s;
    const std::uint16_t count = static_cast<std::uint16_t>((rec.length - head) / 4);
    if (count == 0) {
        // No row blocks: a sheet without cells.
        st.end = 1;
        return finish(c, rec);
    }
    // Each block joins the state as soon as it is made: the state's free
    // finds it whatever fails next.
    Block<CvnShrSheetBlocks> held;
    if (!alloc_zeroed(c.session, sizeof(CvnShrSheetBlocks), held).ok()) return kUnreadable;
    CvnShrSheetBlocks* blocks = held.release();
    st.blocks = blocks;
    Block<std::uint32_t> positions_held;
    if (!alloc_zeroed(c.session, std::size_t{count} * 4, positions_held).ok()) return kUnreadable;
    std::uint32_t* positions = positions_held.release();
    blocks->positions = positions;
    blocks->count = count;
    std::uint64_t first = UINT64_MAX;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint32_t p = 0;
        if (Status s = c.in.read(p); !s.ok()) return s;
        // Each block must hold at least a record head inside the file.
        if (std::uint64_t{p} + st.stream_start + 4 > c.in.size()) return kUnreadable;
        positions[i] = p;
        if (i == 0) first = std::uint64_t{p} + st.stream_start;
    }
    if (Status s = finish(c, rec); !s.ok()) return s;
    // The sheet's remaining header records, up to its first row block, may
    // name the code page or hold the file password. The first ROW or cell
    // record begins the first row block.
    std::uint64_t first_block = UINT64_MAX;
    while (c.in.position() < first) {
        if (Status s = read_head(c.in, rec); !s.ok()) return s;
        if (rec.type == kFilePass) return kPassword;
        if (rec.type == kBiffEof) break;
        if (rec.type == kRow || (st.kind == CVNSHR_SHEET_EXCEL5 && cell_record(rec.type))) {
            first_block = rec.start;
            break;
        }
        if (rec.type == kCodePage && rec.length >= 2) {
            if (Status s = read_code_page(c); !s.ok()) return s;
        }
        if (Status s = finish(c, rec); !s.ok()) return s;
    }
    blocks->current = 0;
    return enter_block(c, first_block);
}

Status workbook_next_sheet(Context& c) noexcept {
    CvnShrSheetState& st = c.state;
    for (;;) {
        // The sheet before is done with: its row-block index goes.
        if (st.blocks != nullptr) {
            (void)free_block(c.session, st.blocks->positions);
            (void)free_block(c.session, st.blocks);
            st.blocks = nullptr;
        }
        if (Status s = c.in.seek(std::uint64_t{st.next_sheet} + st.stream_start); !s.ok()) return s;
        Record rec;
        if (Status s = read_head(c.in, rec); !s.ok()) return s;
        if (rec.type != kBoundSheet) return 1;
        std::uint8_t b[6];
        if (Status s = read_fixed(c.in, rec, b, sizeof b); !s.ok()) return s;
        st.next_sheet = static_cast<std::uint32_t>(rec.end());
        if (b[5] != 0) continue;  // a chart, macro or module sheet
        if (Status s = jump_to_sheet(c, rec, b); !s.ok()) return s;
        st.current_row = 0;
        st.next_row = 0;
        st.end = 0;
        if (Status s = biff_prepare(c); !s.ok()) return s;
        // A worksheet without cells is passed over.
        if (st.end == 0) return 0;
    }
}

Status biff_next_block(Context& c, Cell& cell) noexcept {
    CvnShrSheetBlocks& b = *c.state.blocks;
    const std::uint32_t was = b.positions[b.current];
    std::uint16_t next = b.current;
    while (next < b.count && b.positions[next] == was) ++next;
    if (next >= b.count) {
        cell.kind = CellKind::DataEnd;
        return 0;
    }
    b.current = next;
    cell.kind = CellKind::None;
    return enter_block(c);
}

Status biff_next(Context& c, Cell& cell) noexcept {
    if (c.multi_left > 0) return next_of_multi(c, cell);
    if (c.state.blocks == nullptr) {
        cell.kind = CellKind::DataEnd;
        return 0;
    }
    Record rec;
    if (Status s = read_head(c.in, rec); !s.ok()) return s;
    std::uint8_t b[16];
    switch (rec.type) {
        case kBlank:
        case kBoolErr:
            // A boolean or error value gives an empty cell, so that the
            // cells after it keep their columns.
            if (Status s = read_fixed(c.in, rec, b, 6); !s.ok()) return s;
            cell.kind = CellKind::Empty;
            break;
        case kNumber:
            if (Status s = read_fixed(c.in, rec, b, 14); !s.ok()) return s;
            cell.kind = CellKind::Number;
            cell.number = load_le<double>(b + 6);
            break;
        case kRk:
            if (Status s = read_fixed(c.in, rec, b, 10); !s.ok()) return s;
            cell.kind = CellKind::Number;
            cell.number = rk_to_double(load_le<std::uint32_t>(b + 6));
            break;
        case kLabelSst: {
            if (Status s = read_fixed(c.in, rec, b, 10); !s.ok()) return s;
            if (Status s = shared_string(c, load_le<std::uint32_t>(b + 6), cell); !s.ok()) return s;
            break;
        }
        case kLabel: {
            if (c.state.biff8 != 0) {
                if (Status s = read_fixed(c.in, rec, b, 6); !s.ok()) return s;
                if (Status s = biff8_text(c, rec, cell); !s.ok()) return s;
                break;
            }
            if (Status s = read_fixed(c.in, rec, b, 8); !s.ok()) return s;
            const std::uint16_t n = load_le<std::uint16_t>(b + 6);
            if (n > rec.length - 8) return kUnreadable;
            if (Status s = read_text(c, n, cell); !s.ok()) return s;
            break;
        }
        case kFormula3:
        case kFormula4:
        case kFormula5:
            if (Status s = read_fixed(c.in, rec, b, 14); !s.ok()) return s;
            if (b[12] == 0xFF && b[13] == 0xFF) {
                // Not a number: a text result comes in the STRING record
                // that follows; a boolean, error or empty one stays empty.
                cell.kind = b[6] == 0 ? CellKind::Pending : CellKind::Empty;
            } else {
                cell.kind = CellKind::Number;
                cell.number = load_le<double>(b + 6);
            }
            break;
        case kString: {
            if (c.state.biff8 != 0) {
                if (Status s = biff8_text(c, rec, cell); !s.ok()) return s;
                cell.kind = CellKind::Result;
                return finish(c, rec);
            }
            if (Status s = read_fixed(c.in, rec, b, 2); !s.ok()) return s;
            const std::uint16_t n = load_le<std::uint16_t>(b);
            if (n > rec.length - 2) return kUnreadable;
            if (Status s = read_text(c, n, cell); !s.ok()) return s;
            cell.kind = CellKind::Result;
            return finish(c, rec);
        }
        case kMulRk:
        case kMulBlank: {
            const std::size_t each = rec.type == kMulRk ? 6 : 2;
            if (rec.length < 6 + each || (rec.length - 6) % each != 0) return kUnreadable;
            if (Status s = read_fixed(c.in, rec, b, 4); !s.ok()) return s;
            c.multi_type = rec.type;
            c.multi_left = static_cast<std::uint32_t>((rec.length - 6) / each);
            c.multi_row = load_le<std::uint16_t>(b);
            c.multi_column = load_le<std::uint16_t>(b + 2);
            return next_of_multi(c, cell);
        }
        case kArray:
        case kShrFmla:
        case kShrFmla3:
            cell.kind = CellKind::None;
            return finish(c, rec);
        case kBiffContinue:
            // Reading goes on directly after its head.
            cell.kind = CellKind::None;
            return 0;
        default:
            cell.kind = CellKind::BlockEnd;
            return 0;
    }
    cell.row = load_le<std::uint16_t>(b);
    cell.column = load_le<std::uint16_t>(b + 2);
    return finish(c, rec);
}

}  // namespace cvn::share::sheet
