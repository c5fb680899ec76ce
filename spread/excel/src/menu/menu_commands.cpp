// The menu's command procedures that retrieve, lock, send, navigate,
// connect, calculate and show help. Each takes the active sheet, works out
// the range and operation flags from the host's selection, calls one layer
// operation with the process's instance number and runs in the command
// frame (pre-check, messages, repaint).
#include <cstdint>

#include "addin_state.hpp"
#include "command_frame.hpp"
#include "cvn/status.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/window.hpp"
#include "cvnexcel.h"
#include "gesture_hook.hpp"
#include "layer_imports.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

namespace {

namespace w = cvn::winui;

// Turns each menu command into one call on the layer. An export enters guarded and, except for
// help, reaches run_command with a body that first has SheetInputs read just the parts of the
// sheet it needs. If that read does not go on, its result becomes the command's answer and the
// layer is not called; otherwise the body passes the instance number, the sheet and its ranges to
// call_layer. Drill and pivot also depend on the state in gestures(), which they both read and
// change, so their outcome depends on the mouse handling before them.
constexpr unsigned kUsedSelAreas = SheetInputs::kUsedRange | SheetInputs::kSelection | SheetInputs::kAreaList;
constexpr unsigned kUsedSel = SheetInputs::kUsedRange | SheetInputs::kSelection;
constexpr std::uint32_t kHelpContext = 32700;

using RangeOp = std::int32_t(std::uint16_t, const char*, const CslRange*, std::uint32_t);
using SelectionOp = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*, std::uint32_t);
using DrillOp = std::int32_t(std::uint16_t, const char*, CslRange*, CslRange*, std::uint16_t, std::int32_t,
                             std::uint16_t);
using SheetOp = std::int32_t(std::uint16_t, const char*, std::uint32_t);

// Retrieve, Retrieve and Lock, Lock and Send: the selection-or-used-range
// rule gives the range and its flag.
Status by_rule(std::uint16_t ordinal, std::uint32_t flags) {
    // The body captures ordinal and flags by reference, which holds because by_rule returns only
    // once run_command has its result.
    return run_command([&](SheetInputs& in) -> Status {
        if (const Step r = in.read(kUsedSel); !r.goes_on()) return r.result();
        CslRange range{};
        // The rule may change flags through the pointer, so the layer gets the operation as the
        // rule left it. It is by_rule's own copy, and the next command starts again from its
        // export's constant.
        if (const Step rule = in.range_by_rule(&range, &flags); !rule.goes_on()) return rule.result();
        return call_layer<RangeOp>(ordinal, state().instance, in.sheet.get(),
                                   static_cast<const CslRange*>(&range), flags);
    });
}

// Keep Only, Remove Only and Zoom Out: the used range from A1 and the
// selection's areas.
Status on_areas(std::uint16_t ordinal) {
    // The areas stay owned by the SheetInputs object, so the pointer handed to the layer is good
    // only within this body.
    return run_command([&](SheetInputs& in) -> Status {
        if (const Step r = in.read(kUsedSelAreas); !r.goes_on()) return r.result();
        const CslRange used = in.used_from_a1();
        return call_layer<SelectionOp>(ordinal, state().instance, in.sheet.get(), &used, in.areas.get(),
                                       std::uint32_t{0});
    });
}

// The zoom of a drill: across once after an Alt + double-click, else plain.
std::uint16_t take_zoom_across() {
    GestureState& g = gestures();
    const bool across = g.zoom_across;
    // Cleared as it is read, so one gesture affects one drill: a second call without a new gesture
    // gives CSL_OP_DOUBLE_CLICK. Call it once per drill and pass the result on.
    g.zoom_across = false;
    return across ? CSL_OP_ZOOM_ACROSS : CSL_OP_DOUBLE_CLICK;
}

// GET.CELL(5) of a one-cell selection: true for an empty cell, a missing
// value or an empty text.
bool holds_nothing(const XlValue& cell) {
    HostValue v;
    // A host that cannot answer counts as a cell with content, so zoom_in then drills instead of
    // retrieving.
    if (xl(XLF_GET_CELL, v, {xl_num(5), const_cast<XlValue*>(&cell)}) != XLR_OK) return false;
    const bool empty = v->kind == XLK_NIL || v->kind == XLK_MISSING ||
                       (v->kind == XLK_STR && (v->val.str == nullptr || v->val.str[0] == 0));
    return empty;
}

// Chooses between two layer operations. With one empty cell selected there is no member to drill
// on, so it retrieves by the same rule as by_rule; any other selection drills.
Status zoom_in() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(kUsedSelAreas); !r.goes_on()) return r.result();
        std::uint32_t flags = CSL_OP_DOUBLE_CLICK;
        // The order of the tests matters: the area count is checked before the first area is read,
        // and the host is asked about content only for a single cell. One area of 1 row by 1
        // column that is empty gives CSL_OP_RETRIEVE; 1 row by 2 columns keeps the drill without
        // asking.
        if (in.area_count == 1 && in.areas.get()[0].rows == 1 && in.areas.get()[0].columns == 1 &&
            holds_nothing(*in.sel))
            flags = CSL_OP_RETRIEVE;
        // From here flags only selects the branch; the drill below takes its zoom from
        // take_zoom_across instead.
        if (flags == CSL_OP_RETRIEVE) {
            CslRange range{};
            if (const Step rule = in.range_by_rule(&range, &flags); !rule.goes_on()) return rule.result();
            return call_layer<RangeOp>(kOrdRetrieve, state().instance, in.sheet.get(),
                                       static_cast<const CslRange*>(&range), flags);
        }
        // Not const, because DrillOp takes both ranges by mutable pointer. It is a local copy, so
        // anything the layer writes into it is dropped.
        CslRange used = in.used_from_a1();
        return call_layer<DrillOp>(kOrdDrill, state().instance, in.sheet.get(), &used, in.areas.get(),
                                   take_zoom_across(), std::int32_t{0}, std::uint16_t{0});
    });
}

// WORKSPACE with only the fifteenth argument: cell drag and drop on or off.
void drag_drop(bool on) {
    // Arguments are positional: 14 missing ones come first, so the switch lands in place 15.
    // Changing this count would set a different workspace option.
    std::vector<XlValue*> args(14, nullptr);
    // The host needs a value record in each place, so the nulls are replaced by the missing value,
    // which leaves those options as they are.
    for (XlValue*& a : args) a = xl_missing();
    args.push_back(xl_bool(on ? 1 : 0));
    HostValue answer;
    (void)xl_v(XLC_WORKSPACE, answer, static_cast<int>(args.size()), args.data());
}

// What a failed pivot leaves: drag and drop back on, no tip, no cursor.
void end_failed_pivot() {
    // Each step tests its own state first, so calling this with nothing to undo does nothing.
    GestureState& g = gestures();
    if (g.drag_drop_off) {
        drag_drop(true);
        g.drag_drop_off = false;
    }
    if (g.tip_window != nullptr) (void)w::show_window(g.tip_window, false);
    if (g.drag_cursor != nullptr) (void)w::destroy_cursor(g.drag_cursor);
    // Nulled after the destroy so that a later call does not destroy the same cursor twice. The
    // tip window is only hidden and keeps its handle.
    g.drag_cursor = nullptr;
}

// Serves both a pivot made by dragging and one made without it. The first may switch the host's
// drag and drop off, and a later call without pivot_drag switches it back on.
Status pivot() {
    return run_command([](SheetInputs& in) -> Status {
        GestureState& g = gestures();
        if (g.pivot_drag) {
            bool on = false;
            // Switched off only when the flag could be read and is on. drag_drop_off therefore
            // means that the add-in did it, and a user who works with drag and drop off does not
            // get it turned on afterwards.
            if (read_flag(36, &on) && on) {
                drag_drop(false);
                g.drag_drop_off = true;
            }
        } else if (g.drag_drop_off) {
            drag_drop(true);
            g.drag_drop_off = false;
        }
        // Asks for the extent and the active cell rather than the used range and selection that
        // the other range commands read.
        if (const Step r = in.read(SheetInputs::kExtent | SheetInputs::kActiveCell | SheetInputs::kAreaList);
            !r.goes_on())
            return r.result();
        const CslRange range = in.used_from_a1();
        const Status result = call_layer<SelectionOp>(kOrdPivot, state().instance, in.sheet.get(), &range,
                                                      in.areas.get(), std::uint32_t{0});
        // Cleans up after a layer failure only; a success keeps the gesture state, including a
        // drag and drop still switched off.
        if (!result.ok()) end_failed_pivot();
        return result;
    });
}

// The same layer call as the drill in zoom_in, told apart by its last argument, 3 instead of 0. An
// empty cell gets no special treatment here, and a pending zoom across is used up as well.
Status linked_objects() {
    return run_command(
        [](SheetInputs& in) -> Status {
            if (const Step r = in.read(kUsedSelAreas); !r.goes_on()) return r.result();
            CslRange used = in.used_from_a1();
            return call_layer<DrillOp>(kOrdDrill, state().instance, in.sheet.get(), &used, in.areas.get(),
                                       take_zoom_across(), std::int32_t{0}, std::uint16_t{3});
        },
        false);
}

// Works on the whole used range from A1, so the selection is neither read nor passed.
Status rediz_aroz() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(SheetInputs::kUsedRange); !r.goes_on()) return r.result();
        const CslRange used = in.used_from_a1();
        return call_layer<RangeOp>(kOrdRedizAroz, state().instance, in.sheet.get(), &used, std::uint32_t{0});
    });
}

// Unlock and Disconnect: the sheet alone.
Status on_sheet(std::uint16_t ordinal) {
    // Zero asks for no ranges, but the read is still needed before in.sheet is used.
    return run_command([&](SheetInputs& in) -> Status {
        if (const Step r = in.read(0); !r.goes_on()) return r.result();
        return call_layer<SheetOp>(ordinal, state().instance, in.sheet.get(), std::uint32_t{0});
    });
}

// The arguments are spelled with their exact types, including the null text, to match the
// signature in Fn.
Status calculate() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(0); !r.goes_on()) return r.result();
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, std::int32_t, std::uint32_t);
        return call_layer<Fn>(kOrdCalculate, state().instance, in.sheet.get(),
                              static_cast<const char*>(nullptr), std::int32_t{1}, std::uint32_t{0});
    });
}

// Passes the sheet as the only text; the five others are null.
Status connect() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(0); !r.goes_on()) return r.result();
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, const char*, const char*,
                                const char*, const char*, std::uint32_t);
        const char* none = nullptr;
        return call_layer<Fn>(kOrdConnect, state().instance, in.sheet.get(), none, none, none, none, none,
                              std::uint32_t{0});
    });
}

}  // namespace

}  // namespace cvn::excel

using namespace cvn::excel;

// Shares kOrdRetrieve with the two lock commands below; only the starting flag tells the three
// apart.
CVNEXCEL_API int32_t fRetrieve(void) {
    return guarded([] { return by_rule(kOrdRetrieve, CSL_OP_RETRIEVE); });
}

CVNEXCEL_API int32_t fRetrieveLock(void) {
    return guarded([] { return by_rule(kOrdRetrieve, CSL_OP_RETRIEVE_LOCK); });
}

CVNEXCEL_API int32_t fLock(void) {
    return guarded([] { return by_rule(kOrdRetrieve, CSL_OP_LOCK_ONLY); });
}

// Starts with no flag, so whatever reaches the layer comes from the range rule.
CVNEXCEL_API int32_t fSend(void) {
    return guarded([] { return by_rule(kOrdUpdate, 0); });
}

CVNEXCEL_API int32_t fKeepOnly(void) {
    return guarded([] { return on_areas(kOrdKeepOnly); });
}

CVNEXCEL_API int32_t fRemoveOnly(void) {
    return guarded([] { return on_areas(kOrdRemoveOnly); });
}

CVNEXCEL_API int32_t fZoomOut(void) {
    return guarded([] { return on_areas(kOrdZoomOut); });
}

CVNEXCEL_API int32_t fZoomIn(void) {
    return guarded(zoom_in);
}

CVNEXCEL_API int32_t fPivot(void) {
    return guarded(pivot);
}

CVNEXCEL_API int32_t fLinkedObjs(void) {
    return guarded(linked_objects);
}

CVNEXCEL_API int32_t fRedizAroz(void) {
    return guarded(rediz_aroz);
}

CVNEXCEL_API int32_t fUnlock(void) {
    return guarded([] { return on_sheet(kOrdUnlock); });
}

CVNEXCEL_API int32_t fCalculate(void) {
    return guarded(calculate);
}

CVNEXCEL_API int32_t fConnect(void) {
    return guarded(connect);
}

CVNEXCEL_API int32_t fDisconnect(void) {
    return guarded([] { return on_sheet(kOrdDisconnect); });
}

// Does without run_command, since help needs no sheet. Here 1 means the help opened and 0 that it
// did not, unlike the layer results the other commands return; a throw still gives -13.
CVNEXCEL_API int32_t fHelp(void) {
    return guarded([&]() -> std::int32_t {
        const std::string& file = state().help_file;
        return cvn::w32::win_help(reinterpret_cast<std::uintptr_t>(cvn::winui::get_active_window()), file,
                                  cvn::w32::HelpCommand::Context, kHelpContext)
                   ? 1
                   : 0;
    });
}
