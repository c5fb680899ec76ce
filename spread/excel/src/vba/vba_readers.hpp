// The values of the add-in's VBA exports: readers that turn the VARIANTs a
// declared-function caller passes (texts, integers, Booleans, Range
// objects) into the texts, integers, range records and area lists of the
// layer, the R1C1 address parser behind the range readers, and writers
// that turn layer results back into VARIANTs the caller owns. Texts cross
// between the ANSI code page (UTF-8) and the UTF-16 of BSTRs here.
//
// Reader status: 0 taken (or left out where that is allowed), -15 refused
// (after message 620, 621 or 622 naming the argument), -21 no active
// sheet (after message 615), -23 no reference for the active cell, -13 no
// memory, or the HRESULT of a failed code-page conversion.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cvn/ole/ole.hpp"
#include "cvn/status.hpp"
#include "cvnsheet.h"
#include "layer_imports.hpp"
#include "r1c1_address.hpp"

namespace cvn::excel {

inline constexpr int kVbaRefused = -15;

// The value a VARIANT of type 12 points at, followed as often as it occurs.
const VARIANT* vba_follow(const VARIANT* v);
// Types 0 (empty), 1 (null) and 10 (a left-out optional argument).
bool vba_left_out(const VARIANT* v);

// Message 622 (the argument named is outside lo to hi); answers -15.
int vba_out_of_range(int name_id, int lo, int hi);

// ---- code pages ----
// ANSI text to a new BSTR (null text: an empty one); S_OK, the system
// error as 0x8007xxxx, or OLE_E_OUTOFMEMORY.
HRESULT vba_ansi_to_bstr(const char* text, BSTR* out);
// UTF-16 units to a new ANSI text in a block of the layer's allocator.
HRESULT vba_wide_to_ansi(std::u16string_view units, char** out);

// ---- VARIANT readers ----
// A text in a new block of the layer's allocator (free with CSLFree); left
// out: null with status 0. A BSTR of an even byte length of at least 2 is
// UTF-16 and converted unless its bytes are ANSI text throughout (no zero
// or control byte but tab, line feed and carriage return, whole multi-byte
// characters); any other is ANSI bytes as a declared-function caller
// passes them, copied up to their NUL.
Status vba_text(const VARIANT& v, char** out, int name_id);
// As vba_text, but a BSTR is UTF-16 for hosts 8 and 9 and ANSI bytes for
// every other host, as the host's cell function passes member names.
Status vba_member_name(const VARIANT& v, char** out, int name_id);
// Types 2 (sign-extended) and 3. Left out: def when allowed, else refused.
Status vba_integer(const VARIANT& v, std::int32_t* out, std::int32_t def, bool allow_left_out, int name_id);
// Type 11: -1 gives 1, 0 gives 0, any other value leaves *holder as it was.
Status vba_boolean(const VARIANT& v, std::int16_t* holder, std::int16_t def, bool allow_left_out,
                   int name_id);
// An integer from 1 to 7 (message 622 outside), 1 when left out.
Status vba_level(const VARIANT& v, std::uint16_t* out, int name_id);
// A sheet name: left out means the active sheet (message 615 and -21
// without one); an empty text stays empty.
Status vba_sheet(const VARIANT& v, char** out, int name_id);
// The R1C1 address of a Range object (type 9) in a new block; left out:
// null with status 0 when allowed, else refused.
Status vba_address(const VARIANT& v, char** out, bool allow_left_out, int name_id);

// ---- R1C1 addresses ----
// The rows of a host sheet (16384 for hosts 4, 5 and 7, 65536 otherwise).
int vba_sheet_rows();
// The areas of a Range argument; message 621 with the address when the
// parser refuses it. An empty vector for a left-out argument.
Status vba_areas(const VARIANT& v, bool allow_left_out, int name_id, std::vector<CslRange>* areas);

// ---- derived readers ----
// Every area of a Range and the zero record, in a block of the layer's
// allocator; left out: the host's selection when selection_fallback, else
// only the zero record.
Status vba_area_list(const VARIANT& v, bool selection_fallback, int name_id, CslRange** list);
// The first area of a Range; left out: the host's active cell (-23 when it
// is no reference).
Status vba_single_range(const VARIANT& v, int name_id, CslRange* range);
// The first area of a Range with 0x8 added to flags; left out: the named
// sheet's used range from row 0 and column 0, flags unchanged.
Status vba_grid_range(const VARIANT& v, const char* sheet, int name_id, CslRange* range,
                      std::uint32_t* flags);

// ---- writers ----
VARIANT vba_empty();
VARIANT vba_i2(std::int16_t v);
VARIANT vba_i4(std::int32_t v);
VARIANT vba_double(double d);
VARIANT vba_bool(std::int32_t v);  // -1 for non-zero, 0 otherwise
// A BSTR of the ANSI text; an empty VARIANT when it cannot be made.
VARIANT vba_string(const char* text);
// The add-in's error text 624 "#N/A", 625 "#VALUE!" or 626 "#NUM!".
VARIANT vba_error_text(std::uint16_t string_id);
// An array (lower bound 0) of BSTRs of the counted strings, type 0x2008;
// false when the array or a BSTR cannot be made (nothing is left).
bool vba_name_array(unsigned char* const* names, std::int32_t count, VARIANT* out);

// Holds what the readers made for one export and frees it on every path.
class VbaArgs {
public:
    VbaArgs() = default;
    VbaArgs(const VbaArgs&) = delete;
    VbaArgs& operator=(const VbaArgs&) = delete;

    Status text(const VARIANT& v, char** out, int name_id);
    // As text, for a password: the copy is wiped before it is freed.
    Status secret(const VARIANT& v, char** out, int name_id);
    Status member_name(const VARIANT& v, char** out, int name_id);
    Status sheet(const VARIANT& v, char** out, int name_id);
    // The sheet ("sheetName"), then the grid range on it ("range").
    Status sheet_and_range(const VARIANT& sheet_v, const VARIANT& range_v, char** sheet, CslRange* range,
                           std::uint32_t* flags);
    Status area_list(const VARIANT& v, bool selection_fallback, int name_id, CslRange** list);
    // Holds a layer block until the export ends; a block that cannot be
    // held is freed at once.
    void keep(void* block) {
        LayerBlock owned(block);
        if (owned) blocks_.push_back(std::move(owned));
    }

private:
    std::vector<LayerBlock> blocks_;
    std::vector<LayerSecret> secrets_;  // wiped before they are freed
};

}  // namespace cvn::excel
