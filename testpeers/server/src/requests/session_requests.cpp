// Sessions on the agent: login (10004), login with a new password (15024),
// the logouts (10001, 10005, 10006), ending another login (10002), the
// server version (10020), the client settings word (10060, on an
// application's service), the server's shutdown (13005) and the closing
// request every disconnect sends (10040). After answering an asynchronous
// logout (10005, 10006) the connection is dropped, as a server does: the
// client closes without the closing request.
#include <optional>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "process_poll.hpp"
#include "request_checks.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kLogout = 10001;
constexpr std::uint16_t kLogoutUser = 10002;
constexpr std::uint16_t kShutdown = 13005;
// Access level of a supervisor: ends other users' logins, shuts the server down.
constexpr std::uint16_t kLogin = 10004;
constexpr std::uint16_t kAsyncLogout = 10005;
constexpr std::uint16_t kLogoutMultiple = 10006;
constexpr std::uint16_t kGetVersion = 10020;
constexpr std::uint16_t kClientSettings = 10060;
constexpr std::uint16_t kClose = 10040;
constexpr std::uint16_t kLoginSetPassword = 15024;

struct Refusal {
    std::uint32_t number;
    std::string arg1;
};

// Checks the user and password, sets the new password when one is given and
// makes the login; then answers with its reply: login key (11), version (4,
// three u16), pair count (4), one application database pair (kind 63) per
// database. The login flag byte and the library's own version are logged
// but not interpreted.
void answer_login(Exchange& ex, const std::string& user, const std::string& password,
                  const std::string* new_password, std::uint32_t api_version) {
    std::optional<Refusal> refusal;
    Reply r;
    {
        auto m = ex.model();
        User* u = m->find_user(user);
        if (!u) {
            refusal = Refusal{kMsgUnknownUser, user};
        } else if (u->password != password) {
            refusal = Refusal{kMsgWrongPassword, user};
        } else if (new_password) {
            u->password = *new_password;
            u->must_change_password = false;
        } else if (u->must_change_password) {
            refusal = Refusal{kMsgPasswordChangeRequired, user};
        }
        if (!refusal) {
            const Login& login = m->add_login(u->name, api_version);
            forget_calculation_processes(login.key);
            forget_database_processes(login.key);
            const auto pairs = m->app_db_pairs();
            r.u32(kLoginKey11, login.key);
            r.u16s(kShort4, {m->version[0], m->version[1], m->version[2]});
            r.u16s(kShort4, {static_cast<std::uint16_t>(pairs.size())});
            for (const auto& [app, db] : pairs) r.add(make_app_db_pair(app, db));
        }
    }
    if (refusal) {
        ex.fail(refusal->number, kLevelError, refusal->arg1);
        return;
    }
    ex.reply(r);
}

void login(Exchange& ex) {
    // flag byte (9), user (10), password (10), library version (6), caller's API version (6)
    if (!ex.expect_items({kFlag9, kString10, kString10, kLong6, kLong6})) return;
    answer_login(ex, ex.item(1)->str(), ex.item(2)->str(), nullptr, ex.item(4)->u32());
}

void login_set_password(Exchange& ex) {
    // flag byte, user, old password, new password, library version, caller's API version
    if (!ex.expect_items({kFlag9, kString10, kString10, kString10, kLong6, kLong6})) return;
    const std::string new_password = ex.item(3)->str();
    answer_login(ex, ex.item(1)->str(), ex.item(2)->str(), &new_password, ex.item(5)->u32());
}

// Logout and asynchronous logout: the login of the request's key ends.
void logout(Exchange& ex) {
    if (ex.request().request_code == kAsyncLogout) ex.close_after_answer();
    if (!ex.expect_items({})) return;
    bool known = false;
    {
        auto m = ex.model();
        known = m->remove_login(ex.request().login_key);
    }
    if (!known) {
        ex.fail(kMsgNotLoggedIn, kLevelError);
        return;
    }
    ex.reply(Reply{});
}

// Ending another login: its login key (6). A supervisor may end any login,
// others only the logins of their own user. The ended login's key stops
// working at once.
void logout_user(Exchange& ex) {
    if (!ex.expect_items({kLong6})) return;
    Login login;
    if (!ex.require_login(login)) return;
    const std::uint32_t target = ex.item(0)->u32();
    std::optional<Refusal> refusal;
    {
        auto m = ex.model();
        const User* u = m->find_user(login.user);
        const Login* victim = m->find_login(target);
        if (victim == nullptr) {
            refusal = Refusal{kMsgNotLoggedIn, std::to_string(target)};
        } else if ((u == nullptr || u->access < kSupervisorAccess) && !same_name(victim->user, login.user)) {
            refusal = Refusal{kMsgNotPermitted, "logout of another user"};
        } else {
            m->remove_login(target);
        }
    }
    if (refusal) {
        ex.fail(refusal->number, kLevelError, refusal->arg1);
        return;
    }
    ex.reply(Reply{});
}

// Shutdown: user (10), password (10), the library's version (6); no login
// is needed. A supervisor with the right password ends the server once the
// empty answer has gone out.
void shutdown(Exchange& ex) {
    if (!ex.expect_items({kString10, kString10, kLong6})) return;
    const std::string user = ex.item(0)->str();
    std::optional<Refusal> refusal;
    {
        auto m = ex.model();
        const User* u = m->find_user(user);
        if (u == nullptr) {
            refusal = Refusal{kMsgUnknownUser, user};
        } else if (u->password != ex.item(1)->str()) {
            refusal = Refusal{kMsgWrongPassword, user};
        } else if (u->access < kSupervisorAccess) {
            refusal = Refusal{kMsgNotPermitted, "shutdown"};
        }
    }
    if (refusal) {
        ex.fail(refusal->number, kLevelError, refusal->arg1);
        return;
    }
    ex.shut_down_after_answer();
    ex.reply(Reply{});
}

// Logout of several logins: count (6), then one login key (11) per login.
// Keys that name no login are passed over.
void logout_multiple(Exchange& ex) {
    ex.close_after_answer();
    const auto& items = ex.request().items;
    if (items.empty() || items[0].type != kLong6 || items.size() - 1 != items[0].u32()) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                "count item does not match the login keys");
        return;
    }
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (items[i].type != kLoginKey11) {
            ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                    "login key item of type " + std::to_string(items[i].type));
            return;
        }
    }
    {
        auto m = ex.model();
        for (std::size_t i = 1; i < items.size(); ++i) m->remove_login(items[i].u32());
    }
    ex.reply(Reply{});
}

// The client settings word, on an application's service: one type-6 item.
void client_settings(Exchange& ex) {
    if (!ex.expect_items({})) return;
    Login login;
    if (!ex.require_login(login)) return;
    std::uint32_t word = 0;
    {
        auto m = ex.model();
        word = m->client_settings;
    }
    ex.reply(Reply().u32(kLong6, word));
}

void get_version(Exchange& ex) {
    if (!ex.expect_items({})) return;
    Reply r;
    {
        auto m = ex.model();
        r.u16s(kShort4, {m->version[0], m->version[1], m->version[2]});
    }
    ex.reply(r);
}

// The closing request of every disconnect: an empty response.
void close_exchange(Exchange& ex) {
    ex.reply(Reply{});
}

}  // namespace

void register_session_requests(HandlerRegistry& registry) {
    registry.add(kLogin, "login", Service::Agent, login);
    registry.add(kLoginSetPassword, "login with new password", Service::Agent, login_set_password);
    registry.mark_secret(kLogin, {2});
    registry.mark_secret(kLoginSetPassword, {2, 3});
    registry.add(kLogout, "logout", Service::Agent, logout);
    registry.add(kAsyncLogout, "asynchronous logout", Service::Agent, logout);
    registry.add(kLogoutMultiple, "logout of several logins", Service::Agent, logout_multiple);
    registry.add(kLogoutUser, "logout of another login", Service::Agent, logout_user);
    registry.add(kShutdown, "shutdown", Service::Agent, shutdown);
    registry.mark_secret(kShutdown, {1});
    registry.add(kGetVersion, "server version", Service::Agent, get_version);
    registry.add(kClientSettings, "client settings", Service::Application, client_settings);
    registry.add(kClose, "close", Service::Any, close_exchange);
}

}  // namespace cvn::testserver
