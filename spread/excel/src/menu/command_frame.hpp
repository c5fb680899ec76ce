// The frame every menu command runs in: the window to repaint afterwards,
// the command pre-check, the instance entry, what the command reads of the
// active sheet, the messages of the adapter's own results and the repaint.
// The macro functions reuse the pre-check and the instance entry.
#pragma once

#include <cstdint>

#include "cvn/excel/xlcall.h"
#include "cvn/status.hpp"
#include "export_guard.hpp"
#include "cvn/winui/base.hpp"
#include "cvnsheet.h"
#include "layer_imports.hpp"
#include "step.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

// The foreground window when its class is not "XLMAIN" (any case): the
// window whose tree is repainted after the command; null with the host's
// main window in front.
cvn::winui::Hwnd foreground_to_repaint();

// ACTIVATE() without arguments unless the host is version 4: false when
// the call succeeded and answered FALSE (the command must end at once). A
// failing call lets the command go on.
bool command_precheck();

// Empties the scratch pool and makes the instance entry of the current
// process current (the last values stay when there is none).
void enter_instance();

// The messages of the adapter's own results through CSLErrorFunc, level 4:
// -23, -21, -20 (with the sheet name), -19, -14 and -13. Other results show
// nothing: the layer has reported them itself.
void show_command_result(Status result, const char* sheet);

// Invalidates, with erasing, every window of the remembered window's tree
// (the window, then each child and following sibling, depth first) whose
// class is "EXCEL5", "EXCEL7" or "EXCEL9" (the prefix without case).
void repaint_excel_windows(cvn::winui::Hwnd remembered);

// The focus step of the Options command: from the focus window up through
// its parents the first window of an "EXCEL" class decides; a sheet window
// of versions 5, 7 or 9 gets its selection's first area selected again and
// the focus. Answers the window that had the focus (give it back after the
// step), null when nothing changed.
cvn::winui::Hwnd focus_sheet_window();

// What a command reads of the active sheet, each step only while the ones
// before went on; everything is freed with the record.
struct SheetInputs {
    enum Need : unsigned {
        kUsedRange = 1,   // the used range of the sheet
        kSelection = 2,   // SELECTION
        kActiveCell = 4,  // ACTIVE.CELL
        kAreaList = 8,    // the area list of the selection (needs kSelection)
        kExtent = 16,     // the document extent instead of the used range
    };

    SheetInputs() = default;
    ~SheetInputs() { release(); }
    SheetInputs(const SheetInputs&) = delete;
    SheetInputs& operator=(const SheetInputs&) = delete;

    // The sheet name, then what needs names: go on when all was read; end
    // with 0 for an empty sheet name (the command ends silently), else with
    // the failing step's code (-21, -23, -19, -13 or the host's return
    // code).
    Step read(unsigned needs);
    // Frees the name, the answers and the area list.
    void release();

    // The used range (or extent) measured from row 0 and column 0.
    CslRange used_from_a1() const;
    // The selection-or-used-range rule: the range and its flag added to
    // flags and go on, or end with the selection's failure.
    Step range_by_rule(CslRange* range, std::uint32_t* flags) const;

    LayerText sheet;
    XlValue used{};
    XlAreaList used_area{};
    bool have_used = false;
    HostValue sel;  // SELECTION or ACTIVE.CELL, as asked
    bool have_sel = false;
    LayerOwned<CslRange> areas;  // ended by a record of four zeros
    int area_count = 0;
};

// Runs a command body in the frame: remember the window (repaint set),
// pre-check, instance entry, the body, its messages, free, repaint. The
// body takes the SheetInputs and answers the command's result.
template <class Body>
Status run_command(Body&& body, bool repaint = true) {
    const cvn::winui::Hwnd remembered = repaint ? foreground_to_repaint() : nullptr;
    if (!command_precheck()) return Status();
    enter_instance();
    Status result;
    {
        SheetInputs in;
        // Anything the body throws is its -13; the frame still shows it,
        // frees and repaints.
        result = guarded([&] { return body(in); });
        show_command_result(result, in.sheet.get());
    }
    scratch().empty();
    if (repaint) repaint_excel_windows(remembered);
    return result;
}

}  // namespace cvn::excel
