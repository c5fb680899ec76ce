// The library's dialog resources: LOGIN_DLG, PASSWORD_DLG and NOTE_DLG with
// their control ids and texts, and the string table of their messages.
#include "login_dialogs_internal.hpp"

namespace cvn::api {

using namespace cvn::winui;

namespace {

// Builds the library's dialog application object on first request and fills its resource module
// before handing it out. The templates fix the control ids, and the dialog classes find and fill
// the controls through those same ids, so an id changed on one side only breaks the link. The
// message texts go into the same module, from which the dialogs load them by number while they
// run.
constexpr std::uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// ES_AUTOHSCROLL lets a field take text wider than its box; without it typing would stop at the
// right edge, well short of the 100 characters a password may have.
constexpr std::uint32_t kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr std::uint32_t kButton = WS_TABSTOP | BS_PUSHBUTTON;

// Must run once on a module before a dialog is opened from it, since the dialogs ask for their
// template by name.
void add_resources(Module& m) {
    // The four numbers before the controls are position and size, and each control ends with its
    // own four. The OK button starts at 155 and is 36 wide, so it ends at 191, inside the width of
    // 197. Controls stand in tab order, and a label with an & mnemonic must come right before its
    // field, because the key moves the focus to the next control that takes it. LBS_HASSTRINGS
    // makes the owner-drawn list keep its texts, which NOTE_DLG reads back with LB_GETTEXT.
    // LBS_SORT means a list index need not match an index in the record's pairs.
    m.add_dialog({"LOGIN_DLG",
                  "Přihlášení k systému Corvane",
                  kModal,
                  0,
                  0,
                  197,
                  198,
                  {
                      {IDC_STATIC, "static", "&Server:", 0, 7, 9, 60, 8},
                      {kServerCombo, "combobox", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                       70, 7, 80, 60},
                      {IDC_STATIC, "static", "J&méno uživatele:", 0, 7, 25, 60, 8},
                      {kUserEdit, "edit", "", kEdit, 70, 23, 80, 12},
                      {IDC_STATIC, "static", "&Heslo:", 0, 7, 41, 60, 8},
                      {kPasswordEdit, "edit", "", kEdit | ES_PASSWORD, 70, 39, 80, 12},
                      {kChangePasswordButton, "button", "&Změnit heslo...", kButton, 70, 55, 80, 14},
                      {IDOK, "button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 155, 7, 36, 14},
                      {IDCANCEL, "button", "Zrušit", kButton, 155, 24, 36, 14},
                      {kHelpButton, "button", "Nápověda", kButton, 155, 41, 36, 14},
                      {IDC_STATIC, "static", "&Aplikace/databáze:", 0, 7, 80, 140, 8},
                      {kDatabaseList, "listbox", "",
                       LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER |
                           WS_TABSTOP,
                       7, 90, 140, 100},
                      {kRefreshButton, "button", "A&ktualizovat", kButton, 155, 90, 36, 14},
                      {kNoteButton, "button", "&Poznámka...", kButton, 155, 107, 36, 14},
                  }});
    // SS_NOPREFIX shows an & in an application or database name as it is instead of underlining
    // the next letter. The state text here is a placeholder that on_init_dialog replaces.
    m.add_dialog({"NOTE_DLG",
                  "Poznámka k databázi",
                  kModal,
                  0,
                  0,
                  221,
                  106,
                  {
                      {IDC_STATIC, "static", "Aplikace:", 0, 7, 7, 40, 8},
                      {kNoteApplication, "static", "", SS_NOPREFIX, 50, 7, 110, 8},
                      {IDC_STATIC, "static", "Databáze:", 0, 7, 19, 40, 8},
                      {kNoteDatabase, "static", "", SS_NOPREFIX, 50, 19, 110, 8},
                      {IDC_STATIC, "static", "Stav:", 0, 7, 31, 40, 8},
                      {kNoteState, "static", "Nezavedeno", SS_NOPREFIX, 50, 31, 110, 8},
                      {IDC_STATIC, "static", "Poznámka:", 0, 7, 43, 40, 8},
                      {kNoteText, "edit", "",
                       WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 7, 53, 153, 46},
                      {IDOK, "button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 170, 7, 44, 14},
                      {kHelpButton, "button", "Nápověda", kButton, 170, 24, 44, 14},
                  }});
    // Both password fields are masked, so the user can't see a typing mistake; the second field
    // exists for on_ok to compare with the first.
    m.add_dialog({"PASSWORD_DLG",
                  "Změna hesla",
                  kModal,
                  0,
                  0,
                  220,
                  76,
                  {
                      {IDC_STATIC, "static", "Server:", 0, 7, 7, 70, 8},
                      {kPasswordServer, "static", "", SS_NOPREFIX, 80, 7, 80, 8},
                      {IDC_STATIC, "static", "Jméno uživatele:", 0, 7, 19, 70, 8},
                      {kPasswordUser, "static", "", SS_NOPREFIX, 80, 19, 80, 8},
                      {IDC_STATIC, "static", "&Nové heslo:", 0, 7, 35, 70, 8},
                      {kNewPassword, "edit", "", kEdit | ES_PASSWORD, 80, 33, 80, 12},
                      {IDC_STATIC, "static", "&Ověření hesla:", 0, 7, 51, 70, 8},
                      {kConfirmPassword, "edit", "", kEdit | ES_PASSWORD, 80, 49, 80, 12},
                      {IDOK, "button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 170, 7, 44, 14},
                      {IDCANCEL, "button", "Zrušit", kButton, 170, 24, 44, 14},
                      {kHelpButton, "button", "Nápověda", kButton, 170, 41, 44, 14},
                  }});
    // The ids are the contract with load_string: the first two give NOTE_DLG's state.
    m.add_string(kStrLoaded, "Zavedeno");
    m.add_string(kStrNotLoaded, "Nezavedeno");
    m.add_string(kStrErrorCaption, "Chyba Corvane");
    // PasswordDialog::on_ok picks one of these three in this order, so with both fields empty only
    // the missing new password is reported.
    m.add_string(kStrNewPasswordMissing, "Musíte zadat nové heslo");
    m.add_string(kStrConfirmationMissing, "Musíte zadat heslo znovu pro ověření");
    m.add_string(kStrPasswordsDiffer, "Hesla si neodpovídají");
}

}  // namespace

// Callers share one object by reference and must not assume that a change to it stays private. C++
// runs the initializer once even when threads arrive together, and the resources are added inside
// it, so no caller sees a module half filled.
App& dialog_app() {
    // Made on first use and kept for the process, as the window system keeps
    // the library's resource module.
    static App app = [] {
        App a("CVNAPI.DLL", "Chyba Corvane");
        add_resources(a.module());
        return a;
    }();
    return app;
}

}  // namespace cvn::api
