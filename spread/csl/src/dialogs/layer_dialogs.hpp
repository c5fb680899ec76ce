// The layer's own dialogs: their templates in the layer's module, the
// start-up banner, the disconnect dialog and the help they open.
#pragma once

#include <cstdint>

#include "cvn/winui/base.hpp"
#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::winui {
class Module;
}

namespace cvn::sheet {

// The layer's module with the templates of the banner and the disconnect
// dialog added on first use.
const cvn::winui::Module* layer_dialog_module();

// The instance's help file at a help context.
void open_instance_help(cvn::winui::Hwnd dlg, const CslInstance& instance, std::uint32_t context);

// STARTUP_DLG: modal until its timer runs out or the user clicks it; the
// first banner of the process stays 3500 ms, every later one 750 ms. -13
// when it could not be shown.
Status show_banner();

// DISCONNECT_DLG on the instance's connected sheets (string 57 when there
// are none). 0, or -14 when the dialog cannot be shown.
[[nodiscard]] Status run_disconnect_dialog(CslInstance& instance);

namespace testing {
// For tests: the next start-up banner counts as the first of the process
// (3500 ms).
CVNSHEET_EXPORT void forget_banner_shown() noexcept;
}  // namespace testing

}  // namespace cvn::sheet
