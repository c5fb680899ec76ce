// Calculation streams: CvnCalc in one call, CvnBeginCalc with the stream
// calls and CvnEndCalc, the default calculation (run, read, set), archive
// mode on the agent and the calculation statistics block. A calculation
// started as a server process leaves its connection open for the process
// state calls.
#include "cvn/byte_codec.hpp"
#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_stream.h"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// The process flag chooses between this code and the next one. The body sent after either is the
// same, the reserved word and then the script.
constexpr std::uint16_t kCalcProcessRequest = 10301;
constexpr std::uint16_t kCalcRequest = 10302;
constexpr std::uint16_t kSetDefaultCalcRequest = 10303;
constexpr std::uint16_t kGetDefaultCalcRequest = 10304;
constexpr std::uint16_t kDefaultCalcRequest = 10305;
constexpr std::uint16_t kCalcStatsRequest = 10306;
constexpr std::uint16_t kArchiveBeginRequest = 11104;
constexpr std::uint16_t kArchiveEndRequest = 11105;
// The statistics block whose first word is 1024 asks for the server's block.
constexpr std::uint16_t kStatsAnswerWanted = 1024;
// CvnCalcStats answers this for a refused context or block.
constexpr std::int32_t kCalcStatsRefused = -1;

// The reserved word that leads the calculation requests.
constexpr std::uint16_t kReserved = 0;

// Sends the whole script in one request and waits for the response. A plain calculation ends the
// exchange there, while one started as a server process returns with the context in the process
// state.
Status calc(CvnContextRec* handle, std::uint8_t process, const char* script) {
    constexpr const char* kFn = "CvnCalc";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, script, kFn, 3); !s.ok()) return s;
    // Built only after the context and the script have passed their checks, so a refused call
    // never starts to connect.
    Call call(*ctx);
    // Two items: the header announces what the message holds.
    call.connect_kept(Endpoint::Application).request(process ? kCalcProcessRequest : kCalcRequest, 2);
    // These are the two items announced above: the reserved word is one, the script the other.
    // Adding an item here means raising that count too.
    call.u16(kReserved).text(script).response();
    // Both conditions matter: a process request that failed must not enter the process state, so
    // it falls through to finish(), which gives the status to return.
    if (process && call.ok()) {
        call.keep(CVN_PENDING_PROCESS);
        return Status();
    }
    return call.finish();
}

// Opens the same request as the one-call form but sends only the reserved word. The script then
// comes through the stream calls, which accept a context in the stream state, and CvnEndCalc
// closes the request.
Status begin_calc(CvnContextRec* handle, std::uint8_t process) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnBeginCalc"); !s.ok())
        return s;
    const std::uint16_t code = process ? kCalcProcessRequest : kCalcRequest;
    Call call(*ctx);
    // The count is -1 because the number of script pieces is not known yet, where the one-call
    // form can announce 2.
    call.connect_kept(Endpoint::Application).request(code, -1).u16(kReserved);
    if (!call.ok()) return call.finish();
    // Remembered in the context because CvnEndCalc gets no process flag and has to learn from here
    // which form was begun.
    ctx->calc_request = code;
    call.keep(CVN_PENDING_STREAM);
    return Status();
}

// Closes the request left open by begin_calc, reads its response and then takes the same two ways
// out as calc().
Status end_calc(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STREAM, CallRule::ServerOnly, "CvnEndCalc"); !s.ok())
        return s;
    Call call(*ctx);
    call.adopt();
    // Set to idle before the response is read, so a failure does not leave the context in the
    // stream state. A successful process calculation replaces it with the process state just
    // below.
    ctx->pending = CVN_PENDING_IDLE;
    call.end().response();
    if (ctx->calc_request == kCalcProcessRequest && call.ok()) {
        call.keep(CVN_PENDING_PROCESS);
        return Status();
    }
    return call.finish();
}

// Takes no process flag: a successful start always leaves the context in the process state. The
// request has no items, hence the count of 0.
Status default_calc(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnDefaultCalc");
        !s.ok())
        return s;
    Call call(*ctx);
    call.connect_kept(Endpoint::Application).request(kDefaultCalcRequest, 0).response();
    if (!call.ok()) return call.finish();
    call.keep(CVN_PENDING_PROCESS);
    return Status();
}

// On success the caller receives a string that was held under the session's release function until
// the exchange had finished.
Status get_default_calc(CvnContextRec* handle, char** script) {
    constexpr const char* kFn = "CvnGetDefaultCalc";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, script, kFn, 2); !s.ok()) return s;
    *script = nullptr;
    Call call(*ctx);
    call.connect_kept(Endpoint::Application).request(kGetDefaultCalcRequest, 0).response();
    void* text = nullptr;
    call.read_block(ItemType::String, &text);
    // Takes charge of the string before finish() can fail, so the early return frees it through
    // the session. Only release() below hands it to the caller.
    cvn::net::SessionPtr<void> owned(text, cvn::net::SessionFree{&sb});
    if (Status s = call.finish(); !s.ok()) return s;
    *script = static_cast<char*>(owned.release());
    return Status();
}

Status set_default_calc(CvnContextRec* handle, const char* script) {
    constexpr const char* kFn = "CvnSetDefaultCalc";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, script, kFn, 2); !s.ok()) return s;
    Call call(*ctx);
    call.connect_kept(Endpoint::Application).request(kSetDefaultCalcRequest, 2);
    return call.u16(kReserved).text(script).response().finish();
}

// Shared by the begin and end calls. It talks to the agent, not to the application as the
// calculations do, and the exchange is finished before it returns.
Status archive(CvnContextRec* handle, std::uint16_t code, const char* app, const char* db, const char* third,
               bool with_third, const char* fn) {
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::ServerOnly, fn, {app, db}); !s.ok()) return s;
    Call call(*ctx);
    // The count must match the texts sent: 3 for app, db and third, 2 when third is left out.
    call.connect_kept(Endpoint::Agent).request(code, with_third ? 3 : 2).text(app).text(db);
    if (with_third) call.text(third);
    return call.response().finish();
}

// Sends the caller's block and, if its first word asks for it, returns the server's block. A
// refused context or block gives -1, while a missing answer pointer or a failed exchange gives its
// own status.
Status calc_stats(CvnContextRec* handle, const void* block, std::uint32_t length, void** answer) {
    constexpr const char* kFn = "CvnCalcStats";
    // Cleared ahead of the context check, so even a refused call leaves a null answer.
    if (answer != nullptr) *answer = nullptr;
    CvnContextRec* ctx = nullptr;
    if (!get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn).ok())
        return Status(kCalcStatsRefused);
    CvnSessionBlock& sb = *ctx->session;
    if (!check_arg_present(sb, block, kFn, 2).ok()) return Status(kCalcStatsRefused);
    // The length test comes first so that the word is read only when two bytes are there: with
    // length 1 the reader is never built and no answer is expected.
    const bool wants_answer = length >= 2 && ByteReader(block, length).u16() == kStatsAnswerWanted;
    if (wants_answer) {
        // Checked only when an answer is wanted, so a caller that merely sends a block may pass
        // null.
        if (Status s = check_arg_present(sb, answer, kFn, 4); !s.ok()) return s;
    }
    Call call(*ctx);
    call.connect_kept(Endpoint::Application).request(kCalcStatsRequest, 1);
    call.bytes(ItemType::Block, block, length).response();
    // Declared outside the branch so that it outlives finish(): a block already read is freed if
    // the exchange then fails.
    cvn::net::SessionPtr<void> owned(nullptr, cvn::net::SessionFree{&sb});
    if (wants_answer) {
        void* got = nullptr;
        call.read_block(ItemType::Block, &got);
        owned.reset(got);
    }
    if (Status s = call.finish(); !s.ok()) return s;
    if (wants_answer) *answer = owned.release();
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnCalc(CVN_HCTX context, uint8_t server_process, const char* script) {
    return guarded([&] { return calc(context, server_process, script); });
}

CVNAPI_API int32_t CvnBeginCalc(CVN_HCTX context, uint8_t server_process) {
    return guarded([&] { return begin_calc(context, server_process); });
}

CVNAPI_API int32_t CvnEndCalc(CVN_HCTX context) {
    return guarded([&] { return end_calc(context); });
}

CVNAPI_API int32_t CvnDefaultCalc(CVN_HCTX context) {
    return guarded([&] { return default_calc(context); });
}

CVNAPI_API int32_t CvnGetDefaultCalc(CVN_HCTX context, char** script) {
    return guarded([&] { return get_default_calc(context, script); });
}

CVNAPI_API int32_t CvnSetDefaultCalc(CVN_HCTX context, const char* script) {
    return guarded([&] { return set_default_calc(context, script); });
}

CVNAPI_API int32_t CvnArchiveBegin(CVN_HCTX context, const char* application, const char* database,
                                   const char* third) {
    return guarded([&] {
        return archive(context, kArchiveBeginRequest, application, database, third, true, "CvnArchiveBegin");
    });
}

// The null third text is never sent, since the false beside it leaves that item out of both the
// count and the message.
CVNAPI_API int32_t CvnArchiveEnd(CVN_HCTX context, const char* application, const char* database) {
    return guarded([&] {
        return archive(context, kArchiveEndRequest, application, database, nullptr, false, "CvnArchiveEnd");
    });
}

CVNAPI_API int32_t CvnCalcStats(CVN_HCTX context, const void* block, uint32_t length, void** answer) {
    return guarded([&] { return calc_stats(context, block, length, answer); });
}
