// Access of users and groups to applications (records of kind 60) and
// databases (kind 61), and the server's global state record (kind 53),
// read and written through the agent.
#include "api_guard.hpp"
#include "cvnapi_security.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Each set code is its get code plus one, and the two share a record kind: 12010 and 12011 both go
// with CVN_REC_APP_ACCESS.
constexpr std::uint16_t kGetAppAccessRequest = 12010;
constexpr std::uint16_t kSetAppAccessRequest = 12011;
constexpr std::uint16_t kGetDbAccessRequest = 11019;
constexpr std::uint16_t kSetDbAccessRequest = 11020;
constexpr std::uint16_t kGetGlobalStateRequest = 15007;
constexpr std::uint16_t kSetGlobalStateRequest = 15008;

// Reads an access list: count, then up to count records; a reply that ends
// early gives the entries received. `consume_on_no_memory`: a block that
// cannot be had still lets the records be read and dropped, and the
// allocator's status is answered at the end.
template <class Rec>
Status read_access_list(Exchange& ex, CvnSessionBlock& sb, std::uint16_t kind, bool consume_on_no_memory,
                        std::uint16_t* count, Rec** list) {
    // The response is taken before any reply item, so a refusal returns here with the caller's
    // count and list still 0 and NULL.
    if (Status s = ex.response(); !s.ok()) return s;
    std::uint16_t n = 0;
    if (Status s = receive_count(ex, n); !s.ok()) return s;
    // The block is owned from the start with the session's deleter, so every early return below
    // gives it back to the session's allocator.
    cvn::net::SessionPtr<Rec> block(nullptr, cvn::net::SessionFree{&sb});
    Status alloc;
    if (n > 0) {
        alloc = cvn::net::session_alloc_array(sb, n, block);
        // When the records are to be consumed anyway, the failure is kept in alloc and the read
        // below runs with a null destination.
        if (!alloc.ok() && !consume_on_no_memory) return alloc;
    }
    std::uint16_t filled = 0;
    // The block has room for n records, but filled tells how many came: if 5 are announced and 3
    // arrive, the caller gets a count of 3.
    if (Status s = receive_records(sb, kind, n, reinterpret_cast<std::uint8_t*>(block.get()), sizeof(Rec), sizeof(Rec),
                                   true,
                                   filled);
        !s.ok()) {
        return s;
    }
    // Looked at only once the records are off the connection. A failed read has returned before
    // this and takes precedence over the allocator's status.
    if (!alloc.ok()) return alloc;
    // Closing comes before the handover, so a failed close frees the block and the caller's
    // outputs stay empty.
    if (Status s = ex.close(); !s.ok()) return s;
    // With n above 0 and no record received, a block exists but holds nothing. Dropping it keeps
    // the rule that a count of 0 goes with a NULL list.
    if (filled == 0) block.reset();
    *count = filled;
    *list = block.release();
    return Status();
}

Status get_app_access(CvnContextRec* handle, const char* user, const char* app, std::uint16_t* count,
                      CvnAppAccess** list) {
    constexpr const char* kFn = "CvnGetApplicationAccess";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // Both output pointers are checked before they are cleared and before anything is sent.
    // Positions count the context as 1, so count is 4 and list is 5.
    if (Status s = check_arg_present(sb, count, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 5); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Exchange ex(sb);
    const OutItem items[] = {OutItem::text(user), OutItem::text(app)};
    if (Status s = send_agent_request(ex, *ctx, kGetAppAccessRequest, items); !s.ok()) return s;
    // With false, a failed allocation ends the call at once and leaves the announced records
    // unread.
    return read_access_list(ex, sb, CVN_REC_APP_ACCESS, false, count, list);
}

Status get_db_access(CvnContextRec* handle, const char* user, const char* app, const char* db,
                     std::uint16_t* count, CvnDbAccess** list) {
    constexpr const char* kFn = "CvnGetDatabaseAccess";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // The database argument moves the outputs one place on from the application call, to 5 and 6.
    if (Status s = check_arg_present(sb, count, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 6); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Exchange ex(sb);
    const OutItem items[] = {OutItem::text(user), OutItem::text(app), OutItem::text(db)};
    if (Status s = send_agent_request(ex, *ctx, kGetDbAccessRequest, items); !s.ok()) return s;
    // With true, a failed allocation still reads the records through before its status is
    // returned, unlike the application list.
    return read_access_list(ex, sb, CVN_REC_DB_ACCESS, true, count, list);
}

// The count, then each of the count records.
template <class Rec>
Status set_access(CvnContextRec* handle, const char* function, std::uint16_t code, std::uint16_t kind,
                  std::uint16_t count, const Rec* list) {
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, function, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // count records are read from the list; only an empty one may be NULL.
    if (count > 0) {
        if (Status s = check_arg_present(sb, list, function, 3); !s.ok()) return s;
    }
    std::vector<OutItem> items;
    // One more than the records, for the leading count item. The sum is wider than 16 bits, so a
    // count of 65535 reserves 65536 and does not wrap to 0.
    items.reserve(count + 1u);
    items.push_back(OutItem::u16(count));
    // A count of 2 sends three items: the count, list[0] and list[1]. An empty list sends the
    // count of 0 alone.
    for (std::uint16_t i = 0; i < count; ++i) items.push_back(OutItem::record(&list[i], kind));
    Exchange ex(sb);
    if (Status s = send_agent_request(ex, *ctx, code, items); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    return ex.close();
}

Status get_global_state(CvnContextRec* handle, CvnGlobalState** state) {
    constexpr const char* kFn = "CvnGetGlobalState";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, state, kFn, 2); !s.ok()) return s;
    *state = nullptr;
    Exchange ex(sb);
    if (Status s = send_agent_request(ex, *ctx, kGetGlobalStateRequest, {}); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    void* rec = nullptr;
    if (Status s = receive_one_record(sb, CVN_REC_GLOBAL_STATE, &rec); !s.ok()) return s;
    // Takes ownership of the raw record straight away, so that a failed close below frees it and
    // *state stays NULL.
    cvn::net::SessionPtr<void> held(rec, cvn::net::SessionFree{&sb});
    if (Status s = ex.close(); !s.ok()) return s;
    *state = static_cast<CvnGlobalState*>(held.release());
    return Status();
}

Status set_global_state(CvnContextRec* handle, const CvnGlobalState* state) {
    constexpr const char* kFn = "CvnSetGlobalState";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, state, kFn, 2); !s.ok()) return s;
    // Nothing is read back beyond the outcome, so the whole exchange is left to agent_call instead
    // of the separate steps of the getter.
    return agent_call(*ctx, kSetGlobalStateRequest, {OutItem::record(state, CVN_REC_GLOBAL_STATE)});
}

}  // namespace

CVNAPI_API int32_t CvnGetApplicationAccess(CVN_HCTX context, const char* user, const char* application,
                                           uint16_t* count, CvnAppAccess** list) {
    return guarded([&] { return get_app_access(context, user, application, count, list); });
}

CVNAPI_API int32_t CvnGetDatabaseAccess(CVN_HCTX context, const char* user, const char* application,
                                        const char* database, uint16_t* count, CvnDbAccess** list) {
    return guarded([&] { return get_db_access(context, user, application, database, count, list); });
}

CVNAPI_API int32_t CvnSetApplicationAccess(CVN_HCTX context, uint16_t count, const CvnAppAccess* list) {
    return guarded([&] {
        // The record type is deduced from list while the kind is passed by hand, so code, kind and
        // list type must be changed together.
        return set_access(context, "CvnSetApplicationAccess", kSetAppAccessRequest, CVN_REC_APP_ACCESS, count, list);
    });
}

CVNAPI_API int32_t CvnSetDatabaseAccess(CVN_HCTX context, uint16_t count, const CvnDbAccess* list) {
    return guarded([&] {
        return set_access(context, "CvnSetDatabaseAccess", kSetDbAccessRequest, CVN_REC_DB_ACCESS, count, list);
    });
}

CVNAPI_API int32_t CvnGetGlobalState(CVN_HCTX context, CvnGlobalState** state) {
    return guarded([&] { return get_global_state(context, state); });
}

CVNAPI_API int32_t CvnSetGlobalState(CVN_HCTX context, const CvnGlobalState* state) {
    return guarded([&] { return set_global_state(context, state); });
}
