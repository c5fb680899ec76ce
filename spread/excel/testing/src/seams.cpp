// The tests' seams: entries a test finds with dlsym in the seam library
// (libcvnexcel_testing.so, never installed). They reach the add-in's
// internals in the add-in it links, the one the host loads, which exports
// them only in a tree with the tests (testing/exports.txt).
#include <cstdint>

#include "gesture_hook.hpp"
#include "seams.hpp"

extern "C" __attribute__((visibility("default"))) void cvnexcelTestSetGcInit(cvn::excel::seams::GcInitFn fn);

extern "C" void cvnexcelTestSetGcInit(cvn::excel::seams::GcInitFn fn) {
    static const cvn::excel::seams::GcInitFn real = cvn::excel::seams::gc_init;
    cvn::excel::seams::gc_init = fn != nullptr ? fn : real;
}

// The pivot drag of the gesture state: the tip's text and the drag flag.
extern "C" __attribute__((visibility("default"))) const char* cvnexcelTestPivotTip();
extern "C" __attribute__((visibility("default"))) void cvnexcelTestSetPivotDrag(int on, int* was);

extern "C" const char* cvnexcelTestPivotTip() {
    return cvn::excel::gestures().pivot_tip.c_str();
}

extern "C" void cvnexcelTestSetPivotDrag(int on, int* was) {
    if (was != nullptr) *was = cvn::excel::gestures().pivot_drag ? 1 : 0;
    cvn::excel::gestures().pivot_drag = on != 0;
}

// The zoom-across flag and the pivot drag's tip window and cursor, which the
// gesture hook sets, and the remembered drag-and-drop state.
extern "C" __attribute__((visibility("default"))) void cvnexcelTestSetZoomAcross(int on);
extern "C" __attribute__((visibility("default"))) int cvnexcelTestZoomAcross();
extern "C" __attribute__((visibility("default"))) void cvnexcelTestSetTip(void* window, void* cursor);
extern "C" __attribute__((visibility("default"))) void* cvnexcelTestDragCursor();
extern "C" __attribute__((visibility("default"))) int cvnexcelTestDragDropOff();

extern "C" void cvnexcelTestSetZoomAcross(int on) {
    cvn::excel::gestures().zoom_across = on != 0;
}

extern "C" int cvnexcelTestZoomAcross() {
    return cvn::excel::gestures().zoom_across ? 1 : 0;
}

extern "C" void cvnexcelTestSetTip(void* window, void* cursor) {
    cvn::excel::gestures().tip_window = static_cast<cvn::winui::Hwnd>(window);
    cvn::excel::gestures().drag_cursor = static_cast<cvn::winui::Hcursor>(cursor);
}

extern "C" void* cvnexcelTestDragCursor() {
    return cvn::excel::gestures().drag_cursor;
}

extern "C" int cvnexcelTestDragDropOff() {
    return cvn::excel::gestures().drag_drop_off ? 1 : 0;
}

// The names the pivot tip shows, as showPivotFeedback hands them over.
extern "C" __attribute__((visibility("default"))) void cvnexcelTestSetTipNames(const char* names);

extern "C" void cvnexcelTestSetTipNames(const char* names) {
    cvn::excel::set_tip_names(names != nullptr ? names : "");
}
