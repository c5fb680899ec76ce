// The frame the add-in's macro functions share: the result record each
// function owns, the readers of the arguments that name a sheet, a range,
// a selection or a pivot corner with their defaults from the workbook, and
// the release of everything the readers allocated on every path.
//
// Every reader answers -1 when the function may go on; any other answer
// ends the function with Frame::fail: 0 (a cell not yet calculated) gives
// a null result, anything else an error value carrying that code.
#pragma once

#include <cstdint>
#include <vector>

#include "cvn/excel/xlcall.h"
#include "cvnsheet.h"
#include "export_guard.hpp"
#include "layer_imports.hpp"
#include "step.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

// Message names of the macro functions' arguments (the add-in's strings).
enum ArgumentName : std::uint16_t {
    kArgSheetName = 501,
    kArgSelection = 504,
    kArgLock = 505,
    kArgLevel = 506,
    kArgAcross = 507,
    kArgStart = 508,
    kArgEnd = 509,
    kArgPath = 525,
    kArgPrefix = 526,
    kArgSuffix = 527,
    kArgOpen = 528,
    kArgCopy = 529,
    kArgOverwrite = 530,
    kArgListFile = 531,
    kArgCalcScript = 532,
    kArgSynchronous = 533,
    kArgParameter = 534,
    kArgCurrency = 535,
    kArgSetMenu = 536,
    kArgRange = 544,
};

// The value text buffer: a length byte and the text. The layer fills it
// from byte 1 with up to 257 bytes (a 256-byte setting and its zero), so it
// has room for those behind the length byte.
inline constexpr std::size_t kValueTextBytes = 1 + 257;
unsigned char* value_text();
// Empties the value text buffer; where the layer writes its text.
char* value_text_target();

// The retrieve operation a lock argument asks for: 1 retrieve, 2 retrieve
// and lock, 3 lock only; 0 for any other value.
std::uint32_t retrieve_lock_operation(double lock);

// Frees the blocks a cell the layer's cell service handed over owns and
// leaves it without a type.
void release_cell(CslCell& cell);
// The layer's cell service for the instance: the value at the twenty
// member names (the list ends at the first null) into cell.
std::int32_t layer_cell(const char* sheet, CslCell* cell, char** missing, char** noaccess,
                        char* const members[20]);

class Frame {
public:
    explicit Frame(XlValue& result) : result_(result) {}
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Pre-check, an empty scratch pool and the instance entry of the
    // process made current; false when the pre-check stops the function.
    bool begin();

    // Results in the function's own record.
    XlValue* number(double d);
    XlValue* boolean(bool b);
    XlValue* error(int code);
    XlValue* text(const unsigned char* counted);
    // The text the layer wrote into the value text buffer, ended and
    // counted (at most 255 bytes shown).
    XlValue* value_text_result();
    // A reader's answer that ends the function: null for 0, else the error.
    XlValue* fail(int code) { return code == 0 ? nullptr : error(code); }
    // A step that ended the function, as fail() answers its result.
    XlValue* fail(Step step) { return fail(step.result()); }

    // A block of the layer's allocator, freed with the frame (null is
    // passed over).
    void keep(void* block) {
        LayerBlock owned(block);  // freed at once when it cannot be held
        if (owned) blocks_.push_back(std::move(owned));
    }

    // The argument readers go on when the argument was read, else end the
    // function with the reader's answer (0: not yet calculated).
    // A text argument, empty when left out; freed with the frame.
    Step text_arg(const XlValue* v, char** out, int name_id);
    // As text_arg, for a password: the copy is wiped before it is freed.
    Step secret_arg(const XlValue* v, char** out, int name_id);
    // sheetName: a text; missing or empty names the active sheet (-21
    // without one).
    Step sheet_arg(const XlValue* v, char** out, int name_id = kArgSheetName);
    // range: given, the reference's range with its origin and 0x8 (15 for
    // several areas); missing, the named sheet's used range from row 0 and
    // column 0 and 0x10.
    Step range_arg(const XlValue* v, const char* sheet, CslRange* range, std::uint32_t* flags);
    // sheetName, then range on that sheet.
    Step sheet_and_range(const XlValue* sheet_name, const XlValue* range_ref, char** sheet, CslRange* range,
                         std::uint32_t* flags);
    // The used range of the sheet from row 0 and column 0.
    Step used_range_of(const char* sheet, CslRange* range);
    // selection: the reference, or the host's selection when missing (-23
    // when that is no reference), as an area list freed with the frame.
    Step selection_arg(const XlValue* v, CslRange** list);
    // A pivot corner: the reference, or the active cell when missing (-23).
    Step corner_arg(const XlValue* v, XlValue* out, int name_id);

private:
    XlValue& result_;
    std::vector<LayerBlock> blocks_;    // freed with the layer's CSLFree
    std::vector<LayerSecret> secrets_;  // wiped, then freed the same way
    std::vector<HostValue> host_refs_;  // host results
};

// A macro function's body under the add-in's guard, in a frame over the
// function's own result record: false when the pre-check stops it, else
// the body's answer. Each body type makes its own guard, and with it the
// export's own record for a fault.
template <class Body>
XlValue* framed_macro(XlValue& result, Body&& body) noexcept {
    return guarded_value([&]() -> XlValue* {
        Frame f(result);
        if (!f.begin()) return f.boolean(false);
        return body(f);
    });
}

}  // namespace cvn::excel
