// The active application and database of a login: set active (10011)
// answers the user's access level and the port of the application's
// service, starting that service's listener on first use; clear active
// (10012) forgets the pair.
#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kSetActive = 10011;
constexpr std::uint16_t kClearActive = 10012;

void set_active(Exchange& ex) {
    // application (10), database (10)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    std::string app_name;
    std::string db_name;
    std::uint16_t access = 0;
    {
        auto m = ex.model();
        const Application* a = m->find_application(app);
        const Database* d = a ? m->find_database(app, db) : nullptr;
        if (a) app_name = a->name;
        if (d) {
            db_name = d->name;
            const User* u = m->find_user(login.user);
            access = u ? u->access : 0;
        }
    }
    if (app_name.empty()) {
        ex.fail(kMsgUnknownApplication, kLevelError, app);
        return;
    }
    if (db_name.empty()) {
        ex.fail(kMsgUnknownDatabase, kLevelError, app, db);
        return;
    }
    const std::uint16_t port = ex.application_port(app_name);
    if (port == 0) {
        ex.fail(kMsgUnknownApplication, kLevelError, app);
        return;
    }
    {
        auto m = ex.model();
        // Making a database active loads it and its application, as the
        // server does on the first connection to it.
        if (Application* a = m->find_application(app_name)) a->loaded = true;
        if (Database* d = m->find_database(app_name, db_name)) d->loaded = true;
        if (Login* l = m->find_login(login.key)) {
            l->app = app_name;
            l->db = db_name;
            l->access = access;
        }
    }
    // The TCP driver sends the service address as a 16-bit item.
    ex.reply(Reply().u16s(kShort4, {access}).u16s(kShort4, {port}));
}

void clear_active(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    {
        auto m = ex.model();
        if (Login* l = m->find_login(login.key)) {
            l->app.clear();
            l->db.clear();
        }
    }
    ex.reply(Reply{});
}

}  // namespace

void register_active_requests(HandlerRegistry& registry) {
    registry.add(kSetActive, "set active", Service::Agent, set_active);
    registry.add(kClearActive, "clear active", Service::Agent, clear_active);
}

}  // namespace cvn::testserver
