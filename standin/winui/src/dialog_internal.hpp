// What the dialog sources share: the per-dialog state kept on the dialog
// window, and the hooks of the extensions that reset() clears.
#pragma once

#include <functional>
#include <string>

#include "cvn/winui/dialog.hpp"
#include "desktop.hpp"

namespace cvn::winui {

struct DialogData final : ControlData {
    DlgProc proc = nullptr;
    LParam init = 0;
    std::string name;  // the template's id as text
    std::intptr_t user = 0;
    LResult msg_result = 0;
    std::intptr_t result = 0;
    bool modal = false;
    bool ended = false;
    int def_id = IDOK;
    Hwnd last_focus = nullptr;
    // The application's message filter, asked by the modal loop before the
    // WH_MSGFILTER hooks (true: the message is used up).
    std::function<bool(int code, Msg& m)> app_filter;
    // The template's font, made for this dialog; deleted with it.
    FontHandle font = 0;
    DialogData() = default;
    DialogData(const DialogData&) = delete;
    DialogData& operator=(const DialogData&) = delete;
    ~DialogData() override;
    std::string describe(Hwnd) const override;
};

DialogData* dialog_state(Hwnd w);
// Creates a dialog; modal: it will run modally (end_dialog then leaves
// the window to the modal loop).
Hwnd create_dialog_window(const DialogTemplate* t, Hwnd owner, DlgProc proc, LParam init, bool modal);

// Cancels a dialog as the user does: its Cancel command (the dialog's own
// handler runs), and end_dialog(IDCANCEL) when that did not end it.
void cancel_dialog(Hwnd dlg);

// What the modal loop does when its queue is empty: true when something
// was done (the loop looks again), false to give up (the dialog is then
// cancelled).
using ModalIdle = std::function<bool(Hwnd)>;
// The modal loop of a dialog created hidden; see run_modal.
std::intptr_t run_modal_with(Hwnd dlg, const ModalIdle& idle);

}  // namespace cvn::winui
