// Connecting a sheet to a server database through the client API's
// automatic login, and the handles and parameters behind a connection:
// cslConnect, cslGetConnectInfo, cslGetHctxFromSheet, cslGetInstFromSS and
// cslSetLocale. The record keeps the login's parameters, so that the other
// sheets of the instance can connect with them.
#include <algorithm>
#include <cstring>
#include <string>

#include "export_guard.hpp"
#include "connection.hpp"
#include "cvnapi.h"
#include "cvnapi_autologin.h"
#include "cvnapi_dbinfo.h"
#include "cvnapi_instance.h"
#include "cvnapi_login.h"
#include "cvnapi_process.h"
#include "cvnnet_status.h"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/window.hpp"
#include "layer_state.hpp"
#include "memory.hpp"
#include "mbtext32.h"
#include "messages.hpp"
#include "strings.hpp"
#include "sheets.hpp"
#include "text_util.hpp"
#include "timers.hpp"

namespace cvn::sheet {

namespace {

// A text into a record field, cut at a character boundary; NULL keeps the
// field when keep_on_null, else empties it.
void store(char* field, std::size_t size, const char* text, bool keep_on_null) {
    if (text == nullptr) {
        if (!keep_on_null) std::memset(field, 0, size);
        return;
    }
    std::string copy(text);  // the field may be the text itself
    std::memset(field, 0, size);
    (void)copy_cut(field, size, copy);
    wipe(copy);  // it may be a password
}

// Case-insensitive equality of two names (ASCII letters), as the password
// bookkeeping compares servers and users.
bool same_name(const char* a, const char* b) {
    return GCStrcmp(0, a, -1, b, -1, GC_CMP_IGNORE_CASE) == 0;
}

// The new password of a server and user goes to every sheet record of every
// instance that logs in there as that user. Takes the instance-list lock
// unless this thread holds it already.
void spread_password(const char* server, const char* user, const char* password) {
    GlobalState* g = global_state();
    if (g == nullptr) return;
    InstanceListHold hold;
    for (CslInstance* i = g->first_instance; i != nullptr; i = i->next) {
        for (CslSheetConnection* s = i->first_sheet; s != nullptr; s = s->next) {
            if (s->password == password || !same_name(s->server, server) || !same_name(s->user, user))
                continue;
            if (std::strcmp(s->password, password) != 0) {
                std::memset(s->password, 0, sizeof s->password);
                (void)copy_cut(s->password, sizeof s->password, password);
            }
        }
    }
}

// Prologue step 3 and the status text a user break left.
void end_cell_session_and_status(CslInstance& inst) {
    end_cell_session(inst);
    clear_status_text(inst);
}

// A step of the connect whose connection ran out of time, broke or went out
// of step: the server does not answer any more. A refusal from the server
// is an answer and not one of these.
bool server_unreachable(std::int32_t rc) {
    return rc == -1 || rc == CVNNET_FIRST || (rc >= CVNNET_SOCK_FIRST && rc < CVNNET_SOCK_FIRST + 1000);
}

// One sheet disconnect at a time on a thread: a broken-connection message
// that arrives while one runs (from its own logout) is answered 3001. The
// mark is the thread's, so that instances serving other threads disconnect
// their own sheets meanwhile.
thread_local bool disconnecting = false;

// String numbers of the disconnect's refusals and questions.
constexpr std::uint16_t kStrCalcRunning = 11;
constexpr std::uint16_t kStrSqlRunning = 12;
constexpr std::uint16_t kStrCancelCalc = 13;
constexpr std::uint16_t kStrCancelSql = 14;
constexpr std::uint16_t kStrDisconnectCaption = 58;
constexpr std::int16_t kLevelError = 4;
constexpr std::uint16_t kStrRestoreOff = 26;
constexpr std::uint16_t kStrRestoreNotConnected = 27;
constexpr std::uint16_t kStrNothingToRestore = 28;
constexpr std::int32_t kWriteReplace = 2;

// Empties a part of the sheet through writeRange: a table of empty-text
// cells of the part's size. -13 when the table cannot be made.
Status blank(CslInstance& inst, const char* sheet, CslRange part, std::int32_t use_styles) {
    if (part.rows <= 0 || part.columns <= 0) return 0;
    CslCellTable raw = nullptr;
    if (CSLAlloc2Dim(static_cast<std::uint32_t>(part.rows), part.columns, &raw) != 0 || raw == nullptr)
        return CSL_NO_MEMORY;
    const CellRowsPtr t(raw, CellRowsFree{static_cast<std::uint32_t>(part.rows)});
    for (std::int32_t r = 0; r < part.rows; ++r)
        for (std::int32_t c = 0; c < part.columns; ++c) t.get()[r][c].type = CSL_CELL_EMPTY_STRING;
    if (inst.callbacks.writeRange == nullptr) return 0;
    return inst.callbacks.writeRange(sheet, &part, t.get(), "", "", kWriteReplace, use_styles, 0, 0, nullptr);
}

// A task-modal yes/no question owned by the active window.
bool ask_yes(const std::string& text, const std::string& caption) {
    return show_box(winui::get_active_window(), text, caption,
                    winui::MB_YESNO | winui::MB_ICONQUESTION | kBoxTaskModal) == winui::IDYES;
}

}  // namespace

Status disconnect_sheet(CslInstance& inst, CslSheetConnection& s, bool ask, bool keep_record) {
    if (disconnecting) return CSL_DISCONNECT_BUSY;
    disconnecting = true;
    struct Clear {
        ~Clear() { disconnecting = false; }
    } clear;
    if (inst.adapterMode == CSL_MODE_NO_UI) ask = false;

    if (!keep_record && (s.async_state == 1 || s.async_state == 2)) {
        const bool calc = s.async_state == 1;
        const std::int32_t refused = calc ? CSL_CALC_RUNNING : CSL_SQL_RUNNING;
        stop_timer(s.timer);
        s.timer = 0;
        if (!ask) {
            // The sheet is polled again after a while; a later disconnect
            // succeeds once the process has ended.
            show_layer_text(&inst, calc ? kStrCalcRunning : kStrSqlRunning, kLevelError);
            start_poll_timer(s, kNextPollMs);
            return refused;
        }
        // A question that could not be asked (-13) is a no.
        bool yes = false;
        if (!contained([&] {
                 yes = ask_yes(layer_string(calc ? kStrCancelCalc : kStrCancelSql),
                               layer_string(kStrDisconnectCaption));
             }).ok())
            yes = false;
        if (!yes) {
            start_poll_timer(s, kNextPollMs);
            return refused;
        }
        if (s.context != nullptr) (void)CvnCancelProcess(s.context);
        s.async_state = 0;
        s.timer = 0;
    } else if (!keep_record && s.async_state == 3) {
        // The cell function's session was used again: nothing runs on the
        // server for the sheet; its poll ends and the disconnect goes on.
        s.async_state = 0;
        s.timer = 0;
    }

    // Nothing may poll or hold open a connection that goes now.
    stop_sheet_timers(s);
    if (keep_record) {
        s.timer = 0;  // the connection is gone: nothing to log out of
        s.async_state = 0;
    } else if (s.context != nullptr) {
        (void)CvnLogout(s.context);
    }
    s.context = nullptr;
    s.connected = 0;
    free_undo_copy(s, 0);
    release_database(inst, s);

    {
        // Out of the list under the lock other instances' threads walk it
        // with (spread_password): once out, nobody else reaches the record.
        InstanceListHold hold;
        if (inst.first_sheet == &s) {
            inst.first_sheet = s.next;
        } else {
            for (CslSheetConnection* p = inst.first_sheet; p != nullptr; p = p->next)
                if (p->next == &s) {
                    p->next = s.next;
                    break;
                }
        }
        s.next = nullptr;
    }
    if (inst.last_sheet == &s) inst.last_sheet = nullptr;
    if (!keep_record) free_sheet_record(&s);
    return 0;
}

namespace {

// A login whose connect failed after it is logged out again (its logout
// is one call, bounded like every other); the sheet stays unconnected.
// Answers why.
Status end_login(CslSheetConnection& s, std::int32_t why) {
    if (s.context != nullptr) (void)CvnLogout(s.context);
    s.context = nullptr;
    s.access_level = 0;
    return why;
}

}  // namespace

Status connect_sheet(std::uint16_t number, const char* sheet, const char* user, const char* password,
                     const char* server, const char* application, const char* database, std::uint32_t flags) {
    CslInstance* inst = find_instance(number);
    if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
    end_cell_session_and_status(*inst);
    CslSheetConnection* s = find_sheet(*inst, sheet);
    if (s == nullptr) s = create_sheet(*inst, sheet);
    if (s == nullptr) return CSL_NO_MEMORY;
    if (user == nullptr && password == nullptr && server == nullptr && application == nullptr &&
        database == nullptr)
        load_sheet_options(*inst, *s);
    // What the record held before, put back when the login is cancelled,
    // and what this connect logs in with: copies, because other instances'
    // threads read and write the record's server, user and password under
    // the instance-list lock while the login runs, and the client API
    // writes into the buffers it is given.
    SheetLogin kept;
    SheetLogin started;
    SheetLogin login;
    // A server, user, application or database name or a password longer
    // than the record's field is never cut into it (cut, a name would name
    // another machine, user or database): it goes to the client API whole,
    // which refuses a text over its limit with its own message before
    // anything is resolved or sent. Until the API has taken them, the
    // connect's parameters stay out of the record.
    const auto whole_if_long = [](const char* text, std::size_t field) {
        return text != nullptr && std::strlen(text) >= field ? std::string(text) : std::string();
    };
    std::string whole_server = whole_if_long(server, sizeof s->server);
    std::string whole_user = whole_if_long(user, sizeof s->user);
    std::string whole_password = whole_if_long(password, sizeof s->password);
    std::string whole_application = whole_if_long(application, sizeof s->application);
    std::string whole_database = whole_if_long(database, sizeof s->database);
    struct WipeOnExit {
        std::string& text;
        ~WipeOnExit() { wipe(text); }
    } wipe_password{whole_password};
    const bool whole = !whole_server.empty() || !whole_user.empty() || !whole_password.empty() ||
                       !whole_application.empty() || !whole_database.empty();
    {
        InstanceListHold hold;
        kept.take(*s);
        if (!whole) {
            store(s->password, sizeof s->password, password != nullptr ? password : "", false);
            store(s->server, sizeof s->server, server, true);
            store(s->application, sizeof s->application, application, false);
            store(s->database, sizeof s->database, database, false);
            store(s->user, sizeof s->user, user, true);
            started.take(*s);
            login.take(*s);
        } else {
            for (SheetLogin* l : {&started, &login}) {
                l->take(*s);
                if (whole_password.empty())
                    store(l->password, sizeof l->password, password != nullptr ? password : "", false);
                if (whole_server.empty()) store(l->server, sizeof l->server, server, true);
                if (whole_application.empty())
                    store(l->application, sizeof l->application, application, false);
                if (whole_database.empty()) store(l->database, sizeof l->database, database, false);
                if (whole_user.empty()) store(l->user, sizeof l->user, user, true);
            }
        }
    }

    CVN_HCTX ctx = s->context;
    std::uint16_t access = 0;
    const std::uint16_t options = (flags & CSL_OP_QUIET) != 0 ? CVN_AUTOLOGIN_NO_DIALOG : 0;
    Status rc = 0;
    {
        // The login dialog, when it opens, gets the layer's look.
        LookScope look;
        const auto arg = [](std::string& whole, char* field) { return whole.empty() ? field : whole.data(); };
        rc = CvnAutoLogin(inst->api_instance, arg(whole_server, login.server), arg(whole_user, login.user),
                          arg(whole_password, login.password), arg(whole_application, login.application),
                          arg(whole_database, login.database), options, &access, &ctx);
    }
    if (whole) {
        // Trimmed by the API, a server or user name may fit after all; else
        // it was refused and the record stays as it was. Application and
        // database names are not trimmed there: a long one was refused.
        const auto fits = [](const std::string& text, std::size_t field) {
            return text.empty() || std::strlen(text.c_str()) < field;
        };
        if (!fits(whole_server, sizeof login.server) || !fits(whole_user, sizeof login.user) ||
            !fits(whole_password, sizeof login.password) ||
            !fits(whole_application, sizeof login.application) ||
            !fits(whole_database, sizeof login.database))
            return rc != 0 ? rc : Status(CVNAPI_NAME_TOO_LONG);
        for (SheetLogin* l : {&login, &started}) {
            if (!whole_server.empty()) store(l->server, sizeof l->server, whole_server.c_str(), true);
            if (!whole_user.empty()) store(l->user, sizeof l->user, whole_user.c_str(), true);
        }
        // Taken: the record gets the connect's parameters, as names that
        // fit get them before the login.
        InstanceListHold hold;
        started.put(*s);
    }
    s->context = ctx;
    s->access_level = access;
    // The alias table's answer is not the connect's, but a server that no
    // longer answers fails the connect: the next step would only wait on it
    // again.
    if (rc == 0 && ctx != nullptr && s->options.alias_table[0] != '\0') {
        if (const std::int32_t alias = CvnSetAlias(ctx, s->options.alias_table); server_unreachable(alias))
            rc = end_login(*s, alias);
    }
    if (rc == -1) rc = CSL_DIALOG_FAILED;

    {
        // What the login used (the dialog's entries, the names as the
        // client API wrote them) goes into the record, and its password to
        // the other records of that server and user, under one hold of
        // the lock.
        InstanceListHold hold;
        // A password another instance set for this server and user while
        // the login ran is newer than the one the connect started with,
        // unless the login itself changed it.
        if (login.same_login(started) && std::strcmp(login.password, started.password) == 0 &&
            std::strcmp(s->password, started.password) != 0)
            std::memcpy(login.password, s->password, sizeof login.password);
        login.put(*s);
        if ((rc == 0 || rc == 1) && login.password[0] != '\0')
            spread_password(login.server, login.user, login.password);
        // A kept password belongs to the kept server and user: it comes
        // back only beside them, never beside a server or user this
        // connect changed to.
        const bool same_login = login.same_login(kept);
        if (rc == 0 && login.password[0] == '\0' && same_login)
            std::memcpy(s->password, kept.password, sizeof s->password);
        if (rc == 1) {
            // Cancelled: the kept parameters come back, the password with
            // them unless this connect's one is for the same login.
            std::memcpy(s->server, kept.server, sizeof s->server);
            std::memcpy(s->application, kept.application, sizeof s->application);
            std::memcpy(s->database, kept.database, sizeof s->database);
            std::memcpy(s->user, kept.user, sizeof s->user);
            if (login.password[0] == '\0' || !same_login)
                std::memcpy(s->password, kept.password, sizeof s->password);
        }
    }
    if (rc != 0 || s->context == nullptr) return rc;

    // The client settings word is read before the sheet counts as
    // connected: a server that does not answer for it fails the connect.
    std::uint32_t word = 0;
    if (const std::int32_t got = cVNGetClientSettings(ctx, &word); server_unreachable(got))
        return end_login(*s, got);
    inst->last_sheet = s;
    s->connected = 1;
    free_undo_copy(*s, flags);
    if (s->database_record != nullptr) release_database(*inst, *s);
    if (!acquire_database(*inst, *s)) return CSL_NO_MEMORY;
    s->client_settings = word;
    return 0;
}

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslConnect(uint16_t number, const char* sheet, const char* user, const char* password,
                                const char* server, const char* application, const char* database,
                                uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        return connect_sheet(number, sheet, user, password, server, application, database, flags);
    });
}

CVNSHEET_API int32_t cslGetConnectInfo(uint16_t number, const char* sheet, char* user, char* password,
                                       char* server, char* application, char* database) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, nullptr, &s);
        if (rc == CSL_NOT_CONNECTED) return 0;  // an unconnected sheet leaves the buffers as they are
        if (rc != 0) return rc;
        const SheetLogin made(*s);
        auto give = [](char* out, const char* field, std::size_t size) {
            if (out == nullptr) return;
            std::memcpy(out, field, size);
            out[size - 1] = '\0';
        };
        give(user, made.user, sizeof made.user);
        give(password, made.password, sizeof made.password);
        give(server, made.server, sizeof made.server);
        give(application, made.application, sizeof made.application);
        give(database, made.database, sizeof made.database);
        return 0;
    });
}

CVNSHEET_API int32_t cslGetHctxFromSheet(uint16_t number, const char* sheet, CVN_HCTX* context) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (context != nullptr) *context = nullptr;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, nullptr, &s);
        if (rc == 0 && context != nullptr) *context = s->context;
        return rc;
    });
}

CVNSHEET_API int32_t cslGetInstFromSS(uint16_t number, CVN_HINSTANCE* instance) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (instance != nullptr) *instance = inst != nullptr ? inst->api_instance : nullptr;
        return 0;
    });
}

CVNSHEET_API int32_t cslSetLocale(void) {
    return cvn::sheet::guarded([&]() -> cvn::Status { return cVNSetLocale(); });
}

CVNSHEET_API int32_t cslClearUndoBuffer(uint16_t number, const char* sheet) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, nullptr, &s);
        if (rc != 0 && rc != CSL_NOT_CONNECTED) return rc;
        free_undo_copy(*s, 0);
        return 0;
    });
}

CVNSHEET_API int32_t cslLoginSetPassword(uint16_t number, const char* sheet, const char* server,
                                         const char* user, const char* old_password,
                                         const char* new_password) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        const CslSheetConnection* s = find_sheet(*inst, sheet);
        if (new_password == nullptr || *new_password == '\0') return CSL_BAD_ITEM;
        SheetLogin stored;
        if (s != nullptr) {
            InstanceListHold hold;
            stored.take(*s);
        }
        // Each argument not given comes from the sheet's record; the stored
        // password only for the record's own server and user, the names as
        // they are sent: a password is never sent to another server, nor as
        // another user's, so a caller that names either gives the old
        // password itself.
        const auto pick = [](const char* given, const char* kept) -> const char* {
            if (given != nullptr && *given != '\0') return given;
            return *kept != '\0' ? kept : nullptr;
        };
        const char* srv = pick(server, stored.server);
        const char* usr = pick(user, stored.user);
        if (srv == nullptr || usr == nullptr) return CSL_BAD_ITEM;
        // The client API trims the names in place: work on copies. They go
        // whole, so that a name over its limit is refused there and never
        // sent cut, with the passwords, to another machine or as another
        // user; so does the new password, which the API refuses when no
        // later login could send it.
        std::string server_whole(srv);
        server_whole.resize(std::max(server_whole.size(), sizeof stored.server - 1));
        char* const server_copy = server_whole.data();
        std::string user_whole(usr);
        user_whole.resize(std::max(user_whole.size(), sizeof stored.user - 1));
        char* const user_copy = user_whole.data();
        const bool own_login = same_name(server_copy, stored.server) && same_name(user_copy, stored.user);
        const char* old = pick(old_password, own_login ? stored.password : "");
        if (old == nullptr) return CSL_BAD_ITEM;
        std::string old_copy;
        std::string new_copy;
        old_copy = old;
        new_copy = new_password;
        std::uint16_t pair_count = 0;
        CvnAppDb* raw_pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        const cvn::Status rc =
            CvnLoginSetPassword(inst->api_instance, server_copy, user_copy, old_copy.c_str(),
                                new_copy.c_str(), &pair_count, &raw_pairs, &ctx);
        const ApiBlockPtr<CvnAppDb> pairs(raw_pairs, ApiFreeBlock{inst->api_instance});
        if (rc == 0) {
            spread_password(server_copy, user_copy, new_copy.c_str());
            if (ctx != nullptr) (void)CvnLogout(ctx);
        }
        wipe(old_copy);
        wipe(new_copy);
        return rc;
    });
}

CVNSHEET_API int32_t cslRestoreLastConnection(uint16_t number, const char* sheet) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // The prologue makes a connected sheet the instance's last connected
        // sheet, its options read afresh.
        return prologue(number, sheet, false, false, nullptr, nullptr);
    });
}

CVNSHEET_API int32_t cslRedizAroz(uint16_t number, const char* sheet, const CslRange* range, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, &inst, &s, flags);
        if (rc != 0) {
            show_layer_text(inst, kStrRestoreNotConnected, kLevelError);
            return rc;
        }
        const GlobalState* g = global_state();
        if (g == nullptr || g->options.redizaroz == 0) {
            show_layer_text(inst, kStrRestoreOff, kLevelError);
            return CSL_REDIZAROZ_OFF;
        }
        if (s->undo == nullptr) {
            show_layer_text(inst, kStrNothingToRestore, kLevelError);
            return CSL_NOTHING_TO_RESTORE;
        }
        const CslSheetOptions& o = s->options;
        const bool free_form = o.free_form != 0;
        const char* missing = free_form ? "" : o.missing_label;
        const char* noaccess = free_form ? "" : o.noaccess_label;
        const bool interactive = inst->adapterMode == CSL_MODE_INTERACTIVE;
        const std::int32_t use_styles = o.use_styles;

        std::int32_t updating = 1;
        if (inst->callbacks.setScreenUpdating != nullptr)
            (void)inst->callbacks.setScreenUpdating(0, &updating);
        CslRange restored = s->undo_range;
        CslRange target = restored;
        if (inst->callbacks.writeRange != nullptr)
            (void)inst->callbacks.writeRange(s->sheet, &target, s->undo, missing, noaccess, kWriteReplace,
                                             use_styles, o.adjust_columns, 0, nullptr);
        // In no-UI mode the adapter has taken the table with the write.
        const bool range_given = s->undo_range_given != 0;
        if (interactive) free_undo_copy(*s, flags);

        cvn::Status result = 0;
        if (!range_given && interactive && range != nullptr) {
            // What the caller's range holds beyond the restored one was not
            // there before: the strips to the right of it and below it.
            const std::int64_t top = range->first_row, left = range->first_column;
            const std::int64_t bottom = top + range->rows, right = left + range->columns;
            const std::int64_t restored_bottom = std::int64_t{restored.first_row} + restored.rows;
            const std::int64_t restored_right = std::int64_t{restored.first_column} + restored.columns;
            const std::int64_t strip_left = std::max(left, restored_right);
            const std::int64_t strip_top = std::max(top, restored_bottom);
            const std::int64_t below_right = std::min(right, restored_right);
            const CslRange right_strip{
                range->first_row, static_cast<std::int32_t>(strip_left), range->rows,
                static_cast<std::int32_t>(std::max<std::int64_t>(0, right - strip_left))};
            const CslRange below_strip{
                static_cast<std::int32_t>(strip_top), range->first_column,
                static_cast<std::int32_t>(std::max<std::int64_t>(0, bottom - strip_top)),
                static_cast<std::int32_t>(std::max<std::int64_t>(0, below_right - left))};
            result = blank(*inst, s->sheet, right_strip, use_styles);
            if (result == 0) result = blank(*inst, s->sheet, below_strip, use_styles);
        }
        if (inst->callbacks.setScreenUpdating != nullptr)
            (void)inst->callbacks.setScreenUpdating(updating, nullptr);
        s->undo = nullptr;
        std::memset(&s->undo_range, 0, sizeof s->undo_range);
        s->undo_range_given = 0;
        return result;
    });
}
