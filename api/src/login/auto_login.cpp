// CvnAutoLogin: the direct login when the caller knows server, user and
// password (and the active pair when it knows application and database),
// else the login dialog; and what the record of one call owns.
#include <cstring>
#include <string>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_active.h"
#include "cvnapi_autologin.h"
#include "cvnapi_instance.h"
#include "login_dialogs.hpp"

namespace cvn::api {

namespace {

constexpr const char* kFunction = "CvnAutoLogin";
constexpr std::uint16_t kContextPosition = 9;

struct AutoLoginArgs {
    char* server;
    char* user;
    char* password;
    char* application;
    char* database;
    std::uint16_t options;
    std::uint16_t* access_level;
    CVN_HCTX* context;
};

bool filled(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// Copies a record field back into a caller's buffer of the documented size.
void give_back(char* buffer, std::size_t size, const char* field) {
    if (buffer != nullptr) copy_field(buffer, size, field);
}

// The direct path. Answers true when the call is decided (*answer set);
// false when the dialog must follow, with the context in the record.
bool direct_login(const AutoLoginArgs& a, LoginRecord& rec, std::int32_t& answer) {
    CvnInstanceRec& inst = *rec.instance;
    const bool no_dialog = (a.options & CVN_AUTOLOGIN_NO_DIALOG) != 0;
    CvnContextRec* ctx = nullptr;
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    winui::begin_wait_cursor();
    const std::int32_t rc = CvnLogin(&inst, a.server, a.user, a.password, &count, &pairs, &ctx);
    winui::end_wait_cursor();
    if (rc != 0) {
        answer = rc;
        return true;
    }
    // The pairs stay with the record: the dialog lists them if it follows.
    rec.context = ctx;
    rec.logged_in = true;
    rec.pair_count = count;
    rec.pairs = pairs;
    title_case_name(inst.session_template, a.server);
    title_case_name(inst.session_template, a.user);
    remember_login(inst.session_template, a.server, a.user);
    if (rec.login_only()) {
        rec.logged_in = false;  // the caller's now
        answer = 0;
        return true;
    }
    if (filled(a.application) && filled(a.database)) {
        std::uint16_t access = 0;
        const std::int32_t set = CvnSetActive(ctx, a.application, a.database, &access);
        if (set == 0) {
            if (a.access_level != nullptr) *a.access_level = access;
            rec.logged_in = false;
            answer = 0;
            return true;
        }
        if (no_dialog) {
            answer = set;
            return true;  // the record logs its context out
        }
        return false;
    }
    if (no_dialog) {
        answer = CVNAPI_LOGIN_INCOMPLETE;
        return true;
    }
    return false;
}

Status auto_login(const AutoLoginArgs& a, CvnInstanceRec& inst) {
    CvnSessionBlock& tmpl = *inst.session_template;
    if (Status s = check_arg_present(tmpl, a.context, kFunction, kContextPosition); !s.ok()) return s;
    if (*a.context != nullptr) {
        if (Status s = get_context(*a.context, nullptr, CVN_PENDING_IDLE, CallRule::ServerOnly, kFunction);
            !s.ok())
            return s;
    }
    // What the login record cannot keep whole is refused before anything
    // is sent: the dialog would show a long name or password cut to its
    // field and log in with what is left, and the caller's buffers are
    // given back no longer than the record's fields. An application or
    // database name cut to its 8 bytes would make another database active.
    if (filled(a.server)) {
        if (Status s = check_server_name(tmpl, a.server, kFunction, 2); !s.ok()) return s;
    }
    if (filled(a.user)) {
        if (Status s = check_user_name(tmpl, a.user, kFunction, 3); !s.ok()) return s;
    }
    if (a.password != nullptr) {
        if (Status s = check_password(tmpl, a.password, kFunction, 4); !s.ok()) return s;
    }
    if (Status s = check_app_db_length(tmpl, a.application); !s.ok()) return s;
    if (Status s = check_app_db_length(tmpl, a.database); !s.ok()) return s;
    LoginRecord rec;
    rec.instance = &inst;
    rec.options = a.options;
    rec.context = *a.context;
    std::int32_t answer = 1;
    const bool decided = [&] {
        if (filled(a.server) && filled(a.user) && filled(a.password)) return direct_login(a, rec, answer);
        if ((a.options & CVN_AUTOLOGIN_NO_DIALOG) != 0) {
            answer = CVNAPI_LOGIN_INCOMPLETE;
            return true;
        }
        return false;
    }();
    if (!decided) {
        copy_field(rec.server, sizeof rec.server, a.server);
        copy_field(rec.user, sizeof rec.user, a.user);
        copy_field(rec.password, sizeof rec.password, a.password);
        copy_field(rec.application, sizeof rec.application, a.application);
        copy_field(rec.database, sizeof rec.database, a.database);
        const std::intptr_t end = run_login_dialog(rec, winui::get_active_window());
        if (end == kLoginDone) {
            give_back(a.server, kServerBytes, rec.server);
            give_back(a.user, kUserBytes, rec.user);
            give_back(a.password, kPasswordBytes, rec.password);
            give_back(a.application, kAppBytes, rec.application);
            give_back(a.database, kDbBytes, rec.database);
            if (a.access_level != nullptr) *a.access_level = rec.access_level;
            rec.logged_in = false;  // the caller's now
            answer = 0;
        } else if (end == kLoginCancelled && rec.new_password_given) {
            // The server holds the new password now: the caller must learn it.
            give_back(a.password, kPasswordBytes, rec.password);
            if (rec.context == nullptr) {
                give_back(a.server, kServerBytes, rec.server);
                give_back(a.user, kUserBytes, rec.user);
            }
        }
    }
    // A context this call made is the caller's only when the call succeeds.
    if (answer != 0) rec.logout_own();
    *a.context = rec.context;
    return Status(answer);
}

}  // namespace

LoginRecord::~LoginRecord() {
    drop_pairs();
    // Not optimised away: the record's storage is read after this by nobody,
    // but the password must not linger in freed stack memory.
    volatile char* p = password;
    for (std::size_t i = 0; i < sizeof password; ++i) p[i] = 0;
}

void LoginRecord::drop_pairs() noexcept {
    if (pairs != nullptr) (void)CvnFree(instance, pairs);
    pairs = nullptr;
    pair_count = 0;
}

void LoginRecord::logout_own() noexcept {
    if (logged_in && context != nullptr) {
        (void)CvnLogout(context);
        context = nullptr;
    }
    logged_in = false;
}

void copy_field(char* field, std::size_t size, const char* text) noexcept {
    if (size == 0) return;
    std::size_t n = 0;
    if (text != nullptr) {
        while (n + 1 < size && text[n] != '\0') ++n;
        std::memmove(field, text, n);
    }
    field[n] = '\0';
}

void strip_leading_spaces(char* text) noexcept {
    std::size_t skip = 0;
    while (text[skip] == ' ') ++skip;
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void remember_login(const CvnSessionBlock* session, const char* server, const char* user) {
    char name[kServerBytes];
    copy_field(name, sizeof name, server);
    title_case_name(session, name);
    (void)w32::write_profile_string(kProfileFile, kLoginSection, "Server", name);
    copy_field(name, sizeof name, user);
    title_case_name(session, name);
    (void)w32::write_profile_string(kProfileFile, kLoginSection, "User", name);
}

}  // namespace cvn::api

using namespace cvn::api;

CVNAPI_API int32_t CvnAutoLogin(CVN_HINSTANCE instance, char* server, char* user, char* password,
                                char* application, char* database, uint16_t options, uint16_t* access_level,
                                CVN_HCTX* context) {
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        const AutoLoginArgs args{server,   user,    password,     application,
                                 database, options, access_level, context};
        return auto_login(args, *instance);
    });
}
