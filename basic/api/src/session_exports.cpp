// The session family of cvbapi: logins and logouts, local contexts, the
// server's version and the active application and database. Each context a
// login or CvbCreateLocalContext makes gets its pending-list slot here, and
// loses it before CvbLogout or CvbDeleteLocalContext ends it.
#include <cstring>

#include "checked_alloc.hpp"
#include "conventions.hpp"
#include "cvbapi.h"
#include "cvnapi_active.h"
#include "cvnapi_autologin.h"
#include "cvnapi_context.h"
#include "cvnapi_instance.h"
#include "cvnapi_login.h"
#include "cvnapi_security.h"
#include "handles.hpp"
#include "login_texts.hpp"
#include "message_stack.hpp"
#include "pending_lists.hpp"
#include "pending_slot.hpp"

using namespace cvn::basic;
using cvn::Status;

namespace {

// Pending-list kind of a login's application and database pairs.
constexpr std::uint16_t kListLoginPairs = 17;

// A new server context after a successful login: its slot, its pairs kept
// as its pending list, its count and number written.
void hand_out_login(CvnContextRec* context, std::uint16_t pair_count, CvnAppDb* pairs, int16_t* count,
                    int32_t* number) noexcept {
    // The slot is attached first, because produce_list keeps the pairs as this context's pending
    // list and the slot is where that list belongs.
    attach_slot(*context);
    // Starts at 0 because the status of produce_list is dropped: the login stands even if its list
    // could not be kept. The program is told the number kept, not pair_count.
    std::uint32_t kept = 0;
    (void)produce_list(*context, 0, kListLoginPairs, pair_count, pairs, &kept);
    // A Basic Integer is signed, so the low 16 bits go over as they are: 40000 would read as
    // -25536 in the program.
    if (count != nullptr) *count = static_cast<int16_t>(kept);
    if (number != nullptr) *number = context_number(context);
}

// The message stack belongs to the instance, so contexts of one instance share it. A NULL context
// is let through, which allows the exports to call this before they pass the NULL on to the client
// API for its answer.
void reset_for(CvnContextRec* context) noexcept {
    if (context != nullptr) reset_stack(context->instance);
}

}  // namespace

// Logs in with the texts in their Basic buffers. Write back, slot, pair list and context number
// follow only a status of 0; after an error the count and context variables keep their old values.
CVBAPI_API int32_t CvbLogin(int32_t instance, char* server, char* user, char* password, int16_t* count,
                            int32_t* context) {
    return guarded([&]() -> std::int32_t {
        CvnInstanceRec* inst = instance_arg(instance);
        std::uint16_t pair_count = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        // A bad instance number still goes to CvnLogin, so the error comes from the client API.
        // Server and user are two separate writable buffers here, and no stack is reset since
        // there is no instance to own one.
        if (inst == nullptr) {
            char none[kPasswordWidth] = {};
            char none2[kPasswordWidth] = {};
            return CvnLogin(nullptr, none, none2, "", &pair_count, &pairs, &ctx);
        }
        // Reset before the login, so that messages found afterwards belong to this call and not to
        // an earlier one.
        reset_stack(inst);
        // The three texts must live until after their write back: the call works on what sent()
        // gives, and write_back later uses the same objects.
        LoginText s(server, kServerWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        LoginText u(user, kUserWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        LoginText p(password, kPasswordWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        const std::int32_t rc = CvnLogin(inst, s.sent(), u.sent(), p.sent(), &pair_count, &pairs, &ctx);
        if (rc != 0) return rc;
        s.write_back();
        u.write_back();
        p.write_back();
        hand_out_login(ctx, pair_count, pairs, count, context);
        return 0;
    });
}

// Differs from CvbLogin in two ways: a bad instance is answered here without a call to the client
// API, and the program's four texts are sent as copies that are not written back. Success is
// handed out in the same way, with a slot and a pair list.
CVBAPI_API int32_t CvbLoginSetPassword(int32_t instance, char* server, char* user, char* password,
                                       char* new_password, int16_t* count, int32_t* context) {
    return guarded([&]() -> std::int32_t {
        CvnInstanceRec* inst = instance_arg(instance);
        if (inst == nullptr) return CVNAPI_BAD_INSTANCE;
        reset_stack(inst);
        LoginText s(server, kServerWidth, LoginText::Mode::Copied, LoginText::Cut::Never);
        LoginText u(user, kUserWidth, LoginText::Mode::Copied, LoginText::Cut::Never);
        LoginText p(password, kPasswordWidth, LoginText::Mode::Copied, LoginText::Cut::Never);
        // The new password has the same width limit as the old one.
        LoginText n(new_password, kPasswordWidth, LoginText::Mode::Copied, LoginText::Cut::Never);
        std::uint16_t pair_count = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        const std::int32_t rc =
            CvnLoginSetPassword(inst, s.sent(), u.sent(), p.sent(), n.sent(), &pair_count, &pairs, &ctx);
        if (rc != 0) return rc;
        hand_out_login(ctx, pair_count, pairs, count, context);
        return 0;
    });
}

// Login that also names an application and database. It yields an access level instead of a list
// of pairs, so it attaches the slot itself and does not go through hand_out_login.
CVBAPI_API int32_t CvbAutoLogin(int32_t instance, char* server, char* user, char* password, char* application,
                                char* database, int32_t options, int16_t* access_level, int32_t* context) {
    return guarded([&]() -> std::int32_t {
        CvnInstanceRec* inst = instance_arg(instance);
        // Worked out before the instance check, because the call for a bad instance sends the
        // option bits too. The cast keeps the low 16 bits.
        const auto option_bits = static_cast<std::uint16_t>(integer_arg(options));
        std::uint16_t access = 0;
        CVN_HCTX ctx = nullptr;
        if (inst == nullptr) {
            return CvnAutoLogin(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, option_bits, &access,
                                &ctx);
        }
        reset_stack(inst);
        LoginText s(server, kServerWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        LoginText u(user, kUserWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        LoginText p(password, kPasswordWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        LoginText a(application, kAppWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        LoginText d(database, kDbWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        const std::int32_t rc =
            CvnAutoLogin(inst, s.sent(), u.sent(), p.sent(), a.sent(), d.sent(), option_bits, &access, &ctx);
        // A status of 0 can come without a context. There is then nothing to attach a slot to, so
        // the call ends with that 0 and leaves the texts, the access level and the context number
        // as they were.
        if (rc != 0 || ctx == nullptr) return rc;
        s.write_back();
        u.write_back();
        p.write_back();
        a.write_back();
        d.write_back();
        // The slot starts without a list, since this login returned no pairs.
        attach_slot(*ctx);
        if (access_level != nullptr) *access_level = static_cast<int16_t>(access);
        if (context != nullptr) *context = context_number(ctx);
        return 0;
    });
}

// Sends the three login texts for this one request. It gets no context back, so there is no slot
// to attach and no number to hand out.
CVBAPI_API int32_t CvbShutdownServer(int32_t instance, char* server, char* user, char* password) {
    return guarded([&]() -> std::int32_t {
        CvnInstanceRec* inst = instance_arg(instance);
        if (inst == nullptr) {
            char none[kPasswordWidth] = {};
            char none2[kPasswordWidth] = {};
            return CvnShutdownServer(nullptr, none, none2, "");
        }
        reset_stack(inst);
        LoginText s(server, kServerWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        LoginText u(user, kUserWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        LoginText p(password, kPasswordWidth, LoginText::Mode::InPlace, LoginText::Cut::Never);
        return CvnShutdownServer(inst, s.sent(), u.sent(), p.sent());
    });
}

// Ends a login. The context pointer must not be used after CvnLogout, so the stack reset and the
// detach, which both need a live context, come before it. A NULL context skips both and goes
// straight to the client API for its answer.
CVBAPI_API int32_t CvbLogout(int32_t context) {
    return guarded([&] {
        CvnContextRec* ctx = context_arg(context);
        if (ctx != nullptr) {
            reset_for(ctx);
            // The slot goes before the outcome of CvnLogout is known, so it is gone even when that
            // call returns an error.
            detach_slot(*ctx);
        }
        return CvnLogout(ctx);
    });
}

// The calling context keeps its slot, as it is not the one being ended by handle here. The id is
// unsigned in the client API: a Basic Long of -1 goes over as 4294967295.
CVBAPI_API int32_t CvbLogoutUser(int32_t context, int32_t login_id) {
    return guarded([&] {
        CvnContextRec* ctx = context_arg(context);
        reset_for(ctx);
        return CvnLogoutUser(ctx, static_cast<std::uint32_t>(login_id));
    });
}

// The user name goes on just as the program passed it, without trimming.
CVBAPI_API int32_t CvbResetUser(int32_t context, char* user) {
    return guarded([&] {
        CvnContextRec* ctx = context_arg(context);
        reset_for(ctx);
        return CvnResetUser(ctx, user);
    });
}

// Makes a context without a login. It needs a slot like a login's context does, but has no pairs
// to list.
CVBAPI_API int32_t CvbCreateLocalContext(int32_t instance, int32_t reserved1, int32_t reserved2,
                                         int32_t* context) {
    return guarded([&]() -> std::int32_t {
        CvnInstanceRec* inst = instance_arg(instance);
        // The two reserved values go through as they came; the client API
        // does not read them.
        const auto* r1 = reinterpret_cast<const void*>(static_cast<std::intptr_t>(reserved1));
        // The step through intptr_t widens with the sign where pointers have 64 bits: a Long of -1
        // becomes a pointer with every bit set.
        const auto* r2 = reinterpret_cast<const void*>(static_cast<std::intptr_t>(reserved2));
        CVN_HCTX ctx = nullptr;
        if (inst == nullptr) return CvnCreateLocalContext(nullptr, r1, r2, &ctx);
        reset_stack(inst);
        const std::int32_t rc = CvnCreateLocalContext(inst, r1, r2, &ctx);
        if (rc != 0) return rc;
        // Attached before the number is handed out, so the program cannot get a context that has
        // no slot yet.
        attach_slot(*ctx);
        if (context != nullptr) *context = context_number(ctx);
        return 0;
    });
}

// Keeps the order of CvbLogout: reset, detach, then the call that ends the context.
CVBAPI_API int32_t CvbDeleteLocalContext(int32_t context) {
    return guarded([&] {
        CvnContextRec* ctx = context_arg(context);
        if (ctx != nullptr) {
            reset_for(ctx);
            detach_slot(*ctx);
        }
        return CvnDeleteLocalContext(ctx);
    });
}

CVBAPI_API int32_t CvbGetVersion(int32_t context, int16_t* major, int16_t* minor, int16_t* patch) {
    return guarded([&]() -> std::int32_t {
        CvnContextRec* ctx = context_arg(context);
        reset_for(ctx);
        std::uint16_t v[3] = {0, 0, 0};
        const std::int32_t rc = CvnGetVersion(ctx, &v[0], &v[1], &v[2]);
        // The three outputs are written together or not at all; a NULL context leaves them alone
        // whatever the status says.
        if (rc != 0 || ctx == nullptr) return rc;
        if (major != nullptr) *major = static_cast<int16_t>(v[0]);
        if (minor != nullptr) *minor = static_cast<int16_t>(v[1]);
        if (patch != nullptr) *patch = static_cast<int16_t>(v[2]);
        return 0;
    });
}

namespace {

// An active name into its Basic buffer: whole with its NUL when it fits,
// else as many characters as the buffer holds, without a terminator.
void active_text_out(char* buffer, std::uint16_t length, const char* text) noexcept {
    if (buffer == nullptr) return;
    const std::size_t n = std::strlen(text);
    // With length 9, "Sample" needs 7 bytes and is copied with its NUL; bytes after that keep
    // their old content. With length 6 it needs one byte too many and takes the other branch.
    if (n + 1 <= length) {
        std::memcpy(buffer, text, n + 1);
    } else {
        // Here the text has at least length characters, so the copy does not read past its end.
        // "Sample" into 5 gives "Sampl".
        std::memcpy(buffer, text, length);
    }
}

}  // namespace

CVBAPI_API int32_t CvbGetActive(int32_t context, char* application, int32_t application_length,
                                char* database, int32_t database_length, int16_t* access_level) {
    return guarded([&]() -> std::int32_t {
        // The stack is reset first, also for a call that ends at once.
        CvnContextRec* ctx = context_arg(context);
        reset_for(ctx);
        const std::uint16_t app_len = length_arg(application_length);
        const std::uint16_t db_len = length_arg(database_length);
        // One zero length ends the call for both names: CvnGetActive is not reached and the access
        // level is not written.
        if (app_len == 0 || db_len == 0) {
            if (application != nullptr) application[0] = '\0';
            if (database != nullptr) database[0] = '\0';
            return 0;
        }
        char* app_copy = nullptr;
        char* db_copy = nullptr;
        std::uint16_t access = 0;
        const std::int32_t rc = CvnGetActive(ctx, &app_copy, &db_copy, &access);
        // The copies are the caller's whatever the answer.
        CvnInstanceRec* inst = ctx != nullptr ? ctx->instance : nullptr;
        // Both copies are wrapped before the status is looked at, so that every return below gives
        // them back to the instance.
        const InstanceBlock<char> app = owned(inst, app_copy);
        const InstanceBlock<char> db = owned(inst, db_copy);
        if (rc == 0 && ctx != nullptr) {
            // The names go out as a pair. If one is missing, both buffers are cleared and the
            // access level is left alone, yet the status stays 0.
            if (app != nullptr && db != nullptr) {
                active_text_out(application, app_len, app.get());
                active_text_out(database, db_len, db.get());
                if (access_level != nullptr) *access_level = static_cast<int16_t>(access);
            } else {
                clear_buffer(application, app_len);
                clear_buffer(database, db_len);
            }
        }
        return rc;
    });
}

CVBAPI_API int32_t CvbSetActive(int32_t context, char* application, char* database, int16_t* access_level) {
    return guarded([&] {
        CvnContextRec* ctx = context_arg(context);
        std::uint16_t none = 0;
        // Leaves before the trimming, so with a bad context the program's names are not changed.
        if (ctx == nullptr) return CvnSetActive(nullptr, application, database, &none);
        reset_stack(ctx->instance);
        // Trimmed in the program's own buffers, which therefore stay trimmed after the call, also
        // when it fails.
        trim_name(application);
        trim_name(database);
        // The Basic Integer is the 16-bit out-parameter itself.
        auto* access = access_level != nullptr ? reinterpret_cast<std::uint16_t*>(access_level) : &none;
        // The call writes straight into the program's variable, with no check of the status in
        // between; without a variable the level lands in none and is dropped.
        return CvnSetActive(ctx, application, database, access);
    });
}

// Clears the active pair but not the login: the context and its slot stay in use.
CVBAPI_API int32_t CvbClearActive(int32_t context) {
    return guarded([&] {
        CvnContextRec* ctx = context_arg(context);
        reset_for(ctx);
        return CvnClearActive(ctx);
    });
}
