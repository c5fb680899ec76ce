// Registration of the outline list class, its notification message and
// its marks when the library is loaded (and again after the window system
// is reset); the class is unregistered when the library is unloaded.
#include <cstdlib>

#include "outline_list.hpp"

namespace cvn::olb {

State& state() {
    static State s;
    return s;
}

void register_library() {
    State& s = state();
    s.notify_message = winui::register_window_message(CVN_OLB_NOTIFY_MESSAGE);
    s.marks = listctl::load_marks("OLB_BMP_PLUS", "OLB_BMP_MINUS");
    s.list_proc = winui::class_proc(winui::kListBoxClass);
    s.registered = listctl::register_control_class(CVN_OUTLIST_CLASS, outline_list_proc);
}

namespace {

bool g_detached = false;

// Runs at process exit before the window system's own state goes (it was
// made before this handler was added), and on unload before the
// destructor below.
void detach() {
    if (g_detached) return;
    g_detached = true;
    winui::remove_reset_callback(register_library);
    if (state().registered) winui::unregister_class(CVN_OUTLIST_CLASS);
    state().registered = false;
}

__attribute__((constructor)) void library_attach() {
    register_library();
    winui::add_reset_callback(register_library);
    std::atexit(detach);
}

__attribute__((destructor)) void library_detach() {
    detach();
}

}  // namespace
}  // namespace cvn::olb
