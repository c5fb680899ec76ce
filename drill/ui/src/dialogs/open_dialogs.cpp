// The open flow's dialogs: see open_dialogs.hpp.
#include "open_dialogs.hpp"

#include <string.h>

#include "cvn/winui/common_controls.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "dt_app.hpp"
#include "list_views.hpp"

namespace cvn::dt {

namespace {

// Asks for a session's login data and for the report to open, in two modal dialogs whose public
// members carry the result. LoginDialog starts from the info record, lets the prompt bits decide
// which fields can be edited, and takes over the typed texts only when all checks in on_ok pass.
// ReportChoiceDialog copies the list selection into chosen as it moves, and the button that ends
// it sets customise. Names in the records are read only up to their field width, since they may
// fill it without a zero byte.
std::string field(const char* text, std::size_t width) {
    return std::string(text, strnlen(text, width));
}

// The bytes are overwritten before clear(), which only resets the length and would leave them in
// the buffer. explicit_bzero is used because the compiler may not drop it as a dead store.
void wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

LoginDialog::LoginDialog(const CvnDTInfo& info, winui::Hwnd parent)
    : Dialog(CDTApp::get(), kLoginDialog, parent),
      host(field(info.host, sizeof info.host)),
      source(field(info.source, sizeof info.source)),
      user(field(info.user, sizeof info.user)),
      prompt_(info.prompt) {
    if ((prompt_ & CVNDT_PROMPT_SOURCE_LOGIN) == 0) password = field(info.password, sizeof info.password);
    on_command(1065, winui::BN_CLICKED, [this] { (void)app().win_help(hwnd(), kHelpLogin); });
}

// The password is wiped with the dialog, so a caller must take what it needs before the object
// goes.
LoginDialog::~LoginDialog() {
    wipe(password);
}

bool LoginDialog::on_init_dialog() {
    set_item_text(1001, host);
    set_item_text(1002, source);
    set_item_text(1014, user);
    set_item_text(1015, password);
    const bool host_editable = (prompt_ & CVNDT_PROMPT_SERVICE_HOST) != 0;
    const bool login_editable = (prompt_ & CVNDT_PROMPT_SOURCE_LOGIN) != 0;
    // EM_SETREADONLY takes 1 to lock a field. A locked field still shows its text, and on_ok still
    // reads and checks it.
    winui::send_dlg_item_message(hwnd(), 1001, winui::EM_SETREADONLY, host_editable ? 0 : 1);
    winui::send_dlg_item_message(hwnd(), 1014, winui::EM_SETREADONLY, login_editable ? 0 : 1);
    winui::send_dlg_item_message(hwnd(), 1015, winui::EM_SETREADONLY, login_editable ? 0 : 1);
    // This limits typing only; on_ok checks the lengths again, in bytes.
    for (int id : {1001, 1014, 1015}) winui::send_dlg_item_message(hwnd(), id, winui::EM_LIMITTEXT, 30);
    return Dialog::on_init_dialog();
}

// The members change only after the last check. Each refusal returns with the dialog still open
// and the earlier values in place.
void LoginDialog::on_ok() {
    const std::string h = item_text(1001);
    const std::string u = item_text(1014);
    if (h.empty()) {
        (void)app().message_box(hwnd(), "Need to assign Talvorin Brevane Server Name.", winui::MB_OK);
        return;
    }
    if (u.empty()) {
        (void)app().message_box(hwnd(), "Need to assign User Name.", winui::MB_OK);
        return;
    }
    // The host typed becomes the host entry of the service text: a ";" would
    // end that entry and make the rest entries of their own.
    if ((prompt_ & CVNDT_PROMPT_SERVICE_HOST) != 0 && h.find(';') != std::string::npos) {
        (void)app().message_box(hwnd(), "Talvorin Brevane Server Name cannot contain \";\".", winui::MB_OK);
        return;
    }
    // The info record keeps 30 bytes of each: a longer text is refused
    // whole, never cut into the record and sent (cut, a host name could
    // reach another machine, with the password).
    std::string p = item_text(1015);
    // One byte of the field is kept for the closing zero: a host of 30 bytes passes, one of 31 is
    // refused. The same limit is used for the user name and the password.
    const std::size_t room = sizeof(CvnDTInfo::host) - 1;
    // Besides telling the user and moving to the field, a refusal wipes the local copy of the
    // password, since the function returns without handing it on.
    const auto refuse = [&](const std::string& what, int id) {
        (void)app().message_box(hwnd(), what + " is longer than its limit of 30 bytes.", winui::MB_OK);
        goto_item(id);
        wipe(p);
    };
    if (h.size() > room) return refuse("Talvorin Brevane Server Name [" + h + "]", 1001);
    if (u.size() > room) return refuse("User Name [" + u + "]", 1014);
    if (p.size() > room) return refuse("Password", 1015);
    host = h;
    user = u;
    // The old password's bytes are overwritten before the move replaces the string.
    wipe(password);
    password = std::move(p);
    end_dialog(winui::IDOK);
}

ReportChoiceDialog::ReportChoiceDialog(std::vector<CvnDTReport> reports, winui::Hwnd parent)
    : Dialog(CDTApp::get(), kReportChoiceDialog, parent), reports_(std::move(reports)) {
    on_notify(1040, winui::LVN_ITEMCHANGED, [this](winui::NotifyHeader*) {
        follow_selection();
        return 0;
    });
    on_notify(1040, winui::NM_CLICK, [this](winui::NotifyHeader*) {
        // A click beside the items leaves none selected: the first is chosen.
        if (selected_items(item(1040)).empty()) select_item(item(1040), 0);
        follow_selection();
        return 0;
    });
    on_command(1043, winui::BN_CLICKED, [this] {
        customise = false;
        end_dialog(winui::IDOK);
    });
    on_command(1044, winui::BN_CLICKED, [this] {
        customise = true;
        end_dialog(winui::IDOK);
    });
    on_command(winui::IDHELP, winui::BN_CLICKED, [this] { (void)app().win_help(hwnd(), kHelpReportChoice); });
}

bool ReportChoiceDialog::on_init_dialog() {
    const winui::Hwnd view = item(1040);
    for (std::size_t i = 0; i < reports_.size(); ++i) {
        winui::ListViewItem it;
        // Row i stands for reports_[i]; follow_selection uses the row number as the report index.
        it.index = static_cast<int>(i);
        it.text = field(reports_[i].name, sizeof reports_[i].name);
        winui::send_message(view, winui::LVM_INSERTITEM, 0, reinterpret_cast<winui::LParam>(&it));
    }
    if (!reports_.empty()) select_item(view, 0);
    follow_selection();
    return Dialog::on_init_dialog();
}

// With no selection chosen keeps its last value, as happens briefly when the list clears one row
// before it selects the next. The range test also covers an empty report list, where chosen is 0
// and the Customize button must stay off.
void ReportChoiceDialog::follow_selection() {
    const std::vector<int> sel = selected_items(item(1040));
    if (!sel.empty() && static_cast<std::size_t>(sel[0]) < reports_.size()) chosen = sel[0];
    enable_item(1044, chosen >= 0 && static_cast<std::size_t>(chosen) < reports_.size() &&
                          reports_[static_cast<std::size_t>(chosen)].customisable != 0);
}

}  // namespace cvn::dt
