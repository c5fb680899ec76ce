// Table answer parsing: the header and dimension list, the layout
// instructions of preserve-formulas answers and their adjustment, the cell
// runs decoded into a cell table with visual styles (interactive adapter)
// or attribute flags (no user interface), and the common write step.
#include "cvn/byte_fields.hpp"
#include "table_answer.hpp"

#include <algorithm>
#include <cstring>

#include "cell_blocks.hpp"
#include "neighbours.hpp"
#include "memory.hpp"
#include "sheets.hpp"

namespace cvn::sheet {

namespace {

// Not a failure: the cell records ended before the table was full.
constexpr Status kRecordsEnded{1};

// A record of the answer, checked to lie within the block.
struct Record {
    // The three fields are set only when record_at returns 0. The payload points into the answer
    // block and is not a copy, so the block must outlive every use of the record.
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    const std::uint8_t* payload = nullptr;
};

// The record at `at`: 0 with the record, 1 at the block's end, -6 when its
// head or payload runs past the block.
Status record_at(const AnswerReader& r, std::uint32_t at, Record& out) noexcept {
    // Landing exactly on the block's end is the ordinary stop and gets its own code. Any position
    // past it means an earlier length was wrong.
    if (at == r.length) return kRecordsEnded;
    // The order of the tests matters: once `at` is known not to exceed the length, the unsigned
    // subtraction cannot wrap.
    if (at > r.length || r.length - at < 4) return CSL_BAD_ANSWER;
    out.type = load_le<std::uint16_t>(r.answer + at);
    out.length = load_le<std::uint16_t>(r.answer + at + 2);
    // Compares what is left after the 4-byte head with the stated payload length. In a 20-byte
    // block a record at 14 has 2 payload bytes left, so a length of 3 is refused.
    if (r.length - at - 4 < out.length) return CSL_BAD_ANSWER;
    out.payload = r.answer + at + 4;
    return 0;
}

// ---- cell record codes ------------------------------------------------

// How the entries of a record are laid out.
enum class Form : std::uint8_t {
    End,           // not a cell record: decoding ends
    Count,         // {u16 count}
    CountFlags,    // {u16 count, u16 object flags} (288, 289)
    Doubles,       // 8-byte doubles
    DoublesFlags,  // {double, u16 object flags} (292, 293)
    Strings,       // {byte n, n bytes}
    Members,       // {byte attribute, byte kind, byte n, n bytes}
};

// A default CodeInfo has Form::End, so code_info can return an empty one for a code it does not
// know. Style bits and attribute flags are both kept because the adapter mode, known only to the
// decoder, decides which one a cell gets.
struct CodeInfo {
    Form form = Form::End;
    std::uint16_t type = 0;   // cell type code
    std::uint32_t style = 0;  // style bits of the cell kind
    std::uint32_t flags = 0;  // attribute flags (no user interface)
};

// The family of a data-cell code: style bits and attribute flags it adds.
bool family_bits(std::uint16_t family, std::uint32_t& style, std::uint32_t& flags) noexcept {
    // The argument is the record code with its low hex digit cleared. False means that no cell
    // code belongs to this family.
    switch (family) {
        case 0x40:
            style = 0x200;
            flags = 0x4;
            return true;
        case 0x60:
            style = 0x1000;
            flags = 0x24;
            return true;
        case 0x70:
            style = 0x2000;
            flags = 0x14;
            return true;
        case 0x80:
            style = 0x800;
            flags = 0xC;
            return true;
        case 0x90:
            style = 0x4000;
            flags = 0x44;
            return true;
        case 0x110:
            style = 0x8000;
            flags = 0x80;
            return true;
        case 0x120:
            // A known family that adds nothing itself: its records of forms CountFlags and
            // DoublesFlags carry object flags, which mark() turns into styles or flags.
            style = 0;
            flags = 0;
            return true;
        default:
            return false;
    }
}

// Codes listed one by one are matched first; the others are split into a family (upper digits) and
// a kind (low digit). Code 0x44 has family 0x40 and kind 4: 8-byte doubles, read/write, style
// 0x200 | 0x20 = 0x220 and flags 0x4 | 0x2 = 0x6.
CodeInfo code_info(std::uint16_t code) noexcept {
    constexpr std::uint32_t kReadWrite = 0x20, kReadOnly = 0x10;
    switch (code) {
        case 8:
            return {Form::Strings, CSL_CELL_STRING, 0, 0};
        case 9:
            return {Form::Count, CSL_CELL_EMPTY_STRING, 0, 0};
        case 18:
            return {Form::Members, CSL_CELL_STRING, 0, 0};
        case 10:
            return {Form::Count, CSL_CELL_ZERO, kReadWrite, 0x2};
        case 11:
            return {Form::Count, CSL_CELL_MISSING, kReadWrite, 0x2};
        case 16:
            return {Form::Doubles, CSL_CELL_NUMBER, kReadWrite, 0x2};
        case 19:
            return {Form::Count, CSL_CELL_ZERO, kReadOnly, 0x1};
        case 20:
            return {Form::Count, CSL_CELL_MISSING, kReadOnly, 0x1};
        case 21:
            return {Form::Doubles, CSL_CELL_NUMBER, kReadOnly, 0x1};
        case 22:
            return {Form::Count, CSL_CELL_NOACCESS, 0, 0};
        default:
            break;
    }
    std::uint32_t style = 0, flags = 0;
    const auto family = static_cast<std::uint16_t>(code & ~0xFu);
    const unsigned kind = code & 0xFu;
    // Low digits 7 to 15 are not cell codes even in a known family. The empty result has
    // Form::End, which ends decoding without an error.
    if (!family_bits(family, style, flags) || kind > 6) return {};
    // No-access cells drop the family's bits, so mark() leaves them without style or flags.
    if (kind == 6) return {Form::Count, CSL_CELL_NOACCESS, 0, 0};
    // Odd low digits are read-only cells; 291 and 293 count as read/write.
    const bool read_only = (kind & 1u) != 0 && code != 291 && code != 293;
    style |= read_only ? kReadOnly : kReadWrite;
    flags |= read_only ? 0x1u : 0x2u;
    // Within a family, kinds 0 and 1 are zeros, 2 and 3 missing cells, 4 and 5 numbers. Only the
    // zeros and numbers of family 0x120 carry object flags; its missing cells (290, 291) are plain
    // counts.
    if (kind <= 1) return {family == 0x120 ? Form::CountFlags : Form::Count, CSL_CELL_ZERO, style, flags};
    if (kind <= 3) return {Form::Count, CSL_CELL_MISSING, style, flags};
    if (family == 0x120) return {Form::DoublesFlags, CSL_CELL_NUMBER, style, flags};
    return {Form::Doubles, CSL_CELL_NUMBER, style, flags};
}

// Object flag bits in the order they count, with their style bits and
// attribute flags.
struct ObjectBit {
    // Tested against the u16 object flags of a record or entry. Without user interface `flag` is
    // used, with styles `style`.
    std::uint16_t bit;
    std::uint32_t style;
    std::uint32_t flag;
};
// The order is a priority for styles, where the first set bit wins, while flags gather every set
// bit. Object flags 0x6 give style 0x1000 alone, but flags 0x20 | 0x8 = 0x28.
constexpr ObjectBit kObjectBits[] = {
    {0x1, 0x2000, 0x10}, {0x2, 0x1000, 0x20}, {0x4, 0x800, 0x8}, {0x8, 0x4000, 0x40}, {0x10, 0x8000, 0x80},
};

// ---- the decoder --------------------------------------------------------

class Decoder {
public:
    // Members are initialised in the order they are declared, so no_ui_ and styles_ must stay
    // declared ahead of marks_, which is computed from them. Without a database record the style
    // set is null.
    Decoder(CslInstance& inst, CslSheetConnection& sheet, AnswerReader& reader, TableBlocks& blocks) noexcept
        : reader_(reader),
          blocks_(blocks),
          no_ui_(inst.adapterMode == CSL_MODE_NO_UI),
          styles_(inst.adapterMode == CSL_MODE_INTERACTIVE && sheet.options.use_styles != 0),
          marks_(no_ui_ || styles_),
          sheet_(sheet),
          style_set_(sheet.database_record != nullptr ? sheet.database_record->styles : nullptr),
          n_(neighbours()) {}

    // Fills the cells of one row of the table from the current record on
    // (a run continues from one row into the next): 0, 1 when the records
    // ended, -6 or -13. Runs are taken as many cells at a time as both the
    // run and the row hold.
    Status fill_row(CslCell* row, std::int32_t columns) noexcept {
        // The position in the answer lives in the reader, but the current record and its decoded
        // code live in this object. One Decoder must therefore fill all rows of a table. A count
        // record of 10 over 4 columns fills two rows, then the first 2 cells of the third.
        std::int32_t c = 0;
        while (c < columns) {
            // Zero left means that no record is open: either none was started yet or the last one
            // was used up and stepped over.
            if (reader_.left == 0) {
                if (Status rc = start_record(); !rc.ok()) return rc;
            }
            const auto room = static_cast<std::uint32_t>(columns - c);
            // The narrowing cast loses nothing, since `room` is taken only when it is no larger
            // than the u16 `left`. For the two text forms `left` counts bytes, so they ignore k
            // and take one cell per turn.
            const std::uint16_t k = reader_.left < room ? reader_.left : static_cast<std::uint16_t>(room);
            CslCell* cell = row + c;
            switch (info_.form) {
                case Form::Count:
                case Form::CountFlags:
                    // Only the type is stored; the cell's value stays as the row block delivered
                    // it.
                    for (std::uint16_t i = 0; i < k; ++i) {
                        cell[i].type = info_.type;
                        if (marks_) mark(cell[i]);
                    }
                    reader_.left = static_cast<std::uint16_t>(reader_.left - k);
                    c += k;
                    break;
                case Form::Doubles: {
                    // For the number forms `entry` is an index, scaled here by the entry size. For
                    // the text forms it is a byte offset into the payload.
                    const std::uint8_t* at = rec_.payload + 8u * reader_.entry;
                    for (std::uint16_t i = 0; i < k; ++i) {
                        cell[i].value.number = load_le<double>(at + 8u * i);
                        cell[i].type = CSL_CELL_NUMBER;
                        if (marks_) mark(cell[i]);
                    }
                    reader_.entry = static_cast<std::uint16_t>(reader_.entry + k);
                    reader_.left = static_cast<std::uint16_t>(reader_.left - k);
                    c += k;
                    break;
                }
                case Form::DoublesFlags: {
                    const std::uint8_t* at = rec_.payload + 10u * reader_.entry;
                    for (std::uint16_t i = 0; i < k; ++i) {
                        cell[i].value.number = load_le<double>(at + 10u * i);
                        cell[i].type = CSL_CELL_NUMBER;
                        // Object flags belong to the single number here, so they are reloaded
                        // before each mark(). mark() itself does nothing when neither styles nor
                        // flags are wanted.
                        object_flags_ = load_le<std::uint16_t>(at + 10u * i + 8);
                        mark(cell[i]);
                    }
                    reader_.entry = static_cast<std::uint16_t>(reader_.entry + k);
                    reader_.left = static_cast<std::uint16_t>(reader_.left - k);
                    c += k;
                    break;
                }
                case Form::Strings:
                    if (Status rc = string_entry(*cell); !rc.ok()) return rc;
                    ++c;
                    break;
                case Form::Members:
                    if (Status rc = member_entry(*cell); !rc.ok()) return rc;
                    ++c;
                    break;
                case Form::End:
                    return kRecordsEnded;
            }
            // Stepping by the stated length, not by the bytes read, also skips payload behind a
            // count. It happens only once the run is used up, so until then `record` stays on the
            // run that the next row continues.
            if (reader_.left == 0) {
                reader_.record += 4u + rec_.length;
                reader_.entry = 0;
            }
        }
        return 0;
    }

private:
    Status start_record() noexcept {
        // Reaching the end of the block comes back as kRecordsEnded, which fill_row passes on.
        // Cells of the row not yet reached keep what the row block held.
        if (Status rc = record_at(reader_, reader_.record, rec_); !rc.ok()) return rc;
        info_ = code_info(rec_.type);
        reader_.entry = 0;
        // Cleared for every record, so that the object flags of a 288 or 292 record do not mark
        // the cells of a plain record after it.
        object_flags_ = 0;
        switch (info_.form) {
            case Form::End:
                // The reader stays on this record with nothing left to take, so its position shows
                // where the cell records stopped.
                return kRecordsEnded;
            case Form::Count:
            case Form::CountFlags: {
                // Only the minimum is checked: a longer payload is accepted and its rest ignored.
                const std::uint16_t need = info_.form == Form::CountFlags ? 4 : 2;
                if (rec_.length < need) return CSL_BAD_ANSWER;
                reader_.left = load_le<std::uint16_t>(rec_.payload);
                if (info_.form == Form::CountFlags) object_flags_ = load_le<std::uint16_t>(rec_.payload + 2);
                break;
            }
            case Form::Doubles:
                // A payload must hold whole entries: 24 bytes are three doubles, 20 bytes are
                // refused.
                if (rec_.length % 8 != 0) return CSL_BAD_ANSWER;
                reader_.left = static_cast<std::uint16_t>(rec_.length / 8);
                break;
            case Form::DoublesFlags:
                if (rec_.length % 10 != 0) return CSL_BAD_ANSWER;
                reader_.left = static_cast<std::uint16_t>(rec_.length / 10);
                break;
            case Form::Strings:
            case Form::Members:
                // For text entries `left` starts as the payload length in bytes, and each entry
                // takes off its own size. It therefore always equals the payload length minus
                // `entry`, and reaches zero exactly at the payload's end.
                reader_.left = rec_.length;
                break;
        }
        // Starting a record always takes an entry: an empty one is malformed.
        return reader_.left == 0 ? CSL_BAD_ANSWER : 0;
    }

    // A counted string of n + 2 bytes (length byte, text, NUL).
    Status counted(const std::uint8_t* text, std::uint8_t n, CslCell& cell) noexcept {
        // The closing NUL is not written here, so the block must come zero-filled. The text
        // belongs to the table's blocks and is not freed on its own.
        auto* s = static_cast<unsigned char*>(blocks_.take(n + 2u));
        if (s == nullptr) return CSL_NO_MEMORY;
        s[0] = n;
        if (n != 0) std::memcpy(s + 1, text, n);
        cell.value.counted = s;
        return 0;
    }

    Status string_entry(CslCell& cell) noexcept {
        const std::uint16_t at = reader_.entry;
        // With a 6-byte payload holding texts of 3 and 1 bytes, the first call moves `entry` to 4
        // and leaves 2, the second moves it to 6 and leaves 0. An empty text is valid and takes
        // just its length byte.
        const unsigned rest = static_cast<unsigned>(rec_.length) - at;  // entry never passes the payload
        if (rest < 1u) return CSL_BAD_ANSWER;
        const std::uint8_t n = rec_.payload[at];
        // The length byte has been counted already, so `rest - 1` cannot wrap and is the room for
        // the text.
        if (rest - 1u < n) return CSL_BAD_ANSWER;
        if (Status rc = counted(rec_.payload + at + 1, n, cell); !rc.ok()) return rc;
        cell.type = CSL_CELL_STRING;
        reader_.entry = static_cast<std::uint16_t>(at + 1 + n);
        reader_.left = static_cast<std::uint16_t>(reader_.left - (1 + n));
        return 0;
    }

    Status member_entry(CslCell& cell) noexcept {
        const std::uint16_t at = reader_.entry;
        const unsigned rest = static_cast<unsigned>(rec_.length) - at;
        // An entry has three bytes in front of its text: attribute, kind and length. All three
        // must be there before any is read.
        if (rest < 3u) return CSL_BAD_ANSWER;
        const std::uint8_t attribute = rec_.payload[at];
        const std::uint8_t kind = rec_.payload[at + 1];
        const std::uint8_t n = rec_.payload[at + 2];
        if (rest - 3u < n) return CSL_BAD_ANSWER;
        if (Status rc = counted(rec_.payload + at + 3, n, cell); !rc.ok()) return rc;
        // The separate member type is given only without user interface; in the other modes a
        // member name is an ordinary string cell whose look comes from its style.
        cell.type = no_ui_ ? CSL_CELL_MEMBER : CSL_CELL_STRING;
        reader_.entry = static_cast<std::uint16_t>(at + 3 + n);
        reader_.left = static_cast<std::uint16_t>(reader_.left - (3 + n));
        member_marks(cell, attribute, kind);
        return 0;
    }

    // The attribute byte holds a dimension index in its low five bits and three switches above.
    // The kind byte holds a code in bits 0 to 2 and a storage value in bits 3 and 4. Attribute
    // 0x42 with kind 0x09 is index 2, code 1, storage 1: attributes 0x10000089 without user
    // interface, or style bits 0x8C.
    void member_marks(CslCell& cell, std::uint8_t attribute, std::uint8_t kind) noexcept {
        const unsigned index = attribute & 0x1Fu;
        const unsigned code = kind & 0x7u;
        const unsigned storage = (kind >> 3) & 0x3u;
        if (no_ui_) {
            // Five index bits shifted by 27 fill exactly the top of the word, clear of the flags
            // below. The index is stored even if the dimension list has no such entry.
            std::uint32_t f = static_cast<std::uint32_t>(index) << 27;
            if ((attribute & 0x20) != 0) f |= 0x2;
            if ((attribute & 0x40) != 0) f |= 0x1;
            if ((attribute & 0x80) != 0) f |= 0x100;
            static constexpr std::uint32_t kCodeFlags[] = {0x4, 0x8, 0x10, 0x20, 0x40};
            // Codes 5 to 7 have no flag; the test also keeps the index inside the table.
            if (code < 5) f |= kCodeFlags[code];
            if ((kind & 0x8) != 0) f |= 0x80;
            cell.head.attributes = f;
            return;
        }
        if (!styles_) return;
        // The two switches work in opposite senses here: 0x20 chooses between 0x1 and 0x4, while
        // 0x2 is set when 0x40 is absent.
        std::uint32_t bits = (attribute & 0x20) != 0 ? 0x1u : 0x4u;
        if ((attribute & 0x40) == 0) bits |= 0x2;
        if ((attribute & 0x80) != 0) bits |= 0x40;
        if (code == 1 || code == 3 || code == 4) bits |= 0x8;
        static constexpr std::uint32_t kStorage[] = {0, 0x80, 0x100, 0x400};
        bits |= kStorage[storage];
        void* entry = nullptr;
        // The index comes from the answer and may exceed the list, which is cut at
        // CSL_MAX_DIMENSIONS. Such a cell still gets its style bits, with a null dimension entry.
        if (index < static_cast<unsigned>(sheet_.dimension_count > 0 ? sheet_.dimension_count : 0))
            entry = sheet_.dimensions[index].style_entry;
        apply(cell, bits, entry);
    }

    // Styles or attribute flags of a data cell by its code.
    void mark(CslCell& cell) noexcept {
        // Leaves the head untouched for cells with nothing to show, such as plain strings and
        // no-access cells.
        if (info_.style == 0 && info_.flags == 0 && object_flags_ == 0) return;
        if (no_ui_) {
            // Flags are combined: the code's own ones plus one for each object bit set. Code 288
            // with object flags 0x6 gives 0x2 | 0x20 | 0x8 = 0x2A.
            std::uint32_t f = info_.flags;
            for (const ObjectBit& b : kObjectBits)
                if ((object_flags_ & b.bit) != 0) f |= b.flag;
            cell.head.attributes = f;
            return;
        }
        if (!styles_) return;
        if (info_.style != 0) apply(cell, info_.style, nullptr);
        for (const ObjectBit& b : kObjectBits) {
            if ((object_flags_ & b.bit) == 0) continue;
            // apply() overwrites the head without freeing, so the style just made from the code
            // has to be freed first or it would be lost. The new style is built from the object
            // bit alone: for code 288 with flags 0x6, the style for 0x20 gives way to one for
            // 0x1000.
            CslCellStyle* replaced = cell.head.style;
            cell.head.style = nullptr;
            if (replaced != nullptr) (void)n_.vicFreeCellStyle(&replaced);
            apply(cell, b.style, nullptr);
            break;  // only the first set bit counts
        }
    }

    void apply(CslCell& cell, std::uint32_t bits, void* dim_entry) noexcept {
        CslCellStyle* style = nullptr;
        (void)n_.vicApplyStyles(bits, style_set_, dim_entry, &style);
        // Stored even when null, so a call that yields no style leaves the cell without one. The
        // result code is ignored: a missing style does not fail the decoding.
        cell.head.style = style;
    }

    AnswerReader& reader_;
    TableBlocks& blocks_;
    const bool no_ui_;
    const bool styles_;
    const bool marks_;  // cells get styles or attribute flags
    CslSheetConnection& sheet_;
    void* const style_set_;
    const Neighbours& n_;
    Record rec_;
    CodeInfo info_;
    // Set once per record for CountFlags and once per entry for DoublesFlags.
    std::uint16_t object_flags_ = 0;
};

// Record 17 into the sheet's dimension list (only when the sheet uses
// styles; else the list is emptied). Entries were checked by start_answer.
void fill_dimensions(CslSheetConnection& sheet, const AnswerReader& r) noexcept {
    // Emptied before anything else, so the early return cannot leave the list of a previous answer
    // behind.
    sheet.dimension_count = 0;
    if (sheet.options.use_styles == 0) return;
    const Neighbours& n = neighbours();
    void* style_set = sheet.database_record != nullptr ? sheet.database_record->styles : nullptr;
    const std::uint8_t* p = r.answer + r.dimensions;
    std::uint32_t at = 0;
    std::int16_t count = 0;
    // Dimensions beyond CSL_MAX_DIMENSIONS are dropped silently; member cells that refer to them
    // find no style entry.
    while (at + 2 <= r.dimensions_length && count < CSL_MAX_DIMENSIONS) {
        const std::uint8_t tag = p[at];
        const std::uint8_t len = p[at + 1];
        CslDimensionEntry& e = sheet.dimensions[count];
        e.kind = tag;
        e.unused = 0;
        // The name field needs room for 80 characters and the NUL. The walk below still advances
        // by the full length: a name of 100 bytes is stored as 80, but the next entry is 102 bytes
        // on.
        const std::size_t kept = len < 80 ? len : 80;  // longer names are cut
        std::memcpy(e.name, p + at + 2, kept);
        e.name[kept] = '\0';
        void* entry = nullptr;
        // A name not found in the style set is kept in the list with a null style entry, so the
        // indexes of the later dimensions stay right.
        e.style_entry = n.vicFindDimStyle(e.name, style_set, &entry) == 0 ? entry : nullptr;
        ++count;
        at += 2u + len;
    }
    sheet.dimension_count = count;
}

// Layout instruction kinds by answer record type (0: not an instruction).
std::uint16_t instruction_kind(std::uint16_t type) noexcept {
    // Odd kinds up to 7 work on rows and even kinds up to 8 on columns. Kind 9 belongs to neither
    // axis, so the adjustment neither moves it nor lets it move others.
    switch (type) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 23:
            return 3;
        case 24:
            return 4;
        case 34:
            return 5;
        case 35:
            return 6;
        case 36:
            return 7;
        case 37:
            return 8;
        case 38:
            return 9;
        default:
            return 0;
    }
}

bool row_kind(std::uint16_t k) noexcept {
    return k == 1 || k == 3 || k == 5 || k == 7;
}
bool column_kind(std::uint16_t k) noexcept {
    return k == 2 || k == 4 || k == 6 || k == 8;
}

// s single steps of "if value > floor-test, value -= 1" done as one step:
// `value` moves down by s but never below `floor`.
std::uint32_t step_down(std::uint32_t value, std::uint32_t floor, std::uint32_t s) noexcept {
    // `value` must not be below `floor`, or the unsigned difference wraps. From 10 with floor 4, a
    // step of 3 gives 7 and a step of 8 stops at 4.
    return value - floor > s ? value - s : floor;
}

// Bytes of a record at the largest payload its u16 length allows.
constexpr std::uint64_t kFullRecord = 4 + 0xFFFF;
// A layout instruction record: {i32, i32, i32}.
constexpr std::uint64_t kInstructionRecord = 4 + 12;
// A cell alone in a member record: attribute, kind, length and 255 bytes.
constexpr std::uint64_t kLargestCellRecord = 4 + 3 + 255;

}  // namespace

// An upper limit for the size of an answer of this many cells, counting every cell as a member
// record of its own with the longest name. For 10 by 10 cells it is 1376255 + 100 * 262 = 1402455
// bytes. Negative sizes count as 0.
std::uint32_t answer_bound(std::int32_t rows, std::int32_t columns) noexcept {
    constexpr std::uint64_t kFixed = 4 * kFullRecord + 0xFFFF * kInstructionRecord + kFullRecord;
    const std::uint64_t cells =
        static_cast<std::uint64_t>(std::max(rows, 0)) * static_cast<std::uint64_t>(std::max(columns, 0));
    // Dividing the limit instead of multiplying the cells keeps the test itself from overflowing.
    // Above 16387752 cells the result stays at UINT32_MAX.
    if (cells > (UINT32_MAX - kFixed) / kLargestCellRecord) return UINT32_MAX;
    return static_cast<std::uint32_t>(kFixed + cells * kLargestCellRecord);
}

Status start_answer(const std::uint8_t* answer, std::uint32_t length, std::int32_t row_limit,
                    std::int32_t column_limit, AnswerReader& reader, CslRange& range) noexcept {
    // Both outputs are reset first, so on any failure the range is all zero, and on success
    // decoding starts with no open record.
    reader = AnswerReader{};
    range = CslRange{};
    if (answer == nullptr) return CSL_BAD_ANSWER;
    reader.answer = answer;
    reader.length = length;
    Record header;
    // 18 bytes are the two at the front, which are not read, plus four 32-bit values. A longer
    // header is accepted, because the next record is found by the stated length.
    if (!record_at(reader, 0, header).ok() || header.type != CSL_ANS_HEADER || header.length < 18)
        return CSL_BAD_ANSWER;
    // Columns come before rows in the header, the reverse of the order in CslRange.
    const std::int32_t first_column = load_le<std::int32_t>(header.payload + 2);
    const std::int32_t first_row = load_le<std::int32_t>(header.payload + 6);
    const std::int32_t columns = load_le<std::int32_t>(header.payload + 10);
    const std::int32_t rows = load_le<std::int32_t>(header.payload + 14);
    if (rows <= 0 || columns <= 0 || rows > row_limit || columns > column_limit) return CSL_BAD_ANSWER;
    // Guarantees that the sums for the last row and column below do not overflow. The subtraction
    // is fine because rows and columns are known to be positive here.
    if (first_row > INT32_MAX - rows || first_column > INT32_MAX - columns) return CSL_BAD_ANSWER;
    Record dims;
    const std::uint32_t dims_at = 4u + header.length;
    if (!record_at(reader, dims_at, dims).ok() || dims.type != CSL_ANS_DIMENSIONS) return CSL_BAD_ANSWER;
    // Every entry {tag, length, name} must end within the payload. fill_dimensions copies names
    // without checking again, so this walk has to stay ahead of it. An empty list passes.
    for (std::uint32_t at = 0; at < dims.length;) {
        if (dims.length - at < 2u || dims.length - at - 2u < dims.payload[at + 1]) return CSL_BAD_ANSWER;
        at += 2u + dims.payload[at + 1];
    }
    reader.first_row = first_row;
    reader.first_column = first_column;
    // The last row and column are inclusive: 5 rows from row 3 end at row 7.
    reader.last_row = first_row + rows - 1;
    reader.last_column = first_column + columns - 1;
    // Offset of the list's payload, past the record head, unlike `record` below, which is the
    // offset of a head.
    reader.dimensions = dims_at + 4u;
    reader.dimensions_length = dims.length;
    // The first record behind the dimension list: the command record when the answer has layout
    // instructions, which read_layout_instructions then steps over, else the first cell record.
    reader.record = dims_at + 4u + dims.length;
    range = {first_row, first_column, rows, columns};
    return 0;
}

void free_instructions(CslLayoutInstruction** instructions, std::uint16_t count) noexcept {
    if (instructions == nullptr) return;
    // Each instruction is a block of its own beside the array, so `count` must be the number the
    // array was made for.
    for (std::uint16_t i = 0; i < count; ++i) (void)CSLFree(instructions[i]);
    (void)CSLFree(instructions);
}

Status read_layout_instructions(AnswerReader& reader, std::uint16_t* command, std::uint16_t* count,
                                CslLayoutInstruction*** out) noexcept {
    // Expects the reader as start_answer left it. On failure the reader's position is unchanged,
    // the array null and the count 0; all three results are set together at the end.
    if (command == nullptr || count == nullptr || out == nullptr) return CSL_BAD_ITEM;
    *out = nullptr;
    *count = 0;
    Record rec;
    std::uint32_t at = reader.record;
    if (!record_at(reader, at, rec).ok() || rec.type != CSL_ANS_COMMAND || rec.length < 2)
        return CSL_BAD_ANSWER;
    const std::uint16_t echoed = load_le<std::uint16_t>(rec.payload);
    at += 4u + rec.length;
    if (!record_at(reader, at, rec).ok() || rec.type != CSL_ANS_INSTRUCTION_COUNT || rec.length < 2)
        return CSL_BAD_ANSWER;
    const std::uint16_t n = load_le<std::uint16_t>(rec.payload);
    at += 4u + rec.length;
    // Every instruction record is checked before anything is allocated.
    std::uint32_t scan = at;
    // This pass is why the second loop can ignore the result of record_at. Any record among the n
    // that is not an instruction or is shorter than 12 bytes refuses the whole answer.
    for (std::uint16_t i = 0; i < n; ++i) {
        if (!record_at(reader, scan, rec).ok() || instruction_kind(rec.type) == 0 || rec.length < 12)
            return CSL_BAD_ANSWER;
        scan += 4u + rec.length;
    }
    CslLayoutInstruction** array = nullptr;
    // No instructions is a success with a null array and count 0.
    if (n != 0) {
        void* block = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(n * sizeof(CslLayoutInstruction*)), &block) != 0)
            return CSL_NO_MEMORY;
        array = static_cast<CslLayoutInstruction**>(block);
    }
    for (std::uint16_t i = 0; i < n; ++i) {
        (void)record_at(reader, at, rec);
        void* block = nullptr;
        if (CSLAlloc(sizeof(CslLayoutInstruction), &block) != 0) {
            free_instructions(array, n);
            return CSL_NO_MEMORY;
        }
        auto* in = static_cast<CslLayoutInstruction*>(block);
        const std::int32_t a = load_le<std::int32_t>(rec.payload), b = load_le<std::int32_t>(rec.payload + 4),
                           c = load_le<std::int32_t>(rec.payload + 8);
        in->position = a;
        in->count = c;
        in->kind = instruction_kind(rec.type);
        // The three values are a position a, an extent b and a repeat count c. Kinds 1 to 4 ignore
        // c and count once. The adjustment later shifts by extent times count, so kind 5 with b =
        // 2 and c = 3 moves later rows by 6.
        switch (in->kind) {
            case 1:
            case 3:
                in->rows = b;
                in->count = 1;
                break;
            case 2:
            case 4:
                in->columns = b;
                in->count = 1;
                break;
            case 5:
            case 9:
                // The block reaches over all columns, from 0 to the answer's last column; kind 6
                // does the same for rows.
                in->first_row = a;
                in->first_column = 0;
                in->rows = b;
                in->columns = reader.last_column;
                break;
            case 6:
                in->first_row = 0;
                in->first_column = a;
                in->rows = reader.last_row;
                in->columns = b;
                break;
            case 7:
                in->rows = b;
                break;
            case 8:
                in->columns = b;
                break;
            default:
                break;
        }
        array[i] = in;
        at += 4u + rec.length;
    }
    (void)cslAdjustRangeForDIPs(array, n);
    // Moved only now that everything has succeeded, so decoding goes on at the first record behind
    // the instructions.
    reader.record = at;
    *command = echoed;
    *count = n;
    *out = array;
    return 0;
}

// Gives a table with 0 or with 1, where 1 means the records ended early and the rest is unfilled.
// Every other result leaves `out` null and frees what was built.
Status decode_answer(CslInstance& inst, CslSheetConnection& sheet, AnswerReader& reader,
                     const CslRange& range, CslCellTable* out, std::uint16_t cancel_text,
                     std::uint32_t flags) noexcept {
    if (out == nullptr) return CSL_BAD_ITEM;
    *out = nullptr;
    if (range.rows <= 0 || range.columns <= 0 || reader.answer == nullptr) return CSL_BAD_ANSWER;
    if (user_break(inst, sheet.sheet, cancel_text, flags)) return CSL_USER_BREAK;
    // The table as CSLAlloc2Dim makes it (a zero-filled row array, each row
    // a zero-filled block of its own, from the layer's table chunks), each
    // row made just before it is decoded so that it is written while it is
    // in the cache, its texts carved right after it.
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(range.columns) * sizeof(CslCell);
    const std::uint64_t array_bytes = static_cast<std::uint64_t>(range.rows) * sizeof(CslCell*);
    // The sizes are computed in 64 bits, so this test sees the true values; a table too large for
    // it is reported as lack of memory.
    if (row_bytes > INT32_MAX || array_bytes > INT32_MAX) return CSL_NO_MEMORY;
    TableBlocks blocks;
    void* array = blocks.take(array_bytes);
    if (array == nullptr) return CSL_NO_MEMORY;
    // Without user interface the cells hold attribute flags, not styles.
    CellTablePtr table(static_cast<CslCellTable>(array),
                       CellTableFree{range, inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0u});
    // A new row goes into the array at once, so whatever ends the decoding later, the table's
    // deleter finds it.
    auto make_row = [&](std::int32_t r) {
        void* row = blocks.take(row_bytes);
        if (row == nullptr) return false;
        table.get()[r] = static_cast<CslCell*>(row);
        return true;
    };
    // Must run before the first row is decoded, since member cells look up their style entry in
    // this list.
    fill_dimensions(sheet, reader);
    Decoder decoder(inst, sheet, reader, blocks);
    Status rc;
    std::int32_t r = 0;
    // The step to the next r also runs after a row that ended early. If the records end within row
    // 2 of 5, r is 3 afterwards, and the loop below adds rows 3 and 4.
    for (; rc.ok() && r < range.rows; ++r) {
        // Asked at row 0 and every 64 rows, so that a long table can be stopped without the cost
        // of a check per row.
        if (r % 64 == 0 && user_break(inst, sheet.sheet, cancel_text, flags)) {
            rc = CSL_USER_BREAK;
            break;
        }
        if (!make_row(r)) {
            rc = CSL_NO_MEMORY;
            break;
        }
        rc = decoder.fill_row(table.get()[r], range.columns);
    }
    // A last chance to stop after the final row, before the table is handed over.
    if (rc.ok() && user_break(inst, sheet.sheet, cancel_text, flags)) rc = CSL_USER_BREAK;
    // Records that ended early leave the rows not reached unfilled (code 0).
    for (; rc == kRecordsEnded && r < range.rows; ++r) {
        // A failure here changes rc, which ends the loop and keeps the table from being handed
        // out.
        if (!make_row(r)) rc = CSL_NO_MEMORY;
    }
    if (rc.ok() || rc == kRecordsEnded) *out = table.release();  // the caller's now
    return rc;
}

namespace {

// The part of `range` from (row, column) to its last row and right edge;
// rows or columns 0 when none of it is there.
CslRange inside(const CslRange& range, std::int64_t row, std::int64_t column) noexcept {
    // Worked in 64 bits, because the first row plus the row count may pass the 32-bit range. For
    // 10 rows from row 2, starting at row 6, the end is 12 and 6 rows remain.
    const std::int64_t end_row = static_cast<std::int64_t>(range.first_row) + range.rows;
    const std::int64_t end_column = static_cast<std::int64_t>(range.first_column) + range.columns;
    const std::int64_t top = std::max<std::int64_t>(row, range.first_row);
    const std::int64_t left = std::max<std::int64_t>(column, range.first_column);
    // A start beyond the range is pulled back to its end and gets a size of 0, so each value fits
    // 32 bits again.
    return CslRange{static_cast<std::int32_t>(std::min(top, end_row)),
                    static_cast<std::int32_t>(std::min(left, end_column)),
                    static_cast<std::int32_t>(std::max<std::int64_t>(end_row - top, 0)),
                    static_cast<std::int32_t>(std::max<std::int64_t>(end_column - left, 0))};
}

}  // namespace

// The strip must have at least one row and column and writeRange must be set; write_answer checks
// both before calling. Only lack of memory is reported, the adapter's result is not.
Status blank_strip(CslInstance& inst, const char* sheet_name, const CslSheetConnection& sheet, CslRange strip,
                   std::int32_t mode) noexcept {
    CslCellTable made = nullptr;
    if (CSLAlloc2Dim(static_cast<std::uint32_t>(strip.rows), strip.columns, &made) != 0) return CSL_NO_MEMORY;
    // Frees the rows on return, after the adapter has written them. The cells hold neither text
    // nor style, so there is nothing else to free.
    const CellRowsPtr blank(made, CellRowsFree{static_cast<std::uint32_t>(strip.rows)});
    for (std::int32_t r = 0; r < strip.rows; ++r)
        for (std::int32_t c = 0; c < strip.columns; ++c) blank.get()[r][c].type = CSL_CELL_EMPTY_STRING;
    (void)inst.callbacks.writeRange(sheet_name, &strip, blank.get(), nullptr, nullptr, mode,
                                    sheet.options.use_styles, sheet.options.adjust_columns, 0, nullptr);
    return 0;
}

Status write_answer(CslInstance& inst, const char* sheet_name, CslSheetConnection& sheet,
                    const CslRange& requested, const CslRange& answer, CslCellTable table, std::int32_t mode,
                    std::int32_t count, CslLayoutInstruction** instructions, AnswerFit fit) noexcept {
    const CslCallbacks& cb = inst.callbacks;
    const bool interactive = inst.adapterMode == CSL_MODE_INTERACTIVE;
    CslRange written = answer;
    // Writes at the requested corner, with the smaller size on each axis: a 12 by 3 answer for a
    // 10 by 4 request is written as 10 by 3.
    if (fit == AnswerFit::Requested) {
        written.first_row = requested.first_row;
        written.first_column = requested.first_column;
        written.rows = requested.rows < answer.rows ? requested.rows : answer.rows;
        written.columns = requested.columns < answer.columns ? requested.columns : answer.columns;
    }
    // Starts as 1, so if the adapter does not report the earlier state, updating is switched on
    // again at the end.
    std::int32_t previous = 1;
    if (cb.setScreenUpdating != nullptr) (void)cb.setScreenUpdating(0, &previous);
    const std::int32_t use_styles = sheet.options.use_styles;
    const std::int32_t adjust = sheet.options.adjust_columns;
    if (cb.writeRange != nullptr)
        (void)cb.writeRange(sheet_name, &written, table, sheet.options.missing_label,
                            sheet.options.noaccess_label, mode, use_styles, adjust, count, instructions);
    // Stays a success unless blanking fails; the result of writeRange is not looked at.
    Status rc;
    // Blanks what the answer did not cover. For a 10 by 4 request and a 6 by 3 answer at the same
    // corner, the strips are 10 rows of the fourth column and the last 4 rows over all four
    // columns.
    if (interactive && mode == 0 && cb.writeRange != nullptr) {
        const std::int64_t right_col = static_cast<std::int64_t>(written.first_column) + written.columns;
        const std::int64_t below_row = static_cast<std::int64_t>(written.first_row) + written.rows;
        // Right of the written range down to the requested range's last
        // row, then below it to the requested range's right edge; both cut
        // to the requested range, so that an answer placed above or left of
        // it never blanks the user's cells outside it.
        const CslRange strips[2] = {
            inside(requested, written.first_row, right_col),
            inside(requested, below_row, written.first_column),
        };
        for (CslRange strip : strips) {
            if (strip.rows <= 0 || strip.columns <= 0) continue;
            rc = blank_strip(inst, sheet_name, sheet, strip, mode);
            // Leaves only the loop: screen updating must still be restored and the table freed
            // below.
            if (!rc.ok()) break;
        }
    }
    std::int32_t ignored = 0;
    if (cb.setScreenUpdating != nullptr) (void)cb.setScreenUpdating(previous, &ignored);
    // Without user interface the adapter took the table with writeRange.
    if (interactive) (void)CSLFreeSSInfo(table, &answer, 0);
    return rc;
}

}  // namespace cvn::sheet

using namespace cvn::sheet;

// Instructions are carried out in order, so each one shifts the positions of the later ones on its
// axis. Going forward, instruction i has already been shifted by all before it when its turn
// comes.
CVNSHEET_API int32_t cslAdjustRangeForDIPs(CslLayoutInstruction** instructions, uint16_t count) {
    if (instructions == nullptr) return 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        const CslLayoutInstruction* in = instructions[i];
        // A null entry ends the list, even before `count`.
        if (in == nullptr) break;
        const std::uint16_t k = in->kind;
        if (k < 1 || k > 8) continue;
        const bool rows = row_kind(k);
        // The number of rows or columns the instruction adds or takes away. Unsigned arithmetic
        // makes an overflow wrap instead of being undefined.
        const auto s =
            static_cast<std::uint32_t>(in->count) * static_cast<std::uint32_t>(rows ? in->rows : in->columns);
        const auto p = static_cast<std::uint32_t>(in->position);
        // The remaining kinds, 3, 4, 7 and 8, remove rows or columns and take the other branch.
        const bool inserts = k == 1 || k == 5 || k == 2 || k == 6;
        for (std::uint16_t j = i + 1; j < count; ++j) {
            CslLayoutInstruction* other = instructions[j];
            if (other == nullptr) break;
            if (rows ? !row_kind(other->kind) : !column_kind(other->kind)) continue;
            auto pos = static_cast<std::uint32_t>(other->position);
            auto first = static_cast<std::uint32_t>(rows ? other->first_row : other->first_column);
            if (inserts) {
                // An insertion also moves what starts exactly at its position: two rows put in at
                // 5 turn 5 into 7 and 8 into 10.
                if (pos >= p) pos += s;
                if (first >= p) first += s;
            } else {
                // Positions inside the removed part collapse onto its start. With 2 rows removed
                // at 5, position 8 becomes 6, 6 becomes 5, and 5 stays.
                if (pos > p) pos = step_down(pos, p, s);  // pos > p implies pos != 0
                // The floor here is one below the position, or 0 at position 0, so a first row of
                // 5 becomes 4 in the same case. A value of 0 is left alone.
                if (first >= p && first != 0) first = step_down(first, p != 0 ? p - 1 : 0, s);
            }
            other->position = static_cast<std::int32_t>(pos);
            // Only the coordinate on the instruction's own axis is stored back; the other one was
            // never read.
            if (rows) {
                other->first_row = static_cast<std::int32_t>(first);
            } else {
                other->first_column = static_cast<std::int32_t>(first);
            }
        }
    }
    return 0;
}
