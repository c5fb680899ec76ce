// The checks and the answer the request families share.
#include "request_checks.hpp"

#include "cvn/testserver/messages.hpp"

namespace cvn::testserver {

// Looks up rights and databases in the model for the request handlers and sends the refusal
// itself, so a caller only returns on false. Each check takes the model for its lookup alone and
// refuses after letting it go.
bool is_supervisor(Exchange& ex, const Login& login) {
    auto m = ex.model();
    const User* u = m->find_user(login.user);
    // A login whose user is no longer in the model has no supervisor's right.
    return u != nullptr && u->access >= kSupervisorAccess;
}

bool require_supervisor(Exchange& ex, const Login& login, std::string_view what) {
    if (is_supervisor(ex, login)) return true;
    ex.fail(kMsgNotPermitted, kLevelError, what);
    return false;
}

bool require_database(Exchange& ex, const std::string& app, const std::string& db) {
    bool found = false;
    {
        auto m = ex.model();
        found = m->find_database(app, db) != nullptr;
    }
    if (!found) ex.fail(kMsgUnknownDatabase, kLevelError, app, db);
    return found;
}

void answer(Exchange& ex, const Refusal& refusal) {
    if (refusal) {
        ex.fail(refusal->first, kLevelError, refusal->second);
        return;
    }
    ex.reply(Reply{});
}

}  // namespace cvn::testserver
