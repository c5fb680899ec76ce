// The library's start-up when it is loaded (the application object, its
// strings, the "OCTOGRID" class, the date edit library), and the class
// registered again after the window system is reset; the class goes when
// the library is unloaded or the process ends.
#include <cstdlib>

#include "cvn/winui/window.hpp"
#include "library/start_up.hpp"
#include "grid/base_grid.hpp"

namespace cvn::anx {
namespace {

bool g_detached = false;

void register_library() {
    register_grid_class();
}

void detach() {
    if (g_detached) return;
    g_detached = true;
    winui::remove_reset_callback(register_library);
    unregister_grid_class();
}

__attribute__((constructor)) void library_attach() {
    start_library();
    winui::add_reset_callback(register_library);
    std::atexit(detach);
}

__attribute__((destructor)) void library_detach() {
    detach();
}

}  // namespace
}  // namespace cvn::anx
