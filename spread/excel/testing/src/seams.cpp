// The test build's seams: entries a test finds with dlsym in the test build
// of the add-in (the deliverable has none of them).
#include <cstdint>

#include "seams.hpp"

extern "C" __attribute__((visibility("default"))) void cvnexcelTestSetGcInit(cvn::excel::seams::GcInitFn fn);

extern "C" void cvnexcelTestSetGcInit(cvn::excel::seams::GcInitFn fn) {
    static const cvn::excel::seams::GcInitFn real = cvn::excel::seams::gc_init;
    cvn::excel::seams::gc_init = fn != nullptr ? fn : real;
}
