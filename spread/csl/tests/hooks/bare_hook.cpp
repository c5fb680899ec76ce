// A hook library without the functions a hook names: the host must refuse
// it and let it go again.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t HookSomethingElse(void) {
    return 0;
}
