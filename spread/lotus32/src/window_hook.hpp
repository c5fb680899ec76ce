// The mouse gestures in 1-2-3: the add-in subclasses 1-2-3's document
// frames and watches for frames titled or destroyed later through a
// WH_CALLWNDPROCRET hook (the exports ExternCInitCvnHook and
// ExternCTermCvnHook). A double-click on a cell zooms in (Alt: zooms
// across), a right double-click zooms out, and a right button held past the
// double-click time starts a pivot drag that the release ends; each gesture
// runs a host macro through the automation macro runner. The pivot tip
// follows the drag and shows the label the drag started from.
#pragma once

#include <cstdint>
#include <string_view>

#include "cvn/winui/base.hpp"

namespace cvn::lotus32 {

// 1-2-3's window classes, compared exactly.
inline constexpr const char* kMainClass = "LegoAppMDIView";
inline constexpr const char* kClientClass = "MDIClient";
inline constexpr const char* kFrameClass = "LegoMdiFrame";

// The timer each newly subclassed frame gets: when it fires, the macro
// runner binds the active workbook to the frame.
inline constexpr std::uintptr_t kBindTimer = 1219;
inline constexpr std::uint32_t kBindDelayMs = 2000;

// Codes of the automation macro runner.
enum MacroCode : std::int32_t {
    kMacroBind = 0,
    kMacroZoomIn = 1,
    kMacroZoomOut = 2,
    kMacroPivot = 3,
    kMacroZoomAcross = 4,
};

// The tip's text is kept in 512 bytes with its NUL.
inline constexpr std::size_t kTipTextMax = 511;

// The frame procedure installed on every subclassed frame.
cvn::winui::LResult frame_proc(cvn::winui::Hwnd frame, std::uint32_t message, cvn::winui::WParam wp,
                               cvn::winui::LParam lp);

// Sets the pivot tip's text (a non-empty text replaces the kept one, cut to
// 511 bytes at a character boundary), sizes the tip to it and shows it.
void set_tip_text(std::string_view text);

// The showPivotFeedback callback: the tip shows " Pivoting " and the label
// of the cell under the sheet's cell pointer. 1 for an empty sheet text or
// without a usable add-in object; the code of a failing 1-2-3 call.
std::int32_t pivot_feedback(const char* sheet_text);

namespace seams {
// Sets the WH_CALLWNDPROCRET hook; tests make it refuse.
using SetHookFn = cvn::winui::Hhook (*)(int kind, cvn::winui::HookProc proc);
extern SetHookFn set_hook;
}  // namespace seams

}  // namespace cvn::lotus32
