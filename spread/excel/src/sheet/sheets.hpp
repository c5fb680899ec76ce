// The active sheet, the selection and the used range of a sheet as the
// layer sees them: full sheet names ("[Book1]Sheet1") and range records
// counted from row 0 and column 0; switching the active sheet for a while.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/excel/xlcall.h"
#include "cvnsheet.h"
#include "layer_imports.hpp"
#include "step.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

// A counted copy of a sheet name for one call: a placeholder character
// (the length byte once xl_str has made it one) and at most 255 bytes.
std::string counted(const char* text);
// A sheet name in apostrophes for a reference text ("'[Book1]It''s'"): an
// apostrophe of the name is doubled.
std::string quoted_sheet(const char* sheet);
// Full sheet names compared as the host does (without case).
bool same_sheet(const char* a, const char* b);
// A Boolean GET.WORKSPACE setting: true when it was read.
bool read_flag(double fn_arg, bool* on);
// ECHO(on), result freed.
void echo(bool on);
// ACTIVATE(name, 1): the host's return code.
int activate(const char* sheet);

// The sheet id of a full sheet name; false when the host gives none.
bool sheet_id_of(const char* sheet, std::int32_t* id);

// Results of the reading steps that end a command.
inline constexpr int kNoActiveSheet = -21;
inline constexpr int kNotAReference = -23;
inline constexpr int kHostFailed = -19;

// The active sheet's full name in a new zero-filled block of the layer's
// allocator, its length + 11 bytes, and go on; end with 0 and null
// for an empty name; end with -21 (null) without an active sheet, -13
// without memory.
Step active_sheet_name(LayerText* name);
// ACTIVE.CELL and SELECTION into the caller's owner: go on with a
// reference, else end with -23 holding nothing.
Step active_cell(HostValue* out);
Step selection(HostValue* out);
// The range of a one-area reference and go on; end with 15 for several
// areas. With keep_origin 0 the first row and column are 0 and the counts
// measured from there.
Step range_of(const XlValue& ref, CslRange* range, bool keep_origin);
// One range record per area, ended by a record of four zeros, in a block of
// the layer's allocator (areas + 2 records) and go on; end with -23 for no
// reference, -13 without memory.
Step area_list(const XlValue& ref, CslRange** list, int* count);
// The selection-or-used-range rule: a selection of one row or one column
// (or several areas) gives the used range from A1 and adds 0x10, any other
// the selection itself and 0x8. Go on, or end with the selection's failure.
Step selection_or_used(const XlValue& used, const XlValue& sel, CslRange* range, std::uint32_t* flags);
// The used cells of a named sheet as a one-area reference (area in the
// caller's list) and go on; end with -19 for odd answers, or the host's
// return code. The active sheet, selection, screen updating and error
// checking are back as they were afterwards, also on failure.
Step used_range(const char* sheet, XlValue* ref, XlAreaList* area);
// GET.DOCUMENT(9 to 12) of a named sheet as a one-area reference.
Step document_extent(const char* sheet, XlValue* ref, XlAreaList* area);
// Error checking switched off for a while: GET.WORKSPACE(38) and, when it
// is on, the macro of GET.WORKSPACE(39) are kept and ERROR(FALSE) is called;
// back() sets the kept state again with the ERROR command, with the macro
// unless the host answered it with an error.
class ErrorCheckingOff {
public:
    ErrorCheckingOff();
    ~ErrorCheckingOff() { back(); }
    ErrorCheckingOff(const ErrorCheckingOff&) = delete;
    ErrorCheckingOff& operator=(const ErrorCheckingOff&) = delete;
    void back();

private:
    double state_ = 0;
    bool kept_ = false;
    HostValue macro_;
};

// Makes the named sheet active for a while: 0 when it is active already,
// else non-zero with the echo state and the previous sheet kept for
// switch_back, which activates it again and frees it.
int switch_to(const char* sheet, bool* echo_was_on, LayerText* previous);
void switch_back(int switched, bool echo_was_on, LayerText* previous);
// The start and end ranges of a pivot drag (origins kept) followed by two
// zero records and go on; end with 0 when either reference has several
// areas.
Step pivot_pair(const XlValue& start, const XlValue& end, CslRange pair[4]);

}  // namespace cvn::excel
