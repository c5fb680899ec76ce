// The test build's seams: entries a test finds with dlsym in the test build
// of the add-in (the deliverable has none of them).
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
