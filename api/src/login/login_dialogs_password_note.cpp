// PASSWORD_DLG, which sets a new password (at the server's demand during a
// login, or at the user's with a context logged in), and NOTE_DLG, which
// shows the application and database chosen in LOGIN_DLG's list.
#include <string>

#include "cvn/winui/common_dialogs.hpp"
#include "cvnapi_dbinfo.h"
#include "cvnapi_instance.h"
#include "cvnapi_security.h"
#include "login_dialogs_internal.hpp"

namespace cvn::api {

using namespace cvn::winui;

void wipe_text(std::string& text) noexcept {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

// ---- PASSWORD_DLG -----------------------------------------------------------

PasswordDialog::PasswordDialog(LoginRecord& record, Hwnd parent)
    : Dialog(dialog_app(), "PASSWORD_DLG", parent), rec_(record) {
    on_command(kHelpButton, BN_CLICKED, [this] { show_help(rec_, hwnd(), kPasswordHelp); });
}

bool PasswordDialog::on_init_dialog() {
    set_item_text(kPasswordServer, rec_.server);
    set_item_text(kPasswordUser, rec_.user);
    send_message(item(kNewPassword), EM_LIMITTEXT, kPasswordBytes - 1);
    send_message(item(kConfirmPassword), EM_LIMITTEXT, kPasswordBytes - 1);
    return true;
}

void PasswordDialog::refuse(std::uint32_t string_id) {
    app().message_box(hwnd(), app().load_string(string_id), MB_OK | MB_ICONINFORMATION,
                      app().load_string(kStrErrorCaption));
}

void PasswordDialog::on_ok() {
    std::string fresh = item_text(kNewPassword);
    std::string again = item_text(kConfirmPassword);
    // Passwords are compared exactly: the server tells case apart.
    const std::uint32_t refusal = fresh.empty()    ? kStrNewPasswordMissing
                                  : again.empty()  ? kStrConfirmationMissing
                                  : fresh != again ? kStrPasswordsDiffer
                                                   : 0;
    wipe_text(again);
    if (refusal != 0) {
        wipe_text(fresh);
        refuse(refusal);
        return;
    }
    begin_wait_cursor();
    const Status set = set_password(fresh.c_str());
    end_wait_cursor();
    if (set.ok()) {
        copy_field(rec_.password, sizeof rec_.password, fresh.c_str());
        rec_.password_changed = true;
        rec_.new_password_given = true;
    }
    wipe_text(fresh);
    // A refusal was reported through the message callback; the dialog stays.
    if (set.ok()) end_dialog(kPasswordSet);
}

Status PasswordDialog::set_password(const char* new_password) {
    if (!rec_.change_required) return Status(CvnSetPassword(rec_.context, rec_.user, new_password));
    // The server refused the login until the password changes: log in with
    // the old one and set the new one in the same request.
    CvnContextRec* ctx = nullptr;
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    if (const Status s(CvnLoginSetPassword(rec_.instance, rec_.server, rec_.user, rec_.password, new_password,
                                           &count, &pairs, &ctx));
        !s.ok())
        return s;
    rec_.drop_pairs();
    rec_.context = ctx;
    rec_.pair_count = count;
    rec_.pairs = pairs;
    return Status();
}

void PasswordDialog::on_cancel() {
    end_dialog(kPasswordCancelled);
}

// ---- NOTE_DLG ---------------------------------------------------------------

// Load state of a loaded database in the database info record.
constexpr std::uint16_t kDatabaseLoaded = 2;

NoteDialog::NoteDialog(LoginRecord& record, Hwnd login_dialog)
    : Dialog(dialog_app(), "NOTE_DLG", login_dialog), rec_(record) {
    on_command(kHelpButton, BN_CLICKED, [this] { show_help(rec_, hwnd(), kNoteHelp); });
}

bool NoteDialog::on_init_dialog() {
    center_window(hwnd());
    const Hwnd list = find_dialog_control(parent(), kDatabaseList);
    const LResult sel = send_message(list, LB_GETCURSEL);
    if (sel >= 0) {
        const LResult len = send_message(list, LB_GETTEXTLEN, static_cast<WParam>(sel));
        std::string entry(static_cast<std::size_t>(len < 0 ? 0 : len) + 1, '\0');
        send_message(list, LB_GETTEXT, static_cast<WParam>(sel), reinterpret_cast<LParam>(entry.data()));
        entry.resize(entry.find('\0'));
        split_entry(entry, rec_);
    }
    set_item_text(kNoteApplication, rec_.application);
    set_item_text(kNoteDatabase, rec_.database);
    // The load state (2 is loaded) and the note of the database; a call
    // that fails has reported its message and leaves "not loaded" or an
    // empty note.
    bool loaded = false;
    std::string note;
    if (rec_.context != nullptr) {
        CvnUtilDbInfo* info = nullptr;
        if (CvnGetDatabaseInfo(rec_.context, rec_.application, rec_.database, &info) == 0 &&
            info != nullptr) {
            loaded = info->status == kDatabaseLoaded;
        }
        if (info != nullptr) (void)CvnFree(rec_.instance, info);
        char* text = nullptr;
        if (CvnGetDatabaseNote(rec_.context, rec_.application, rec_.database, &text) == 0 &&
            text != nullptr) {
            note = text;
        }
        if (text != nullptr) (void)CvnFree(rec_.instance, text);
    }
    set_item_text(kNoteState, app().load_string(loaded ? kStrLoaded : kStrNotLoaded));
    set_item_text(kNoteText, note);
    send_message(item(kNoteText), EM_SETSEL, static_cast<WParam>(-1), 0);
    goto_item(IDOK);
    return false;
}

}  // namespace cvn::api
