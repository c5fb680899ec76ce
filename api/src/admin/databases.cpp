// Databases: CvnListDatabases, CvnListCurrencyDatabases, CvnLoadDatabase,
// CvnUnloadDatabase, CvnCreateDatabase, CvnDeleteDatabase,
// CvnRenameDatabase, CvnCopyDatabase, CvnClearDatabase, CvnCommitDatabase
// and CvnQueryDatabaseMembers, on the context's server or, where a local
// context is allowed, on the database folders of the local store. The
// calls that unload, delete or rename keep the active database name in step.
#include <cstring>
#include <vector>

#include "admin_common.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "object_store.hpp"
#include "cvnapi_objects.h"
#include "cvn/api/call.hpp"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Exported functions run a helper inside guarded, and the helper validates the context before
// anything else. Calls that take names check them next, then either send one request to the server
// or, when ctx->local is nonzero, work on folders. Listings gather their pairs in a vector and
// hand memory to the caller only at the end. Unload, delete and rename share the session block's
// active database name and touch it only after the server has accepted the request. The member
// query is the one call that stays open after it returns, for its strings to be read later.
constexpr std::uint16_t kListRequest = 11000;
constexpr std::uint16_t kLoadRequest = 11005;
constexpr std::uint16_t kUnloadRequest = 11006;
constexpr std::uint16_t kCreateRequest = 11007;
constexpr std::uint16_t kDeleteRequest = 11008;
constexpr std::uint16_t kRenameRequest = 11009;
constexpr std::uint16_t kCopyRequest = 11010;
constexpr std::uint16_t kClearRequest = 11011;
constexpr std::uint16_t kListCurrencyRequest = 11400;
constexpr std::uint16_t kQueryMembersRequest = 10800;
constexpr std::uint32_t kOutlineType = 0x1;

// Null and empty count as the same thing, "no name". In the local listing that selects the whole
// store instead of one application.
bool given(const char* name) noexcept {
    return name != nullptr && *name != '\0';
}

// Pairs of app and each of dbs; every name fits its field: a given app
// passed the length check and listed folder names are at most 8 bytes.
void add_pairs(const std::string& app, const std::vector<std::string>& dbs, std::vector<CvnAppDb>& out) {
    for (const std::string& db : dbs) {
        // The zeroed pair supplies the terminators, since memcpy copies none: "Sales" fills 5
        // bytes and the rest of the field stays zero.
        CvnAppDb pair{};
        std::memcpy(pair.application, app.data(), app.size());
        std::memcpy(pair.database, db.data(), db.size());
        out.push_back(pair);
    }
}

// Appends to out. With a given app only that application's folder is read; otherwise every folder
// under the client root is taken as an application and its subfolders as databases. An application
// without databases adds no pair, so it does not appear in the result.
Status list_local_databases(CvnContextRec& ctx, const char* app, std::vector<CvnAppDb>& out) {
    if (given(app)) {
        std::string dir;
        if (Status s = build_local_dir(ctx, app, nullptr, false, dir); !s.ok()) return s;
        add_pairs(app, local_folder_names(dir), out);
        return Status();
    }
    std::string root = ctx.instance->local_path;
    // A separator is added only where one is missing, so "D:\data" and "D:\data\" both lead to
    // "D:\data\client\". The empty test comes first because back() must not be called on an empty
    // string.
    if (root.empty() || (root.back() != '\\' && root.back() != '/')) root += '\\';
    root += "client\\";
    for (const std::string& name : local_folder_names(root))
        add_pairs(name, local_folder_names(root + name + "\\"), out);
    return Status();
}

// Serves both listings; currency selects the request code, the context rule and how strictly app
// is checked. The outputs are cleared only once both pointers have passed their checks, so an
// earlier failure leaves the caller's values untouched and a failed listing leaves 0 and null.
Status list_databases(CvnContextRec* handle, const char* app, std::uint16_t* count, CvnAppDb** list,
                      bool currency) {
    const char* fn = currency ? "CvnListCurrencyDatabases" : "CvnListDatabases";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE,
                               currency ? CallRule::ServerOnly : CallRule::LocalAllowed, fn);
        !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    // The currency listing puts app through the full name check. The plain listing accepts a null
    // or empty app, which is why its local checks apply only to a given name.
    if (currency) {
        if (Status s = check_app_db_name(sb, app, fn, 2); !s.ok()) return s;
    } else if (ctx->local != 0 && given(app)) {
        // The name becomes a folder of the store: it may not leave it, and
        // the pairs listed keep it whole or not at all.
        if (!store_name_safe(app))
            return report(sb, CVNAPI_NAME_BAD_CHAR, CVN_MSG_ERROR, app, CVN_ARG_STRING);
        // add_pairs copies the whole name with no bound of its own, so a name too long for the
        // field has to be refused before the listing starts.
        if (Status s = check_app_db_length(sb, app); !s.ok()) return s;
    }
    // The numbers are positions in the exported signature, counting the context as 1: application
    // 2, count 3, pairs 4.
    if (Status s = check_arg_present(sb, count, fn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, fn, 4); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    std::vector<CvnAppDb> found;
    const Status listed =
        ctx->local != 0 ? list_local_databases(*ctx, app, found)
                        : receive_pair_list(*ctx, currency ? kListCurrencyRequest : kListRequest, app, found);
    if (!listed.ok()) return listed;
    return hand_out_list(sb, found, count, list);
}

// Both directions send the same two names and differ in the request code. Only an unload can
// change the active name; loading a database does not make it active.
Status load_database(CvnContextRec* handle, const char* app, const char* db, bool load) {
    const char* fn = load ? "CvnLoadDatabase" : "CvnUnloadDatabase";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::ServerOnly, fn, {app, db}); !s.ok()) return s;
    if (Status s = name_request(*ctx, load ? kLoadRequest : kUnloadRequest, {app, db}); !s.ok()) return s;
    // A refused request has already returned, so the active name is still intact in that case.
    // With Sales/Main active, unloading Main of Stock clears the name too. Only the database field
    // is cleared; the application field stays as it was.
    CvnSessionBlock& sb = *ctx->session;
    // A database is matched by its name alone, whatever its application.
    if (!load && is_active_name(*ctx, sb.database, sizeof sb.database, db))
        set_active_name(sb.database, sizeof sb.database, nullptr);
    return Status();
}

// On a server, type travels as a 16-bit number after the two names. Locally the database is a
// folder holding an outline, and type goes to create_outline.
Status create_database(CvnContextRec* handle, const char* app, const char* db, std::uint16_t type) {
    constexpr const char* kFn = "CvnCreateDatabase";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn, {app, db}); !s.ok()) return s;
    if (ctx->local == 0) return name_request_u16(*ctx, kCreateRequest, {app, db}, type);
    // This test has to come before the path is built and the outline created, so that a database
    // already in the store is reported and left alone.
    if (local_dir_exists(*ctx, app, db)) {
        return report(*ctx->session, CVNAPI_LOCAL_DB_EXISTS, CVN_MSG_ERROR, app, CVN_ARG_STRING, db,
                      CVN_ARG_STRING);
    }
    std::string path;
    // db is passed twice, as the database and as the name of the object in it: database Main gets
    // an outline called Main.
    if (Status s = build_object_path(*ctx, kOutlineType, app, db, db, true, path); !s.ok()) return s;
    return create_outline(*ctx, path.c_str(), type);
}

Status delete_database(CvnContextRec* handle, const char* app, const char* db) {
    constexpr const char* kFn = "CvnDeleteDatabase";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn, {app, db}); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // The local branch returns here, before the active name is looked at; only a delete on the
    // server can clear it.
    if (ctx->local != 0) return delete_local_folder(*ctx, app, db);
    if (Status s = name_request(*ctx, kDeleteRequest, {app, db}); !s.ok()) return s;
    if (is_active_name(*ctx, sb.database, sizeof sb.database, db))
        set_active_name(sb.database, sizeof sb.database, nullptr);
    return Status();
}

// The three names are checked together before either branch runs. The local branch hands
// rename_local the message code for databases and leaves the active name alone.
Status rename_database(CvnContextRec* handle, const char* app, const char* old_name, const char* new_name) {
    constexpr const char* kFn = "CvnRenameDatabase";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn, {app, old_name, new_name}); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (ctx->local != 0) return rename_local(*ctx, app, old_name, new_name, CVNAPI_LOCAL_DB_RENAME);
    if (Status s = name_request(*ctx, kRenameRequest, {app, old_name, new_name}); !s.ok()) return s;
    // The comparison needs the old name, which the session still holds after the server's rename.
    // With Main active, renaming Main to Plan leaves Plan as the active name.
    if (is_active_name(*ctx, sb.database, sizeof sb.database, old_name))
        set_active_name(sb.database, sizeof sb.database, new_name);
    return Status();
}

// The check starts counting at 3, so the four names are reported as positions 3 to 6 of the
// exported call. Copying does not change which database is active.
Status copy_database(CvnContextRec* handle, const char* source_app, const char* target_app,
                     const char* source_db, const char* target_db) {
    constexpr const char* kFn = "CvnCopyDatabase";
    CvnContextRec* ctx = nullptr;
    // Position 2 is the argument that is not read.
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn,
                              {source_app, target_app, source_db, target_db}, 3);
        !s.ok())
        return s;
    if (ctx->local == 0)
        return name_request(*ctx, kCopyRequest, {source_app, target_app, source_db, target_db});
    // The folder copy takes its names as source pair, then target pair, while the request above
    // sends both applications first. Keep the two orders apart when editing.
    return copy_local_folder(*ctx, source_app, source_db, target_app, target_db);
}

// The request has 0 arguments: neither an application nor a database is named in it.
Status clear_database(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnClearDatabase");
        !s.ok())
        return s;
    Call call(*ctx);
    return call.connect_kept(Endpoint::Application).request(kClearRequest, 0).response().finish();
}

// No request is sent. A context that passes the check gets the not-supported error, and one that
// fails it gets the error of the check instead.
Status commit_database(CvnContextRec* handle) {
    constexpr const char* kFn = "CvnCommitDatabase";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    return report(*ctx->session, CVNAPI_NOT_SUPPORTED, CVN_MSG_ERROR, kFn, CVN_ARG_STRING);
}

Status query_members(CvnContextRec* handle, const char* query) {
    CvnContextRec* ctx = nullptr;
    if (Status s =
            get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnQueryDatabaseMembers");
        !s.ok())
        return s;
    Call call(*ctx);
    // A failure at any step of the chain ends the call here, so the pending-strings state is set
    // only when there is a response to read.
    if (!call.connect_kept(Endpoint::Application)
             .request(kQueryMembersRequest, 1)
             .text(query)
             .response()
             .ok())
        return call.finish();
    // The result strings are read with CvnGetString, which closes at the end.
    call.keep(CVN_PENDING_STRINGS);
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnListDatabases(CVN_HCTX context, const char* application, uint16_t* count,
                                    CvnAppDb** pairs) {
    // The false selects the plain listing. The lambda may capture by reference because its result
    // is needed before this function returns.
    return guarded([&] { return list_databases(context, application, count, pairs, false); });
}

CVNAPI_API int32_t CvnListCurrencyDatabases(CVN_HCTX context, const char* application, uint16_t* count,
                                            CvnAppDb** pairs) {
    return guarded([&] { return list_databases(context, application, count, pairs, true); });
}

CVNAPI_API int32_t CvnLoadDatabase(CVN_HCTX context, const char* application, const char* database) {
    return guarded([&] { return load_database(context, application, database, true); });
}

CVNAPI_API int32_t CvnUnloadDatabase(CVN_HCTX context, const char* application, const char* database) {
    return guarded([&] { return load_database(context, application, database, false); });
}

CVNAPI_API int32_t CvnCreateDatabase(CVN_HCTX context, const char* application, const char* database,
                                     uint16_t type) {
    return guarded([&] { return create_database(context, application, database, type); });
}

CVNAPI_API int32_t CvnDeleteDatabase(CVN_HCTX context, const char* application, const char* database) {
    return guarded([&] { return delete_database(context, application, database); });
}

CVNAPI_API int32_t CvnRenameDatabase(CVN_HCTX context, const char* application, const char* old_name,
                                     const char* new_name) {
    return guarded([&] { return rename_database(context, application, old_name, new_name); });
}

// The reserved value is left unnamed and is not passed on, but it still occupies position 2 of the
// signature.
CVNAPI_API int32_t CvnCopyDatabase(CVN_HCTX context, uint32_t /*reserved*/, const char* source_application,
                                   const char* target_application, const char* source_database,
                                   const char* target_database) {
    return guarded([&] {
        return copy_database(context, source_application, target_application, source_database,
                             target_database);
    });
}

CVNAPI_API int32_t CvnClearDatabase(CVN_HCTX context) {
    return guarded([&] { return clear_database(context); });
}

CVNAPI_API int32_t CvnCommitDatabase(CVN_HCTX context) {
    return guarded([&] { return commit_database(context); });
}

CVNAPI_API int32_t CvnQueryDatabaseMembers(CVN_HCTX context, const char* query) {
    return guarded([&] { return query_members(context, query); });
}
