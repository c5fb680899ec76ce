// A fake recalculation switch module for tests: it exports CvnDisableRecalc
// and CvnEnableRecalc (or only the first, when built with
// SWITCH_DISABLE_ONLY) and logs each call and its argument to the engine.
// SWITCH_MODULE names the module in the log.
#include <cstdint>

#include "cvn/lotus/host.hpp"

#define SWITCH_EXPORT extern "C" __attribute__((visibility("default")))

SWITCH_EXPORT std::int32_t CvnDisableRecalc(void* addin_object) {
    Cvn123RecordSwitchCall(SWITCH_MODULE, "CvnDisableRecalc", addin_object);
    return 0;
}

#ifndef SWITCH_DISABLE_ONLY
SWITCH_EXPORT std::int32_t CvnEnableRecalc(void* addin_object) {
    Cvn123RecordSwitchCall(SWITCH_MODULE, "CvnEnableRecalc", addin_object);
    return 0;
}
#endif

// The header's switch type fits what is exported.
static_assert(sizeof(LsxRecalcSwitch) == sizeof(&CvnDisableRecalc));
