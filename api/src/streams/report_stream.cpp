// Report and update streams: CvnReport and CvnUpdate in one call, the
// begin/send/end stream calls, the output string readers and the
// process-wide retrieval callback that may stop a long output.
#include <atomic>
#include <span>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvn/api_checks.hpp"
#include "cvnapi_stream.h"
#include "open_stream.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kReportRequest = 10100;
constexpr std::uint16_t kUpdateRequest = 10701;

// One per process, not per instance; read and set without a lock (an
// atomic, so that a set from another thread is never torn).
std::atomic<CvnRetrieveFunc> g_retrieve_callback{nullptr};

Status send_u16(CvnSessionBlock& sb, std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    return send_item(sb, wire(net::ItemType::U16), bytes);
}
Status send_flag(CvnSessionBlock& sb, std::uint8_t value) {
    return send_item(sb, wire(net::ItemType::Flag), std::span(&value, 1));
}

// Reads the one answer string of a request without output and drops it.
Status drop_one_string(CvnSessionBlock& sb) {
    void* text = nullptr;
    const Status s = receive_block(sb, wire(net::ItemType::String), &text);
    if (text != nullptr) cvn::net::SessionFree{&sb}(text);
    return s;
}

// Opens `code` on the application with the reserved word and two flags;
// the script follows when given (one-call form, 4 items) or the
// request stays open-ended (stream form).
Status open_flagged(KeptConnection& conn, CvnContextRec& ctx, std::uint16_t code, std::uint8_t flag1,
                    std::uint8_t flag2, bool one_call, const char* script) {
    CvnSessionBlock& sb = *ctx.session;
    if (Status s = conn.connect_application(); !s.ok()) return s;
    if (Status s = open_request(ctx, code, one_call ? 4 : -1); !s.ok()) return s;
    if (Status s = send_u16(sb, 0); !s.ok()) return s;
    if (Status s = send_flag(sb, flag1); !s.ok()) return s;
    if (Status s = send_flag(sb, flag2); !s.ok()) return s;
    if (one_call) return send_text(sb, script);
    return Status();
}

// What follows the response of a report: output pending, or the one
// answer string dropped and the exchange finished.
Status after_report(KeptConnection& conn, CvnContextRec& ctx, bool output) {
    if (output) {
        conn.keep(CVN_PENDING_STRINGS);
        return Status();
    }
    if (Status s = drop_one_string(*ctx.session); !s.ok()) return s;
    return conn.finish();
}

Status report(CvnContextRec* handle, std::uint8_t output, std::uint8_t second, const char* script) {
    constexpr const char* kFn = "CvnReport";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, script, kFn, 4); !s.ok()) return s;
    KeptConnection conn(*ctx);
    if (Status s = open_flagged(conn, *ctx, kReportRequest, output, second, true, script); !s.ok())
        return s;
    if (Status s = read_response(*ctx->session); !s.ok()) return s;
    return after_report(conn, *ctx, output != 0);
}

Status begin_stream(CvnContextRec* handle, std::uint16_t code, std::uint8_t flag1, std::uint8_t flag2,
                    const char* fn) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, fn); !s.ok()) return s;
    KeptConnection conn(*ctx);
    if (Status s = open_flagged(conn, *ctx, code, flag1, flag2, false, nullptr); !s.ok()) return s;
    if (code == kReportRequest) ctx->output_flag = flag1;
    conn.keep(CVN_PENDING_STREAM);
    return Status();
}

// Ends the open request and reads its response. On failure the stream is
// dropped: idle and closed.
Status end_stream(CvnContextRec* handle, const char* fn, CvnContextRec** out) {
    if (Status s = get_context(handle, out, CVN_PENDING_STREAM, CallRule::ServerOnly, fn); !s.ok()) return s;
    CvnContextRec& ctx = **out;
    Status s = end_request(*ctx.session);
    if (s.ok()) s = read_response(*ctx.session);
    if (!s.ok()) drop_exchange(ctx);
    return s;
}

Status end_report(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = end_stream(handle, "CvnEndReport", &ctx); !s.ok()) return s;
    KeptConnection conn(*ctx);
    conn.adopt();
    ctx->pending = CVN_PENDING_IDLE;
    const Status s = after_report(conn, *ctx, ctx->output_flag != 0);
    if (!s.ok()) ctx->pending = CVN_PENDING_IDLE;
    return s;
}

Status update(CvnContextRec* handle, std::uint8_t store, std::uint8_t unlock, const char* script) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnUpdate"); !s.ok()) return s;
    KeptConnection conn(*ctx);
    if (Status s = open_flagged(conn, *ctx, kUpdateRequest, store, unlock, true, script); !s.ok())
        return s;
    if (Status s = read_response(*ctx->session); !s.ok()) return s;
    return conn.finish();
}

Status end_update(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = end_stream(handle, "CvnEndUpdate", &ctx); !s.ok()) return s;
    return finish_exchange(*ctx);
}

Status send_string(CvnContextRec* handle, const char* text) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STREAM, CallRule::ServerOnly, "CvnSendString"); !s.ok())
        return s;
    const Status s = send_text(*ctx->session, text);
    if (!s.ok()) drop_exchange(*ctx);
    return s;
}

Status send_linked_list(CvnContextRec* handle, const CvnStringNode* node) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STREAM, CallRule::ServerOnly, "CvnSendLinkedList"); !s.ok())
        return s;
    for (; node != nullptr; node = node->next) {
        if (Status s = send_text(*ctx->session, node->text); !s.ok()) {
            drop_exchange(*ctx);
            return s;
        }
    }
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
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STRINGS, CallRule::ServerOnly, fn); !s.ok()) return s;
    void* block = nullptr;
    std::uint32_t length = 0;
    if (Status s = receive_block(*ctx->session, wire(net::ItemType::String), &block, &length); !s.ok()) {
        drop_exchange(*ctx);
        return s;
    }
    if (block == nullptr) {
        ctx->pending = CVN_PENDING_IDLE;
        if (!keep) (void)finish_exchange(*ctx);
        return Status();
    }
    *text = static_cast<char*>(block);
    if (const CvnRetrieveFunc callback = g_retrieve_callback.load(); callback != nullptr) {
        if (callback(handle, length) != 0) {
            // The string read is still delivered; the output ends here.
            drop_exchange(*ctx);
            ctx->pending = CVN_PENDING_STOPPED;
        }
    }
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnReport(CVN_HCTX context, uint8_t output, uint8_t second_flag, const char* script) {
    return guarded([&] { return report(context, output, second_flag, script); });
}

CVNAPI_API int32_t CvnBeginReport(CVN_HCTX context, uint8_t output, uint8_t second_flag) {
    return guarded([&] { return begin_stream(context, kReportRequest, output, second_flag, "CvnBeginReport"); });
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
