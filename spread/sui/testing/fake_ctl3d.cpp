// A 3-D control library for the tests: it records its calls.
#include <cstdint>

#include "fake_ctl3d.hpp"

namespace {

cvn::sheetui::test::FakeCtl3dCalls g_calls;

}  // namespace

// Unmangled and exported so that dlsym finds it by its plain name; a module without this symbol is
// taken not to be the fake.
extern "C" __attribute__((visibility("default"))) void* fake_ctl3d_calls() {
    return &g_calls;
}
extern "C" __attribute__((visibility("default"))) std::int32_t Ctl3dRegister(void* module) {
    ++g_calls.registers;
    g_calls.module = module;
    return 7;
}
extern "C" __attribute__((visibility("default"))) std::int32_t Ctl3dSubclassDlgEx(void*,
                                                                                  std::uint32_t types) {
    // Only a mask of exactly 0xFFFF counts: a call with 0x0001 also returns 1 but leaves the
    // record unchanged.
    if (types == 0xFFFF) ++g_calls.subclasses;
    return 1;
}
extern "C" __attribute__((visibility("default"))) std::int32_t Ctl3dEnabled() {
    ++g_calls.enabled_asks;
    return 1;
}
extern "C" __attribute__((visibility("default"))) std::int32_t Ctl3dUnregister(void* module) {
    ++g_calls.unregisters;
    // Kept apart from module, so the handle given at registration stays readable for comparison.
    g_calls.unregistered = module;
    return 1;
}
