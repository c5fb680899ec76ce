// The member list control's window procedure and its library-wide state.
#pragma once

#include "cvnmbrlist.h"
#include "list_wrapper.hpp"

namespace cvn::mbrlist {

// Library-wide state, one per process: the shared query message, the
// marks, the list box class's own procedure.
struct State {
    std::uint32_t select_message = 0;
    listctl::Marks marks;
    winui::WndProc list_proc = nullptr;
    bool registered = false;
};
State& state();

// Registers the class, the message and the marks (at load, and again
// after the window system is reset).
void register_library();

winui::LResult member_list_proc(winui::Hwnd w, std::uint32_t msg, winui::WParam wp, winui::LParam lp);

}  // namespace cvn::mbrlist
