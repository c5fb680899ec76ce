// A grid's connection: CvnGConnect (argument checks, the layer's connect,
// the connection made written back into the caller's texts), CvnGDisconnect,
// CvnGGetAPIContext and CvnGLoginSetPass.
#include <string.h>  // explicit_bzero

#include <array>
#include <cstring>
#include <optional>

#include "cvngrid.h"
#include "cvnsheet.h"
#include "grids.hpp"
#include "guard.hpp"
#include "mbtext32.h"
#include "report.hpp"

namespace cvn::grid {

namespace {

// Connection results the caller gets as they are: a password that must be
// changed, and one that is about to expire.
constexpr std::int32_t kPasswordChangeRequired = 1051090;
constexpr std::int32_t kPasswordExpiring = 1051093;

// One of CvnGConnect's texts: its buffer, its argument position, its size
// in the layer's sheet record, and whether it is a name the server compares
// without regard to case.
struct ConnectText {
    char* caller;
    int position;
    std::size_t size;
    bool name;
};

// After a login that may have come from the dialog, the caller's texts get
// the connection actually made. A text is written only where it differs
// (callers may pass literals holding the right values), never beyond the
// layer's field size, and never into a NULL.
void write_back(const Grid& grid, const std::array<ConnectText, 5>& texts) {
    char server[CVNG_SERVER_SIZE] = {};
    char user[CVNG_USER_SIZE] = {};
    char password[CVNG_PASSWORD_SIZE] = {};
    // The layer's copy of the password leaves nothing on the stack: a
    // wipe the compiler cannot drop as a dead store, on every way out.
    struct Wipe {
        char* text;
        std::size_t size;
        ~Wipe() { ::explicit_bzero(text, size); }
    } const wipe{password, sizeof password};
    char application[CVNG_APPLICATION_SIZE] = {};
    char database[CVNG_DATABASE_SIZE] = {};
    if (cslGetConnectInfo(grid.owner->layer_instance, grid.sheet.c_str(), user, password, server, application,
                          database) != 0)
        return;
    const char* made[5] = {server, user, password, application, database};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ConnectText& t = texts[i];
        if (t.caller == nullptr) continue;
        const std::uint32_t how = t.name ? GC_CMP_IGNORE_CASE : GC_CMP_EXACT;
        if (GCStrcmp(0, t.caller, -1, made[i], -1, how) == 0) continue;
        const std::size_t n = strnlen(made[i], t.size - 1);
        std::memcpy(t.caller, made[i], n);
        t.caller[n] = '\0';
    }
}

Status connect(Grid& grid, const std::array<ConnectText, 5>& texts, std::uint32_t flags) {
    constexpr const char* kName = "CvnGConnect";
    const Reporter& reporter = grid.owner->reporter;
    if (flags != CVNG_CONNECT_DIALOG && flags != CVNG_CONNECT_QUIET)
        return report(reporter, CVNG_BAD_FLAGS, Text::BadOption, kName);
    if (flags == CVNG_CONNECT_QUIET) {
        for (const ConnectText& t : texts)
            if (t.caller == nullptr)
                return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, t.position);
        for (const ConnectText& t : texts)
            if (t.caller[0] == '\0')
                return report(reporter, CVNG_EMPTY_ARGUMENT, Text::EmptyArgument, kName, t.position);
    }
    const std::int32_t rc = cslConnect(grid.owner->layer_instance, grid.sheet.c_str(), texts[1].caller,
                                       texts[2].caller, texts[0].caller, texts[3].caller, texts[4].caller,
                                       flags == CVNG_CONNECT_QUIET ? CSL_OP_QUIET : 0u);
    if (rc == 0) {
        grid.connected = true;
        if (flags == CVNG_CONNECT_DIALOG) write_back(grid, texts);
        return CVNG_OK;
    }
    if (rc == kPasswordChangeRequired || rc == kPasswordExpiring) return rc;
    return CVNG_LAYER_FAILED;
}

// Why the layer refused a password change without sending it: it names a
// server or a user other than the grid's own login without the old
// password (a new password given), and the grid's stored password is only
// for its own. Empty when that is not why.
std::optional<Text> stored_password_not_for(const Grid& grid, const char* server, const char* user,
                                            const char* old_password, const char* new_password) {
    const auto given = [](const char* text) { return text != nullptr && *text != '\0'; };
    if (given(old_password) || !given(new_password)) return std::nullopt;
    char own_server[CVNG_SERVER_SIZE] = {};
    char own_user[CVNG_USER_SIZE] = {};
    (void)cslGetConnectInfo(grid.owner->layer_instance, grid.sheet.c_str(), own_user, nullptr, own_server,
                            nullptr, nullptr);
    const auto other = [](const char* named, const char* own) {
        return own[0] != '\0' && GCStrcmp(0, named, -1, own, -1, GC_CMP_IGNORE_CASE) != 0;
    };
    if (given(server) && other(server, own_server)) return Text::OldPasswordForOtherServer;
    if (given(user) && other(user, own_user)) return Text::OldPasswordForOtherUser;
    return std::nullopt;
}

}  // namespace

}  // namespace cvn::grid

using namespace cvn::grid;

CVNGRID_API int32_t CvnGConnect(CVNG_HGRID grid, char* server, char* user, char* password, char* application,
                                char* database, uint32_t flags) {
    return on_grid(grid, "CvnGConnect", [&](Grid& g) {
        const std::array<ConnectText, 5> texts = {{
            {server, 2, CVNG_SERVER_SIZE, true},
            {user, 3, CVNG_USER_SIZE, true},
            {password, 4, CVNG_PASSWORD_SIZE, false},
            {application, 5, CVNG_APPLICATION_SIZE, true},
            {database, 6, CVNG_DATABASE_SIZE, true},
        }};
        return connect(g, texts, flags);
    });
}

CVNGRID_API int32_t CvnGDisconnect(CVNG_HGRID grid, uint32_t flags) {
    return on_grid(grid, "CvnGDisconnect", [&](Grid& g) -> cvn::Status {
        if (flags != 0) return report(g.owner->reporter, CVNG_BAD_FLAGS, Text::BadOption, "CvnGDisconnect");
        return disconnect_grid(g);
    });
}

CVNGRID_API int32_t CvnGGetAPIContext(CVNG_HGRID grid, CVN_HCTX* context) {
    return on_grid(grid, "CvnGGetAPIContext", [&](Grid& g) -> cvn::Status {
        if (context == nullptr)
            return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, "CvnGGetAPIContext", 2);
        CVN_HCTX ctx = nullptr;
        if (cslGetHctxFromSheet(g.owner->layer_instance, g.sheet.c_str(), &ctx) != 0 || ctx == nullptr)
            return CVNG_NO_API_CONTEXT;
        *context = ctx;
        return CVNG_OK;
    });
}

CVNGRID_API int32_t CvnGLoginSetPass(CVNG_HGRID grid, const char* server, const char* user,
                                     const char* password, const char* new_password) {
    return on_grid(grid, "CvnGLoginSetPass", [&](Grid& g) -> cvn::Status {
        // The layer's call takes no operation flags: it never asks the user.
        const std::int32_t rc = cslLoginSetPassword(g.owner->layer_instance, g.sheet.c_str(), server, user,
                                                    password, new_password);
        if (rc == 0) return CVNG_OK;
        // The layer sends the grid's stored password only to the grid's own
        // server as the grid's own user and refuses, sending nothing and
        // telling nobody, a change for another server or user without the
        // old password: the program learns why here. Its other refusals
        // come with their own messages.
        if (rc == CSL_BAD_ITEM) {
            if (const std::optional<Text> why =
                    stored_password_not_for(g, server, user, password, new_password))
                return report(g.owner->reporter, CVNG_LAYER_FAILED, *why, "CvnGLoginSetPass");
        }
        return CVNG_LAYER_FAILED;
    });
}
