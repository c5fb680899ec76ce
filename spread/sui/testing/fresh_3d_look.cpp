// The 3-D state of the application object put back as at load: the
// library the tests loaded is let go, so its call record starts at zero
// when the next test loads it again.
#include <dlfcn.h>

#include "fake_ctl3d.hpp"
#include "sheetui_app.hpp"

namespace cvn::sheetui::test {

FakeCtl3dCalls* fake_ctl3d_calls(void* module) {
    if (module == nullptr) return nullptr;
    void* entry = ::dlsym(module, "fake_ctl3d_calls");
    if (entry == nullptr) return nullptr;
    return static_cast<FakeCtl3dCalls*>(reinterpret_cast<void* (*)()>(entry)());
}

void Fresh3dLook::reset() {
    CSheetUiApp& app = CSheetUiApp::get();
    if (app.ctl3d_module != nullptr) {
        // Zeroed as well as closed: the loader may keep the module mapped.
        if (FakeCtl3dCalls* calls = fake_ctl3d_calls(app.ctl3d_module)) *calls = FakeCtl3dCalls{};
        ::dlclose(app.ctl3d_module);
    }
    app.ctl3d_module = nullptr;
    app.ctl3d_registered = 0;
    app.ctl3d_library = "CTL3D32.DLL";
    app.native_3d = 1;
}

}  // namespace cvn::sheetui::test
