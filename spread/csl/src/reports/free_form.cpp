// The free-form hand-off, the sheet tokenizer and the remove-only member
// array.
#include "free_form.hpp"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "neighbours.hpp"
#include "export_guard.hpp"
#include "layer_state.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "report_parse.hpp"
#include "strings.hpp"
#include "table_answer.hpp"

namespace cvn::sheet {

namespace {

// The text buffer starts at this size and grows in multiples of it.
constexpr std::int32_t kTextChunk = 4096;
constexpr std::uint16_t kStrCompatError = 30;
constexpr std::uint16_t kStrNoData = 75;
constexpr std::uint16_t kStrOn = 83;
constexpr std::uint16_t kStrOff = 84;

// Characters that begin a text the sheet's user typed as a report command
// or an expression: such a text goes out without quotes.
constexpr std::string_view kUnquoted = " \"@=_+-*/:;{}().|\\',<!";

// The sheet text in its CSLHAlloc buffer.
class SheetText {
public:
    // Makes room first, then copies. The 8 spare bytes cover the terminator: with 4090 bytes held,
    // adding 1 needs 4099, so the capacity goes from 4096 to 8192. On false the text held so far
    // is unchanged.
    bool append(std::string_view s) {
        const std::int64_t need = std::int64_t{length_} + static_cast<std::int64_t>(s.size()) + 8;
        if (buffer_ == nullptr || need > capacity_) {
            std::int64_t capacity = capacity_ == 0 ? kTextChunk : capacity_;
            while (capacity < need) capacity += kTextChunk;
            // Capacity is counted in 64 bits because the allocator takes a signed 32-bit size; a
            // text beyond that fails like a lack of memory.
            if (capacity > 0x7FFFFFFF) return false;
            void* block = buffer_.get();
            const std::int32_t rc = buffer_ == nullptr
                                        ? CSLHAlloc(static_cast<std::int32_t>(capacity), &block)
                                        : CSLHRealloc(static_cast<std::int32_t>(capacity), &block);
            // buffer_ has not been released at this point, so it still holds the old pointer when
            // growing fails.
            if (rc != 0 || block == nullptr) return false;
            // The block may have moved: the old pointer is not freed again.
            (void)buffer_.release();
            buffer_.reset(static_cast<char*>(block));
            capacity_ = static_cast<std::int32_t>(capacity);
        }
        CVN_ASSERT(std::int64_t{length_} + static_cast<std::int64_t>(s.size()) < capacity_);
        std::memcpy(buffer_.get() + length_, s.data(), s.size());
        length_ += static_cast<std::int32_t>(s.size());
        // The terminator is rewritten after every append, so the buffer can be read as a C string
        // at any moment.
        buffer_.get()[length_] = '\0';
        return true;
    }
    // Must be the last call on the object: length_ and capacity_ keep their values although the
    // buffer is gone.
    char* release() { return buffer_.release(); }

private:
    CslHBlockPtr<char> buffer_;
    // Excludes the terminator, and stays below capacity_ after each successful append.
    std::int32_t length_ = 0;
    std::int32_t capacity_ = 0;
};

// The counted string of a text cell (types 1, 10, 11 and 15); null for
// other cells.
const unsigned char* cell_text(const CslCell& cell) {
    switch (cell.type) {
        case CSL_CELL_STRING:
        case CSL_CELL_MEMBER:
        case CSL_CELL_GRID_TEXT:
            return cell.value.counted;
        case CSL_CELL_F_STRING:
            // Here the block pointer leads to the counted string, whose first byte is the length,
            // so a text has at most 255 characters.
            return static_cast<const unsigned char*>(cell.value.block);
        default:
            return nullptr;
    }
}

// An F_NUMBER cell keeps its double behind a pointer. It is copied out bytewise, which asks
// nothing of the block's alignment; a null block counts as 0.
double cell_number(const CslCell& cell) {
    if (cell.type != CSL_CELL_F_NUMBER) return cell.value.number;
    double v = 0;
    if (cell.value.block != nullptr) std::memcpy(&v, cell.value.block, sizeof v);
    return v;
}

// A text field: leading blanks dropped, quoted unless it starts with one of
// the unquoted characters; a tab alone for an empty or blank text.
bool append_text(SheetText& out, const unsigned char* counted) {
    // The tab is written even without a text, otherwise the later cells of the row would move one
    // column to the left.
    if (counted == nullptr) return out.append("\t");
    const std::size_t length = counted[0];
    const char* text = reinterpret_cast<const char*>(counted + 1);
    std::size_t blanks = 0;
    while (blanks < length && text[blanks] == ' ') ++blanks;
    if (blanks == length) return out.append("\t");
    const std::string_view body(text + blanks, length - blanks);
    // The blank-only case has returned above, so front() has a character to look at. A counted "
    // Sales" goes out as "Sales" in quotes, while "=A" or a text that already opens with a quote
    // gets none added.
    const bool quoted = kUnquoted.find(body.front()) == std::string_view::npos;
    if (quoted && !out.append("\"")) return false;
    if (!out.append(body)) return false;
    if (quoted && !out.append("\"")) return false;
    return out.append("\t");
}

bool append_number(SheetText& out, double v) {
    // 48 significant digits, "." as the decimal point whatever the locale.
    char digits[80];
    // One byte of the array is held back for the tab. The general format drops trailing zeros, so
    // 0.5 stays "0.5", while 0.1 shows the digits of its binary value, beginning
    // 0.10000000000000000555.
    const auto r = std::to_chars(digits, digits + sizeof digits - 1, v, std::chars_format::general, 48);
    if (r.ec != std::errc()) return false;
    *r.ptr = '\t';
    // The length includes the tab stored at r.ptr: "0.5" sends 4 characters.
    return out.append(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits + 1)));
}

// The comparison is exact, so names differing in case or in leading blanks count as different.
bool in_array(char** members, std::int32_t count, const char* name) {
    for (std::int32_t i = 0; i < count; ++i)
        if (members[i] != nullptr && std::strcmp(members[i], name) == 0) return true;
    return false;
}

// Adds a copy of the counted string's text unless the array has it.
bool add_member(char*** members, std::int32_t* count, const unsigned char* counted) {
    // No text means nothing to add, which is success; false is kept for failed allocations.
    if (counted == nullptr) return true;
    const std::string name(reinterpret_cast<const char*>(counted + 1), counted[0]);
    if (in_array(*members, *count, name.c_str())) return true;
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(name.size() + 1), &block) != 0 || block == nullptr) return false;
    // Owns the copy until the array has room for it, so a failure to grow the array frees the
    // name.
    CslBlockPtr<char> copy(static_cast<char*>(block));
    std::memcpy(copy.get(), name.c_str(), name.size() + 1);
    void* array = *members;
    // The array grows by one pointer for each new name; there is no spare room and no closing
    // null, so the count must travel with it.
    const auto bytes = static_cast<std::int32_t>(sizeof(char*) * static_cast<std::size_t>(*count + 1));
    const std::int32_t rc = array == nullptr ? CSLAlloc(bytes, &array) : CSLRealloc(bytes, &array);
    // *members and *count are untouched here, which lets the caller free the names gathered so
    // far.
    if (rc != 0 || array == nullptr) return false;
    *members = static_cast<char**>(array);
    (*members)[(*count)++] = copy.release();  // the array holds it now
    return true;
}

// Turns sheet coordinates into table indexes: with a range starting at row 2, column 1, the sheet
// cell (4, 1) is table[2][0]. Null for a position outside the range or a row without cells.
const CslCell* grid_cell(CslCellTable table, const CslRange& range, std::int64_t row, std::int64_t column) {
    const std::int64_t r = row - range.first_row, c = column - range.first_column;
    if (r < 0 || c < 0 || r >= range.rows || c >= range.columns || table[r] == nullptr) return nullptr;
    return &table[r][c];
}

// Unlike cell_text, this gives null for a CSL_CELL_MEMBER cell; add_member then passes over it.
const unsigned char* header_text(const CslCell* cell) {
    if (cell == nullptr) return nullptr;
    return cell->type == CSL_CELL_STRING || cell->type == CSL_CELL_GRID_TEXT ||
                   cell->type == CSL_CELL_F_STRING
               ? cell_text(*cell)
               : nullptr;
}

void show_text_message(CslInstance& inst, const std::string& text, std::int16_t level) {
    (void)display_message(&inst, 0, level, nullptr, text.c_str());
}

// Only a lack of memory has its own text; every other code is shown as the compatibility error.
void show_failure(CslInstance& inst, std::int32_t rc) {
    show_layer_text(&inst, rc == CSL_NO_MEMORY ? std::uint16_t{kStrNoMemory} : kStrCompatError, kLevelError);
}

}  // namespace

// Walks the table row by row, writing one tab-ended field per cell and a line break per row. *text
// is set only on success; on an early return it stays null and the local buffer frees itself.
Status tokenize_sheet(char** text, CslCellTable table, CslRange& range, CslRange& first_data, bool send,
                      bool template_retrieve, bool range_given) {
    *text = nullptr;
    first_data = CslRange{};
    bool found = false;
    SheetText out;
    // Forces the first allocation, so that a range without rows still yields an empty string
    // rather than null.
    if (!out.append("")) return CSL_NO_MEMORY;
    // One line of tabs stands for all the rows above, however many: a range of 2 columns starting
    // at row 3 gets a single line of two tabs.
    const bool header_line = !range_given && range.first_row != 0;
    if (header_line) {
        for (std::int32_t c = 0; c < range.columns; ++c)
            if (!out.append("\t")) return CSL_NO_MEMORY;
        if (!out.append("\r\n")) return CSL_NO_MEMORY;
    }
    // In a template retrieval, data cells write nothing at all, not even their tab; the row's end
    // is marked instead.
    const bool skip_data = template_retrieve && !send;
    for (std::int32_t r = 0; r < range.rows; ++r) {
        bool data_row = false;
        for (std::int32_t c = 0; c < range.columns; ++c) {
            static const CslCell kUnset{};
            // Without a table or a row, a zeroed cell takes its place and goes through the same
            // switch.
            const CslCell& cell = table != nullptr && table[r] != nullptr ? table[r][c] : kUnset;
            bool ok = true;
            bool data = false;
            switch (cell.type) {
                case CSL_CELL_STRING:
                case CSL_CELL_MEMBER:
                case CSL_CELL_GRID_TEXT:
                case CSL_CELL_F_STRING:
                    ok = append_text(out, cell_text(cell));
                    break;
                case CSL_CELL_EMPTY_STRING:
                case CSL_CELL_EMPTY:
                case CSL_CELL_F_ONLY:
                    ok = out.append("\t");
                    break;
                case CSL_CELL_NUMBER:
                case CSL_CELL_F_NUMBER:
                    data = true;
                    // Numbers travel only when sending. Otherwise the cell is an empty field, or
                    // nothing when skip_data is set; in that case ok is true without an append.
                    ok = send ? append_number(out, cell_number(cell)) : skip_data || out.append("\t");
                    break;
                case CSL_CELL_MISSING:
                case CSL_CELL_F_MISSING:
                    data = true;
                    ok = send ? out.append("#MI\t") : skip_data || out.append("\t");
                    break;
                case CSL_CELL_ZERO:
                case CSL_CELL_F_ZERO:
                    data = true;
                    ok = send ? out.append("0\t") : skip_data || out.append("\t");
                    break;
                default:
                    // A single cell of another type ends the whole call, and the text built so far
                    // is dropped.
                    return CSL_FORMULA_CELL;
            }
            if (!ok) return CSL_NO_MEMORY;
            if (data) {
                data_row = true;
                // The walk goes by rows, so this is the leftmost data cell of the topmost row that
                // has any. It is recorded in sheet coordinates, whether or not values are sent.
                if (!found) {
                    found = true;
                    first_data = CslRange{range.first_row + r, range.first_column + c, 1, 1};
                }
            }
        }
        // For a template row holding "Sales" and then 5, the line is the quoted name, a tab and "
        // !".
        if (!out.append(data_row && skip_data ? " !\r\n" : "\r\n")) return CSL_NO_MEMORY;
    }
    // Must wait until the loop is over, because first_data is computed from the original first
    // row.
    if (header_line) range.first_row = 0;
    *text = out.release();  // the caller's now
    return 0;
}

// Collects names over the selection first and trims them afterwards. The outputs are cleared at
// the start, so each return leaves them either valid or empty.
Status remove_only_members(const CslRange& selection, CslCellTable table, const CslRange& range,
                           const CslRange& first_data, char*** members, std::int32_t* count) {
    *members = nullptr;
    *count = 0;
    if (table == nullptr) return 0;
    // Row or column 0 leaves no place for headers above or to the left. The zeros that stand for
    // "no data cell found" switch the headers off as well.
    const bool headers = first_data.first_row != 0 && first_data.first_column != 0;
    bool ok = true;
    for (std::int32_t i = 0; ok && i < selection.rows; ++i) {
        for (std::int32_t j = 0; ok && j < selection.columns; ++j) {
            const std::int64_t row = std::int64_t{selection.first_row} + i;
            const std::int64_t column = std::int64_t{selection.first_column} + j;
            const CslCell* cell = grid_cell(table, range, row, column);
            // The selection may reach beyond the range that was read; those cells are skipped.
            if (cell == nullptr) continue;
            switch (cell->type) {
                case CSL_CELL_STRING:
                case CSL_CELL_MEMBER:
                case CSL_CELL_GRID_TEXT:
                case CSL_CELL_F_STRING:
                    ok = add_member(members, count, cell_text(*cell));
                    break;
                case 5:  // no cell of the grid
                case CSL_CELL_EMPTY:
                    break;
                default:
                    if (!headers) break;
                    // A data cell stands for its two headers. With the first data cell at (1, 1),
                    // a selected cell (3, 2) adds the texts at (0, 2) and (3, 0).
                    ok = add_member(members, count,
                                    header_text(grid_cell(table, range, first_data.first_row - 1, column)));
                    if (ok)
                        ok = add_member(
                            members, count,
                            header_text(grid_cell(table, range, row, first_data.first_column - 1)));
                    break;
            }
        }
    }
    if (!ok) {
        free_members(*members, *count);
        *members = nullptr;
        *count = 0;
        return CSL_NO_MEMORY;
    }
    for (std::int32_t i = 0; i < *count; ++i) {
        char* name = (*members)[i];
        std::size_t lead = 0;
        while (name[lead] == ' ' || name[lead] == '\t') ++lead;
        // The text is moved within its block rather than the pointer advanced, because the pointer
        // must remain the one that was allocated. For "  East", 5 bytes move, terminator included.
        if (lead != 0) std::memmove(name, name + lead, std::strlen(name + lead) + 1);
    }
    return 0;
}

void free_members(char** members, std::int32_t count) {
    // The count must be the one returned with the array, since the array itself does not mark its
    // end.
    StringArrayFree{count}(members);
}

// Runs in a fixed order: text from the table, member array from the table, table freed, query,
// then the answer parsed and written. Unless table_is_copy is set, the caller must not use the
// table afterwards.
Status free_form_handoff(CslInstance& inst, CslSheetConnection& s, const char* sheet_name,
                         const CslRange& range, const CslRange* selection, CslCellTable table,
                         bool table_is_copy, const char* condition, std::uint16_t code, std::uint32_t flags) {
    CslSheetOptions& o = s.options;
    const std::uint32_t free_flags = inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0;
    // The table is this call's unless it is the sheet's copy.
    CellTablePtr owned(table_is_copy ? nullptr : table, CellTableFree{range, free_flags});
    char* raw_text = nullptr;
    // A copy, because tokenizing may set its first row to 0; the answer is later written against
    // the unchanged range.
    CslRange sent = range;
    // Holds the first data cell after tokenizing, is handed to the query, and afterwards gives the
    // extent of the answer.
    CslRange result{};
    Status rc = tokenize_sheet(&raw_text, table, sent, result, code == kFreeSend, o.template_retrieval != 0,
                               (flags & CSL_OP_RANGE_GIVEN) != 0);
    CslHBlockPtr<char> text(raw_text);
    if (!rc.ok()) {
        show_failure(inst, rc.code());
        return rc;
    }
    // The member array is read from the table, so it is built before the
    // table goes.
    char** raw_members = nullptr;
    std::int32_t count = 0;
    if (code == kFreeRemoveOnly && selection != nullptr)
        rc = remove_only_members(*selection, table, range, result, &raw_members, &count);
    // Created only after the array is built, since the deleter keeps the count it is given here.
    // After a failure it holds null and 0.
    const StringArrayPtr members(raw_members, StringArrayFree{count});
    // Nothing below reads the cells, so the table need not be kept during the query.
    owned.reset();
    if (!rc.ok()) {
        show_failure(inst, rc.code());
        return rc;
    }

    progress_cursor(inst, 2);
    char* raw_answer = nullptr;
    rc = neighbours().PerformV2XQuery(&s, inst.api_instance, text.get(), &sent, &result,
                                      const_cast<CslRange*>(selection), &o, condition, code,
                                      code == kFreeRemoveOnly ? members.get() : nullptr,
                                      code == kFreeRemoveOnly ? count : 0, &raw_answer);
    progress_cursor(inst, 3);
    text.reset();
    // Takes the answer before rc is looked at, so it is freed on the error paths too.
    CslHBlockPtr<char> answer(raw_answer);

    if (rc == 0 && answer != nullptr && result.rows >= 1 && result.columns >= 1) {
        CslCellTable raw_parsed = nullptr;
        rc = parse_report_text(answer.get(), result.rows, result.columns, &raw_parsed);
        // Takes whatever the parser left before rc is tested, so an error return frees it with the
        // extent it was parsed for.
        CellTablePtr parsed(raw_parsed, CellTableFree{result, free_flags});
        answer.reset();
        if (rc != 0) {
            parsed.reset();
            show_failure(inst, rc.code());
            return rc;
        }
        // write_answer takes the parsed table.
        return write_answer(inst, sheet_name, s, range, result, parsed.release(), 0, 0, nullptr,
                            retrieval_fit(flags));
    }
    answer.reset();
    // Reached with success but no usable answer: a null text, or an extent without rows or
    // columns.
    if (rc == 0) {
        // A notice that cannot be made (-13) is not shown; the empty answer
        // stands either way.
        (void)contained([&] {
            const std::string format = layer_string(kStrNoData);
            const std::string missing = layer_string(o.suppress_missing != 0 ? kStrOn : kStrOff);
            const std::string zero = layer_string(o.suppress_zero != 0 ? kStrOn : kStrOff);
            // The two places of the text take the two switches, in order.
            std::string shown = format;
            for (const std::string* part : {&missing, &zero}) {
                // Each pass fills the first place still open: "%s/%s" with "a" and "b" becomes
                // "a/%s" and then "a/b". A text with fewer places ends the loop early.
                const std::size_t at = shown.find("%s");
                if (at == std::string::npos) break;
                shown.replace(at, 2, *part);
            }
            show_text_message(inst, shown, kLevelError);
        });
        return 0;
    }
    // A result of 1 is turned into success, with neither an answer written nor a message shown.
    if (rc == 1) return 0;
    // An interrupted query (a pivot dropped on its own cell) was no fault of
    // the compatibility mode: the query has said why, and the call ends as
    // after a user break.
    if (rc != CSL_USER_BREAK) show_failure(inst, rc.code());
    return rc;
}

}  // namespace cvn::sheet
