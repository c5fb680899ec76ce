// The login dialog record of one CvnAutoLogin call and the dialogs that
// share it: LOGIN_DLG (server, user, password and the database choice),
// PASSWORD_DLG (a new password) and NOTE_DLG (a database's state and note);
// and the [Login] section of corvane.ini that remembers servers and users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cvn/winui/base.hpp"
#include "cvnapi_base.h"
#include "cvnapi_login.h"

namespace cvn::api {

inline constexpr std::size_t kServerBytes = 31;
inline constexpr std::size_t kUserBytes = 31;
inline constexpr std::size_t kPasswordBytes = 101;
inline constexpr std::size_t kAppBytes = 9;
inline constexpr std::size_t kDbBytes = 9;

// One per CvnAutoLogin call, handed to the three dialogs.
struct LoginRecord {
    CvnInstanceRec* instance = nullptr;
    char server[kServerBytes] = {};
    char user[kUserBytes] = {};
    char password[kPasswordBytes] = {};
    char application[kAppBytes] = {};
    char database[kDbBytes] = {};
    std::uint16_t options = 0;  // the caller's CVN_AUTOLOGIN_* bits
    // The databases the list shows: the pairs of the login, or the
    // context's database listing (freed with CvnFree; null for none).
    std::uint16_t pair_count = 0;
    CvnAppDb* pairs = nullptr;
    std::uint16_t access_level = 0;
    CvnContextRec* context = nullptr;  // the caller's, or one this call made
    bool logged_in = false;            // this call made the context and owns it
    bool busy = false;                 // OK handling under way
    bool change_required = false;      // the server asked for a new password
    bool password_changed = false;     // PASSWORD_DLG set a new one; cleared by the next OK
    bool new_password_given = false;   // as password_changed, but kept for the caller's copy

    LoginRecord() = default;
    LoginRecord(const LoginRecord&) = delete;
    LoginRecord& operator=(const LoginRecord&) = delete;
    // Frees the pairs and wipes the password.
    ~LoginRecord();

    void drop_pairs() noexcept;
    // Logs out the context when this call made it (logged_in); the record's
    // context is then null.
    void logout_own() noexcept;
    bool login_only() const { return (options & 0x2u) != 0; }
};

// How LOGIN_DLG ends: 0 logged in (and a database active), 2 cancelled.
inline constexpr std::intptr_t kLoginDone = 0;
inline constexpr std::intptr_t kLoginCancelled = 2;
// PASSWORD_DLG ends with 0 when the new password is set, 1 when cancelled.
inline constexpr std::intptr_t kPasswordSet = 0;
inline constexpr std::intptr_t kPasswordCancelled = 1;

// Runs LOGIN_DLG modally owned by owner (may be null); answers its end
// code, -1 when it could not be shown.
std::intptr_t run_login_dialog(LoginRecord& record, winui::Hwnd owner);

// Copies text into a field of size bytes, cut to size - 1 and terminated;
// a null text gives an empty field.
void copy_field(char* field, std::size_t size, const char* text) noexcept;
// Removes leading space characters in place.
void strip_leading_spaces(char* text) noexcept;

// [Login] of corvane.ini.
inline constexpr std::string_view kProfileFile = "corvane.ini";
inline constexpr std::string_view kLoginSection = "Login";
inline constexpr int kRememberedServers = 10;

// Writes [Login] Server and User, title-cased.
void remember_login(const CvnSessionBlock* session, const char* server, const char* user);

}  // namespace cvn::api
