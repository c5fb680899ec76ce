// The rules of loads and dimension builds: see load_rules.hpp.
#include "load_rules.hpp"

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "object_store.hpp"
#include "cvn/session.hpp"
#include "cvnapi_objects.h"
#include "cvnapi_srvobj.h"

namespace cvn::api {

bool empty_text(const char* s) noexcept {
    return s == nullptr || *s == '\0';
}

// The data name, with the extension of its object type when it has no dot.
std::string extended_name(const char* name, std::uint32_t type) {
    std::string out = name != nullptr ? name : "";
    // Only the last component counts: a dot in a folder's name is no
    // extension of the file's.
    const std::size_t last = out.find_last_of("\\/");
    const std::size_t base = last == std::string::npos ? 0 : last + 1;
    if (name == nullptr || out.find('.', base) != std::string::npos) return out;
    switch (type) {
        case 0x100:
            return out + ".xls";
        case 0x200:
            return out + ".wk1";
        case 0x400:
            return out + ".wk3";
        case 0x8000:
            return out + ".wk4";
        default:
            return out + ".txt";
    }
}

// Unlocks the temporary rules object and, when that worked, deletes it.
// The failures are reported by the calls themselves and go no further.
void remove_temporary(CvnContextRec& ctx, const RulesRef& rules) noexcept {
    if (!rules.temporary) return;
    const char* app = rules.app.c_str();
    const char* db = rules.db.c_str();
    const char* name = rules.name.c_str();
    if (CvnUnlockObject(&ctx, CVN_OBJ_RULES, app, db, name) == 0)
        (void)CvnDeleteObject(&ctx, CVN_OBJ_RULES, app, db, name);
}

// Puts the local rules file as a new temporary rules object of the
// context's active application and database: created, locked, filled. On
// a failure after the create the object is removed again.
Status upload_rules(CvnContextRec& ctx, const std::string& path, RulesRef& out) {
    CvnSessionBlock& sb = *ctx.session;
    RulesRef made;
    made.temporary = true;
    made.has_db = true;
    made.app = std::string(net::session_name(sb.application, CVN_SESS_APP_LEN));
    made.db = std::string(net::session_name(sb.database, CVN_SESS_DB_LEN));
    char* name = nullptr;
    if (Status s = Status(cVNCreateTempObject(&ctx, CVN_OBJ_RULES, made.app.c_str(), made.db.c_str(), &name));
        !s.ok())
        return s;
    made.name = name != nullptr ? name : "";
    if (name != nullptr) (void)net::session_free(sb, name);
    Status s(CvnLockObject(&ctx, CVN_OBJ_RULES, made.app.c_str(), made.db.c_str(), made.name.c_str()));
    if (s.ok())
        s = Status(CvnPutObject(&ctx, CVN_OBJ_RULES, made.app.c_str(), made.db.c_str(), made.name.c_str(),
                                path.c_str(), 0));
    if (!s.ok()) {
        remove_temporary(ctx, made);
        return s;
    }
    out = std::move(made);
    return Status();
}

// The rules preparation of a load: the rules context checked; a server
// object named as it is (it needs an application), a local file uploaded.
Status prepare_rules(CvnContextRec& ctx, const CvnObjectDef& def, const char* fn, RulesRef& out) {
    CvnContextRec* rules_ctx = nullptr;
    if (Status s = get_context(def.context, &rules_ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn);
        !s.ok())
        return s;
    if (rules_ctx->local == 0) {
        if (empty_text(def.application)) return report(*ctx.session, kRulesNoApp, CVN_MSG_ERROR);
        out.has_db = def.database != nullptr;
        out.name = def.object != nullptr ? def.object : "";
        out.app = def.application;
        out.db = def.database != nullptr ? def.database : "";
        return Status();
    }
    std::string path;
    if (Status s = build_object_path(*def.context, CVN_OBJ_RULES, def.application, def.database, def.object,
                                     false, path);
        !s.ok())
        return s;
    return upload_rules(ctx, path, out);
}

}  // namespace cvn::api
