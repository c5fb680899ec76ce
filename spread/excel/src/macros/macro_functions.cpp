// The macro functions that drive the layer's sheet operations, connections,
// calculation and currency without dialogs, and the one that puts the
// add-in's menu on the worksheet menu bar or takes it off. Each reads its
// arguments in the order it needs them, fills in what the caller left out
// from the workbook, calls one layer operation with the macro flag and
// answers the layer's status as a number.
#include <cstdio>
#include <cstring>
#include <string>

#include "addin_menu.hpp"
#include "addin_state.hpp"
#include "conversions.hpp"
#include "cvnexcel.h"
#include "layer_imports.hpp"
#include "macro_frame.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "xl_call.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

namespace {

using RangeOp = std::int32_t(std::uint16_t, const char*, const CslRange*, std::uint32_t);
using SelectionOp = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*, std::uint32_t);
using SheetOp = std::int32_t(std::uint16_t, const char*, std::uint32_t);

constexpr std::uint32_t kMacro = CSL_OP_MACRO;

// Read anew at each layer call, after Frame::begin() has entered the instance.
std::uint16_t instance() {
    return state().instance;
}

// sheetName and range as the range operations read them, with the macro
// flag and the flags the range reader adds.
struct SheetRange {
    char* sheet = nullptr;
    CslRange range{};
    // Starts with the macro flag because the range reader only adds bits: 0x8 for a given range,
    // 0x10 for the used range.
    std::uint32_t flags = kMacro;

    // The sheet text belongs to the frame, so this struct has nothing to free, but its pointer
    // must not outlive the frame.
    Step read(Frame& f, const XlValue* sheet_name, const XlValue* range_arg) {
        return f.sheet_and_range(sheet_name, range_arg, &sheet, &range, &flags);
    }
};

// sheetName, range and selection, then one of the selection operations.
XlValue* selection_function(Frame& f, std::uint16_t ordinal, const XlValue* sheet_name,
                            const XlValue* range_arg, const XlValue* selection) {
    SheetRange at;
    if (const Step r = at.read(f, sheet_name, range_arg); !r.goes_on()) return f.fail(r);
    // The binding is by reference: the three names stand for the members of at, so a change to
    // flags is a change to at.flags.
    auto& [sheet, range, flags] = at;
    CslRange* list = nullptr;
    // Read last, so a bad sheet name or range ends the function before the host is asked for its
    // selection. The list is freed with the frame, after the layer has returned.
    if (const Step r = f.selection_arg(selection, &list); !r.goes_on()) return f.fail(r);
    return f.number(call_layer<SelectionOp>(ordinal, instance(), static_cast<const char*>(sheet),
                                            static_cast<const CslRange*>(&range),
                                            static_cast<const CslRange*>(list), flags));
}

// sheetName only, then an operation on the sheet with the macro flag.
XlValue* sheet_function(Frame& f, std::uint16_t ordinal, const XlValue* sheet_name) {
    // The shared body of mUnlock and mCancelCalc, which differ only in the ordinal. With no range
    // to read, the flags are the macro flag alone.
    char* sheet = nullptr;
    if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return f.fail(r);
    return f.number(call_layer<SheetOp>(ordinal, instance(), static_cast<const char*>(sheet), kMacro));
}

// A Boolean option with its default; go on, or end with the reader's
// answer.
Step flag_arg(const XlValue* v, bool def, int name_id, bool* out) {
    // The default goes in twice, as the starting value and as the reader's own default, so b holds
    // it whichever way the reader treats a left-out argument. The caller's variable is written
    // only on success.
    std::int16_t b = def ? 1 : 0;
    if (const Step r = read_bool(v, &b, b, true, name_id).step_if_taken(); !r.goes_on()) return r;
    *out = b != 0;
    return Step::go_on();
}

// A level 1 to 7, 1 when left out.
Step level_arg(const XlValue* v, std::uint16_t* out) {
    // The level is read into a signed 16-bit local and handed over unsigned only once the reader
    // lets it through, so on failure the caller's own 1 stays in place.
    std::int16_t level = 1;
    if (const Step r = read_item(v, &level, 1, true, kArgLevel).step(); !r.goes_on()) return r;
    *out = static_cast<std::uint16_t>(level);
    return Step::go_on();
}

}  // namespace

// The add or remove step of the open and close, then the gesture hook
// when the step was done; adding also hands the sheet to the layer's
// custom functions.
Status set_menu_step(bool on, const char* sheet) {
    Status step;
    if (on) {
        HostValue module_name;
        // A missing module name does not stop the menu: the value is emptied and add_addin_menu
        // gets the empty record.
        if (xl(XLS_MODULE_NAME, module_name, {}) != XLR_OK) module_name.reset();
        step = add_addin_menu(*module_name);
        // Given back to the host as soon as the menu step has used it, before the hook and the
        // layer call.
        module_name.reset();
        // The hook depends on the menu having been added, but the custom functions call below runs
        // either way. Neither result is looked at, so the status returned speaks for the menu step
        // alone.
        if (step.ok()) {
            const AddinState& s = state();
            (void)HookExcelWindowEx(s.main_window, static_cast<unsigned char>(s.version_char));
        }
        (void)call_layer<std::int32_t(std::uint16_t, const char*)>(kOrdAddCustomFuncs, instance(), sheet);
    } else {
        step = remove_addin_menu();
        // The gesture hook stays in place when the menu could not be removed, so the two go
        // together.
        if (step.ok()) (void)UnhookExcelWindowEx(0);
    }
    return step;
}

}  // namespace cvn::excel

using namespace cvn::excel;

CVNEXCEL_API XlValue* mRetrieve(XlValue* sheet_name, XlValue* range_arg, XlValue* lock) {
    // Static because the host reads the record through the returned pointer after the function has
    // ended. The next call of the same function overwrites it; each function has its own, so one
    // cannot disturb another's result.
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        // Left out, the lock counts as 1, a plain retrieve. It is read before the sheet and range,
        // so a refused value ends the function without asking the workbook for anything.
        double l = 1;
        if (const Step r = read_number(lock, &l, 1, true, kArgLock).step_if_taken(); !r.goes_on())
            return f.fail(r);
        std::uint32_t flags = kMacro;
        const std::uint32_t operation = retrieve_lock_operation(l);
        // Reached by any number other than exactly 1, 2 or 3. A lock of 4, for example, gives
        // operation 0, shows the message with the bounds 1 and 3, and answers #VALUE!.
        if (operation == 0) {
            const std::string name = load_string(kArgLock);
            const std::string format = load_string(kStrOutOfRange);
            char text[256];
            // The format comes from the string table and must take a text and two integers in this
            // order. Anything beyond 255 characters is cut off, so a long translation cannot
            // overrun the buffer.
            std::snprintf(text, sizeof text, format.c_str(), name.c_str(), 1, 3);
            layer_message(-15, 4, text);
            return f.error(XLE_VALUE);
        }
        // The range reader adds its own bit to these. A lock of 2 with a given range ends up as
        // the macro flag, CSL_OP_RETRIEVE_LOCK and 0x8.
        flags |= operation;
        char* sheet = nullptr;
        CslRange range{};
        if (const Step r = f.sheet_and_range(sheet_name, range_arg, &sheet, &range, &flags); !r.goes_on())
            return f.fail(r);
        return f.number(call_layer<RangeOp>(kOrdRetrieve, instance(), static_cast<const char*>(sheet),
                                            static_cast<const CslRange*>(&range), flags));
    });
}

// Keep only, remove only and zoom out share selection_function and differ only in the ordinal, so
// a change to how arguments are read there reaches all three.
CVNEXCEL_API XlValue* mKeepOnly(XlValue* sheet_name, XlValue* range_arg, XlValue* selection) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        return selection_function(f, kOrdKeepOnly, sheet_name, range_arg, selection);
    });
}

CVNEXCEL_API XlValue* mRemoveOnly(XlValue* sheet_name, XlValue* range_arg, XlValue* selection) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        return selection_function(f, kOrdRemoveOnly, sheet_name, range_arg, selection);
    });
}

CVNEXCEL_API XlValue* mZoomOut(XlValue* sheet_name, XlValue* range_arg, XlValue* selection) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        return selection_function(f, kOrdZoomOut, sheet_name, range_arg, selection);
    });
}

// Does not go through selection_function because the layer's zoom-in takes one more word, holding
// the level and the kind of zoom. The steps for sheet, range and selection are otherwise the same
// and in the same order.
CVNEXCEL_API XlValue* mZoomIn(XlValue* sheet_name, XlValue* range_arg, XlValue* selection, XlValue* level,
                              XlValue* across) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        std::uint16_t lv = 1;
        // Level and across are read before the workbook is consulted, so a bad option ends the
        // function before the used range or the selection is looked up.
        if (const Step r = level_arg(level, &lv); !r.goes_on()) return f.fail(r);
        bool zoom_across = false;
        if (const Step r = flag_arg(across, false, kArgAcross, &zoom_across); !r.goes_on()) return f.fail(r);
        SheetRange at;
        if (const Step r = at.read(f, sheet_name, range_arg); !r.goes_on()) return f.fail(r);
        auto& [sheet, range, flags] = at;
        CslRange* list = nullptr;
        if (const Step r = f.selection_arg(selection, &list); !r.goes_on()) return f.fail(r);
        // One of the two constants is added to the level in every case. Level 3 with across left
        // out gives 3 + CSL_OP_DOUBLE_CLICK; with across TRUE it gives 3 + CSL_OP_ZOOM_ACROSS.
        // Because this is a sum, the level can be read back only while the constants leave its low
        // bits free.
        const auto word =
            static_cast<std::uint16_t>(lv + (zoom_across ? CSL_OP_ZOOM_ACROSS : CSL_OP_DOUBLE_CLICK));
        using Fn = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*, std::uint16_t,
                                std::uint32_t);
        return f.number(call_layer<Fn>(kOrdZoomIn, instance(), static_cast<const char*>(sheet),
                                       static_cast<const CslRange*>(&range),
                                       static_cast<const CslRange*>(list), word, flags));
    });
}

// Takes two corners in place of a selection and passes them through the same layer signature, with
// the pair standing where the selection list would be.
CVNEXCEL_API XlValue* mPivot(XlValue* sheet_name, XlValue* range_arg, XlValue* start, XlValue* end) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        SheetRange at;
        if (const Step r = at.read(f, sheet_name, range_arg); !r.goes_on()) return f.fail(r);
        auto& [sheet, range, flags] = at;
        XlValue from{};
        XlValue to{};
        // Each corner falls back to the active cell by itself. With both left out, from and to
        // name the same cell, and pivot_pair decides whether that will do.
        if (const Step r = f.corner_arg(start, &from, kArgStart); !r.goes_on()) return f.fail(r);
        if (const Step r = f.corner_arg(end, &to, kArgEnd); !r.goes_on()) return f.fail(r);
        // A local array, not a layer block, so the frame has nothing to free; it only has to last
        // until the call returns.
        CslRange pair[4];
        // The reason for the failure is dropped: whatever pivot_pair found wrong with the corners,
        // the caller sees #NULL!.
        if (!pivot_pair(from, to, pair).goes_on()) return f.error(XLE_NULL);
        return f.number(call_layer<SelectionOp>(kOrdPivot, instance(), static_cast<const char*>(sheet),
                                                static_cast<const CslRange*>(&range),
                                                static_cast<const CslRange*>(pair), flags));
    });
}

// Takes no range argument and works on the used range of the sheet, which is why the sheet must be
// settled first.
CVNEXCEL_API XlValue* mRedizAroz(XlValue* sheet_name) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return f.fail(r);
        CslRange range{};
        if (const Step r = f.used_range_of(sheet, &range); !r.goes_on()) return f.fail(r);
        // The flags are the macro flag alone: used_range_of() adds no bit, unlike range_arg(),
        // which marks a used range with 0x10.
        return f.number(call_layer<RangeOp>(kOrdRedizAroz, instance(), static_cast<const char*>(sheet),
                                            static_cast<const CslRange*>(&range), kMacro));
    });
}

// Reads the plain options and texts first and the sheet, range and selection last, so a mistake in
// an option is reported before any default is fetched from the workbook.
CVNEXCEL_API XlValue* mCascade(XlValue* sheet_name, XlValue* range_arg, XlValue* selection, XlValue* path,
                               XlValue* prefix, XlValue* suffix, XlValue* level, XlValue* open, XlValue* copy,
                               XlValue* overwrite, XlValue* list_file) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        std::uint16_t lv = 1;
        if (const Step r = level_arg(level, &lv); !r.goes_on()) return f.fail(r);
        // These starting values match the defaults passed to flag_arg below, and the two must be
        // changed together.
        bool keep_open = false;
        bool copy_format = true;
        bool replace = true;
        bool list = false;
        if (const Step r = flag_arg(open, false, kArgOpen, &keep_open); !r.goes_on()) return f.fail(r);
        if (const Step r = flag_arg(copy, true, kArgCopy, &copy_format); !r.goes_on()) return f.fail(r);
        if (const Step r = flag_arg(overwrite, true, kArgOverwrite, &replace); !r.goes_on()) return f.fail(r);
        if (const Step r = flag_arg(list_file, false, kArgListFile, &list); !r.goes_on()) return f.fail(r);
        // A text left out arrives as an empty string, not as null, so the layer gets three
        // readable strings in every case.
        char* folder = nullptr;
        char* before = nullptr;
        char* after = nullptr;
        if (const Step r = f.text_arg(path, &folder, kArgPath); !r.goes_on()) return f.fail(r);
        if (const Step r = f.text_arg(prefix, &before, kArgPrefix); !r.goes_on()) return f.fail(r);
        if (const Step r = f.text_arg(suffix, &after, kArgSuffix); !r.goes_on()) return f.fail(r);
        SheetRange at;
        if (const Step r = at.read(f, sheet_name, range_arg); !r.goes_on()) return f.fail(r);
        auto& [sheet, range, flags] = at;
        CslRange* areas = nullptr;
        if (const Step r = f.selection_arg(selection, &areas); !r.goes_on()) return f.fail(r);
        // The sense is reversed here: 0x800 is set when open is FALSE, while the next two bits
        // follow their options directly. With all options left out the three bits make 0xE00; with
        // open TRUE and the rest left out, 0x600.
        if (!keep_open) flags |= 0x800;
        if (copy_format) flags |= 0x400;
        if (replace) flags |= 0x200;
        using Fn = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*, const char*,
                                const char*, const char*, std::int32_t, std::uint16_t, std::int32_t);
        // The list-file option has no bit in flags and travels as the last argument, 1 or 0. The
        // flags are cast because this operation takes them signed, unlike the range and selection
        // operations.
        return f.number(call_layer<Fn>(kOrdCascadeEx, instance(), static_cast<const char*>(sheet),
                                       static_cast<const CslRange*>(&range),
                                       static_cast<const CslRange*>(areas), static_cast<const char*>(folder),
                                       static_cast<const char*>(before), static_cast<const char*>(after),
                                       static_cast<std::int32_t>(flags), lv, std::int32_t{list ? 1 : 0}));
    });
}

CVNEXCEL_API XlValue* mUnlock(XlValue* sheet_name) {
    static XlValue result;
    return framed_macro(result,
                        [&](Frame& f) -> XlValue* { return sheet_function(f, kOrdUnlock, sheet_name); });
}

CVNEXCEL_API XlValue* mCancelCalc(XlValue* sheet_name) {
    static XlValue result;
    return framed_macro(result,
                        [&](Frame& f) -> XlValue* { return sheet_function(f, kOrdCancelCalc, sheet_name); });
}

CVNEXCEL_API XlValue* mSendData(XlValue* sheet_name, XlValue* range_arg) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        CslRange range{};
        // sheet_and_range() needs somewhere to add its bit, but this operation does not pass it
        // on: the layer gets the same flags whether the range was given or is the used range.
        std::uint32_t ignored = 0;
        if (const Step r = f.sheet_and_range(sheet_name, range_arg, &sheet, &range, &ignored); !r.goes_on())
            return f.fail(r);
        return f.number(call_layer<RangeOp>(kOrdUpdate, instance(), static_cast<const char*>(sheet),
                                            static_cast<const CslRange*>(&range), kMacro | CSL_OP_RETRIEVE));
    });
}

CVNEXCEL_API XlValue* mCalculate(XlValue* sheet_name, XlValue* calc_script, XlValue* synchronous) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        // Left out, synchronous counts as TRUE.
        bool sync = true;
        if (const Step r = flag_arg(synchronous, true, kArgSynchronous, &sync); !r.goes_on())
            return f.fail(r);
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return f.fail(r);
        char* script = nullptr;
        if (const Step r = f.text_arg(calc_script, &script, kArgCalcScript); !r.goes_on()) return f.fail(r);
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, std::int32_t, std::uint32_t);
        // Two values change form on the way. An empty script name, left out or given as "",
        // becomes null. The layer's argument means the opposite of the option, so synchronous TRUE
        // is passed as 0 and FALSE as 1.
        return f.number(call_layer<Fn>(kOrdCalculate, instance(), static_cast<const char*>(sheet),
                                       static_cast<const char*>(*script != '\0' ? script : nullptr),
                                       std::int32_t{sync ? 0 : 1}, kMacro));
    });
}

// The sheet and all five connection texts are read under one argument name, kArgParameter, so a
// reader's message does not tell which of them was at fault. Texts left out reach the layer as
// empty strings.
CVNEXCEL_API XlValue* mConnect(XlValue* sheet_name, XlValue* user, XlValue* password, XlValue* server,
                               XlValue* application, XlValue* database) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet, kArgParameter); !r.goes_on()) return f.fail(r);
        char* texts[5] = {};
        // The order matters twice: the loop picks out the password by its index 1, and the call
        // below hands over texts[0] to texts[4] as user, password, server, application and
        // database. Moving an entry means changing both places.
        const XlValue* args[5] = {user, password, server, application, database};
        for (int i = 0; i < 5; ++i) {
            const bool password_arg = i == 1;
            // The password goes through secret_arg so that its copy is wiped when the frame ends;
            // the others are simply freed. The wiping also covers an early return, when a later
            // argument fails.
            const Step r = password_arg ? f.secret_arg(args[i], &texts[i], kArgParameter)
                                        : f.text_arg(args[i], &texts[i], kArgParameter);
            if (!r.goes_on()) return f.fail(r);
        }
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, const char*, const char*,
                                const char*, const char*, std::uint32_t);
        return f.number(call_layer<Fn>(kOrdConnect, instance(), static_cast<const char*>(sheet),
                                       static_cast<const char*>(texts[0]), static_cast<const char*>(texts[1]),
                                       static_cast<const char*>(texts[2]), static_cast<const char*>(texts[3]),
                                       static_cast<const char*>(texts[4]), kMacro));
    });
}

CVNEXCEL_API XlValue* mDisconnect(XlValue* sheet_name) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        // Does not use Frame::fail as the other functions here do: without an active sheet the
        // caller gets the number -21, not an error value. Only a cell not yet calculated still
        // gives null.
        const Step r = f.sheet_arg(sheet_name, &sheet);
        // Every failure, its argument's too, comes back as a number.
        if (!r.goes_on()) return r.result() == 0 ? nullptr : f.number(r.result());
        return f.number(
            call_layer<SheetOp>(kOrdDisconnect, instance(), static_cast<const char*>(sheet), kMacro));
    });
}

CVNEXCEL_API XlValue* mGetCurrency(XlValue* sheet_name) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return f.fail(r);
        using Fn = std::int32_t(std::uint16_t, const char*, char*, std::uint32_t);
        // value_text_target() empties the shared buffer as the arguments are evaluated, before the
        // layer writes, so no currency from an earlier call can be returned.
        const std::int32_t status = call_layer<Fn>(
            kOrdGetCurrency, instance(), static_cast<const char*>(sheet), value_text_target(), kMacro);
        // The kind of the result tells the caller what happened: a number is the layer's status, a
        // text is the currency setting.
        if (status != 0) return f.number(status);
        return f.value_text_result();
    });
}

// An empty or left-out currency is not refused here; it goes to the layer as an empty string, and
// the layer's status is the answer.
CVNEXCEL_API XlValue* mSetCurrency(XlValue* sheet_name, XlValue* currency) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return f.fail(r);
        char* setting = nullptr;
        if (const Step r = f.text_arg(currency, &setting, kArgCurrency); !r.goes_on()) return f.fail(r);
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, std::int32_t, std::int32_t,
                                std::int32_t, std::uint32_t);
        // The three zeros are fixed: the macro offers no arguments for them.
        return f.number(call_layer<Fn>(kOrdCurrency, instance(), static_cast<const char*>(sheet),
                                       static_cast<const char*>(setting), std::int32_t{0}, std::int32_t{0},
                                       std::int32_t{0}, kMacro));
    });
}

CVNEXCEL_API XlValue* mSetMenu(XlValue* set_menu) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        std::int16_t on = 0;
        // The fourth argument is false here, where flag_arg passes true for options that may be
        // left out. The menu is touched only if the reader goes on.
        if (const Step r = read_bool(set_menu, &on, 0, false, kArgSetMenu).step_if_taken(); !r.goes_on())
            return f.fail(r);
        LayerText sheet;
        // An active sheet is required for removal too, although only adding uses its name, so
        // without one the function ends before the menu is changed. A result of 0 becomes the
        // no-active-sheet error, not a null result.
        if (const Step a = active_sheet_name(&sheet); !a.goes_on())
            return f.error(a.result() == 0 ? kNoActiveSheet : a.result());
        // The sheet name is held by the local and not by the frame; it stays valid through this
        // call, which passes it to the layer when adding.
        const cvn::Status step = set_menu_step(on != 0, sheet.get());
        // A menu step that failed is still answered as a number, its status code; error values are
        // kept for failures before the step.
        return f.number(step.code());
    });
}
