// readRange and writeRange over the host's callback interface: one 0x4002
// per row read, one 0x4003 per row written, formulas read with GET.CELL(48)
// and GET.FORMULA (or through automation on versions 8 and 9) and written
// with FORMULA (or through automation), the cell styles applied with
// BORDER, PATTERNS and FORMAT.FONT, and the preserve-formulas change list
// applied with INSERT, EDIT.DELETE and copy and paste.
//
// Every reference built here names the sheet by the id its name gives, so a
// range of a sheet that is not active reads and writes that sheet; SELECT,
// the styles and the change list work on the active sheet, which writeRange
// makes the named one first.
#include "ranges.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "automation.hpp"
#include "conversions.hpp"
#include "layer_imports.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

// This value is also compared with what Step::result() and get_cell_formula_status return, so it
// has to stay equal to the code those report when memory runs out.
constexpr std::int32_t kNoMemory = -13;
constexpr std::int32_t kNoSheet = -20;
constexpr std::int32_t kBadArgument = -3;
constexpr int kReaderFailed = XLR_FAILED;
// A fixed width, used to cut ranges to the sheet; the row limit and the change list take theirs
// from state() instead.
constexpr int kSheetColumns = 256;

// The cell type codes the adapter reads and writes.
enum CellCode : std::uint16_t {
    kText = 1,
    kInt32 = 2,
    kNumber = 3,
    kEmptyText = 4,
    kUInt16 = 5,
    kEmpty = 6,
    kMissing = 7,
    kZero = 8,
    kNoAccess = 9,
    kMember = 10,
    kFormulaText = 11,
    // Codes 12 to 17 hold one block with the cell's value first and its formula behind it. For 12
    // to 14 the value area is 8 bytes; for 15 to 17 it is a counted text with a zero byte, so its
    // size depends on the text. read_cell builds this layout and set_element relies on it.
    kZeroFormula = 12,
    kNumberFormula = 13,
    kFormulaOnly = 14,
    kTextFormula = 15,
    kMissingFormula = 16,
    kNoAccessFormula = 17,
};

// The labels written when the sheet has none.
unsigned char kMissingText[] = "\x08#Missing";
// The first byte is the count: "#NoAccess" has 9 characters. The '#' is no hex digit and so ends
// the \x escape; a label beginning with a digit or a letter from A to F would be taken into the
// count.
unsigned char kNoAccessText[] = "\x09#NoAccess";

// "'[Book1]Sheet2'!B3": a cell of the named sheet, whichever is active (an
// apostrophe of the name doubled inside the quotes).
std::string qualified_address(const char* sheet, int row, int col) {
    // Only the automation calls take an address as text; the callback interface gets references
    // built from the sheet id.
    return quoted_sheet(sheet) + "!" +
           cell_address(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
}

// last_row is an index and not a count, so the row equal to it still lies on the sheet.
bool row_on_sheet(long row) {
    return row >= 0 && row <= static_cast<long>(state().last_row);
}

// The columns of a range that lie on the sheet (0 when none).
int columns_on_sheet(const CslRange& r) {
    // A range that starts left of the sheet has no columns at all here; it is not shifted to
    // column 0. One that runs over the right edge is cut: first column 250 with 10 columns gives
    // min(10, 256 - 250) = 6.
    if (r.first_column < 0 || r.first_column >= kSheetColumns || r.columns <= 0) return 0;
    return std::min(r.columns, kSheetColumns - r.first_column);
}

// The zero fill is relied on by the callers: it ends copied texts, leaves the byte before an
// automation formula at zero and makes the blocks of a new Collected array null. The block belongs
// to the layer's allocator and goes back through layer_free.
void* alloc_zeroed(std::size_t size) {
    void* block = nullptr;
    if (layer_alloc(static_cast<std::int32_t>(size), &block) != 0 || block == nullptr) return nullptr;
    std::memset(block, 0, size);
    return block;
}

// ---- readRange ----------------------------------------------------------

}  // namespace

// Releases what the cells own and then the table itself. The columns argument must be the width
// the table was allocated with, since every cell of a present row is looked at.
void free_cell_table(CslCellTable table, std::uint32_t rows, std::int32_t columns) {
    if (table == nullptr) return;
    for (std::uint32_t r = 0; r < rows; ++r) {
        if (table[r] == nullptr) continue;
        for (std::int32_t c = 0; c < columns; ++c) {
            CslCell& cell = table[r][c];
            // The type code alone tells whether the value field holds a pointer. For a plain
            // number the same bytes are the number, so freeing by a non-null pointer would hand a
            // double to the allocator. A new code that owns a block has to be added here.
            const bool owns = cell.type == kText || (cell.type >= kMember && cell.type <= kNoAccessFormula);
            if (owns) layer_free(cell.value.block);
            cell.value.block = nullptr;
        }
    }
    (void)call_layer<std::int32_t(std::uint32_t, std::uint32_t, CslCellTable)>(kOrdFree2Dim, 0u, rows, table);
}

namespace {

// The text is counted and has no terminator of its own to rely on, so lengths are compared first
// and the loop never leaves either text.
bool equals_ignoring_case(const char* text, std::size_t n, const char* word) {
    const std::size_t m = std::strlen(word);
    if (n != m) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(word[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

// The code of a non-empty text: 7 missing, 9 no access, else 1.
std::uint16_t text_code(const unsigned char* counted_text, char** labels) {
    const std::size_t n = counted_text[0];
    // Leading spaces are dropped from the cell's text only. A label that itself begins with a
    // space therefore never matches.
    const auto skip = static_cast<std::size_t>(leading_spaces(counted_text));
    const char* rest = reinterpret_cast<const char*>(counted_text) + 1 + skip;
    const std::size_t rest_n = n - skip;
    if (equals_ignoring_case(rest, rest_n, "#Missing")) return kMissing;
    if (equals_ignoring_case(rest, rest_n, "#NoAccess")) return kNoAccess;
    if (labels != nullptr) {
        // The array must have four entries: the first two are missing labels and the last two
        // no-access labels. Null and empty entries are skipped, and the comparison heeds case,
        // unlike the two built-in words above.
        for (int i = 0; i < 4; ++i) {
            const char* label = labels[i];
            if (label == nullptr || label[0] == '\0') continue;
            if (std::strlen(label) == rest_n && std::memcmp(label, rest, rest_n) == 0)
                return i < 2 ? kMissing : kNoAccess;
        }
    }
    return kText;
}

// Maps a value's code to the one that also carries a formula. Empty cells and empty texts both
// fall to the default, kFormulaOnly, whose block keeps an unused 8-byte value area.
std::uint16_t with_formula(std::uint16_t code) {
    switch (code) {
        case kZero:
            return kZeroFormula;
        case kNumber:
            return kNumberFormula;
        case kText:
            return kTextFormula;
        case kMissing:
            return kMissingFormula;
        case kNoAccess:
            return kNoAccessFormula;
        default:
            return kFormulaOnly;
    }
}

// Fills one table cell from one host value: 0; 32 when the formula reader
// met a host failure (the rest of the row stays as allocated); -13.
Status read_cell(const XlValue& v, CslCell& cell, std::int32_t sheet_id, const char* sheet, int row, int col,
                 char** labels, bool formulas) {
    const bool text = v.kind == XLK_STR && v.val.str != nullptr && v.val.str[0] > 0;
    const std::size_t text_n = text ? v.val.str[0] : 0;
    unsigned char* block = nullptr;
    if (formulas) {
        std::size_t length = 0;
        // The formula reader allocates the block with room for the value in front, so value and
        // formula share one allocation. The text "abc" asks for 3 + 2 = 5 bytes: count, three
        // characters and a zero, with the formula part starting at offset 5. A number asks for the
        // 8 bytes of a double.
        const Status r = read_cell_formula(sheet_id, sheet, row, col, text ? text_n + 2 : 8, &length, &block);
        if (!r.ok()) return r;
    }
    // Taken before the text case can allocate a block of its own; afterwards a non-null block
    // would no longer prove that there is a formula.
    const bool f = block != nullptr;
    std::uint16_t code = kEmpty;
    switch (v.kind) {
        case XLK_NUM:
        case XLK_INT: {
            const double d = v.kind == XLK_NUM ? v.val.num : static_cast<double>(v.val.w);
            code = d == 0 ? kZero : kNumber;
            if (f)
                std::memcpy(block, &d, sizeof d);
            else
                cell.value.number = d;
            break;
        }
        case XLK_STR:
            // An empty text got the 8-byte area above, so it must not reach the copying below.
            // With a formula it becomes kFormulaOnly, which is read back at offset 8.
            if (!text) {
                code = kEmptyText;
                break;
            }
            if (!f) {
                block = static_cast<unsigned char*>(alloc_zeroed(text_n + 2));
                if (block == nullptr) return kNoMemory;
            }
            std::memcpy(block, v.val.str, text_n + 1);
            block[text_n + 1] = 0;
            code = text_code(block, labels);
            // Without a formula, the missing and no-access codes say everything and own no block,
            // which is why free_cell_table leaves them alone. With a formula the text stays,
            // because its count byte is needed to find the formula.
            if (!f && code != kText) {
                layer_free(block);
                block = nullptr;
            }
            break;
        case XLK_NIL:
        case XLK_MISSING:
            code = kEmptyText;
            break;
        default:
            code = kEmpty;
            break;
    }
    if (f) code = with_formula(code);
    if (block != nullptr) cell.value.block = block;
    cell.type = code;
    return Status();
}

// ---- writeRange ---------------------------------------------------------

struct Frame {
    const char* sheet = nullptr;
    std::int32_t sheet_id = 0;
    bool have_id = false;
    std::int32_t mode = 0;
    bool changes_mode = false;
    LayerOwned<unsigned char> missing;  // counted label copies
    LayerOwned<unsigned char> noaccess;
};

// The host's answer is dropped on purpose of the signature: a refused command does not end the
// pass that issued it.
void command(int fn, std::initializer_list<XlValue*> args) {
    (void)xl_command(fn, args);
}

// Puts back the selection taken before a pass moved it. When it could not be read there is nothing
// to select and the last selection of the pass stays.
void select_kept(HostValue* kept, bool have) {
    if (!have) return;
    command(XLC_SELECT, {kept->get()});
    kept->reset();
}

// The change list of modes 1 and 3.
void apply_changes(const Frame& fr, std::int32_t count, CslLayoutInstruction** changes) {
    HostValue kept;
    const bool have = selection(&kept).goes_on();
    const AddinState& s = state();
    for (std::int32_t i = 0; i < count; ++i) {
        const CslLayoutInstruction* c = changes[i];
        // Odd kinds work on rows and even kinds on columns. Kinds 1, 2, 5 and 6 insert, the others
        // delete, and 5 and 6 are also filled when the mode is 3. Null records and unknown kinds
        // are passed over without ending the list.
        if (c == nullptr || c->kind < 1 || c->kind > 8) continue;
        const bool by_rows = c->kind % 2 == 1;
        const long n = static_cast<long>(c->rows) * c->count;
        const long m = static_cast<long>(c->columns) * c->count;
        const long times = by_rows ? n : m;
        if (by_rows ? !row_on_sheet(c->position) : (c->position < 0 || c->position > s.last_column)) continue;
        // One whole row or column is selected once and the command repeated on it. A record of 2
        // rows with count 3 gives times = 6, so six single rows are inserted at the same position.
        // Records are applied in order, so each position refers to the sheet as the earlier
        // records left it.
        command(XLC_SELECT, {by_rows ? xl_row(c->position) : xl_column(c->position)});
        const bool insert = c->kind == 1 || c->kind == 2 || c->kind == 5 || c->kind == 6;
        for (long k = 0; k < times; ++k) {
            if (insert)
                command(XLC_INSERT, {xl_num(by_rows ? 2 : 1)});
            else
                command(XLC_EDIT_DELETE, {xl_num(by_rows ? 2 : 1)});
        }
        if (fr.mode != 3 || (c->kind != 5 && c->kind != 6)) continue;
        // Fill the inserted rows (columns) from the row (column) before
        // them, or from the block they pushed on.
        const long size = by_rows ? c->rows : c->columns;
        if (size <= 0) continue;
        // A single row is copied from the one before the insertion, a larger block from below it.
        // With position 5, 2 rows and count 3, rows 5 to 10 are new and the pushed-on block starts
        // at 5 + 6 = 11, so rows 11 and 12 are the source.
        const long source = size == 1 ? (c->position > 0 ? c->position - 1 : 0) : c->position + times;
        // The other extent runs from the first row (column) to the last one,
        // which the record carries in its row (column) count field.
        const int last_col = std::clamp(c->columns, c->first_column, static_cast<int>(s.last_column));
        const int last_row = std::clamp(c->rows, c->first_row, static_cast<int>(s.last_row));
        if (by_rows ? (c->first_column < 0 || c->first_column > s.last_column) : !row_on_sheet(c->first_row))
            continue;
        for (long k = 0; k < c->count; ++k) {
            // Targets are counted from the record's first row or column, not from its position.
            // With first_row 5 and size 2, the three copies go to rows 5, 7 and 9.
            const long target = (by_rows ? c->first_row : c->first_column) + k * size;
            if (by_rows) {
                // Ending the loop loses nothing: the source stays the same and the targets only
                // move further on, so once one block is off the sheet the later ones are too.
                if (!row_on_sheet(source + size - 1) || !row_on_sheet(target + size - 1)) break;
                command(XLC_SELECT, {xl_ref(static_cast<int>(source), static_cast<int>(source + size - 1),
                                            c->first_column, last_col)});
                // COPY and PASTE act on the selection, so the target may be selected only after
                // the copy. CANCEL.COPY then ends copy mode before the next round selects its
                // source again.
                command(XLC_COPY, {});
                command(XLC_SELECT, {xl_ref(static_cast<int>(target), static_cast<int>(target + size - 1),
                                            c->first_column, last_col)});
            } else {
                if (source + size - 1 > s.last_column || target + size - 1 > s.last_column) break;
                command(XLC_SELECT, {xl_ref(c->first_row, last_row, static_cast<int>(source),
                                            static_cast<int>(source + size - 1))});
                command(XLC_COPY, {});
                command(XLC_SELECT, {xl_ref(c->first_row, last_row, static_cast<int>(target),
                                            static_cast<int>(target + size - 1))});
            }
            command(XLC_PASTE, {});
            command(XLC_CANCEL_COPY, {});
        }
    }
    select_kept(&kept, have);
}

// BORDER(1, 1, 1, 1, 1, FALSE, 15 x 5) for thin borders, else the plain
// lines.
void border(bool thin) {
    const double line = thin ? 1 : 0;
    const double colour = thin ? 15 : 2;
    command(XLC_BORDER, {xl_num(line), xl_num(line), xl_num(line), xl_num(line), xl_num(line), xl_bool(0),
                         xl_num(colour), xl_num(colour), xl_num(colour), xl_num(colour), xl_num(colour)});
}

// Gives the whole range a plain look first and then formats the cells that carry a style, one at a
// time. Styles must come second or the range-wide commands would wipe them out. A null table still
// gets the plain look.
void styles_pass(const CslRange& range, int columns, CslCellTable table) {
    if (!row_on_sheet(range.first_row)) return;
    HostValue kept;
    const bool have = selection(&kept).goes_on();
    const int last_row =
        static_cast<int>(std::min<long>(range.first_row + range.rows - 1L, state().last_row));
    command(XLC_SELECT,
            {xl_ref(range.first_row, last_row, range.first_column, range.first_column + columns - 1)});
    bool gridlines = false;
    {
        HostValue grid;
        if (xl(XLF_GET_WINDOW, grid, {xl_num(9)}) == XLR_OK)
            gridlines = grid->kind == XLK_BOOL && grid->val.boolean != 0;
    }
    border(gridlines);
    HostValue font;
    // GET.CELL without a reference looks at the current selection, so the default font and size
    // are those of the range just selected. They have to be read before the loop below moves the
    // selection from cell to cell.
    const bool have_font = xl(XLF_GET_CELL, font, {xl_num(18)}) == XLR_OK;
    double default_size = 10;
    {
        HostValue size_v;
        if (xl(XLF_GET_CELL, size_v, {xl_num(19)}) == XLR_OK)
            (void)read_number(size_v.get(), &default_size, default_size, false, 0);
    }
    // This points into font, which must therefore live until the last cell is formatted; it is
    // reset only after the loop. When no font name could be read, a missing argument is passed
    // instead.
    XlValue* default_font = have_font && font->kind == XLK_STR ? font.get() : nullptr;
    command(XLC_PATTERNS, {xl_num(0), xl_num(0), xl_num(0)});
    command(XLC_FORMAT_FONT,
            {default_font != nullptr ? default_font : xl_missing(), xl_num(default_size), xl_bool(0),
             xl_bool(0), xl_bool(0), xl_bool(0), xl_num(0), xl_bool(0), xl_bool(0)});
    for (int r = 0; r < range.rows && table != nullptr; ++r) {
        const long row = static_cast<long>(range.first_row) + r;
        if (!row_on_sheet(row) || table[r] == nullptr) continue;
        for (int c = 0; c < columns; ++c) {
            const CslCellStyle* st = table[r][c].head.style;
            // A cell without a style keeps the plain look set for the whole range.
            if (st == nullptr) continue;
            const int col = range.first_column + c;
            command(XLC_SELECT, {xl_cell(static_cast<int>(row), col), xl_cell(static_cast<int>(row), col)});
            std::string name;
            if (st->font_name != nullptr) name = counted(st->font_name);
            // Heights are kept in tenths: 120 gives 12. Zero means that the style names no size
            // and the default applies.
            const double size =
                st->font_height != 0 ? static_cast<double>(st->font_height / 10) : default_size;
            border(st->border != 0);
            if (st->background_colour != 0)
                command(XLC_PATTERNS, {xl_num(1), xl_num(st->background_colour), xl_num(0)});
            // The name is chosen in three steps: the style's own font, the default font read
            // above, or a missing argument. The local string is declared outside the command so
            // that its text outlives the call.
            XlValue* name_v = st->font_name != nullptr  ? xl_str(name.data())
                              : default_font != nullptr ? default_font
                                                        : xl_missing();
            command(XLC_FORMAT_FONT,
                    {name_v, xl_num(size), xl_bool(st->bold), xl_bool(st->italic), xl_bool(st->underline),
                     xl_bool(st->strike_out), xl_num(st->text_colour), xl_bool(0), xl_bool(0)});
        }
    }
    font.reset();
    select_kept(&kept, have);
}

// One collected formula: a block of the layer's allocator and where in it
// the text starts (a counted string on versions 4 to 7, a C string on 8
// and 9).
struct Collected {
    // A null block means that the column has no formula to write. The offset is 1 only for a
    // formula reread on versions 8 and 9, where a zero byte stands in front of the text.
    unsigned char* block;
    std::size_t offset;
};

// The formulas of one row, written after its values: each column's block
// and the array given back through the layer when the row is done.
class RowFormulas {
public:
    explicit RowFormulas(int columns) : columns_(columns) {}
    // The object owns its blocks, and a copy would free each of them a second time.
    RowFormulas(const RowFormulas&) = delete;
    RowFormulas& operator=(const RowFormulas&) = delete;
    ~RowFormulas() {
        // The blocks go first, while the array that lists them is still there; slots_ gives the
        // array itself back after this body. This also runs when a row is left early, so no path
        // of value_pass has to free the collected formulas.
        if (slots_ == nullptr) return;
        for (int c = 0; c < columns_; ++c) layer_free(slots_.get()[c].block);
    }
    // Null until the first formula of the row, which value_pass uses as the sign that there is
    // nothing to write.
    Collected* get() const { return slots_.get(); }
    // The zero-filled array, made on the first formula; false when memory
    // runs out.
    bool make() {
        slots_.reset(
            static_cast<Collected*>(alloc_zeroed(sizeof(Collected) * static_cast<std::size_t>(columns_))));
        return slots_ != nullptr;
    }

private:
    int columns_;
    LayerOwned<Collected> slots_;
};

// Copies a formula for writing: text of n bytes. Counted on versions 4 to
// 7 (at most 255 bytes), bare on 8 and 9.
Status collect_copy(Collected* slot, const unsigned char* text, std::size_t n) {
    // An empty formula leaves the slot as it was, so no formula is written for it.
    if (n == 0) return Status();
    const bool automation = formulas_by_automation();
    // The count is a single byte: 300 would wrap to 44, so the text is cut at 255 instead.
    if (!automation && n > 255) n = 255;
    // The two spare bytes are the count and a closing zero on versions 4 to 7; on 8 and 9 the zero
    // fill behind the text ends the C string.
    auto* block = static_cast<unsigned char*>(alloc_zeroed(n + 2));
    if (block == nullptr) return kNoMemory;
    if (automation) {
        std::memcpy(block, text, n);
    } else {
        block[0] = static_cast<unsigned char>(n);
        std::memcpy(block + 1, text, n);
    }
    // The old block is released only once the new one is filled, so a failed allocation leaves the
    // slot as it was and still owned.
    layer_free(slot->block);
    *slot = Collected{block, 0};
    return Status();
}

// A formula of a value block at the given offset: length byte and text on
// versions 4 to 7, a zero byte and a C string on 8 and 9.
Status collect_from_block(Collected* slot, const unsigned char* at) {
    // In both layouts the text starts at at + 1; only its length is found differently. On versions
    // 8 and 9 the byte at the front is zero and says nothing, so the length comes from the
    // terminator.
    if (formulas_by_automation()) {
        const char* text = reinterpret_cast<const char*>(at + 1);
        return collect_copy(slot, at + 1, std::strlen(text));
    }
    return collect_copy(slot, at + 1, at[0]);
}

// Sets one element of the row array; a formula of mode 2 goes to *slot.
Status set_element(const Frame& fr, const CslCell& cell, XlValue* e, Collected* slot) {
    // The row array is reused between rows, so a value of the row before must not show through.
    // Every case that breaks without setting a kind leaves the element empty.
    std::memset(e, 0, sizeof *e);
    e->kind = XLK_NIL;
    const bool mode2 = fr.mode == 2;
    const auto* block = static_cast<const unsigned char*>(cell.value.block);
    switch (cell.type) {
        case kText:
            if (cell.value.counted == nullptr) break;
            // A text beginning with an equals sign counts as a formula and is never written as
            // text. In mode 2 it is collected; in the other modes the element stays empty.
            if (cell.value.counted[0] > 0 && cell.value.counted[1] == '=') {
                if (mode2) return collect_copy(slot, cell.value.counted + 1, cell.value.counted[0]);
                break;
            }
            e->kind = XLK_STR;
            // The element borrows the table's text and copies nothing, so the table has to stay
            // unchanged until the row has been handed to the host.
            e->val.str = cell.value.counted;
            break;
        case kInt32: {
            // The integer codes 2 and 5 are written only outside the change modes; with mode 1 or
            // 3 the element stays empty.
            if (fr.changes_mode) break;
            std::int32_t i = 0;
            std::memcpy(&i, &cell.value, sizeof i);
            e->kind = XLK_NUM;
            e->val.num = i;
            break;
        }
        case kNumber:
            e->kind = XLK_NUM;
            e->val.num = cell.value.number;
            break;
        case kUInt16: {
            if (fr.changes_mode) break;
            std::uint16_t w = 0;
            std::memcpy(&w, &cell.value, sizeof w);
            e->kind = XLK_NUM;
            e->val.num = w;
            break;
        }
        case kMissing:
            e->kind = XLK_STR;
            // The label copy belongs to the frame, which must keep it until the value pass is
            // over. Without one the built-in text is used.
            e->val.str = fr.missing ? fr.missing.get() : kMissingText;
            break;
        case kZero:
            e->kind = XLK_NUM;
            e->val.num = 0;
            break;
        case kNoAccess:
            e->kind = XLK_STR;
            e->val.str = fr.noaccess ? fr.noaccess.get() : kNoAccessText;
            break;
        case kFormulaText:
            if (mode2 && cell.value.counted != nullptr)
                return collect_copy(slot, cell.value.counted + 1, cell.value.counted[0]);
            break;
        case kZeroFormula:
        case kNumberFormula:
        case kFormulaOnly:
            // The formula lies behind the 8 bytes of the double; kFormulaOnly has the same area,
            // though no value is in it.
            if (mode2 && block != nullptr) return collect_from_block(slot, block + 8);
            break;
        case kTextFormula:
        case kMissingFormula:
        case kNoAccessFormula:
            // The value text's own count finds the formula. For "abc" that is 3 + 2 = 5, past the
            // count byte, three characters and the zero, the same place read_cell gave it.
            if (mode2 && block != nullptr) return collect_from_block(slot, block + block[0] + 2);
            break;
        default:  // 4, 6 (an empty cell), 10 and any other: empty
            break;
    }
    return Status();
}

void write_formula(const Frame& fr, int row, int col, const Collected& f) {
    if (formulas_by_automation()) {
        // Automation knows the sheet by name and not by id, so the address has to carry it.
        const std::string address = qualified_address(fr.sheet, row, col);
        (void)set_cell_formula(address.c_str(), reinterpret_cast<const char*>(f.block + f.offset));
        return;
    }
    command(XLC_FORMULA, {xl_counted(f.block + f.offset), xl_sheet_ref(fr.sheet_id, row, row, col, col)});
}

// The value pass: 0, or -13 when memory runs out (the pass ends there).
Status value_pass(const Frame& fr, const CslRange& range, int columns, CslCellTable table) {
    // Without the sheet's id no reference can be built: nothing is written and the result is still
    // 0.
    if (!fr.have_id || table == nullptr) return Status();
    const std::size_t row_bytes = sizeof(XlValue) * static_cast<std::size_t>(columns);
    LayerOwned<XlValue> items;
    Status result;
    for (int r = 0; r < range.rows && result.ok(); ++r) {
        const long row = static_cast<long>(range.first_row) + r;
        // A row off the sheet ends the pass, whereas a null table row below is only skipped and
        // its cells keep what they hold.
        if (!row_on_sheet(row)) break;
        if (table[r] == nullptr) continue;
        // In the change modes each row gets a fresh array; otherwise one array serves all rows,
        // since set_element clears every element. The old one is released before the new one is
        // asked for, so two are never held at once.
        if (items == nullptr || fr.changes_mode) {
            items.reset();
            items.reset(static_cast<XlValue*>(alloc_zeroed(row_bytes)));
            if (items == nullptr) {
                result = kNoMemory;
                break;
            }
        }
        // Made anew for each row, so its destructor releases the formulas at the end of the round,
        // also after a break.
        RowFormulas formulas(columns);
        for (int c = 0; c < columns && result.ok(); ++c) {
            Collected slot{nullptr, 0};
            if (formulas.get() != nullptr) slot = formulas.get()[c];
            result = set_element(fr, table[r][c], &items.get()[c], &slot);
            // In modes 1 and 3 set_element collects nothing, so every column is looked up on the
            // sheet here. This has to happen before the row's values are set, as they overwrite
            // the formulas.
            if (result.ok() && fr.changes_mode && slot.block == nullptr) {
                // A value written over a formula cell gets its formula back.
                std::size_t length = 0;
                unsigned char* block = nullptr;
                const Status rr = read_cell_formula(fr.sheet_id, fr.sheet, static_cast<int>(row),
                                                    range.first_column + c, 0, &length, &block);
                // Only a lack of memory ends the pass. If the host refuses to answer, block is
                // null and the value is written with no formula to bring back. The length counts
                // two extra bytes, so more than 2 means a formula of at least one character.
                if (rr == kNoMemory)
                    result = kNoMemory;
                else if (block != nullptr && length > 2)
                    slot = Collected{block, formulas_by_automation() ? 1u : 0u};
                else
                    layer_free(block);
            }
            // The slot is not yet in the array here, so if the array cannot be made no destructor
            // would release the block and it is freed by hand.
            if (slot.block != nullptr && formulas.get() == nullptr && !formulas.make()) {
                layer_free(slot.block);
                result = kNoMemory;
                break;
            }
            // Stored even when set_element failed: from here on the row object owns the block and
            // frees it.
            if (formulas.get() != nullptr) formulas.get()[c] = slot;
        }
        if (result.ok()) {
            XlValue array{};
            array.kind = XLK_MULTI;
            array.val.array.items = items.get();
            array.val.array.rows = 1;
            array.val.array.columns = static_cast<std::uint16_t>(columns);
            const int row_i = static_cast<int>(row);
            // The whole row goes to the host in one call, its reference as wide as the array.
            // Formulas follow cell by cell, because setting the values afterwards would replace
            // them.
            command(XLS_SET, {xl_sheet_ref(fr.sheet_id, row_i, row_i, range.first_column,
                                           range.first_column + columns - 1),
                              &array});
        }
        if (formulas.get() != nullptr && result.ok()) {
            for (int c = 0; c < columns; ++c) {
                const Collected& f = formulas.get()[c];
                if (f.block != nullptr) write_formula(fr, static_cast<int>(row), range.first_column + c, f);
            }
        }
    }
    return result;
}

}  // namespace

// This decides both how formulas reach the host and how they lie in a block: counted below version
// 8, a zero byte and a C string on 8 and 9. Reader and writer both ask here, so their layouts
// agree.
bool formulas_by_automation() {
    return state().version == 8 || state().version == 9;
}

// Returns a new block with area free bytes in front of the formula; the caller frees it. A cell
// without a formula is a success with a null block and length 0, so callers test the block and not
// only the status.
Status read_cell_formula(std::int32_t sheet_id, const char* sheet, int row, int col, std::size_t area,
                         std::size_t* length, unsigned char** block) {
    *length = 0;
    *block = nullptr;
    bool yes = false;
    {
        HostValue has;
        if (xl(XLF_GET_CELL, has, {xl_num(48), xl_sheet_ref(sheet_id, row, row, col, col)}) != XLR_OK)
            return kReaderFailed;
        yes = has->kind == XLK_BOOL && has->val.boolean != 0;
    }
    // Asking first keeps plain cells apart from failures: past this point, an answer that is not a
    // text counts as a reader failure.
    if (!yes) return Status();
    if (formulas_by_automation()) {
        const std::string address = qualified_address(sheet, row, col);
        char* text = nullptr;
        const int r = get_cell_formula_status(address.c_str(), &text);
        if (r == kNoMemory) return kNoMemory;
        if (r != 0) return kReaderFailed;
        const std::size_t n = std::strlen(text);
        // With area 5 and the formula =A1 this is 5 + 3 + 2 = 10 bytes. Byte 5 stays zero where
        // the counted form has its length, the text fills bytes 6 to 8 and byte 9 ends it.
        auto* out = static_cast<unsigned char*>(alloc_zeroed(area + n + 2));
        if (out == nullptr) {
            layer_free(text);
            return kNoMemory;
        }
        std::memcpy(out + area + 1, text, n);
        layer_free(text);
        *block = out;
        *length = n + 2;
        return Status();
    }
    HostValue f;
    if (xl(XLF_GET_FORMULA, f, {xl_sheet_ref(sheet_id, row, row, col, col)}) != XLR_OK) return kReaderFailed;
    if (f->kind != XLK_STR || f->val.str == nullptr) return kReaderFailed;
    const std::size_t n = f->val.str[0];
    auto* out = static_cast<unsigned char*>(alloc_zeroed(area + n + 2));
    if (out == nullptr) return kNoMemory;
    // Copies the count byte together with the text; the last byte of the block stays zero. The
    // host's string is given back only after this.
    std::memcpy(out + area, f->val.str, n + 1);
    f.reset();
    *block = out;
    *length = n + 2;
    return Status();
}

std::int32_t read_range(const char* sheet, CslRange* range, CslCellTable* table, char** labels,
                        std::int32_t with_formulas, std::int32_t) {
    if (table == nullptr || range == nullptr) return kBadArgument;
    *table = nullptr;
    std::int32_t id = 0;
    if (!sheet_id_of(sheet, &id)) return kNoSheet;
    // An empty range is no error: the result is 0 and the caller's table stays null.
    if (range->rows <= 0 || range->columns <= 0) return 0;
    const auto rows = static_cast<std::uint32_t>(range->rows);
    CslCellTable t = nullptr;
    // The table gets the full size asked for, including rows and columns beyond the sheet, so the
    // caller can index it by its own range. Cells that are not read stay as allocated.
    if (call_layer<std::int32_t(std::uint32_t, std::int32_t, CslCellTable*)>(kOrdAlloc2Dim, rows,
                                                                             range->columns, &t) != 0 ||
        t == nullptr)
        return kNoMemory;
    const int columns = columns_on_sheet(*range);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const long row = static_cast<long>(range->first_row) + static_cast<long>(r);
        if (!row_on_sheet(row) || columns == 0) continue;
        const int row_i = static_cast<int>(row);
        HostValue owned;
        if (xl(XLS_COERCE, owned,
               {xl_sheet_ref(id, row_i, row_i, range->first_column, range->first_column + columns - 1),
                xl_int(XLK_MULTI)}) != XLR_OK)
            continue;
        const XlValue& got = *owned;
        const XlValue* items = &got;
        // For a single cell the host may answer with a plain value instead of an array, which is
        // then treated as an array of one.
        int n = 1;
        if (got.kind == XLK_MULTI) {
            items = got.val.array.items;
            n = items != nullptr ? got.val.array.rows * got.val.array.columns : 0;
        }
        Status status;
        for (int c = 0; c < std::min(n, columns) && status.ok(); ++c)
            status = read_cell(items[c], t[r][c], id, sheet, row_i, range->first_column + c, labels,
                               with_formulas != 0);
        // The items point into the host's answer, so it can be given back only after the row's
        // cells are filled.
        owned.reset();
        // Only a lack of memory gives up the whole table. After a failure of the formula reader
        // the row stays partly filled and reading goes on with the next one.
        if (status == kNoMemory) {
            free_cell_table(t, rows, range->columns);
            return kNoMemory;
        }
    }
    *table = t;
    return 0;
}

std::int32_t write_range(const char* sheet, CslRange* range, CslCellTable table, const char* missing_label,
                         const char* noaccess_label, std::int32_t mode, std::int32_t use_styles,
                         std::int32_t adjust_columns, std::int32_t count, CslLayoutInstruction** changes) {
    Frame fr;
    fr.sheet = sheet;
    // Only the low 16 bits of mode and count are used, so both are narrowed before anything tests
    // them.
    fr.mode = static_cast<std::int16_t>(mode);
    fr.changes_mode = fr.mode == 1 || fr.mode == 3;
    const auto change_count = static_cast<std::int16_t>(count);
    if (fr.changes_mode && change_count != 0 && changes == nullptr) return kBadArgument;
    if (range == nullptr) return kBadArgument;
    const int columns = columns_on_sheet(*range);

    // 1. Is the named sheet the active one; is the screen updated.
    // Without the active sheet's name there is no way back to it: end
    // before anything is switched.
    LayerText active;
    // The name is kept until the end, as it is what the last activate call goes back to.
    if (const Step named = active_sheet_name(&active); !named.goes_on())
        return named.result() == kNoMemory ? kNoMemory : kNoActiveSheet;
    const bool is_active = same_sheet(active.get(), sheet);
    bool updating = false;
    (void)read_flag(40, &updating);
    // 2. Screen updating off and the named sheet active, in the mode's order.
    bool echo_off = false;
    bool switched = false;
    // Outside the change modes the sheet is activated while the screen still updates, and updating
    // goes off afterwards; if the sheet was active already, it goes off only when styles are to be
    // applied. The change modes turn it off first, so the switch itself is not shown.
    if (!fr.changes_mode) {
        if (!is_active) {
            // Only a switch that worked is undone at the end.
            switched = activate(sheet) == XLR_OK;
            echo_off = updating;
        } else {
            echo_off = updating && use_styles != 0;
        }
        if (echo_off) echo(false);
    } else {
        echo_off = updating;
        if (echo_off) echo(false);
        if (!is_active) switched = activate(sheet) == XLR_OK;
    }
    // 3. Manual calculation.
    double calc_mode = 0;
    bool calc_kept = false;
    {
        HostValue v;
        // The old mode is kept only if it could be read and was not manual already; otherwise
        // nothing is changed here and nothing put back at the end.
        if (xl(XLF_GET_DOCUMENT, v, {xl_num(14)}) == XLR_OK &&
            read_number(v.get(), &calc_mode, 0, false, 0).was_taken() && calc_mode != 3) {
            calc_kept = true;
            command(XLC_CALCULATION, {xl_num(3)});
        }
    }
    // 4. Error checking off.
    ErrorCheckingOff error_checking;
    // 5. Label copies and the sheet id.
    std::int32_t result = 0;
    bool values_failed = false;
    if (missing_label != nullptr && missing_label[0] != '\0') {
        fr.missing.reset(counted_copy(missing_label));
        // A failed copy does not return at once: the passes are skipped, but the steps that
        // restore the host's settings still run.
        if (!fr.missing) result = kNoMemory;
    }
    if (result == 0 && noaccess_label != nullptr && noaccess_label[0] != '\0') {
        fr.noaccess.reset(counted_copy(noaccess_label));
        if (!fr.noaccess) result = kNoMemory;
    }
    fr.have_id = sheet_id_of(sheet, &fr.sheet_id);
    // The change list comes first because it moves rows and columns, and both styles and values
    // address cells by their final place.
    if (result == 0) {
        // 6. to 8. The change list, the styles, the values.
        if (fr.changes_mode && change_count > 0) apply_changes(fr, change_count, changes);
        if (use_styles != 0 && columns > 0) styles_pass(*range, columns, table);
        if (columns > 0) result = value_pass(fr, *range, columns, table).code();
        values_failed = result != 0;
    }
    // 9. Labels freed, columns fitted (modes 1 and 3 update the screen first).
    if (fr.changes_mode && echo_off) {
        echo(true);
        echo_off = false;
    }
    fr.missing.reset();
    fr.noaccess.reset();
    // The selection is left alone here, since the command takes the range as a reference. The last
    // row is cut to the sheet: first row 10 with 5 rows gives 10 + 5 - 1 = 14 unless the sheet
    // ends sooner.
    if (adjust_columns != 0 && columns > 0 && range->rows > 0 && row_on_sheet(range->first_row)) {
        const int last_row =
            static_cast<int>(std::min<long>(range->first_row + range->rows - 1L, state().last_row));
        command(XLC_COLUMN_WIDTH,
                {xl_missing(),
                 xl_ref(range->first_row, last_row, range->first_column, range->first_column + columns - 1),
                 xl_missing(), xl_num(3)});
    }
    // 10. Everything back.
    if (echo_off) echo(true);
    // In modes 1 and 3 a failed value pass leaves the named sheet active; in the other modes the
    // earlier sheet comes back even then. A failed label copy does not count as a failed value
    // pass.
    if (switched && active && (!fr.changes_mode || !values_failed)) (void)activate(active.get());
    error_checking.back();
    // Calculation comes back last, after all values and formulas are in place and the earlier
    // sheet has been activated.
    if (calc_kept) command(XLC_CALCULATION, {xl_num(calc_mode)});
    return result;
}

}  // namespace cvn::excel
