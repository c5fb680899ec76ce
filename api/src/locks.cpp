// Data locks of a database through the agent: the locks users hold (lock
// info records of kind 62, 41-byte entries) and their removal.
#include "api_guard.hpp"
#include "cvnapi_filters.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kListLocksRequest = 11200;
constexpr std::uint16_t kRemoveLocksRequest = 11201;

// Checks run in a fixed order: the context first, because the name checks report through its
// session block, then the application, then the database. The numbers 2 and 3 are the argument
// positions in both public calls, so a new caller must keep the same argument order. On success
// *ctx is set and its session can be used.
Status app_db_start(CvnContextRec* handle, const char* function, const char* app, const char* db,
                    CvnContextRec** ctx) {
    if (Status s = agent_context(handle, function, ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *(*ctx)->session;
    if (Status s = check_app_db_name(sb, app, function, 2); !s.ok()) return s;
    return check_app_db_name(sb, db, function, 3);
}

// The reply is read as a count followed by that many lock records, gathered into one array from
// the session's allocator. Both outputs are cleared once they are known to be present and set
// again only after the exchange has closed, so a later failure leaves the caller with 0 and NULL.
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
    Exchange ex(sb);
    const OutItem items[] = {OutItem::text(app), OutItem::text(db)};
    if (Status s = send_agent_request(ex, *ctx, kListLocksRequest, items); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    std::uint16_t n = 0;
    if (Status s = receive_count(ex, n); !s.ok()) return s;
    // With no locks nothing is allocated: the outputs stay 0 and NULL, and the result is that of
    // closing the exchange.
    if (n == 0) return ex.close();
    // Until release() the array belongs to this holder, so each early return below frees it
    // through the same session that allocated it.
    cvn::net::SessionPtr<CvnLockInfo> block(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = cvn::net::session_alloc_array(sb, n, block); !s.ok()) return s;
    std::uint16_t filled = 0;
    if (Status s = receive_records(sb, CVN_REC_LOCK_INFO, n, reinterpret_cast<std::uint8_t*>(block.get()),
                                   sizeof(CvnLockInfo), sizeof(CvnLockInfo), false, filled);
        !s.ok()) {
        return s;
    }
    // The close comes before the hand-over because its failure is returned as an error, and the
    // caller must not receive an array with it.
    if (Status s = ex.close(); !s.ok()) return s;
    *count = n;
    *locks = block.release();
    return Status();
}

Status remove_locks(CvnContextRec* handle, const char* app, const char* db, std::uint32_t value) {
    CvnContextRec* ctx = nullptr;
    if (Status s = app_db_start(handle, "CvnRemoveLocks", app, db, &ctx); !s.ok()) return s;
    return agent_call(*ctx, kRemoveLocksRequest,
                      {OutItem::text(app), OutItem::text(db), OutItem::u32(kItemLong, value)});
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
