// Server processes of a context: polling their state, cancelling them, and
// cVNAbort, which drops whatever exchange a context has open. The process
// calls work on the connection that the starting request left open.
#include <cstring>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_process.h"
#include "cvnnet_struct.h"
#include "cvn/api/call.hpp"
#include "context_hooks.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kProcessStateRequest = 10500;
constexpr std::uint16_t kCancelProcessRequest = 10501;
constexpr std::uint16_t kProcessStateKind = 59;
// Information: the server compacts its storage by itself.
constexpr std::uint32_t kMsgDefragNotNeeded = 1030602;
constexpr std::uint16_t kLevelInfo = 2;

// One poll: request 10500 on the open connection and the kind-59 record.
// Running: the connection and the pending code stay. Ended: report_output
// reads the output's response and leaves the output pending; else idle and
// closed. Any failure leaves the context idle and closed.
Status poll(CvnContextRec* handle, CvnProcessState* state, bool report_output, const char* fn) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_PROCESS, CallRule::ServerOnly, fn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, state, fn, 2); !s.ok()) return s;
    Call call(*ctx);
    call.adopt();
    ctx->pending = CVN_PENDING_IDLE;                               // until the poll shows the process running
    if (!call.connected()) return call.fail(Status(-1)).finish();  // as on a closed connection
    cvn::net::SessionPtr<void> record(nullptr, cvn::net::SessionFree{&sb});
    if (!call.request(kProcessStateRequest, 0).response().read_record(kProcessStateKind, record).ok())
        return call.finish();
    CvnProcessState got{};
    std::memcpy(&got, record.get(), sizeof got);
    record.reset();
    std::memcpy(state, &got, sizeof got);
    if (got.running != 0) {
        call.keep(CVN_PENDING_PROCESS);
        return Status();
    }
    if (report_output) {
        if (!call.response().ok()) return call.finish();
        call.keep(CVN_PENDING_STRINGS);
        return Status();
    }
    return call.finish();
}

// Request 10501 on the open connection. With pending output, the strings
// left are read and dropped before the reply. The server's answer value is
// the status; 0 ends the exchange, another value leaves the state as it was.
Status cancel(CvnContextRec* handle, std::uint16_t required, const char* fn) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, required, CallRule::ServerOnly, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    const std::uint16_t was = ctx->pending;
    Call call(*ctx);
    call.adopt();
    ctx->pending = CVN_PENDING_IDLE;  // unless the server refuses to cancel
    if (!call.request(kCancelProcessRequest, 0).ok()) return call.finish();
    if (required == CVN_PENDING_STRINGS) {
        // The output left is read and dropped on a call of its own: a
        // failure here only ends the draining, the reply below tells.
        Call drain(*ctx);
        drain.adopt();
        for (;;) {
            void* text = nullptr;
            if (!drain.read_block(ItemType::String, &text).ok() || text == nullptr) break;
            cvn::net::SessionFree{&sb}(text);
        }
        drain.keep(CVN_PENDING_IDLE);
    }
    std::uint32_t answer = 0;
    void* value = nullptr;
    std::uint32_t length = 0;
    if (!call.response().read_block(ItemType::I32, &value, &length).ok()) return call.finish();
    if (value == nullptr || length < sizeof answer) {
        if (value != nullptr) cvn::net::SessionFree{&sb}(value);
        return call.fail(Status(CVNNET_UNEXPECTED_ITEM)).finish();
    }
    std::memcpy(&answer, value, sizeof answer);
    cvn::net::SessionFree{&sb}(value);
    if (answer == 0) return call.finish();
    call.keep(was);
    return Status(static_cast<std::int32_t>(answer));
}

Status defrag(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_PROCESS, CallRule::ServerOnly, "CvnDefrag"); !s.ok())
        return s;
    (void)report(*ctx->session, kMsgDefragNotNeeded, kLevelInfo);
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnGetProcessState(CVN_HCTX context, CvnProcessState* state) {
    return guarded([&] { return poll(context, state, false, "CvnGetProcessState"); });
}

CVNAPI_API int32_t CvnGetProcessStateReport(CVN_HCTX context, CvnProcessState* state) {
    return guarded([&] { return poll(context, state, true, "CvnGetProcessStateReport"); });
}

CVNAPI_API int32_t CvnCancelProcess(CVN_HCTX context) {
    return guarded([&] { return cancel(context, CVN_PENDING_PROCESS, "CvnCancelProcess"); });
}

CVNAPI_API int32_t CvnCancelProcessReport(CVN_HCTX context) {
    return guarded([&] { return cancel(context, CVN_PENDING_STRINGS, "CvnCancelProcess2"); });
}

CVNAPI_API int32_t cVNAbort(CVN_HCTX context) {
    return guarded([&] {
        // No message and no refusal, but only a live context is touched.
        if (!context_live(context)) return Status();
        if (context->pending != CVN_PENDING_IDLE) (void)Call(*context).drop();
        run_context_hooks(ContextEvent::Abandoning, *context);
        return Status();
    });
}

CVNAPI_API int32_t CvnDefrag(CVN_HCTX context) {
    return guarded([&] { return defrag(context); });
}
