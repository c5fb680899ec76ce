// Server objects apart from their bytes: CvnListObjects, CvnGetObjectInfo,
// CvnLockObject, CvnUnlockObject, CvnCreateObject, CvnDeleteObject,
// CvnRenameObject and cVNCreateTempObject, each on the context's server or,
// for a local context, on the local object store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cvn/api/call.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "object_store.hpp"
#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnapi_srvobj.h"
#include "cvnsys_file.h"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"
#include "server_objects.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Each export runs a helper inside guarded, which turns its Status into the int32_t result. The
// helper checks the arguments through the context's session, then splits on ctx->local: zero sends
// one request to the agent through a Call, nonzero works on the store's files. Requests that read
// nothing back share object_request. Blocks handed to the caller come from the session and sit in
// a SessionPtr until the work has succeeded, so an early return frees them and leaves the output
// null.
constexpr std::uint16_t kGetInfoRequest = 11301;
constexpr std::uint16_t kLockRequest = 11304;
constexpr std::uint16_t kUnlockRequest = 11305;
constexpr std::uint16_t kCreateRequest = 11306;
constexpr std::uint16_t kDeleteRequest = 11307;
constexpr std::uint16_t kRenameRequest = 11309;
constexpr std::uint16_t kTempRequest = 11310;
constexpr std::uint16_t kListRequest = 11313;
// The record kind read by both the listing and the single lookup. Both cast what arrives to
// CvnObjectInfo without a further check, so the kind and the struct must stay a pair.
constexpr std::uint16_t kObjectInfoKind = CVN_REC_OBJECT_INFO;
// A listing hands back its count as a u16.
constexpr std::size_t kMaxListed = 0xFFFF;

// One request of the four object items (type, application, database,
// object) and nothing read back.
Status object_request(CvnContextRec& ctx, std::uint16_t code, std::uint32_t type, const char* app,
                      const char* db, const char* object, const char* extra = nullptr) {
    // The item count is announced before the items, so it has to equal what follows: type,
    // application, database and object make 4, and the new name that a rename passes as extra
    // makes 5. The chained steps are not tested one by one; finish gives the status of the whole
    // exchange.
    Call call(ctx);
    call.connect(Endpoint::Agent)
        .request(code, extra != nullptr ? 5 : 4)
        .u32(ItemType::U32, type)
        .text(app)
        .text(db_or_empty(db))
        .text(object);
    if (extra != nullptr) call.text(extra);
    return call.response().finish();
}

// The checks the object calls share: context, type (2), application (3)
// present or by the name rule, object (5) by the name rule.
Status check_object_call(CvnContextRec* handle, CvnContextRec** ctx, std::uint32_t type, const char* app,
                         bool app_by_rule, const char* object, bool object_by_rule, const char* fn) {
    // Has to come first: it fills *ctx, and the later checks report through that context's
    // session. Local contexts are let in because the callers branch on ctx->local themselves.
    if (Status s = get_context(handle, ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *(*ctx)->session;
    if (Status s = check_object_type(sb, type, false, fn, 2); !s.ok()) return s;
    // Create, delete and rename hold the application to the name rule; the info and lock calls ask
    // only that it is present. The database is not checked here, since NULL is allowed and is sent
    // as "".
    if (Status s = app_by_rule ? check_app_db_name(sb, app, fn, 3) : check_arg_present(sb, app, fn, 3);
        !s.ok())
        return s;
    if (!object_by_rule) return check_arg_present(sb, object, fn, 5);
    return check_app_db_name(sb, object, fn, 5);
}

// Copies size bytes into a session block one byte longer and ends them with a NUL, so 8 bytes of
// text take a block of 9. The text itself need not be terminated. *out is written only on success,
// and the block then belongs to the caller.
Status copy_out_string(CvnSessionBlock& sb, const char* text, std::size_t size, char** out) {
    void* block = nullptr;
    if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(size + 1), &block); !s.ok())
        return s;
    std::memcpy(block, text, size);
    static_cast<char*>(block)[size] = '\0';
    *out = static_cast<char*>(block);
    return Status();
}

// Appends what the agent lists to out. After a failure out may hold part of the listing, so the
// caller must test the status before using it.
Status list_server_objects(CvnContextRec& ctx, std::uint32_t mask, const char* app, const char* db,
                           std::vector<CvnObjectInfo>& out) {
    CvnSessionBlock& sb = *ctx.session;
    Call call(ctx);
    call.connect(Endpoint::Agent)
        .request(kListRequest, 3)
        .u32(ItemType::U32, mask)
        .text(app)
        .text(db_or_empty(db))
        .response();
    // Records until the reply ends: the listing announces no count.
    cvn::net::TransportItemSource source(sb);
    // Three things end the loop: a call that has already failed, a receive that fails and is noted
    // in the call, and a null record, which marks the end of the reply and is no error.
    while (call.ok()) {
        void* record = nullptr;
        if (!call.fail(cvn::net::records::receive_struct(sb, source, &record, kObjectInfoKind)).ok()) break;
        if (record == nullptr) break;
        // Frees the received record at the end of each pass; the vector keeps its own copy of the
        // struct.
        cvn::net::SessionPtr<CvnObjectInfo> held(static_cast<CvnObjectInfo*>(record),
                                                 cvn::net::SessionFree{&sb});
        // Tested before adding, so exactly 65535 records are accepted and the next one fails the
        // call, which also stops the loop.
        if (out.size() == kMaxListed)
            call.fail(report(sb, CVNAPI_TOO_BIG, CVN_MSG_ERROR));
        else
            out.push_back(*held);
    }
    return call.finish();
}

Status list_objects(CvnContextRec* handle, std::uint32_t mask, const char* app, const char* db,
                    std::uint16_t* count, CvnObjectInfo** list) {
    constexpr const char* kFn = "CvnListObjects";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    // The flag is true only for the listing, whose value is a mask of types; the other calls pass
    // false for a single type.
    if (Status s = check_object_type(sb, mask, true, kFn, 2); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, app, kFn, 3); !s.ok()) return s;
    // Both outputs are checked before either is cleared. When both are null, the list, argument 6,
    // is the one reported.
    if (Status s = check_arg_present(sb, list, kFn, 6); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 5); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    std::vector<CvnObjectInfo> found;
    const Status listed = ctx->local != 0 ? list_local_objects(*ctx, mask, app, db, found)
                                          : list_server_objects(*ctx, mask, app, db, found);
    if (!listed.ok()) return listed;
    // Finding nothing is a success: the count stays 0 and the list null, and no block is
    // allocated.
    if (found.empty()) return Status();
    // Protects the narrowing to u16 below, where 65536 would become 0. The server listing stops
    // itself at the limit, so this can trip only for a local one.
    if (found.size() > kMaxListed) return report(sb, CVNAPI_TOO_BIG, CVN_MSG_ERROR);
    cvn::net::SessionPtr<CvnObjectInfo> block(nullptr, cvn::net::SessionFree{&sb});
    // The whole listing goes out as one block of consecutive structs, so the caller has a single
    // pointer to free whatever the count.
    if (Status s = cvn::net::session_alloc_array(sb, found.size(), block); !s.ok()) return s;
    std::memcpy(block.get(), found.data(), found.size() * sizeof(CvnObjectInfo));
    *count = static_cast<std::uint16_t>(found.size());
    *list = block.release();
    return Status();
}

Status get_object_info(CvnContextRec* handle, std::uint32_t type, const char* app, const char* db,
                       const char* object, CvnObjectInfo** info) {
    constexpr const char* kFn = "CvnGetObjectInfo";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_object_call(handle, &ctx, type, app, false, object, true, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, info, kFn, 6); !s.ok()) return s;
    *info = nullptr;
    if (ctx->local != 0) {
        // The record keeps the names whole or the call is refused.
        if (Status s = check_app_db_length(sb, app); !s.ok()) return s;
        if (Status s = check_app_db_length(sb, db); !s.ok()) return s;
        std::string path;
        if (Status s = build_object_path(*ctx, type, app, db, object, false, path); !s.ok()) return s;
        struct stat st;
        // A missing object, a failing stat and something other than a regular file, such as a
        // folder, all give the same status. It is returned bare, without going through report.
        if (::stat(cvn::sys::map_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return Status(CVNAPI_NO_LOCAL_OBJECT);
        }
        cvn::net::SessionPtr<CvnObjectInfo> block(nullptr, cvn::net::SessionFree{&sb});
        if (Status s = cvn::net::session_alloc_array(sb, 1, block); !s.ok()) return s;
        // Starts all zero, and each strncpy stops one byte short of its field, so the names end in
        // a NUL and a field not set here goes out as zero.
        CvnObjectInfo rec{};
        std::strncpy(rec.name, object, sizeof rec.name - 1);
        rec.type = type;
        std::strncpy(rec.application, app, sizeof rec.application - 1);
        std::strncpy(rec.database, db_or_empty(db), sizeof rec.database - 1);
        rec.size = static_cast<std::uint32_t>(st.st_size);
        std::memcpy(block.get(), &rec, sizeof rec);
        *info = block.release();
        return Status();
    }
    Call call(*ctx);
    // Owns the record while finish can still fail. Only after a good finish is it released to the
    // caller, so a late failure frees it.
    cvn::net::SessionPtr<void> held(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = call.connect(Endpoint::Agent)
                       .request(kGetInfoRequest, 4)
                       .u32(ItemType::U32, type)
                       .text(app)
                       .text(db_or_empty(db))
                       .text(object)
                       .response()
                       .read_record(kObjectInfoKind, held)
                       .finish();
        !s.ok())
        return s;
    *info = static_cast<CvnObjectInfo*>(held.release());
    return Status();
}

// Lock and unlock differ only in the request code and in the function name used for reports.
Status lock_call(CvnContextRec* handle, std::uint32_t type, const char* app, const char* db,
                 const char* object, std::uint16_t code, const char* fn) {
    CvnContextRec* ctx = nullptr;
    // Runs before the local test, so wrong arguments are refused even where the call then has
    // nothing to do.
    if (Status s = check_object_call(handle, &ctx, type, app, false, object, true, fn); !s.ok()) return s;
    // A local store has no locks.
    if (ctx->local != 0) return Status();
    return object_request(*ctx, code, type, app, db, object);
}

// Makes the object file of the store empty, or a new empty one, through
// the save rule: an earlier file keeps who owns and may read it.
Status create_store_file(CvnSessionBlock& sb, const std::string& path) {
    return save_local_file(sb, path, {}, CVNAPI_LOCAL_WRITE);
}

Status create_object(CvnContextRec* handle, std::uint32_t type, const char* app, const char* db,
                     const char* object) {
    CvnContextRec* ctx = nullptr;
    if (Status s = check_object_call(handle, &ctx, type, app, true, object, true, "CvnCreateObject"); !s.ok())
        return s;
    if (ctx->local == 0) return object_request(*ctx, kCreateRequest, type, app, db, object);
    std::string path;
    // The true asks for missing folders to be made, as a first object may need them. Info, delete
    // and rename pass false and so make none.
    if (Status s = build_object_path(*ctx, type, app, db, object, true, path); !s.ok()) return s;
    return create_store_file(*ctx->session, path);
}

Status delete_object(CvnContextRec* handle, std::uint32_t type, const char* app, const char* db,
                     const char* object) {
    constexpr const char* kFn = "CvnDeleteObject";
    CvnContextRec* ctx = nullptr;
    // The long-name type is exempt from the name rule on a server only; in
    // the store the name still builds a path and is checked there.
    const bool by_rule = type != CVN_OBJ_LONG_NAME;
    // With by_rule false the object name must still be present, but its characters are not checked
    // here.
    if (Status s = check_object_call(handle, &ctx, type, app, true, object, by_rule, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (ctx->local == 0) return object_request(*ctx, kDeleteRequest, type, app, db, object);
    // Placed after the server branch, so a long name the server may take is refused only in the
    // store. It is applied whatever the type.
    if (!store_name_safe(object))
        return report(sb, CVNAPI_NAME_BAD_CHAR, CVN_MSG_ERROR, object, CVN_ARG_STRING);
    std::string path;
    if (Status s = build_object_path(*ctx, type, app, db, object, false, path); !s.ok()) return s;
    // Taken away from the folder the save rule's look held, never by the
    // path again: in a folder others can write, a link of the user's that
    // another user renamed onto a folder of the path never turns the
    // removal to a file of the user's elsewhere. The object itself is the
    // one the user named: removed whoever made it, as the store's folder
    // allows. What the rule refuses is told in its words.
    std::string why;
    // The removal fills why when the rule refuses; if it stays empty, the report names the path
    // instead.
    if (cvn::sys::remove_named_entry(path, why) != 0) {
        return report(sb, CVNAPI_LOCAL_DELETE, CVN_MSG_ERROR, why.empty() ? path.c_str() : why.c_str(),
                      CVN_ARG_STRING);
    }
    return Status();
}

Status rename_object(CvnContextRec* handle, std::uint32_t type, const char* app, const char* db,
                     const char* old_name, const char* new_name) {
    constexpr const char* kFn = "CvnRenameObject";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_object_call(handle, &ctx, type, app, true, old_name, true, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // The new name follows the same rule as the old one, and is checked before the split so that
    // both kinds of context refuse it alike.
    if (Status s = check_app_db_name(sb, new_name, kFn, 6); !s.ok()) return s;
    if (ctx->local == 0) return object_request(*ctx, kRenameRequest, type, app, db, old_name, new_name);
    std::string from;
    std::string to;
    if (Status s = build_object_path(*ctx, type, app, db, old_name, false, from); !s.ok()) return s;
    if (Status s = build_object_path(*ctx, type, app, db, new_name, false, to); !s.ok()) return s;
    // An object of the new name is never replaced, as a rename on the
    // system the store was made for refuses to.
    if (::renameat2(AT_FDCWD, cvn::sys::map_path(from).c_str(), AT_FDCWD, cvn::sys::map_path(to).c_str(),
                    RENAME_NOREPLACE) != 0) {
        // The cause is not told apart: a new name already taken, a missing old object or a file
        // system that lacks the no-replace flag all end here, reported with the old name.
        return report(sb, CVNAPI_LOCAL_RENAME, CVN_MSG_ERROR, old_name, CVN_ARG_STRING);
    }
    return Status();
}

Status create_temp_object(CvnContextRec* handle, std::uint32_t type, const char* app, const char* db,
                          char** name) {
    constexpr const char* kFn = "CvnCreateTempObject";
    CvnContextRec* ctx = nullptr;
    // Makes its checks one by one because there is no object name to pass to check_object_call;
    // argument 5 is the output here.
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_object_type(sb, type, false, kFn, 2); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, app, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, name, kFn, 5); !s.ok()) return s;
    *name = nullptr;
    // The store's temporary name comes with its empty file, made exclusively.
    if (ctx->local != 0) return make_temp_object_name(*ctx, type, app, db, name);
    Call call(*ctx);
    // The name is the item's text up to its NUL, whatever the item's length.
    std::string text;
    call.connect(Endpoint::Agent)
        .request(kTempRequest, 3)
        .u32(ItemType::U32, type)
        .text(app)
        .text(db_or_empty(db))
        .response()
        .read_text(text);
    char* copy = nullptr;
    // Copied before finish so that a failed allocation is noted in the call and comes back as its
    // status. If the call had already failed, copy stays null.
    if (call.ok()) call.fail(copy_out_string(sb, text.data(), text.size(), &copy));
    // Takes the copy before finish is tested, so a failing finish frees it.
    cvn::net::SessionPtr<char> held(copy, cvn::net::SessionFree{&sb});
    if (Status s = call.finish(); !s.ok()) return s;
    *name = held.release();
    return Status();
}

}  // namespace

// On success the caller owns the list, or gets null with a count of 0 when nothing matched.
CVNAPI_API int32_t CvnListObjects(CVN_HCTX context, uint32_t type_mask, const char* application,
                                  const char* database, uint16_t* count, CvnObjectInfo** list) {
    return guarded([&] { return list_objects(context, type_mask, application, database, count, list); });
}

// *info is cleared once the arguments pass and set only on success; the record then belongs to the
// caller.
CVNAPI_API int32_t CvnGetObjectInfo(CVN_HCTX context, uint32_t type, const char* application,
                                    const char* database, const char* object, CvnObjectInfo** info) {
    return guarded([&] { return get_object_info(context, type, application, database, object, info); });
}

CVNAPI_API int32_t CvnLockObject(CVN_HCTX context, uint32_t type, const char* application,
                                 const char* database, const char* object) {
    return guarded([&] {
        return lock_call(context, type, application, database, object, kLockRequest, "CvnLockObject");
    });
}

CVNAPI_API int32_t CvnUnlockObject(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* object) {
    return guarded([&] {
        return lock_call(context, type, application, database, object, kUnlockRequest, "CvnUnlockObject");
    });
}

// In the local store an object that already has this name is emptied, not refused.
CVNAPI_API int32_t CvnCreateObject(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* object) {
    return guarded([&] { return create_object(context, type, application, database, object); });
}

CVNAPI_API int32_t CvnDeleteObject(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* object) {
    return guarded([&] { return delete_object(context, type, application, database, object); });
}

// Application and database apply to both names, so an object can be renamed but not moved between
// them.
CVNAPI_API int32_t CvnRenameObject(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* old_name, const char* new_name) {
    return guarded([&] { return rename_object(context, type, application, database, old_name, new_name); });
}

// The caller owns the returned name. On a local context its empty file already exists by then.
CVNAPI_API int32_t cVNCreateTempObject(CVN_HCTX context, uint32_t type, const char* application,
                                       const char* database, char** name) {
    return guarded([&] { return create_temp_object(context, type, application, database, name); });
}
