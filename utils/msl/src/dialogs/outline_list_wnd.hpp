// COutlineListWnd: the window object the member selection dialogs bind to
// their outline list control, so that they can hold the control as a list
// box object. It adds nothing to the control's own behaviour.
#pragma once

#include "cvn/winui/framework.hpp"

namespace cvn::msl {

class COutlineListWnd : public winui::Wnd {};

}  // namespace cvn::msl
