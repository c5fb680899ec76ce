// Data locks of a database through the agent: the locks users hold (lock
// info records of kind 62, 41-byte entries) and their removal.
#include <cstring>
#include <vector>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_filters.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Both requests name one application and database, and app_db_start is their common opening. A
// listing gathers the records in a vector, copies them into a block from the session's allocator
// and gives that block up only when the call has finished without error. A removal sends one
// number beside the two names and takes no data from the answer.
constexpr std::uint16_t kListLocksRequest = 11200;
constexpr std::uint16_t kRemoveLocksRequest = 11201;

// Callers use *ctx only after an ok status. Places 2 and 3 can be fixed here because both exported
// functions take application and database there.
Status app_db_start(CvnContextRec* handle, const char* function, const char* app, const char* db,
                    CvnContextRec** ctx) {
    if (Status s = agent_context(handle, function, ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *(*ctx)->session;
    if (Status s = check_app_db_name(sb, app, function, 2); !s.ok()) return s;
    return check_app_db_name(sb, db, function, 3);
}

Status list_locks(CvnContextRec* handle, const char* app, const char* db, std::uint16_t* count,
                  CvnLockInfo** locks) {
    constexpr const char* kFn = "CvnListLocks";
    CvnContextRec* ctx = nullptr;
    if (Status s = app_db_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, locks, kFn, 5); !s.ok()) return s;
    *count = 0;
    *locks = nullptr;
    Call call(*ctx);
    std::uint16_t n = 0;
    std::vector<CvnLockInfo> found;
    call.connect(Endpoint::Agent).request(kListLocksRequest, 2).text(app).text(db).response();
    // n is read and passed on in one expression. Since C++17 the call on the left is evaluated
    // before the arguments on its right, so receive_records gets the count just read.
    call.read_u16(n).receive_records(CVN_REC_LOCK_INFO, n, found);
    if (!call.ok()) return call.finish();
    // Owns the copy until release, so a failed finish frees it. With no records nothing is
    // allocated and *locks stays NULL.
    cvn::net::SessionPtr<CvnLockInfo> block(nullptr, cvn::net::SessionFree{&sb});
    if (!found.empty()) {
        if (Status s = cvn::net::session_alloc_array(sb, found.size(), block); !s.ok()) return s;
        std::memcpy(static_cast<void*>(block.get()), found.data(), found.size() * sizeof(CvnLockInfo));
    }
    if (Status s = call.finish(); !s.ok()) return s;
    *count = n;
    *locks = block.release();
    return Status();
}

Status remove_locks(CvnContextRec* handle, const char* app, const char* db, std::uint32_t value) {
    CvnContextRec* ctx = nullptr;
    if (Status s = app_db_start(handle, "CvnRemoveLocks", app, db, &ctx); !s.ok()) return s;
    Call call(*ctx);
    // Three items follow the request, in this order: application, database and the 32-bit value,
    // which is passed on unchanged.
    return call.connect(Endpoint::Agent)
        .request(kRemoveLocksRequest, 3)
        .text(app)
        .text(db)
        .u32(ItemType::U32, value)
        .response()
        .finish();
}

}  // namespace

CVNAPI_API int32_t CvnListLocks(CVN_HCTX context, const char* application, const char* database,
                                uint16_t* count, CvnLockInfo** locks) {
    return guarded([&] { return list_locks(context, application, database, count, locks); });
}

CVNAPI_API int32_t CvnRemoveLocks(CVN_HCTX context, const char* application, const char* database,
                                  uint32_t value) {
    return guarded([&] { return remove_locks(context, application, database, value); });
}
