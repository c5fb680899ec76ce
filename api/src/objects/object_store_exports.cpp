// CvnGetLocalPath: the local store path of an object, for other libraries
// and outside callers.
#include <cstring>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "object_store.hpp"
#include "cvn/session.hpp"
#include "cvnapi_objects.h"

using namespace cvn;
using namespace cvn::api;

namespace {

// Checks run first, and the context check leads because every later step needs the session block
// it yields. A failure up to the check of path itself leaves the caller's *path untouched; a later
// one leaves it null.
Status get_local_path(CvnContextRec* handle, std::uint32_t type, const char* app, const char* db,
                      const char* object, bool create, char** path) {
    constexpr const char* kFn = "CvnGetLocalPath";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    // An empty application name becomes null, so it skips the name check below and reaches
    // build_object_path as null.
    if (app != nullptr && *app == '\0') app = nullptr;
    if (Status s = check_object_type(sb, type, false, kFn, 2); !s.ok()) return s;
    if (app != nullptr) {
        if (Status s = check_app_db_name(sb, app, kFn, 3); !s.ok()) return s;
    }
    if (Status s = check_app_db_name(sb, object, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, path, kFn, 7); !s.ok()) return s;
    *path = nullptr;
    std::string built;
    if (Status s = build_object_path(*ctx, type, app, db, object, create, built); !s.ok()) return s;
    void* block = nullptr;
    // The result must outlive the local string, so it is copied into a session allocation, with
    // one extra byte for the NUL: a 20-character path takes 21 bytes.
    if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(built.size() + 1), &block);
        !s.ok()) {
        return s;
    }
    std::memcpy(block, built.c_str(), built.size() + 1);
    *path = static_cast<char*>(block);
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnGetLocalPath(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* object, uint8_t create, char** path) {
    // Any nonzero create byte counts as true, so 2 acts like 1.
    return guarded(
        [&] { return get_local_path(context, type, application, database, object, create != 0, path); });
}
