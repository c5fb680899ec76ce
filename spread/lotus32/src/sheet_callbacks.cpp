// readRange and writeRange: cell tables to and from 1-2-3 ranges, one
// value array per row for numbers, labels and formulas, texts and
// formulas written cell by cell, with the preserve-formulas operations and
// the cell styles.
#include "sheet_callbacks.hpp"

#include <cstring>
#include <new>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "addin_object.hpp"
#include "cvn/utf8_cut.hpp"
#include "cvn/export_guard.hpp"
#include "cvnsheet.h"
#include "documents.hpp"
#include "layer.hpp"

namespace cvn::lotus32 {

namespace {

// Each number must stay paired with the function whose type is given to call_layer, since decltype
// supplies the signature and the number alone picks what is called.
constexpr std::uint16_t kOrdAlloc2Dim = 58;
constexpr std::uint16_t kOrdFree2Dim = 105;
// The sheet size serves twice: run_operations refuses larger counts, and copy_blocks stretches a
// block from its first copied cell to the sheet's edge.
constexpr std::int32_t kSheetRows = 8192;
constexpr std::int32_t kSheetColumns = 256;

// The document and sheet of a sheet text; an empty text names none.
Status find_document_and_sheet(AddinObject& o, const char* text, Ref& document, Ref& sheet) {
    if (text == nullptr || *text == '\0') return 1;
    // The sheet search runs inside the document found here, so this lookup has to succeed first.
    if (const Status rc = find_document(o, text, document); !rc.ok()) return rc;
    return find_sheet(o, document, text, sheet);
}

// Skips leading spaces and tabs only. The result is a view into the argument, so the string passed
// in must outlive it; a text of blanks gives an empty view.
std::string_view after_blanks(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    return t.substr(i);
}

// Folds only A to Z, so other bytes must match exactly. The length is compared first: "#MISSING"
// equals "#Missing", but a trailing blank makes the two differ.
bool same_ignoring_case(std::string_view a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A formula longer than kMaxFormula counts as absent, so the cell is then returned by its value or
// text instead of with a cut formula.
bool usable_formula(const std::string& f) {
    return !f.empty() && f.size() <= kMaxFormula;
}

// A text cut to the 255 bytes a length byte counts, at a character
// boundary.
std::string_view counted_text(std::string_view t) {
    return cvn::cut_at_character(t, 255);
}

// Tells whether a cell of this type owns a layer block in its value. Every code from
// CSL_CELL_MEMBER to CSL_CELL_F_NOACCESS counts as an owner, so a new code placed between them
// would have its value freed as a pointer.
bool block_code(std::uint16_t type) {
    return type == CSL_CELL_STRING || (type >= CSL_CELL_MEMBER && type <= CSL_CELL_F_NOACCESS);
}

// Cell blocks from CSLAlloc.
Status make_block(std::initializer_list<std::string_view> parts, std::size_t prefix, void** out) {
    // Each part takes its length plus one byte for its NUL, after the prefix that the caller fills
    // in.
    std::size_t size = prefix;
    for (const std::string_view p : parts) size += p.size() + 1;
    void* block = nullptr;
    if (const Status rc = layer_alloc(static_cast<std::int32_t>(size), &block); !rc.ok()) return rc;
    if (block == nullptr) return -13;
    auto* at = static_cast<unsigned char*>(block) + prefix;
    for (const std::string_view p : parts) {
        std::memcpy(at, p.data(), p.size());
        at += p.size() + 1;  // the NUL of the zero-filled block
    }
    *out = block;
    return 0;
}

// Puts a new block in a cell and frees the one it replaces. The old type decides whether the value
// is a pointer, so the cell must already hold a valid type, and the type must be read before it is
// overwritten.
void set_block(CslCell& c, std::uint16_t type, void* block) {
    if (block_code(c.type) && c.value.block != nullptr) layer_free(c.value.block);
    c.type = type;
    c.value.block = block;
}

// Turns a cell into one without a block, freeing what it owned. The value is cleared as well, so a
// number has to be stored after this call, not before it.
void set_plain(CslCell& c, std::uint16_t type) {
    if (block_code(c.type) && c.value.block != nullptr) layer_free(c.value.block);
    c.type = type;
    c.value.block = nullptr;
}

// {length, text, NUL} or {length, text, NUL, formula, NUL}.
Status text_block(CslCell& c, std::uint16_t type, const std::string& text, const std::string* formula) {
    // The cut keeps the length within its single byte; 256 would be stored as 0. With text "ab"
    // and formula "@SUM(A1)" the block has 1 + 3 + 9 = 13 bytes: length 2 at 0, text at 1, NUL at
    // 3, formula at 4.
    const std::string_view t = counted_text(text);
    void* block = nullptr;
    const Status rc = formula != nullptr ? make_block({t, *formula}, 1, &block) : make_block({t}, 1, &block);
    if (!rc.ok()) return rc;
    *static_cast<unsigned char*>(block) = static_cast<unsigned char>(t.size());
    set_block(c, type, block);
    return 0;
}

// {8-byte number, formula, NUL}.
Status formula_block(CslCell& c, std::uint16_t type, double number, const std::string& formula) {
    // The new block is built before the cell is touched, so a failed allocation leaves the cell as
    // it was. The formula starts at byte 8, where Writer::cell looks for it.
    void* block = nullptr;
    if (const Status rc = make_block({formula}, sizeof(double), &block); !rc.ok()) return rc;
    std::memcpy(block, &number, sizeof number);
    set_block(c, type, block);
    return 0;
}

// A table being read: freed with its blocks unless handed out.
struct TableGuard {
    // Setting this to null hands the table over: the destructor then frees nothing.
    CslCellTable table = nullptr;
    std::uint32_t rows = 0;
    std::int32_t columns = 0;
    ~TableGuard() {
        if (table == nullptr) return;
        // Cell blocks go first, because their pointers are stored in the table that is freed after
        // the loop. Rows without cells are skipped.
        for (std::uint32_t i = 0; i < rows; ++i) {
            if (table[i] == nullptr) continue;
            for (std::int32_t j = 0; j < columns; ++j) set_plain(table[i][j], CSL_CELL_NONE);
        }
        (void)call_layer<decltype(CSLFree2Dim)>(kOrdFree2Dim, 0u, rows, table);
    }
};

// Reads one sheet row into table cells in two passes: nonzero numbers first, then the cells that
// pass left open. The labels, when given, are four pointers: 0 and 1 mark missing values, 2 and 3
// mark no access.
struct RowReader {
    AddinObject& o;
    SheetRanges& ranges;
    char** labels;
    bool with_formulas;

    // Compares the whole text exactly, leading blanks and case included, unlike the built-in
    // "#Missing" and "#NoAccess" tests. Null entries match nothing.
    bool label_is(const std::string& t, int first) const {
        if (labels == nullptr) return false;
        for (int k = first; k < first + 2; ++k) {
            if (labels[k] != nullptr && t == labels[k]) return true;
        }
        return false;
    }

    // Fills the cells of one row. Cells set before a failure keep their blocks, and the caller's
    // TableGuard frees them.
    Status read(std::int32_t row_number, std::int32_t first_column, std::int32_t columns, CslCell* cells) {
        Ref row;
        Status rc = ranges.build({row_number, first_column, 1, columns}, row);
        if (!rc.ok()) return rc;
        if (!row.valid()) return 1;
        const auto n = static_cast<std::uint32_t>(columns);
        HostArray formulas, numbers, texts;
        bool have_formulas = false;
        // Every exit after this point goes through here, so that all three arrays are given back
        // whether or not they were read. The first error wins; a failed give-back is reported only
        // when the reading itself went well.
        const auto finish = [&](Status result) {
            const Status back[] = {formulas.give_back(), numbers.give_back(), texts.give_back()};
            for (const Status b : back) {
                if (result.ok()) result = b;
            }
            return result;
        };
        if (with_formulas) {
            if (rc = read_array(o, row, kContentFormula, 1, n, formulas); !rc.ok()) return finish(rc);
            have_formulas = true;
        }
        const auto formula_of = [&](std::uint32_t j) {
            return have_formulas ? formulas.text(j) : std::string();
        };

        // Numbers.
        if (rc = read_array(o, row, kContentNumber, 1, n, numbers); !rc.ok()) return finish(rc);
        for (std::uint32_t j = 0; j < n; ++j) {
            CslCell& c = cells[j];
            const double v = numbers.number(j);
            // Zero can mean an empty cell, a text or a real 0. The cell is marked
            // CSL_CELL_EMPTY_STRING for now, and the label pass looks only at cells with that
            // mark.
            if (v == 0) {
                set_plain(c, CSL_CELL_EMPTY_STRING);
                continue;
            }
            const std::string f = formula_of(j);
            if (usable_formula(f)) {
                if (rc = formula_block(c, CSL_CELL_F_NUMBER, v, f); !rc.ok()) return finish(rc);
            } else {
                // The order matters: set_plain clears the value, so the number is stored after it.
                set_plain(c, CSL_CELL_NUMBER);
                c.value.number = v;
            }
        }

        // Labels of the cells still empty.
        if (rc = read_array(o, row, kContentLabel, 1, n, texts); !rc.ok()) return finish(rc);
        for (std::uint32_t j = 0; j < n; ++j) {
            CslCell& c = cells[j];
            if (c.type != CSL_CELL_EMPTY_STRING) continue;
            const std::string t = texts.text(j);
            std::string f = formula_of(j);
            // No label text means that nothing is shown. A usable formula is still kept, with
            // number 0; otherwise the cell stays an empty string.
            if (t.empty()) {
                if (usable_formula(f) && (rc = formula_block(c, CSL_CELL_F_ONLY, 0, f)) != 0)
                    return finish(rc);
                continue;
            }
            std::int32_t kind = 0;
            // A cell with text that is classified as a number holds a true 0, since the number
            // pass already took the nonzero ones.
            if (rc = classify_cell(o, row, static_cast<std::int32_t>(j), kind); !rc.ok()) return finish(rc);
            if (kind == kContentNumber) {
                if (usable_formula(f)) {
                    rc = formula_block(c, CSL_CELL_F_ZERO, 0, f);
                } else {
                    set_plain(c, CSL_CELL_ZERO);
                }
                if (!rc.ok()) return finish(rc);
                continue;
            }
            const std::string_view shown = after_blanks(t);
            if (usable_formula(f)) {
                // The text block is built first because the missing and no-access types share its
                // layout, so changing the type is enough for them. "ERR" and "0" need the layout
                // that starts with an 8-byte number, so their block is built anew and the text
                // block is freed by set_block.
                if (rc = text_block(c, CSL_CELL_F_STRING, t, &f); !rc.ok()) return finish(rc);
                if (same_ignoring_case(shown, "#Missing")) {
                    c.type = CSL_CELL_F_MISSING;
                } else if (same_ignoring_case(shown, "#NoAccess")) {
                    c.type = CSL_CELL_F_NOACCESS;
                } else if (shown == "ERR") {
                    rc = formula_block(c, CSL_CELL_F_ONLY, 0, f);
                } else if (shown == "0") {
                    rc = formula_block(c, CSL_CELL_F_ZERO, 0, f);
                } else if (label_is(t, 0)) {
                    c.type = CSL_CELL_F_MISSING;
                } else if (label_is(t, 2)) {
                    c.type = CSL_CELL_F_NOACCESS;
                }
                if (!rc.ok()) return finish(rc);
                continue;
            }
            // Stored as a string first; the tests below replace it where the text has a special
            // meaning, and set_plain then frees this block.
            if (rc = text_block(c, CSL_CELL_STRING, t, nullptr); !rc.ok()) return finish(rc);
            if (same_ignoring_case(shown, "#Missing")) {
                set_plain(c, CSL_CELL_MISSING);
            } else if (same_ignoring_case(shown, "#NoAccess")) {
                set_plain(c, CSL_CELL_NOACCESS);
            } else if (shown == "ERR" || shown == "0") {
                // With the formulas already read, a cell that gets here has no usable one, so
                // "ERR" or "0" is kept as a plain string.
                if (have_formulas) continue;
                // The formulas are read now; the rest of the row is read as
                // with formulas.
                if (rc = read_array(o, row, kContentFormula, 1, n, formulas); !rc.ok()) return finish(rc);
                have_formulas = true;
                // Only a formula makes this text a result: "ERR" then becomes an empty cell and
                // "0" a zero. Without one it is a typed label and stays a string.
                if (!formula_of(j).empty()) set_plain(c, shown == "ERR" ? CSL_CELL_EMPTY : CSL_CELL_ZERO);
            } else if (label_is(t, 0)) {
                set_plain(c, CSL_CELL_MISSING);
            } else if (label_is(t, 2)) {
                set_plain(c, CSL_CELL_NOACCESS);
            }
        }
        return finish(0);
    }
};

// ---- writing ----

// One preserve-formulas operation as the layer gives it.
struct Operation {
    // Filled by position from the layer's instruction in run_operations, so the order of these
    // fields must not change alone.
    std::int32_t copy_row, copy_column, rows_per_step, columns_per_step, position, steps;
    std::uint16_t kind;
};

// Copies one block of rows or columns and pastes it once per step, starting at the copy row or
// column. It runs after the insertion, so the source position must allow for the shift.
Status copy_blocks(AddinObject& o, const Ref& document, const Ref& sheet, const Operation& op, bool rows) {
    const std::int32_t per_step = rows ? op.rows_per_step : op.columns_per_step;
    const std::int32_t total = per_step * op.steps;
    std::int32_t source = 0;
    // A single row or column is taken from just before the insertion: position 10 gives source 9.
    // A larger group is the one that stood at the position and was pushed on by the insertion:
    // position 10 with 3 steps of 2 gives 10 + 6 = 16.
    if (per_step == 1) {
        source = op.position > 0 ? op.position - 1 : op.position;
    } else {
        source = op.position + total;
    }
    // Whole rows (from the copy column) or whole columns (from the copy row).
    const auto block = [&](std::int32_t at) {
        return rows ? CslRange{at, op.copy_column, per_step, kSheetColumns - op.copy_column}
                    : CslRange{op.copy_row, at, kSheetRows - op.copy_row, per_step};
    };
    Ref from;
    Status rc = build_range(o, document, &sheet, block(source), from);
    if (rc.ok() && !from.valid()) rc = 1;
    if (rc.ok()) rc = copy_range(o, from);
    // The source is copied once and pasted for each step. Copy row 20 with 3 steps of 2 pastes at
    // 20, 22 and 24.
    for (std::int32_t k = 0; rc.ok() && k < op.steps; ++k) {
        Ref to;
        const std::int32_t at = (rows ? op.copy_row : op.copy_column) + k * per_step;
        rc = build_range(o, document, &sheet, block(at), to);
        if (rc.ok() && !to.valid()) rc = 1;
        if (rc.ok()) rc = paste_range(o, to);
    }
    return rc;
}

Status run_operations(AddinObject& o, const Ref& document, const Ref& sheet, std::int32_t mode,
                      std::int32_t count, CslLayoutInstruction** list) {
    std::vector<Operation> ops;
    // All instructions are checked and collected before the first one runs, so a bad entry late in
    // the list stops the earlier ones too. Null entries and kinds outside 1 to 8 are skipped.
    for (std::int32_t i = 0; i < count; ++i) {
        if (list[i] == nullptr) continue;
        const CslLayoutInstruction in = *list[i];
        Operation op{in.first_row, in.first_column, in.rows, in.columns, in.position, in.count, in.kind};
        if (op.kind < 1 || op.kind > 8) continue;
        // Counts come from the server: none may be negative, nor reach past
        // the sheet, before anything is inserted.
        const std::int64_t row_count = static_cast<std::int64_t>(op.rows_per_step) * op.steps;
        // Multiplied in 64 bits, because 65536 times 65536 would wrap to 0 in 32 bits and pass the
        // limit. After the check the products fit in 32 bits, as used below.
        const std::int64_t column_count = static_cast<std::int64_t>(op.columns_per_step) * op.steps;
        if (op.copy_row < 0 || op.copy_column < 0 || op.rows_per_step < 0 || op.columns_per_step < 0 ||
            op.position < 0 || op.steps < 0 || row_count > kSheetRows || column_count > kSheetColumns ||
            op.copy_row >= kSheetRows || op.copy_column >= kSheetColumns) {
            return 1;
        }
        ops.push_back(op);
    }
    // Operations run in list order, each with its position as given, on the sheet as the earlier
    // ones left it.
    for (const Operation& op : ops) {
        const std::int32_t row_count = op.rows_per_step * op.steps;
        const std::int32_t column_count = op.columns_per_step * op.steps;
        Status rc = 0;
        // Kinds 1 and 5 insert rows, 2 and 6 insert columns, 3 and 7 delete rows, 4 and 8 delete
        // columns. Only 5 and 6 also copy contents, and only in mode 3.
        switch (op.kind) {
            case 1:
            case 5:
                rc = insert_delete(o, document, &sheet, true, true, op.position, row_count);
                if (rc.ok() && op.kind == 5 && mode == 3 && op.steps > 0 && op.rows_per_step > 0)
                    rc = copy_blocks(o, document, sheet, op, true);
                break;
            case 2:
            case 6:
                rc = insert_delete(o, document, &sheet, false, true, op.position, column_count);
                if (rc.ok() && op.kind == 6 && mode == 3 && op.steps > 0 && op.columns_per_step > 0)
                    rc = copy_blocks(o, document, sheet, op, false);
                break;
            case 3:
            case 7:
                rc = insert_delete(o, document, &sheet, true, false, op.position, row_count);
                break;
            default:  // 4, 8
                rc = insert_delete(o, document, &sheet, false, false, op.position, column_count);
                break;
        }
        if (!rc.ok()) return rc;
    }
    return 0;
}

// The text of a counted string (length byte, text).
std::string_view counted(const unsigned char* block) {
    if (block == nullptr) return {};
    const std::string_view t(reinterpret_cast<const char*>(block + 1), block[0]);
    // The text ends at its length or at an earlier NUL, whichever comes first: length 5 over "ab",
    // NUL, "cd" gives "ab".
    return t.substr(0, t.find('\0'));
}

// Writes table rows to the sheet. Mode 2 writes the table's own formulas; modes 1 and 3 keep the
// formulas already in the sheet.
struct Writer {
    AddinObject& o;
    SheetRanges& ranges;
    std::int32_t mode;
    std::string missing, noaccess;
    // Reused for every cell and row: the text being written and the row's
    // numbers.
    std::string buffer;
    std::vector<double> numbers;

    Status text(const Ref& row, std::int32_t j, std::string_view t) {
        // The copy supplies the closing NUL that a view need not have.
        buffer.assign(t);
        return write_cell(o, row, 0, j, kCellText, 0, buffer.c_str());
    }
    Status clear(const Ref& row, std::int32_t j) { return write_cell(o, row, 0, j, kCellClear, 0, nullptr); }

    Status cell(const Ref& row, std::int32_t j, const CslCell& c) {
        const auto* block = static_cast<const unsigned char*>(c.value.block);
        switch (c.type) {
            case CSL_CELL_STRING: {
                if (block == nullptr) return 0;
                const std::string_view t = counted(block);
                // The apostrophe is the 1-2-3 label prefix, so that a text such as "12" is entered
                // as a label and not as a number. A text starting with "@" gets none: it is
                // entered as a formula in mode 2 and cleared in other modes.
                if (t.empty() || t.front() != '@') {
                    // Built in our own buffer: the layer's table stays as it is.
                    buffer.assign(1, '\'');
                    buffer.append(t);
                    return write_cell(o, row, 0, j, kCellText, 0, buffer.c_str());
                }
                return mode == 2 ? text(row, j, t) : clear(row, j);
            }
            case CSL_CELL_EMPTY_STRING:
                return clear(row, j);
            case CSL_CELL_MISSING:
                return text(row, j, missing);
            case CSL_CELL_NOACCESS:
                return text(row, j, noaccess);
            case CSL_CELL_GRID_TEXT:
                if (mode != 2) return clear(row, j);
                return block != nullptr ? text(row, j, counted(block)) : 0;
            case CSL_CELL_F_ZERO:
            case CSL_CELL_F_NUMBER:
            case CSL_CELL_F_ONLY:
                if (mode != 2) return clear(row, j);
                return block != nullptr ? text(row, j, reinterpret_cast<const char*>(block + sizeof(double)))
                                        : 0;
            case CSL_CELL_F_STRING:
            case CSL_CELL_F_MISSING:
            case CSL_CELL_F_NOACCESS:
                if (mode != 2) return clear(row, j);
                // Skips the length byte, the text and its NUL, the layout text_block makes: a text
                // of length 2 puts the formula at 1 + 2 + 1 = 4.
                return block != nullptr
                           ? text(row, j, reinterpret_cast<const char*>(block + 1 + block[0] + 1))
                           : 0;
            // Numbers and zeros need nothing more here, since write_numbers has already set them.
            default:
                return 0;
        }
    }

    Status row(std::int32_t row_number, std::int32_t first_column, std::int32_t columns,
               const CslCell* cells) {
        Ref r;
        Status rc = ranges.build({row_number, first_column, 1, columns}, r);
        if (!rc.ok()) return rc;
        if (!r.valid()) return 1;
        const auto n = static_cast<std::uint32_t>(columns);
        HostArray formulas;
        const bool with_formulas = mode == 1 || mode == 3;
        // The formulas must be read before write_numbers, which overwrites the whole row.
        if (with_formulas && (rc = read_array(o, r, kContentFormula, 1, n, formulas)) != 0) return rc;
        // Resets the reused vector, so cells without a number get 0 and not a value from the row
        // before.
        numbers.assign(n, 0.0);
        for (std::uint32_t j = 0; j < n; ++j) {
            const CslCell& c = cells[j];
            // This type holds a signed 32-bit integer in the value's first bytes, and type 5 below
            // an unsigned 16-bit one; both are widened to double.
            if (c.type == 2) {
                std::int32_t v = 0;
                std::memcpy(&v, &c.value, sizeof v);
                numbers[j] = v;
            } else if (c.type == CSL_CELL_NUMBER) {
                numbers[j] = c.value.number;
            } else if (c.type == 5) {
                std::uint16_t v = 0;
                std::memcpy(&v, &c.value, sizeof v);
                numbers[j] = v;
            }
        }
        // Sets every cell of the row, with 0 where the table has a text or an empty cell. The loop
        // after it must therefore follow, to put texts, clears and saved formulas over those
        // zeros.
        rc = write_numbers(o, r, 1, n, numbers.data());
        for (std::uint32_t j = 0; rc.ok() && j < n; ++j) {
            // A formula saved from the sheet takes precedence over whatever the table holds for
            // that cell.
            const std::string f = with_formulas ? formulas.text(j) : std::string();
            rc = !f.empty() ? text(r, static_cast<std::int32_t>(j), f)
                            : cell(r, static_cast<std::int32_t>(j), cells[j]);
        }
        const Status back = formulas.give_back();
        return !rc.ok() ? rc : back;
    }
};

Status write_body(AddinObject& o, const char* sheet_text, const CslRange& range, CslCellTable table,
                  const char* missing_label, const char* noaccess_label, std::int32_t mode,
                  std::int32_t use_styles, std::int32_t second_option, std::int32_t count,
                  CslLayoutInstruction** operations) {
    // A null or empty label falls back to the default. The apostrophe makes the result a 1-2-3
    // label.
    const auto label = [](const char* given, const char* fallback) {
        return std::string("'") + (given != nullptr && *given != '\0' ? given : fallback);
    };
    Ref document, sheet;
    if (const Status rc = find_document_and_sheet(o, sheet_text, document, sheet); !rc.ok()) return rc;
    // Rows and columns are moved before any range is opened or written, so the values land in the
    // new layout. This also happens when there is no table to write.
    if ((mode == 1 || mode == 3) && count > 0 && operations != nullptr) {
        if (const Status rc = run_operations(o, document, sheet, mode, count, operations); !rc.ok())
            return rc;
    }
    if (table == nullptr || range.rows <= 0 || range.columns <= 0) return 0;
    SheetRanges ranges;
    if (const Status rc = ranges.open(o, document, &sheet); !rc.ok()) return rc;
    Writer writer{o,  ranges, mode, label(missing_label, "#Missing"), label(noaccess_label, "#NoAccess"),
                  {}, {}};
    Ref whole;
    if (use_styles != 0 || second_option != 0) {
        if (const Status rc = ranges.build(range, whole); !rc.ok()) return rc;
        if (!whole.valid()) return 1;
    }
    if (use_styles != 0) {
        // Old styles are cleared over the whole range first, because cells without a style of
        // their own are skipped below and would keep the old one.
        if (const Status rc = clear_range(o, whole, kClearStyles); !rc.ok()) return rc;
        for (std::int32_t i = 0; i < range.rows; ++i) {
            for (std::int32_t j = 0; j < range.columns; ++j) {
                const CslCellStyle* style = table[i][j].head.style;
                if (style == nullptr) continue;
                if (const Status rc = apply_style(o, whole, i, j, *style); !rc.ok()) return rc;
            }
        }
    }
    for (std::int32_t i = 0; i < range.rows; ++i) {
        if (const Status rc = writer.row(range.first_row + i, range.first_column, range.columns, table[i]);
            !rc.ok())
            return rc;
    }
    if (second_option != 0) return after_write(o, whole);
    return 0;
}

}  // namespace

std::int32_t read_range(const char* sheet, CslRange* range, CslCellTable* table, char** labels,
                        std::int32_t with_formulas, std::int32_t) {
    return cvn::guard(kCallbackCodes, [&]() -> Status {
        // Cleared before any check, so the caller finds null after every failure and never a stale
        // pointer.
        if (table != nullptr) *table = nullptr;
        AddinObject* o = usable_object();
        if (o == nullptr || range == nullptr || table == nullptr) return 1;
        const CslRange r = *range;
        Ref document, sheet_ref;
        if (const Status rc = find_document_and_sheet(*o, sheet, document, sheet_ref); !rc.ok()) return rc;
        if (r.rows < 0 || r.columns < 0) return 1;
        TableGuard guard;
        // The guard gets its size before the allocation, so that it can free the table on any
        // later return.
        guard.rows = static_cast<std::uint32_t>(r.rows);
        guard.columns = r.columns;
        if (const Status rc =
                call_layer<decltype(CSLAlloc2Dim)>(kOrdAlloc2Dim, guard.rows, r.columns, &guard.table);
            !rc.ok())
            return rc;
        if (guard.table == nullptr) return 0;
        SheetRanges ranges;
        if (const Status rc = ranges.open(*o, document, &sheet_ref); !rc.ok()) return rc;
        RowReader reader{*o, ranges, labels, with_formulas != 0};
        for (std::int32_t i = 0; i < r.rows; ++i) {
            if (const Status rc = reader.read(r.first_row + i, r.first_column, r.columns, guard.table[i]);
                !rc.ok())
                return rc;
        }
        *table = guard.table;
        // The caller owns the table from here on; without this the guard would free what was just
        // handed out.
        guard.table = nullptr;
        return 0;
    });
}

std::int32_t write_range(const char* sheet, CslRange* range, CslCellTable table, const char* missing_label,
                         const char* noaccess_label, std::int32_t mode, std::int32_t use_styles,
                         std::int32_t second_option, std::int32_t count, CslLayoutInstruction** operations) {
    return cvn::guard(kCallbackCodes, [&]() -> Status {
        AddinObject* o = extension().addin;
        if (o == nullptr) return 1;
        // end_write runs even when begin_write fails, and the first error is the one returned.
        if (const Status rc = begin_write(*o); !rc.ok()) {
            (void)end_write(*o);
            return rc;
        }
        // The body runs under a guard of its own, so that the bracket is
        // closed on every way out.
        const Status rc = cvn::guard(kCallbackCodes, [&]() -> Status {
            if (range == nullptr) return 1;
            const CslRange r = *range;
            return write_body(*o, sheet, r, table, missing_label, noaccess_label, mode, use_styles,
                              second_option, count, operations);
        });
        // An error from the body outranks one from closing the bracket, which is reported only
        // after a successful write.
        const Status closed = end_write(*o);
        return !rc.ok() ? rc : closed;
    });
}

}  // namespace cvn::lotus32
