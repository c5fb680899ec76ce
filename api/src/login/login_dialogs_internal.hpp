// Inside the login dialogs: control ids, string ids, help contexts, the
// library's application object and the two dialogs LOGIN_DLG opens.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/status.hpp"
#include "cvn/winui/framework.hpp"
#include "login_dialogs.hpp"

namespace cvn::api {

// LOGIN_DLG
inline constexpr int kServerCombo = 101;
inline constexpr int kUserEdit = 102;
inline constexpr int kPasswordEdit = 103;
inline constexpr int kChangePasswordButton = 104;
inline constexpr int kDatabaseList = 105;
inline constexpr int kRefreshButton = 106;
inline constexpr int kNoteButton = 107;
inline constexpr int kHelpButton = 998;
// NOTE_DLG
inline constexpr int kNoteApplication = 201;
inline constexpr int kNoteDatabase = 202;
inline constexpr int kNoteState = 203;
inline constexpr int kNoteText = 204;
// PASSWORD_DLG
inline constexpr int kPasswordServer = 301;
inline constexpr int kPasswordUser = 302;
inline constexpr int kNewPassword = 303;
inline constexpr int kConfirmPassword = 304;

// String table.
inline constexpr std::uint32_t kStrLoaded = 1;
inline constexpr std::uint32_t kStrNotLoaded = 2;
inline constexpr std::uint32_t kStrErrorCaption = 3;
inline constexpr std::uint32_t kStrNewPasswordMissing = 4;
inline constexpr std::uint32_t kStrConfirmationMissing = 5;
inline constexpr std::uint32_t kStrPasswordsDiffer = 6;

// Help contexts of the instance's help file.
inline constexpr std::uint32_t kLoginHelp = 49153;
inline constexpr std::uint32_t kNoteHelp = 49154;
inline constexpr std::uint32_t kPasswordHelp = 49155;

// The library's application object with its dialog resources.
winui::App& dialog_app();

// Asks for help topic context of the instance's help file.
void show_help(const LoginRecord& record, winui::Hwnd owner, std::uint32_t context);

// PASSWORD_DLG: sets a new password for the record's user. Ends with
// kPasswordSet (the record holds the new password, its flags are set) or
// kPasswordCancelled.
class PasswordDialog final : public winui::Dialog {
public:
    PasswordDialog(LoginRecord& record, winui::Hwnd parent);

protected:
    bool on_init_dialog() override;
    void on_ok() override;
    void on_cancel() override;

private:
    void refuse(std::uint32_t string_id);
    Status set_password(const char* new_password);
    LoginRecord& rec_;
};

// NOTE_DLG: the application and database of LOGIN_DLG's selected entry with
// the database's state and note.
class NoteDialog final : public winui::Dialog {
public:
    NoteDialog(LoginRecord& record, winui::Hwnd login_dialog);

protected:
    bool on_init_dialog() override;
    void on_ok() override { end_dialog(0); }
    void on_cancel() override { end_dialog(0); }

private:
    LoginRecord& rec_;
};

// Overwrites a text that held a password, then empties it.
void wipe_text(std::string& text) noexcept;

// Splits a list entry "application<TAB>database" into the record's fields;
// the database ends at a carriage return if there is one.
void split_entry(const std::string& entry, LoginRecord& record);

}  // namespace cvn::api
