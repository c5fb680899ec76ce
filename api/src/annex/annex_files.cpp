// File objects of annexed files: CvnPutANX and CvnGetANX, the temporary
// object that holds a new file while an attach or an update runs, the
// application's size limit on annexed files, and the removal of the file
// objects of deleted descriptors.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "annex.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnapi_dbinfo.h"
#include "cvnapi_srvobj.h"

using namespace cvn;
using namespace cvn::api;

namespace cvn::api::annex {
namespace {

// The session's active application and database, where file objects live.
struct Place {
    // Owned copies, so the c_str() pointers given to the object calls hold for as long as the
    // Place does.
    std::string app;
    std::string db;
};

// Reads the names as they are at the moment of the call. TempFileObject asks anew in each step, so
// the active application and database must stay the same from fill() to remove().
Place place_of(const CvnContextRec& ctx) {
    const CvnSessionBlock& sb = *ctx.session;
    return {std::string(cvn::net::session_name(sb.application, CVN_SESS_APP_LEN)),
            std::string(cvn::net::session_name(sb.database, CVN_SESS_DB_LEN))};
}

}  // namespace

// Creates the object, locks it and uploads the local file. Meant to run once per instance, because
// a second call would overwrite the name of the first object, which could then no longer be
// removed.
Status TempFileObject::fill(const char* path) {
    const Place at = place_of(*handle_);
    char* name = nullptr;
    if (Status s = Status(cVNCreateTempObject(handle_, CVN_OBJ_ANNEX, at.app.c_str(), at.db.c_str(), &name));
        !s.ok()) {
        return s;
    }
    // Stored before the lock and the upload, so that remove() can delete the object if either of
    // them fails. The server's name block is freed once copied.
    name_ = name;
    (void)cvn::net::session_free(*handle_->session, name);
    if (Status s =
            Status(CvnLockObject(handle_, CVN_OBJ_ANNEX, at.app.c_str(), at.db.c_str(), name_.c_str()));
        !s.ok()) {
        return s;
    }
    // Set only after the lock succeeded. If the upload then fails, remove() knows it has to unlock
    // before deleting.
    locked_ = true;
    return Status(
        CvnPutObject(handle_, CVN_OBJ_ANNEX, at.app.c_str(), at.db.c_str(), name_.c_str(), path, 0));
}

Status TempFileObject::release() {
    // Makes a second call, or one after forget(), harmless: nothing is sent and the result is
    // success.
    if (name_.empty() || !locked_) return Status();
    const Place at = place_of(*handle_);
    if (Status s =
            Status(CvnUnlockObject(handle_, CVN_OBJ_ANNEX, at.app.c_str(), at.db.c_str(), name_.c_str()));
        !s.ok()) {
        // The flag stays set after a failed unlock, so a later remove() tries the unlock again.
        return s;
    }
    locked_ = false;
    return Status();
}

Status TempFileObject::remove() {
    // An empty name means never created, already removed or forgotten. The destructor relies on
    // this after an explicit remove().
    if (name_.empty()) return Status();
    const Place at = place_of(*handle_);
    // A lock that cannot be given back is ours: the delete is still tried,
    // so that no temporary object outlives the call.
    (void)release();
    const Status s =
        Status(CvnDeleteObject(handle_, CVN_OBJ_ANNEX, at.app.c_str(), at.db.c_str(), name_.c_str()));
    // Cleared even when the delete failed, so the failure is returned once and the destructor does
    // not repeat it.
    name_.clear();
    locked_ = false;
    return s;
}

Status check_file_size(CvnContextRec* handle, const char* path) {
    CvnSessionBlock& sb = *handle->session;
    const Place at = place_of(*handle);
    CvnAppState* state = nullptr;
    if (Status s = Status(CvnGetApplicationState(handle, at.app.c_str(), &state)); !s.ok()) return s;
    // Copied out before the state block is freed on the next line.
    const std::uint32_t limit_kb = state->attach_limit_kb;
    (void)cvn::net::session_free(sb, state);
    // Without a limit the local file is not looked at here, so a missing file shows up only when
    // fill() uploads it.
    if (limit_kb == 0) return Status();
    struct stat st {};
    // The mapped path is used for the lookup, while the message shows the path as the caller wrote
    // it. Directories and other non-regular files are refused like missing ones.
    if (::stat(cvn::sys::map_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return report(sb, CVNAPI_COPY_SOURCE, CVN_MSG_ERROR, path, CVN_ARG_STRING);
    }
    // The product is formed in 64 bits, since a limit of 4194304 KB would wrap to 0 in 32. The
    // limit itself is allowed: with 10 KB, 10240 bytes pass and 10241 do not.
    if (static_cast<std::uint64_t>(st.st_size) <= std::uint64_t{limit_kb} * 1024) return Status();
    return report(sb, CVNAPI_ANX_FILE_TOO_BIG, CVN_MSG_ERROR, &limit_kb, CVN_ARG_UINT32);
}

Status remove_file_objects(CvnContextRec* handle, std::span<const CvnAnxDescriptor> list) {
    for (const CvnAnxDescriptor& d : list) {
        // Notes and URLs have no file object. A list without stored files, or an empty one, sends
        // nothing and succeeds.
        if ((d.storage_flags & CVN_ANX_STORE_FILE) == 0) continue;
        CvnContextRec* ctx = nullptr;
        if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kRemoveName);
            !s.ok())
            return s;
        const Place at = place_of(*ctx);
        // Only the number names the file, which is why delete_object can pass a descriptor with
        // little else filled in.
        const std::string name = object_name(d.address.number);
        if (Status s =
                Status(CvnDeleteObject(ctx, CVN_OBJ_ANNEX, at.app.c_str(), at.db.c_str(), name.c_str()));
            !s.ok()) {
            return s;
        }
    }
    return Status();
}

}  // namespace cvn::api::annex

namespace {

using namespace cvn::api::annex;

// Uploads a local file as the file object of the given number. With create set the object is made
// first; otherwise the content goes to the name as it stands.
Status put_anx(CvnContextRec* handle, const char* path, std::int32_t number, bool create) {
    constexpr const char* kFn = "CvnPutANX";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, path, kFn, 2); !s.ok()) return s;
    const Place at = place_of(*ctx);
    const std::string name = object_name(number);
    const char* app = at.app.c_str();
    const char* db = at.db.c_str();
    if (create) {
        if (Status s = Status(CvnCreateObject(ctx, CVN_OBJ_ANNEX, app, db, name.c_str())); !s.ok()) return s;
    }
    if (Status s = Status(CvnLockObject(ctx, CVN_OBJ_ANNEX, app, db, name.c_str())); !s.ok()) return s;
    const Status put = Status(CvnPutObject(ctx, CVN_OBJ_ANNEX, app, db, name.c_str(), path, 0));
    // Runs whether or not the upload worked, so a failed upload does not leave the object locked.
    const Status unlock = Status(CvnUnlockObject(ctx, CVN_OBJ_ANNEX, app, db, name.c_str()));
    // The upload's failure takes precedence; an unlock failure is returned only when the upload
    // succeeded.
    return !put.ok() ? put : unlock;
}

// Downloads the file object named by the address's number into the local path, holding the lock
// for the duration of the read.
Status get_anx(CvnContextRec* handle, const char* path, const CvnCellAddress* address) {
    constexpr const char* kFn = "CvnGetANX";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, path, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, address, kFn, 3); !s.ok()) return s;
    const Place at = place_of(*ctx);
    const std::string name = object_name(address->number);
    const char* app = at.app.c_str();
    const char* db = at.db.c_str();
    if (Status s = Status(CvnLockObject(ctx, CVN_OBJ_ANNEX, app, db, name.c_str())); !s.ok()) return s;
    const Status got = Status(CvnGetObject(ctx, CVN_OBJ_ANNEX, app, db, name.c_str(), path, 0));
    const Status unlock = Status(CvnUnlockObject(ctx, CVN_OBJ_ANNEX, app, db, name.c_str()));
    // As in put_anx, the transfer's own error comes first and the unlock's second.
    return !got.ok() ? got : unlock;
}

}  // namespace

// Any nonzero create value counts as true.
CVNAPI_API int32_t CvnPutANX(CVN_HCTX context, const char* path, int32_t number, uint8_t create) {
    return guarded([&] { return put_anx(context, path, number, create != 0); });
}

CVNAPI_API int32_t CvnGetANX(CVN_HCTX context, const char* path, const CvnCellAddress* address) {
    return guarded([&] { return get_anx(context, path, address); });
}
