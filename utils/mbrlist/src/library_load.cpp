// Load-time registration of the member list class and its message, and
// the exports that do nothing but make a host load the library.
#include "member_list.hpp"

namespace cvn::mbrlist {

State& state() {
    static State s;
    return s;
}

void register_library() {
    State& s = state();
    s.select_message = winui::register_window_message(CVN_MEMBER_SELECT_MESSAGE);
    s.marks = listctl::load_marks("MLB_BMP_PLUS", "MLB_BMP_MINUS");
    s.list_proc = winui::class_proc(winui::kListBoxClass);
    s.registered = listctl::register_control_class(CVN_MBRLIST_CLASS, member_list_proc);
}

namespace {

// The class stays registered for the life of the process.
__attribute__((constructor)) void library_attach() {
    register_library();
    winui::add_reset_callback(register_library);
}

}  // namespace
}  // namespace cvn::mbrlist

void mlbInitialize(void) {}
int32_t mlbInfo(void) {
    return 0;
}
uint16_t mlbFlags(void) {
    return 0;
}
intptr_t mlbDlgProc(void*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}
