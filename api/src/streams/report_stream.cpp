// Report and update streams: CvnReport and CvnUpdate in one call, the
// begin/send/end stream calls, the output string readers and the
// process-wide retrieval callback that may stop a long output.
#include <atomic>
#include <span>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "call_checks.hpp"
#include "cvnapi_stream.h"
#include "cvn/api/call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kReportRequest = 10100;
constexpr std::uint16_t kUpdateRequest = 10701;

// One per process, not per instance; read and set without a lock (an
// atomic, so that a set from another thread is never torn).
std::atomic<CvnRetrieveFunc> g_retrieve_callback{nullptr};

// Opens `code` on the application with the reserved word and two flags;
// the script follows when given (one-call form, 4 items) or the
// request stays open-ended (stream form).
Call& open_flagged(Call& call, std::uint16_t code, std::uint8_t flag1, std::uint8_t flag2, bool one_call,
                   const char* script) {
    call.connect_kept(Endpoint::Application)
        .request(code, one_call ? 4 : -1)
        .u16(0)
        .u8(ItemType::Flag, flag1)
        .u8(ItemType::Flag, flag2);
    if (one_call) call.text(script);
    return call;
}

// What follows the response of a report: output pending, or the one
// answer string read, dropped and the exchange finished.
Status after_report(Call& call, bool output) {
    if (output) {
        call.keep(CVN_PENDING_STRINGS);
        return Status();
    }
    void* text = nullptr;
    call.read_block(ItemType::String, &text);
    if (text != nullptr) cvn::net::SessionFree{&call.session()}(text);
    return call.finish();
}

// Ends a stream after a failure: closed abruptly, the context idle.
Status drop_stream(Call& call) {
    call.context().pending = CVN_PENDING_IDLE;
    return call.finish();
}

Status report(CvnContextRec* handle, std::uint8_t output, std::uint8_t second, const char* script) {
    constexpr const char* kFn = "CvnReport";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, script, kFn, 4); !s.ok()) return s;
    Call call(*ctx);
    if (!open_flagged(call, kReportRequest, output, second, true, script).response().ok())
        return call.finish();
    return after_report(call, output != 0);
}

Status begin_stream(CvnContextRec* handle, std::uint16_t code, std::uint8_t flag1, std::uint8_t flag2,
                    const char* fn) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, fn); !s.ok()) return s;
    Call call(*ctx);
    if (!open_flagged(call, code, flag1, flag2, false, nullptr).ok()) return call.finish();
    if (code == kReportRequest) ctx->output_flag = flag1;
    call.keep(CVN_PENDING_STREAM);
    return Status();
}

// Ends the open request and reads its response. On failure the stream is
// dropped: idle and closed.
Status end_stream(CvnContextRec* handle, const char* fn, CvnContextRec** out) {
    if (Status s = get_context(handle, out, CVN_PENDING_STREAM, CallRule::ServerOnly, fn); !s.ok()) return s;
    Call call(**out);
    if (!call.adopt().end().response().ok()) return drop_stream(call);
    call.keep(CVN_PENDING_STREAM);  // the caller goes on with the reply
    return Status();
}

Status end_report(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = end_stream(handle, "CvnEndReport", &ctx); !s.ok()) return s;
    Call call(*ctx);
    call.adopt();
    ctx->pending = CVN_PENDING_IDLE;
    const Status s = after_report(call, ctx->output_flag != 0);
    if (!s.ok()) ctx->pending = CVN_PENDING_IDLE;
    return s;
}

Status update(CvnContextRec* handle, std::uint8_t store, std::uint8_t unlock, const char* script) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnUpdate"); !s.ok())
        return s;
    Call call(*ctx);
    return open_flagged(call, kUpdateRequest, store, unlock, true, script).response().finish();
}

Status end_update(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = end_stream(handle, "CvnEndUpdate", &ctx); !s.ok()) return s;
    return Call(*ctx).end_exchange();
}

Status send_string(CvnContextRec* handle, const char* text) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STREAM, CallRule::ServerOnly, "CvnSendString");
        !s.ok())
        return s;
    Call call(*ctx);
    if (!call.adopt().text(text).ok()) return drop_stream(call);
    call.keep(CVN_PENDING_STREAM);
    return Status();
}

Status send_linked_list(CvnContextRec* handle, const CvnStringNode* node) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STREAM, CallRule::ServerOnly, "CvnSendLinkedList");
        !s.ok())
        return s;
    Call call(*ctx);
    call.adopt();
    for (; node != nullptr; node = node->next) {
        if (!call.text(node->text).ok()) return drop_stream(call);
    }
    call.keep(CVN_PENDING_STREAM);
    return Status();
}

Status get_string(CvnContextRec* handle, char** text, bool keep, const char* fn) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_ANY, CallRule::ServerOnly, fn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, text, fn, 2); !s.ok()) return s;
    *text = nullptr;
    if (ctx->pending == CVN_PENDING_STOPPED) {
        ctx->pending = CVN_PENDING_IDLE;  // the caller sees the end of the output
        return Status();
    }
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STRINGS, CallRule::ServerOnly, fn); !s.ok())
        return s;
    Call call(*ctx);
    void* block = nullptr;
    std::uint32_t length = 0;
    if (!call.adopt().read_block(ItemType::String, &block, &length).ok()) return call.drop();
    if (block == nullptr) {
        // The end of the output: idle, and closed unless the caller keeps
        // the connection.
        if (keep) {
            call.keep(CVN_PENDING_IDLE);
        } else {
            (void)call.end_exchange();
        }
        return Status();
    }
    *text = static_cast<char*>(block);
    if (const CvnRetrieveFunc callback = g_retrieve_callback.load(); callback != nullptr) {
        if (callback(handle, length) != 0) {
            // The string read is still delivered; the output ends here.
            (void)call.drop();
            ctx->pending = CVN_PENDING_STOPPED;
            return Status();
        }
    }
    call.keep(CVN_PENDING_STRINGS);
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnReport(CVN_HCTX context, uint8_t output, uint8_t second_flag, const char* script) {
    return guarded([&] { return report(context, output, second_flag, script); });
}

CVNAPI_API int32_t CvnBeginReport(CVN_HCTX context, uint8_t output, uint8_t second_flag) {
    return guarded(
        [&] { return begin_stream(context, kReportRequest, output, second_flag, "CvnBeginReport"); });
}

CVNAPI_API int32_t CvnEndReport(CVN_HCTX context) {
    return guarded([&] { return end_report(context); });
}

CVNAPI_API int32_t CvnUpdate(CVN_HCTX context, uint8_t store, uint8_t unlock, const char* script) {
    return guarded([&] { return update(context, store, unlock, script); });
}

CVNAPI_API int32_t CvnBeginUpdate(CVN_HCTX context, uint8_t store, uint8_t unlock) {
    return guarded([&] { return begin_stream(context, kUpdateRequest, store, unlock, "CvnBeginUpdate"); });
}

CVNAPI_API int32_t CvnEndUpdate(CVN_HCTX context) {
    return guarded([&] { return end_update(context); });
}

CVNAPI_API int32_t CvnSendString(CVN_HCTX context, const char* text) {
    return guarded([&] { return send_string(context, text); });
}

CVNAPI_API int32_t cVNSendLinkedList(CVN_HCTX context, const CvnStringNode* first) {
    return guarded([&] { return send_linked_list(context, first); });
}

CVNAPI_API int32_t CvnGetString(CVN_HCTX context, char** text) {
    return guarded([&] { return get_string(context, text, false, "CvnGetString"); });
}

CVNAPI_API int32_t cVNGetReptString(CVN_HCTX context, char** text, uint8_t keep_connection) {
    return guarded([&] { return get_string(context, text, keep_connection != 0, "cVNGetReptString"); });
}

CVNAPI_API int32_t CvnSetRetrieveCallback(CvnRetrieveFunc callback) {
    g_retrieve_callback.store(callback);
    return 0;
}
