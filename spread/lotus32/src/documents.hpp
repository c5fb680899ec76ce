// Access to 1-2-3 documents, sheets and ranges through the product objects
// the host script hands over: the sheet reference texts the layer uses,
// range address texts, held references, value arrays, and the procedures
// that find, read, write, style and reshape documents, sheets and ranges.
//
// Every procedure answers 0 on success, 1 when a reference it needs is
// invalid, or the code of a failing product call (a trapped raise, or 162
// from the error hook). References a procedure takes are released when it
// ends, except the one it hands back through the caller's Ref; a handed
// back range may be invalid (a sheet whose name reads empty), so callers
// check it before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "addin.hpp"
#include "cvnsheet_records.h"

namespace cvn::lotus32 {

// Content kinds of a range's value arrays and of one cell.
enum ContentKind : std::int32_t {
    kContentNone = 0,
    kContentLabel = 883,
    kContentFormula = 884,
    kContentNumber = 885,
};

// Write cell value kinds.
enum CellValueKind : std::int32_t {
    kCellClear = 0,
    kCellNumber = 5,
    kCellText = 8,
};

// Clear what: contents or styles.
inline constexpr std::int32_t kClearContents = 390;
inline constexpr std::int32_t kClearStyles = 391;

// Range flag: the range came from the selection.
inline constexpr std::uint32_t kFromSelection = 0x8;

// The selection record handed to the layer: 48 bytes from CSLAlloc, the
// selection's extent and then zeros.
struct SelectionRecord {
    CslRange ranges[3];
};
static_assert(sizeof(SelectionRecord) == 48, "selection record is 48 bytes");

// A 32-bit argument entry.
LsxArg long_arg(std::int32_t v);

// ---- sheet reference and address texts ----

// "<<" workbook ">>" sheet. The workbook part lies between the last "<"
// and the first ">" (the whole text without "<"), leading blanks and
// control characters skipped and one trailing "." dropped; a ">" before
// the last "<" gives an empty part. The sheet part follows the last ">".
std::string workbook_part(const char* text);
std::string sheet_part(const char* text);
// Column letters in bijective base 26: 0 "A", 25 "Z", 26 "AA".
std::string column_letters(std::uint32_t column);
// "A:B2..A:D5", or "B2..D5" without a sheet name; the last row and column
// are never taken before the first.
std::string range_address(std::string_view sheet, std::int32_t first_row, std::int32_t first_column,
                          std::int32_t last_row, std::int32_t last_column);
// The address of a range record (0 rows or columns give one row or column).
std::string range_address(std::string_view sheet, const CslRange& range);

// ---- held references ----

// A 1-2-3 object reference held with one use in a holder of its object's
// pool; the holder goes back (the use dropped) when the Ref ends.
class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept;
    Ref& operator=(Ref&& other) noexcept;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // Holds ref (one use added); 0, 1 for an invalid reference (nothing
    // held), 12 without a holder, or the failing call's code.
    Status hold(ObjectRecord& owner, LsxObjectRef ref);
    void reset();
    LsxObjectRef get() const { return holder_ != nullptr ? holder_->ref : LsxObjectRef{}; }
    bool valid() const { return holder_ != nullptr && lotus32::valid(holder_->ref); }

private:
    ObjectRecord* owner_ = nullptr;
    Holder* holder_ = nullptr;
};

// ---- value arrays ----

// A value array the host handed out: its header checked before any
// element is read, and given back (0x01300909) when it ends, malformed or
// not.
class HostArray {
public:
    HostArray() = default;
    // A give back that fails here has no one to tell: a procedure that
    // answers for it gives the array back itself first.
    ~HostArray() { (void)give_back(); }
    HostArray(const HostArray&) = delete;
    HostArray& operator=(const HostArray&) = delete;

    // The array, or null when the read failed or the header was malformed.
    const LsxValueArray* get() const { return usable_ ? static_cast<const LsxValueArray*>(block_) : nullptr; }
    // Element i (below the header's count) of a number or text array.
    double number(std::uint32_t i) const;
    LsxString string(std::uint32_t i) const;
    std::string text(std::uint32_t i) const;
    // Gives the array back (once more when the host fails the first give
    // back, so that the array is not lost to the session); 0 or the first
    // failure's code.
    Status give_back();

private:
    friend Status read_array(AddinObject&, const Ref&, std::int32_t, std::uint32_t, std::uint32_t,
                             HostArray&);
    ObjectRecord* owner_ = nullptr;
    LsxObjectRef range_{};
    void* block_ = nullptr;
    bool usable_ = false;
};

// Reads the range's array of a content kind; the array must have the
// shape asked for (rows x columns x 1) and the element kind of the content
// kind. Answers 0 with out.get() set, or non-zero with out.get() null (a
// malformed array is given back at once).
Status read_array(AddinObject& o, const Ref& range, std::int32_t kind, std::uint32_t rows,
                  std::uint32_t columns, HostArray& out);
// Writes a rows x columns range from numbers or texts (row by row) through
// an array the add-in builds and frees.
Status write_numbers(AddinObject& o, const Ref& range, std::uint32_t rows, std::uint32_t columns,
                     const double* numbers);
Status write_texts(AddinObject& o, const Ref& range, std::uint32_t rows, std::uint32_t columns,
                   const std::vector<std::string>& texts);

// ---- procedures ----

// A member of a product object that gives an object: out holds it, or is
// left invalid when the member answered an invalid reference or none.
Status object_member(AddinObject& o, LsxObjectRef on, std::int32_t message, std::uint32_t member,
                     LsxArg* args, std::uint16_t count, Ref& out);

// The one-cell range at (row, column, sheet 0) of a range.
Status cell_of(AddinObject& o, const Ref& range, std::int32_t row, std::int32_t column, Ref& cell);

Status find_document(AddinObject& o, const char* sheet_text, Ref& document);
Status find_sheet(AddinObject& o, const Ref& document, const char* sheet_text, Ref& sheet);
// The name text of a document or sheet.
Status name_of(AddinObject& o, const Ref& object, std::string& name);
// A new document (0x01001500, empty name, template document, 511) and the
// open of a file (0x01001501, ..., document, 511), each handed back.
Status new_document(AddinObject& o, const Ref& template_document, Ref& document);
Status open_file(AddinObject& o, const char* name, const Ref& document, Ref& opened);
// The document of that name among the open ones; invalid when none.
Status open_document_named(AddinObject& o, const char* name, Ref& document);
// One sheet more in the document (0x01140501 with 31, 1, true).
Status insert_sheet(AddinObject& o, const Ref& document);
// The range of a record on a sheet (the document's active sheet when sheet
// is null or invalid); 0 with an invalid range when the sheet's name reads
// empty.
Status build_range(AddinObject& o, const Ref& document, const Ref* sheet, const CslRange& record, Ref& range);
Status range_extent(AddinObject& o, const Ref& range, CslRange& record);
// Ranges of one sheet by address: the sheet's name and the document's
// ranges collection are read once, for procedures that build a range per
// row.
class SheetRanges {
public:
    // As build_range: 0 with no ranges when the sheet's name reads empty.
    Status open(AddinObject& o, const Ref& document, const Ref* sheet);
    Status build(const CslRange& record, Ref& range);

private:
    AddinObject* o_ = nullptr;
    std::string name_;
    Ref ranges_;
};
// The document's selection and its 48-byte record; a failing CSLAlloc
// answers its code.
Status current_selection(AddinObject& o, const Ref& document, Ref& selection,
                         LayerBlock<SelectionRecord>& record);
// The range an operation works on: the selection's extent when use_selection
// is set and selection is given (flag 0x8 set), else, or when the selection
// has fewer than two rows or columns, the used range from A1 (flag 0x8
// cleared), the selection and cell pointer restored afterwards.
Status range_from_selection(AddinObject& o, const Ref& document, const char* sheet_text,
                            const CslRange* selection, bool use_selection, std::uint32_t* flags,
                            CslRange& range);
// One cell at (row, column) of the range: cleared, a number or a text.
Status write_cell(AddinObject& o, const Ref& range, std::int32_t row, std::int32_t column, std::int32_t kind,
                  double number, const char* text);
// The content kind of the cell at (0, column) of the range: 0 empty, 883
// label, 885 number, 884 anything else.
Status classify_cell(AddinObject& o, const Ref& range, std::int32_t column, std::int32_t& kind);
// The layer's cell style on the cell at (row, column) of the range.
Status apply_style(AddinObject& o, const Ref& range, std::int32_t row, std::int32_t column,
                   const CslCellStyle& style);
// The colour name of a style colour number; 0 is the default.
const char* colour_name(std::int32_t number, bool background);
Status clear_range(AddinObject& o, const Ref& range, std::int32_t what);
// Inserts or deletes count rows or columns at position.
Status insert_delete(AddinObject& o, const Ref& document, const Ref* sheet, bool rows, bool insert,
                     std::int32_t position, std::int32_t count);
Status select(AddinObject& o, const Ref& target);
Status rename_sheet(AddinObject& o, const Ref& sheet, const char* name);
Status save_as(AddinObject& o, const Ref& document, const char* name);
Status close_document(AddinObject& o, const Ref& document);
Status bring_forward(AddinObject& o, const Ref& document);
// The range's call after a write with the second sheet option.
Status after_write(AddinObject& o, const Ref& range);
// Copy (839) of a range, and paste at a range's first cell.
Status copy_range(AddinObject& o, const Ref& range);
Status paste_range(AddinObject& o, const Ref& range);

}  // namespace cvn::lotus32
