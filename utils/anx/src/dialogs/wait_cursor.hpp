// The wait cursor for one scope: shown while the dialogs wait for the server.
#pragma once

#include "cvn/winui/dialog.hpp"

namespace cvn::anx {

class WaitCursor {
public:
    WaitCursor() { winui::begin_wait_cursor(); }
    ~WaitCursor() { winui::end_wait_cursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace cvn::anx
