// Zoom in and out, keep only, remove only and pivot: the grid goes to the
// server with the user's selection and the operation's command, and the
// reshaped grid comes back into the sheet.
#include <cstring>

#include "export_guard.hpp"
#include "free_form.hpp"
#include "layer_state.hpp"
#include "messages.hpp"
#include "operation.hpp"
#include "sheets.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kStrZoomInCancelled = 92;
constexpr std::uint16_t kStrZoomOutCancelled = 93;
constexpr std::uint16_t kStrPivotCancelled = 94;
constexpr std::uint16_t kStrKeepOnlyCancelled = 96;
constexpr std::uint16_t kStrRemoveOnlyCancelled = 99;
constexpr std::uint16_t kStrNoZoomInPreserve = 20;
constexpr std::uint16_t kStrNoPivotInPreserve = 23;

// Command options of the member retention settings.
constexpr std::uint16_t kOptWithinGroup = 0x10;
constexpr std::uint16_t kOptZoomAcross = 0x20;
constexpr std::uint16_t kOptRemoveUnselected = 0x100;
constexpr std::uint16_t kOptIncludeSelection = 0x1000;
constexpr std::uint16_t kOptUpdateMode = 0x2;
constexpr std::uint16_t kOptPreserveKeep = 0x4000;
constexpr std::uint16_t kOptPreserveZoom = 0x8000;

// The table is not a plain offset: level 7 gives 51, between level 3 (50) and level 4 (52). Level
// 1 and any value outside 2 to 7 give 48.
std::uint16_t zoom_command(std::uint16_t level) {
    switch (level) {
        case 2:
            return 49;
        case 3:
            return 50;
        case 4:
            return 52;
        case 5:
            return 53;
        case 6:
            return 54;
        case 7:
            return 51;
        default:
            return 48;
    }
}

// Builds the option bits that the zooms, keep only and remove only share. Keep only and remove
// only pass false, which leaves only the within-group bit possible. With all three options set the
// result is 0x1110 for true and 0x10 for false.
std::uint16_t retention(const CslSheetOptions& o, bool include_selection) {
    std::uint16_t bits = 0;
    if (include_selection && o.include_selection != 0) bits |= kOptIncludeSelection;
    if (o.within_group != 0) bits |= kOptWithinGroup;
    if (include_selection && o.remove_unselected != 0) bits |= kOptRemoveUnselected;
    return bits;
}

bool preserve_outside_free_form(const CslSheetConnection& s) {
    return s.options.preserve_retrieve != 0 && s.options.free_form == 0;
}

// Shared by the plain and the conditional zoom in. The operation holds the caller's selection
// pointer, not a copy of the ranges, so the selection must outlive the run.
GridOperation zoom_in_operation(const CslSheetConnection& s, const CslRange* selection, std::uint16_t zoom) {
    const CslSheetOptions& o = s.options;
    // The zoom argument carries the level and two flag bits in one word. Both flags are masked off
    // before the level is tested, otherwise a bare flag would look like a level and the sheet's
    // own zoom level would not be used.
    std::uint16_t level = static_cast<std::uint16_t>(zoom & ~(CSL_OP_ZOOM_ACROSS | CSL_OP_DOUBLE_CLICK));
    if (level == 0) level = static_cast<std::uint16_t>(o.zoom_level);
    const bool across = (zoom & CSL_OP_ZOOM_ACROSS) != 0;
    GridOperation op;
    op.cancel_text = kStrZoomInCancelled;
    op.command = zoom_command(level);
    op.command_options = retention(o, true);
    if (across) op.command_options |= kOptZoomAcross;
    op.selection = selection;
    op.free_form_code = across ? kFreeZoomAcross : kFreeZoomIn;
    // The layout instructions come only with a preserve-formulas answer,
    // which the server gives when 0x8000 is asked for.
    op.preserve = PreserveRule::Given;
    if (o.preserve_retrieve != 0 && o.preserve_zoom != 0) {
        // Both options must be on before the bit is sent. The mode is set only together with the
        // bit here, 3 when formula fill is on and 1 when not.
        op.preserve_bits = kOptPreserveZoom;
        op.preserve_mode = o.formula_fill != 0 ? 3 : 1;
    }
    return op;
}

// Zoom out, keep only and remove only after the prologue.
cvn::Status reshape(std::uint16_t number, const char* sheet, const CslRange* range, const CslRange* selection,
                    std::uint32_t flags, std::uint16_t command) {
    return with_grid_sheet(
        number, sheet, range, flags,
        [&](CslInstance& inst, CslSheetConnection& s, const CslRange& grid) -> cvn::Status {
            const CslSheetOptions& o = s.options;
            GridOperation op;
            op.command = command;
            op.selection = selection;
            op.preserve = PreserveRule::Given;
            // Set whether or not a preserve bit follows, unlike zoom in; formula fill plays no
            // part in these three operations.
            op.preserve_mode = 1;
            if (command == CSL_CMD_ZOOM_OUT) {
                op.cancel_text = kStrZoomOutCancelled;
                op.free_form_code = kFreeZoomOut;
                op.command_options = retention(o, true);
                if (o.update_mode != 0) op.command_options |= kOptUpdateMode;
                if (o.preserve_retrieve != 0 && o.preserve_zoom != 0) op.preserve_bits = kOptPreserveZoom;
            } else {
                // Every command other than zoom out and keep only ends up as remove only for the
                // text and the free-form code, so a new command needs a branch of its own.
                const bool keep = command == CSL_CMD_KEEP_ONLY;
                op.cancel_text = keep ? kStrKeepOnlyCancelled : kStrRemoveOnlyCancelled;
                op.free_form_code = keep ? kFreeKeepOnly : kFreeRemoveOnly;
                op.command_options = retention(o, false);
                // Keep only and remove only follow the preserve_keep option and its 0x4000 bit,
                // where the zooms follow preserve_zoom and 0x8000.
                if (o.preserve_retrieve != 0 && o.preserve_keep != 0) op.preserve_bits = kOptPreserveKeep;
            }
            return run_grid_operation(inst, s, sheet, grid, op, flags);
        });
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslZoomIn(uint16_t number, const char* sheet, const CslRange* range,
                               const CslRange* selection, uint16_t zoom, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_grid_sheet(
            number, sheet, range, flags,
            [&](CslInstance& inst, CslSheetConnection& s, const CslRange& grid) -> cvn::Status {
                return run_grid_operation(inst, s, sheet, grid, zoom_in_operation(s, selection, zoom), flags);
            });
    });
}

CVNSHEET_API int32_t cslConditionalZoomIn(uint16_t number, const char* sheet, const CslRange* range,
                                          const CslRange* selection, uint16_t zoom, const char* condition,
                                          uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_grid_sheet(
            number, sheet, range, flags,
            [&](CslInstance& inst, CslSheetConnection& s, const CslRange& grid) -> cvn::Status {
                // The break is tested before the preserve check, so a user who has cancelled gets
                // CSL_USER_BREAK and not the preserve message.
                if (user_break(inst, sheet, kStrZoomInCancelled, flags)) {
                    rearm_unknown_members();
                    return CSL_USER_BREAK;
                }
                // The plain zoom in has no such refusal: it goes on and may ask the server for
                // preserved formulas. The conditional one stops here, before any operation is
                // built.
                if (preserve_outside_free_form(s)) {
                    show_layer_text(&inst, kStrNoZoomInPreserve, kLevelError);
                    return CSL_PRESERVE_FORMULAS;
                }
                GridOperation op = zoom_in_operation(s, selection, zoom);
                // The break has been tested above in this same call, so the run is told to leave
                // out its first test.
                op.skip_first_break = true;
                op.always_free_form = true;
                // The condition is handed on as the caller's pointer, without a check or a copy at
                // this point.
                op.condition = condition;
                return run_grid_operation(inst, s, sheet, grid, op, flags);
            });
    });
}

CVNSHEET_API int32_t cslZoomOut(uint16_t number, const char* sheet, const CslRange* range,
                                const CslRange* selection, uint32_t flags) {
    return cvn::sheet::guarded(
        [&]() -> cvn::Status { return reshape(number, sheet, range, selection, flags, CSL_CMD_ZOOM_OUT); });
}

CVNSHEET_API int32_t cslKeepOnly(uint16_t number, const char* sheet, const CslRange* range,
                                 const CslRange* selection, uint32_t flags) {
    return cvn::sheet::guarded(
        [&]() -> cvn::Status { return reshape(number, sheet, range, selection, flags, CSL_CMD_KEEP_ONLY); });
}

CVNSHEET_API int32_t cslRemoveOnly(uint16_t number, const char* sheet, const CslRange* range,
                                   const CslRange* selection, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return reshape(number, sheet, range, selection, flags, CSL_CMD_REMOVE_ONLY);
    });
}

// One entry serves both ends of a drag, told apart by the global pivot state. The calls go
// cslPivotStart, cslPivot to record the source cell and show feedback, cslPivotEnd, then cslPivot
// to run the pivot. With state 0 there is no drag and the selection is used as given.
CVNSHEET_API int32_t cslPivot(uint16_t number, const char* sheet, const CslRange* range,
                              const CslRange* selection, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        GlobalState* g = global_state();
        if (g == nullptr) return CSL_UNKNOWN_INSTANCE;
        // The state is read once into a local because the global one is cleared below, while the
        // later branches still depend on the value found at entry.
        const std::int16_t state = g->pivot_state;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, state != 1, false, &inst, &s, flags);
        // A sheet that is not connected is let through, provided the prologue found both the
        // instance and the sheet; any other failure ends the call.
        if ((rc != 0 && rc != CSL_NOT_CONNECTED) || inst == nullptr || s == nullptr) return rc;
        if (range == nullptr || selection == nullptr) return CSL_BAD_ITEM;
        // The used-range step works on this copy, so the caller's range stays untouched.
        CslRange grid = *range;
        if (const cvn::Status taken = take_used_range(*inst, sheet, flags, grid); !taken.ok()) return taken;

        if (state == 1) {
            // The drag has started: remember its cell and show where it goes.
            s->pivot_range = CslRange{selection[0].first_row, selection[0].first_column, 1, 1};
            if (inst->callbacks.showPivotFeedback == nullptr) return 0;
            // The callback's result becomes the result of the call. The state stays 1, so further
            // calls during the drag record the cell and show the feedback again.
            return inst->callbacks.showPivotFeedback(sheet, &grid, const_cast<CslRange*>(selection),
                                                     s->options.missing_label, s->options.noaccess_label);
        }
        // The drag has ended: the server gets the source first and the target
        // second, in a list of the layer's own (the caller's may hold two).
        CslRange moved[4] = {};
        // The list may point into moved, so that array has to stay in scope until the run at the
        // end has finished.
        const CslRange* list = selection;
        // A source cell at row 5, column 1 gives moved[0] = {5, 1, 1, 1} and the drop target goes
        // into moved[1]. The caller's second range is read only when its first has rows, and
        // moved[3] stays all zero in either case.
        if (state == 2) {
            moved[0] = s->pivot_range;
            moved[1] = selection[0];
            if (selection[0].rows != 0) moved[2] = selection[1];
            list = moved;
            // Cleared before the preserve check, so a refused pivot also ends the drag. The
            // returns further up leave the state at 2, and the next call still takes this branch.
            g->pivot_state = 0;
        }
        if (preserve_outside_free_form(*s)) {
            show_layer_text(inst, kStrNoPivotInPreserve, kLevelError);
            return CSL_PRESERVE_FORMULAS;
        }
        // No preserve fields are set, since a sheet that preserves formulas outside free form has
        // just been turned away.
        GridOperation op;
        op.cancel_text = kStrPivotCancelled;
        op.command = CSL_CMD_PIVOT;
        op.selection = list;
        op.free_form_code = kFreePivot;
        return run_grid_operation(*inst, *s, sheet, grid, op, flags);
    });
}

// The state is global, while the source cell is kept per sheet connection. This call records no
// cell; the next cslPivot does. Without the global state nothing is set and the result is still 0.
CVNSHEET_API int32_t cslPivotStart(void) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (GlobalState* g = global_state()) g->pivot_state = 1;
        return 0;
    });
}

// Only marks the drag as ended; the pivot itself runs in the next cslPivot, which puts the state
// back to 0.
CVNSHEET_API int32_t cslPivotEnd(void) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (GlobalState* g = global_state()) g->pivot_state = 2;
        return 0;
    });
}

// The result is an answer and not an error code: 1 when the name is in the array, 0 when it is
// not. The match is exact, case included. NULL entries are skipped, and a count of 0 or less finds
// nothing.
CVNSHEET_API int32_t cslIsMbrInRemoveArray(char** members, int32_t count, const char* name) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (members == nullptr || name == nullptr) return 0;
        for (int32_t i = 0; i < count; ++i)
            if (members[i] != nullptr && std::strcmp(members[i], name) == 0) return 1;
        return 0;
    });
}
