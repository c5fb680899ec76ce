// LOGIN_DLG: server, user and password, the login from those fields (with
// the password change the server may ask for), the list of application and
// database pairs drawn in two columns, and the choice of the active pair.
#include <cstring>
#include <string>
#include <vector>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/draw.hpp"
#include "cvnapi_active.h"
#include "cvnapi_apps.h"
#include "login_dialogs_internal.hpp"
#include "mbtext32.h"

namespace cvn::api {

using namespace cvn::winui;

namespace {

// The first two codes only decide which field gets the focus after a failed login. The last two
// make login_from_fields open PasswordDialog, and the login still counts as good if a new password
// is set there.
constexpr std::int32_t kUnknownUser = 1051012;
constexpr std::int32_t kWrongPassword = 1051005;
constexpr std::int32_t kPasswordExpired = 1051090;
constexpr std::int32_t kPasswordMustChange = 1051093;
constexpr std::size_t kServerChars = 30;
constexpr std::size_t kUserChars = 30;
constexpr std::size_t kPasswordChars = 100;
// The function the dialog's refusals are reported for.
constexpr const char* kFunction = "CvnAutoLogin";
// The list's two columns: application and database.
constexpr int kFirstColumnPercent = 46;

// Answers an empty string when the list rejects the index, since the length then comes back
// negative. The buffer has one extra byte for the terminator, and it is cut at the first zero
// because the reported length may be larger than the text.
std::string list_text(Hwnd list, LResult index) {
    const LResult len = send_message(list, LB_GETTEXTLEN, static_cast<WParam>(index));
    if (len < 0) return {};
    std::string buf(static_cast<std::size_t>(len) + 1, '\0');
    send_message(list, LB_GETTEXT, static_cast<WParam>(index), reinterpret_cast<LParam>(buf.data()));
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

std::string combo_text(Hwnd combo, LResult index) {
    const LResult len = send_message(combo, CB_GETLBTEXTLEN, static_cast<WParam>(index));
    if (len < 0) return {};
    std::string buf(static_cast<std::size_t>(len) + 1, '\0');
    send_message(combo, CB_GETLBTEXT, static_cast<WParam>(index), reinterpret_cast<LParam>(buf.data()));
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Drops the last UTF-8 character of text.
void drop_last_char(std::string& text) {
    // Pops bytes from the end until one that is not a continuation byte (10xxxxxx) has gone. For
    // "é", stored as C3 A9, A9 goes first and the loop runs on, then C3 goes and ends it, so half
    // a character never remains.
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

// The text shortened to width pixels: while wider and at least 4 characters
// long, one character less and "..." at the end.
std::string fit_column(const DrawContext& dc, const std::string& text, int width) {
    // The dots are always added to base, never to shown, so they do not pile up. "ABCDE" becomes
    // "ABCD...", then "ABC...", and at worst "...", whose 3 characters end the loop even if it is
    // still too wide. The limit of 4 also means base has a character left to drop on each pass.
    std::string base = text;
    std::string shown = text;
    while (dc.text_extent(shown).x > width && char_count(shown) >= 4) {
        drop_last_char(base);
        shown = base + "...";
    }
    return shown;
}

// Drives the login in two steps over one shared LoginRecord. The first OK copies the fields into
// the record, logs in and fills the list; a later OK, finding the same server and user still
// logged in, makes the selected pair active and ends the dialog. With login_only the first step is
// enough. The logged_in flag says whether the context was made here and must be logged out on
// cancel or before another login.
class LoginDialog final : public Dialog {
public:
    LoginDialog(LoginRecord& rec, Hwnd owner) : Dialog(dialog_app(), "LOGIN_DLG", owner), rec_(rec) {
        on_command(kServerCombo, CBN_EDITCHANGE, [this] { fields_changed(); });
        on_command(kServerCombo, CBN_SELCHANGE, [this] { fields_changed(); });
        on_command(kUserEdit, EN_CHANGE, [this] { fields_changed(); });
        on_command(kPasswordEdit, EN_CHANGE, [this] { fields_changed(); });
        on_command(kChangePasswordButton, BN_CLICKED, [this] {
            PasswordDialog dlg(rec_, hwnd());
            if (dlg.do_modal() == kPasswordSet) set_item_text(kPasswordEdit, rec_.password);
        });
        // Posted rather than called, so on_ok runs after the list has finished with the double
        // click. It then takes the same path as the OK button, with the clicked row as the
        // selection.
        on_command(kDatabaseList, LBN_DBLCLK, [this] {
            if (!rec_.busy) post_message(hwnd(), WM_COMMAND, make_wparam(IDOK, BN_CLICKED), 0);
        });
        on_command(kRefreshButton, BN_CLICKED, [this] { refresh(); });
        on_command(kNoteButton, BN_CLICKED, [this] {
            if (rec_.login_only()) return;
            NoteDialog dlg(rec_, hwnd());
            (void)dlg.do_modal();
        });
        on_command(kHelpButton, BN_CLICKED, [this] { show_help(rec_, hwnd(), kLoginHelp); });
        on_message(WM_MEASUREITEM, [](WParam, LParam lp) {
            auto* m = reinterpret_cast<MeasureItemStruct*>(lp);
            if (m == nullptr) return LResult{0};
            m->item_height = static_cast<std::uint32_t>(font_height(0));
            return LResult{1};
        });
        on_message(WM_DRAWITEM,
                   [this](WParam, LParam lp) { return draw_item(reinterpret_cast<DrawItemStruct*>(lp)); });
    }

protected:
    bool on_init_dialog() override;
    void on_ok() override;
    void on_cancel() override;

private:
    void fields_changed();
    bool fields_filled() const;
    bool read_fields(bool with_password);
    std::int32_t login_from_fields();
    void after_login();
    void after_failed_login(std::int32_t rc);
    void fill_list();
    bool list_context_databases();
    void refresh();
    LResult draw_item(const DrawItemStruct* d);
    Hwnd list() const { return item(kDatabaseList); }

    // Belongs to the caller and must outlive the dialog. The results are left here, and auto_login
    // reads names, password, context and access level from it after the dialog has ended.
    LoginRecord& rec_;
    // True while on_init_dialog fills the controls, so the change notifications this raises do not
    // make fields_changed switch buttons on from half-filled fields.
    bool initialising_ = false;
};

bool LoginDialog::on_init_dialog() {
    initialising_ = true;
    // Centred on the screen; the login-only form shows the upper part alone.
    Rect r = window_rect(hwnd());
    int height = r.height();
    // The list and what goes with it lie in the lower part, which login-only does not need. A
    // window 400 high becomes 400 * 2 / 5 - 5 = 155, and the centring below uses the reduced
    // height.
    if (rec_.login_only()) height = height * 2 / 5 - 5;
    move_window(hwnd(), (kScreen.width() - r.width()) / 2, (kScreen.height() - height) / 2, r.width(),
                height);

    const Hwnd combo = item(kServerCombo);
    // These limits count characters and hold for typing only. Names picked from the list or set by
    // the program can be longer, so read_fields checks the lengths again before the record is
    // filled.
    send_message(combo, CB_LIMITTEXT, kServerChars);
    send_message(item(kUserEdit), EM_LIMITTEXT, kUserChars);
    send_message(item(kPasswordEdit), EM_LIMITTEXT, kPasswordChars);
    // Each remembered server is listed whole: one longer than a server name
    // may be (written by hand) is refused when picked, never cut into
    // another machine's name.
    for (int i = 1; i <= kRememberedServers; ++i) {
        const std::string name =
            w32::get_profile_string(kProfileFile, kLoginSection, "Server" + std::to_string(i), "");
        if (!name.empty()) send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
    }
    // A server given by the caller goes before the one remembered from the last login; the user
    // below follows the same rule.
    std::string server = rec_.server;
    if (server.empty()) server = w32::get_profile_string(kProfileFile, kLoginSection, "Server", "");
    if (!server.empty()) {
        // The search starts at the top (-1) and wants the whole text. A server not yet listed is
        // added, and the index from either message is the one selected.
        LResult at = send_message(combo, CB_FINDSTRINGEXACT, static_cast<WParam>(-1),
                                  reinterpret_cast<LParam>(server.c_str()));
        if (at < 0) at = send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>(server.c_str()));
        send_message(combo, CB_SETCURSEL, static_cast<WParam>(at));
    }
    std::string user = rec_.user;
    if (user.empty()) user = w32::get_profile_string(kProfileFile, kLoginSection, "User", "");
    set_item_text(kUserEdit, user);
    set_item_text(kPasswordEdit, rec_.password);

    // The first empty field gets the focus. If the list is filled further down, fill_list moves
    // the focus on to the list.
    bool focused = false;
    for (const int id : {kServerCombo, kUserEdit, kPasswordEdit}) {
        if (item_text(id).empty()) {
            goto_item(id);
            focused = true;
            break;
        }
    }
    enable_item(kRefreshButton, false);
    enable_item(kNoteButton, false);
    // Without a context a login must come first, so OK depends on the fields alone. With one, the
    // pairs can be listed at once and no password is needed for it.
    if (rec_.context == nullptr) {
        enable_item(kChangePasswordButton, false);
        enable_item(IDOK, fields_filled());
    } else if (!rec_.login_only()) {
        // The result needs no check here: a failed listing leaves no pairs and no context in the
        // record, and fill_list then shows an empty list with OK disabled.
        list_context_databases();
        fill_list();
        focused = true;
    }
    initialising_ = false;
    // By the Win32 convention, false tells the dialog manager that the focus has already been set;
    // true would let it choose the first control and undo goto_item.
    return !focused;
}

bool LoginDialog::fields_filled() const {
    return !item_text(kServerCombo).empty() && !item_text(kUserEdit).empty() &&
           !item_text(kPasswordEdit).empty();
}

void LoginDialog::fields_changed() {
    if (initialising_) return;
    const bool filled = fields_filled();
    enable_item(IDOK, filled);
    if (!rec_.login_only()) enable_item(kRefreshButton, filled);
}

// The record changes only after every check has passed, so a refusal leaves the earlier values
// whole. With with_password false the field is ignored and the record's password stays, which
// on_ok and refresh need after a password change.
bool LoginDialog::read_fields(bool with_password) {
    // Checked as typed, before anything goes into the record: a name or a
    // password longer than its field is refused whole with the client
    // API's words, never cut into the field and sent.
    CvnSessionBlock& tmpl = *rec_.instance->session_template;
    std::string server = item_text(kServerCombo);
    std::string user = item_text(kUserEdit);
    if (!check_server_name(tmpl, server.data(), kFunction, 2).ok()) {
        goto_item(kServerCombo);
        return false;
    }
    if (!check_user_name(tmpl, user.data(), kFunction, 3).ok()) {
        goto_item(kUserEdit);
        send_message(item(kUserEdit), EM_SETSEL, 0, -1);
        return false;
    }
    std::string typed;
    if (with_password) {
        // The password is kept as typed: a leading space is part of it.
        typed = item_text(kPasswordEdit);
        // The outcome is kept in a variable so that the typed password can be wiped before leaving
        // on a refusal.
        const bool fits = check_password(tmpl, typed.c_str(), kFunction, 4).ok();
        if (!fits) {
            wipe_text(typed);
            goto_item(kPasswordEdit);
            return false;
        }
    }
    copy_field(rec_.server, sizeof rec_.server, server.c_str());
    copy_field(rec_.user, sizeof rec_.user, user.c_str());
    // Stripped after the length checks, so leading spaces count towards the limit of a name.
    strip_leading_spaces(rec_.server);
    strip_leading_spaces(rec_.user);
    if (with_password) {
        copy_field(rec_.password, sizeof rec_.password, typed.c_str());
        wipe_text(typed);
    }
    return true;
}

// Does one of three things: logs in when server or user differ from the live context, ends at once
// for login-only, or activates the selected pair. The busy flag keeps a second OK or a double
// click from starting another call while one is running.
void LoginDialog::on_ok() {
    if (rec_.busy) return;
    rec_.busy = true;
    begin_wait_cursor();
    if (!read_fields(!rec_.password_changed)) {
        // Refused in words; the dialog stays and nothing was sent.
        end_wait_cursor();
        rec_.busy = false;
        return;
    }
    // Good for one OK only: the record's password has been used for this round, and the next OK
    // reads the field again.
    rec_.password_changed = false;

    const CvnSessionBlock* tmpl = rec_.instance->session_template;
    // True only if the context is still usable and its session has the same server and user. Case
    // is ignored because direct_login recases the caller's names after the session was named. The
    // password is not compared, so editing it alone starts no new login.
    bool same_login = false;
    if (rec_.context != nullptr &&
        get_context(rec_.context, nullptr, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnAutoLogin").ok()) {
        const CvnSessionBlock& sb = *rec_.context->session;
        same_login = GCStrcmp(tmpl->locale_handle, sb.server, -1, rec_.server, -1, GC_CMP_IGNORE_CASE) == 0 &&
                     GCStrcmp(tmpl->locale_handle, sb.user, -1, rec_.user, -1, GC_CMP_IGNORE_CASE) == 0;
    }
    if (!same_login) {
        // logout_own ends only a context made by this call. One handed in by the caller has
        // logged_in false, so it stays live and is merely taken out of the record. The old pairs
        // must go before login_from_fields overwrites their pointer.
        rec_.logout_own();
        rec_.context = nullptr;
        rec_.drop_pairs();
        if (login_from_fields() == 0) {
            if (rec_.login_only())
                end_dialog(kLoginDone);
            else
                fill_list();
        }
    } else if (rec_.login_only()) {
        end_dialog(kLoginDone);
    } else {
        const LResult sel = send_message(list(), LB_GETCURSEL);
        // Cleared first, so that with no row selected the pair from an earlier choice is not
        // activated by mistake.
        rec_.application[0] = '\0';
        rec_.database[0] = '\0';
        if (sel >= 0) split_entry(list_text(list(), sel), rec_);
        if (rec_.application[0] == '\0' || rec_.database[0] == '\0') {
            if (rec_.logged_in) {
                // Nothing to choose from this login: log in afresh.
                rec_.logout_own();
                rec_.change_required = false;
                rec_.password_changed = false;
                // This must be posted: a direct call would return at once because busy is still
                // set. By the time the message is handled busy is clear and the context is gone,
                // so on_ok takes the login path.
                post_message(hwnd(), WM_COMMAND, make_wparam(IDOK, BN_CLICKED), 0);
            }
        } else if (CvnSetActive(rec_.context, rec_.application, rec_.database, &rec_.access_level) == 0) {
            end_dialog(kLoginDone);
        }
    }
    end_wait_cursor();
    rec_.busy = false;
}

// A context the caller passed in is left alone and stays in the record, from where auto_login
// hands it back.
void LoginDialog::on_cancel() {
    if (rec_.logged_in) {
        begin_wait_cursor();
        rec_.logout_own();
        end_wait_cursor();
    }
    end_dialog(kLoginCancelled);
}

// Logs in with the record's values, not the controls, so read_fields must have run and the old
// pairs must have been dropped. Answers 0 also when the login was completed through
// PasswordDialog; if that is cancelled, the server's code is kept and treated as a failed login.
std::int32_t LoginDialog::login_from_fields() {
    CvnContextRec* ctx = nullptr;
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    std::int32_t rc = CvnLogin(rec_.instance, rec_.server, rec_.user, rec_.password, &count, &pairs, &ctx);
    if (rc == 0) {
        rec_.context = ctx;
        rec_.pair_count = count;
        rec_.pairs = pairs;
    } else if (rc == kPasswordExpired || rc == kPasswordMustChange) {
        rec_.change_required = true;
        PasswordDialog dlg(rec_, hwnd());
        if (dlg.do_modal() == kPasswordSet) {
            rc = 0;
            // The next OK must not read the old password back from the field.
            set_item_text(kPasswordEdit, rec_.password);
        }
    }
    if (rc == 0)
        after_login();
    else
        after_failed_login(rc);
    return rc;
}

void LoginDialog::after_login() {
    // From here the context counts as made by this call: cancel logs it out, and auto_login clears
    // the flag when it passes to the caller.
    rec_.logged_in = true;
    rec_.change_required = false;
    const CvnSessionBlock* tmpl = rec_.instance->session_template;
    // A copy is recased for the list, so the record keeps the name as it was entered.
    char name[kServerBytes];
    copy_field(name, sizeof name, rec_.server);
    title_case_name(tmpl, name);
    const Hwnd combo = item(kServerCombo);
    if (send_message(combo, CB_FINDSTRINGEXACT, static_cast<WParam>(-1), reinterpret_cast<LParam>(name)) < 0)
        send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>(name));
    // The whole list is rewritten under numbered keys counted from 1: row 0 goes to "Server1", row
    // 1 to "Server2". on_init_dialog reads these same keys.
    const LResult count = send_message(combo, CB_GETCOUNT);
    for (LResult i = 0; i < count; ++i) {
        // Written back whole, as listed.
        std::string listed = combo_text(combo, i);
        title_case_name(tmpl, listed.data());
        (void)w32::write_profile_string(kProfileFile, kLoginSection, "Server" + std::to_string(i + 1),
                                        listed.c_str());
    }
    remember_login(tmpl, rec_.server, rec_.user);
    enable_item(kChangePasswordButton, true);
    enable_item(kNoteButton, true);
}

void LoginDialog::after_failed_login(std::int32_t rc) {
    if (rc == kUnknownUser) {
        goto_item(kUserEdit);
        send_message(item(kUserEdit), EM_SETSEL, 0, -1);
    } else if (rc == kWrongPassword) {
        goto_item(kPasswordEdit);
    }
    enable_item(kChangePasswordButton, false);
    enable_item(kNoteButton, false);
    // The pairs were dropped before the login was tried, so rows still on show would belong to the
    // previous login.
    send_message(list(), LB_RESETCONTENT);
}

// Rebuilds the list from the record's pairs, one "application, tab, database" row each, the form
// split_entry takes apart. The record's own pair is selected if it is listed, otherwise the first
// row; with no rows the selection is cleared and the buttons are disabled.
void LoginDialog::fill_list() {
    const Hwnd lb = list();
    send_message(lb, LB_RESETCONTENT);
    for (std::uint16_t i = 0; i < rec_.pair_count; ++i) {
        const CvnAppDb& p = rec_.pairs[i];
        // strnlen bounds the read, as a name that fills its whole field has no terminator.
        const std::string entry = std::string(p.application, strnlen(p.application, sizeof p.application)) +
                                  "\t" + std::string(p.database, strnlen(p.database, sizeof p.database));
        send_message(lb, LB_ADDSTRING, 0, reinterpret_cast<LParam>(entry.c_str()));
    }
    const LResult count = send_message(lb, LB_GETCOUNT);
    LResult sel = count > 0 ? 0 : -1;
    if (rec_.application[0] != '\0' && rec_.database[0] != '\0') {
        const std::string want = std::string(rec_.application) + "\t" + rec_.database;
        const LResult at = send_message(lb, LB_FINDSTRINGEXACT, static_cast<WParam>(-1),
                                        reinterpret_cast<LParam>(want.c_str()));
        if (at >= 0) sel = at;
    }
    // Makes the record agree with the highlighted row, so a wanted pair that is not listed is
    // replaced by the first one.
    if (sel >= 0) split_entry(list_text(lb, sel), rec_);
    goto_item(kDatabaseList);
    send_message(lb, LB_SETCURSEL, static_cast<WParam>(sel));
    const bool any = count > 0;
    enable_item(IDOK, any);
    enable_item(kRefreshButton, any);
    enable_item(kNoteButton, any);
}

// Lists every database the record's context can see into the record's
// pairs. A failed listing drops the context from the record; a context this
// call made is logged out first, so it is not left live with no owner.
bool LoginDialog::list_context_databases() {
    rec_.drop_pairs();
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    if (CvnListDatabases(rec_.context, nullptr, &count, &pairs) != 0) {
        if (rec_.logged_in) rec_.logout_own();
        rec_.context = nullptr;
        return false;
    }
    rec_.pair_count = count;
    rec_.pairs = pairs;
    return true;
}

void LoginDialog::refresh() {
    if (rec_.login_only()) return;
    if (!read_fields(!rec_.password_changed)) return;
    begin_wait_cursor();
    // With a context the pairs are asked for again over it, and edited fields start no new login.
    // Without one a login is needed, and it brings the pairs itself.
    if (rec_.context != nullptr) {
        if (list_context_databases()) fill_list();
    } else {
        rec_.drop_pairs();
        if (login_from_fields() == 0) fill_list();
    }
    end_wait_cursor();
}

// Answers 0 for what is not a row of this list and 1 once the message is dealt with, even if
// nothing was drawn because the context is gone or the list is empty (a negative item).
LResult LoginDialog::draw_item(const DrawItemStruct* d) {
    if (d == nullptr || d->ctl_id != static_cast<std::uint32_t>(kDatabaseList) || d->dc == nullptr) return 0;
    if (!context_live(rec_.context) || d->item_id < 0) return 1;
    DrawContext& dc = *d->dc;
    // Only the focus has moved, so the row is not repainted. The Win32 focus rectangle is drawn by
    // inversion: drawing it a second time removes it.
    if (d->item_action == ODA_FOCUS) {
        dc.draw_focus_rect(d->rect);
        return 1;
    }
    const bool disabled = !is_window_enabled(d->hwnd_item);
    const Color grey = sys_color(SysColor::GrayText);
    const Color white = rgb(255, 255, 255);
    if ((d->item_state & ODS_SELECTED) != 0) {
        dc.fill_rect(d->rect, sys_color(SysColor::Highlight));
        dc.set_back_color(sys_color(SysColor::Highlight));
        dc.set_text_color(disabled ? grey : white);
    } else {
        dc.fill_rect(d->rect, white);
        dc.set_back_color(white);
        dc.set_text_color(disabled ? grey : sys_color(SysColor::WindowText));
    }
    const std::string text = list_text(d->hwnd_item, d->item_id);
    // Starts with one empty column so that back() is valid from the first character. A row without
    // a tab has one column, and columns past the second are not drawn.
    std::vector<std::string> columns(1);
    for (const char ch : text) {
        if (ch == '\t')
            columns.emplace_back();
        else
            columns.back() += ch;
    }
    // The second column takes what the division leaves. A row 200 wide gives 92 and 108, and each
    // box ends one pixel early: 0 to 91 and 92 to 199.
    const int first = d->rect.width() * kFirstColumnPercent / 100;
    const int widths[2] = {first, d->rect.width() - first};
    int left = d->rect.left;
    for (std::size_t i = 0; i < columns.size() && i < 2; ++i) {
        const Rect box{left, d->rect.top, left + widths[i] - 1, d->rect.bottom};
        // Needed even after shortening, since fit_column may return text that is still too wide
        // and would run into the next column.
        dc.clip(box);
        dc.text_out(box.left, d->rect.top + 1, fit_column(dc, columns[i], box.width()));
        left += widths[i];
    }
    return 1;
}

}  // namespace

// Blocks until the dialog ends. The caller should test for kLoginDone, the one answer on which
// auto_login reports success.
std::intptr_t run_login_dialog(LoginRecord& record, Hwnd owner) {
    LoginDialog dlg(record, owner);
    return dlg.do_modal();
}

void show_help(const LoginRecord& record, Hwnd owner, std::uint32_t context) {
    const char* file = record.instance->help_file != nullptr ? record.instance->help_file : "";
    (void)w32::win_help(reinterpret_cast<std::uintptr_t>(owner), file, w32::HelpCommand::Context, context);
}

// Undoes the row format of fill_list: "SALES", tab, "EAST" gives application SALES and database
// EAST, and a carriage return ends the database name. Without a tab the whole text is the
// application and the database stays empty, which on_ok takes as no choice.
void split_entry(const std::string& entry, LoginRecord& record) {
    const std::size_t tab = entry.find('\t');
    const std::string app = entry.substr(0, tab);
    std::string db = tab == std::string::npos ? std::string() : entry.substr(tab + 1);
    if (const std::size_t cr = db.find('\r'); cr != std::string::npos) db.resize(cr);
    copy_field(record.application, sizeof record.application, app.c_str());
    copy_field(record.database, sizeof record.database, db.c_str());
}

}  // namespace cvn::api
