// Access of users and groups to applications (records of kind 60) and
// databases (kind 61), and the server's global state record (kind 53),
// read and written through the agent.
#include <cstring>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "cvnapi_security.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Reads and replaces access lists and the global state record, each in one exchange with the
// agent. The setters send the caller's records and return the server's status. The getters clear
// the caller's outputs, send the request and hand back a block allocated on the session once the
// exchange has finished cleanly. A Call carries the exchange: its steps are chained without checks
// in between, and a failure shows up in ok() and in the status from finish(). The two lists share
// one reading and one writing template, told apart by record type, record kind and request code.
constexpr std::uint16_t kGetAppAccessRequest = 12010;
constexpr std::uint16_t kSetAppAccessRequest = 12011;
constexpr std::uint16_t kGetDbAccessRequest = 11019;
constexpr std::uint16_t kSetDbAccessRequest = 11020;
constexpr std::uint16_t kGetGlobalStateRequest = 15007;
constexpr std::uint16_t kSetGlobalStateRequest = 15008;

// Reads an access list: count, then up to count records; a reply that ends
// early gives the entries received. The list is sized by the records that
// came; a block that cannot be had is answered after the reply was read.
template <class Rec>
Status read_access_list(Call& call, std::uint16_t kind, std::uint16_t* count, Rec** list) {
    // n is the number the server announces and serves only as the limit for reading. The caller is
    // given found.size(): with 5 announced and 3 received, the count is 3 and the block holds 3
    // records.
    std::uint16_t n = 0;
    std::vector<Rec> found;
    call.response().read_u16(n).receive_records(kind, n, found, EarlyEnd::Accept);
    // Also catches failures from connecting and sending, since the callers pass the Call on
    // without testing it.
    if (!call.ok()) return call.finish();
    CvnSessionBlock& sb = call.session();
    // Owns the block until release(), so it is freed if finish() fails below.
    cvn::net::SessionPtr<Rec> block(nullptr, cvn::net::SessionFree{&sb});
    // With no records nothing is allocated, and the caller gets count 0 and a NULL list.
    if (!found.empty()) {
        if (Status s = cvn::net::session_alloc_array(sb, found.size(), block); !s.ok()) return s;
        // A bytewise copy, so Rec has to stay a plain, trivially copyable structure.
        std::memcpy(static_cast<void*>(block.get()), found.data(), found.size() * sizeof(Rec));
    }
    // The outputs are written only after this succeeds; until then they keep the 0 and NULL set by
    // the caller of this template.
    if (Status s = call.finish(); !s.ok()) return s;
    *count = static_cast<std::uint16_t>(found.size());
    *list = block.release();
    return Status();
}

Status get_app_access(CvnContextRec* handle, const char* user, const char* app, std::uint16_t* count,
                      CvnAppAccess** list) {
    constexpr const char* kFn = "CvnGetApplicationAccess";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 5); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Call call(*ctx);
    // The 2 is the number of items that follow, user and application; it has to change together
    // with the chained text() calls.
    call.connect(Endpoint::Agent).request(kGetAppAccessRequest, 2).text(user).text(app);
    return read_access_list(call, CVN_REC_APP_ACCESS, count, list);
}

Status get_db_access(CvnContextRec* handle, const char* user, const char* app, const char* db,
                     std::uint16_t* count, CvnDbAccess** list) {
    constexpr const char* kFn = "CvnGetDatabaseAccess";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 6); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Call call(*ctx);
    // Three items here, as the database name is added to the user and application.
    call.connect(Endpoint::Agent).request(kGetDbAccessRequest, 3).text(user).text(app).text(db);
    return read_access_list(call, CVN_REC_DB_ACCESS, count, list);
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
    Call call(*ctx);
    // The count itself is an item, hence the 1 added: two records make 3 items. An empty list
    // still sends one item, a count of 0.
    call.connect(Endpoint::Agent).request(code, static_cast<std::int16_t>(count + 1)).u16(count);
    // The loop does not stop on a failed send; the status comes from finish() below.
    for (std::uint16_t i = 0; i < count; ++i) call.record(&list[i], kind);
    return call.response().finish();
}

Status get_global_state(CvnContextRec* handle, CvnGlobalState** state) {
    constexpr const char* kFn = "CvnGetGlobalState";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, state, kFn, 2); !s.ok()) return s;
    *state = nullptr;
    Call call(*ctx);
    // Holds the record until the whole chain has succeeded. If a step fails, the record is freed
    // here and the caller's pointer stays NULL.
    cvn::net::SessionPtr<void> held(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = call.connect(Endpoint::Agent)
                       .request(kGetGlobalStateRequest, 0)
                       .response()
                       .read_record(CVN_REC_GLOBAL_STATE, held)
                       .finish();
        !s.ok())
        return s;
    *state = static_cast<CvnGlobalState*>(held.release());
    return Status();
}

Status set_global_state(CvnContextRec* handle, const CvnGlobalState* state) {
    constexpr const char* kFn = "CvnSetGlobalState";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, state, kFn, 2); !s.ok()) return s;
    Call call(*ctx);
    // The record is the request's only item, and the reply is read for its status alone.
    return call.connect(Endpoint::Agent)
        .request(kSetGlobalStateRequest, 1)
        .record(state, CVN_REC_GLOBAL_STATE)
        .response()
        .finish();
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
        // Rec is deduced from list, but the record kind is passed separately, so request code,
        // kind and pointer type must be chosen to match.
        return set_access(context, "CvnSetApplicationAccess", kSetAppAccessRequest, CVN_REC_APP_ACCESS, count,
                          list);
    });
}

CVNAPI_API int32_t CvnSetDatabaseAccess(CVN_HCTX context, uint16_t count, const CvnDbAccess* list) {
    return guarded([&] {
        return set_access(context, "CvnSetDatabaseAccess", kSetDbAccessRequest, CVN_REC_DB_ACCESS, count,
                          list);
    });
}

CVNAPI_API int32_t CvnGetGlobalState(CVN_HCTX context, CvnGlobalState** state) {
    return guarded([&] { return get_global_state(context, state); });
}

CVNAPI_API int32_t CvnSetGlobalState(CVN_HCTX context, const CvnGlobalState* state) {
    return guarded([&] { return set_global_state(context, state); });
}
