// The small diagnostic requests of a context: the member name check, the
// storage statistics of a database, and the server's test, exception-test
// and performance requests. What the server does with the last three is its
// own; these calls send the items.
#include <cstring>
#include <vector>

#include "api_guard.hpp"
#include "call.hpp"
#include "cvn/api_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_process.h"
#include "open_stream.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kCheckMemberNameRequest = 11012;
constexpr std::uint16_t kTestDriverRequest = 15300;
constexpr std::uint16_t kTestXcptRequest = 15301;
constexpr std::uint16_t kPerfCommandRequest = 15500;
constexpr std::uint16_t kSMStatsRequest = 15400;
constexpr std::uint16_t kSMStatsEntryKind = 78;
constexpr std::uint16_t kSMStatsSummaryKind = 79;

Status check_member_name(CvnContextRec* handle, const char* name, std::uint8_t* valid) {
    constexpr const char* kFn = "CvnCheckMemberName";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, name, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, valid, kFn, 3); !s.ok()) return s;
    *valid = 0;
    KeptConnection conn(*ctx);
    if (Status s = conn.connect_application(); !s.ok()) return s;
    if (Status s = open_request(*ctx, kCheckMemberNameRequest, 1); !s.ok()) return s;
    if (Status s = send_text(sb, name); !s.ok()) return s;
    if (Status s = read_response(sb); !s.ok()) return s;
    void* flag = nullptr;
    if (Status s = receive_block(sb, wire(net::ItemType::Flag), &flag); !s.ok()) return s;
    if (flag == nullptr) return Status(CVNNET_UNEXPECTED_ITEM);
    const std::uint8_t got = *static_cast<std::uint8_t*>(flag);
    cvn::net::SessionFree{&sb}(flag);
    if (Status s = conn.finish(); !s.ok()) return s;
    *valid = got;
    return Status();
}

// Reads the kind-78 entries the reply announced, one record at a time: the
// array the caller gets is sized from the records that really came, never
// from the count alone.
Status receive_sm_entries(CvnSessionBlock& sb, std::uint16_t count, std::vector<CvnSMStatsEntry>& out) {
    return receive_records(sb, kSMStatsEntryKind, count, out);
}

// Request 15400 on the application: the summary record, the entry count
// (4) and the entries. The outputs are written only once everything was
// read; on any failure they stay cleared.
Status get_sm_stats(CvnContextRec* handle, const char* app, const char* db, CvnSdLocalTime* summary,
                    std::uint16_t* count, CvnSMStatsEntry** entries) {
    constexpr const char* kFn = "CvnGetSMStats";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, db, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, summary, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, entries, kFn, 6); !s.ok()) return s;
    *summary = CvnSdLocalTime{};
    *count = 0;
    *entries = nullptr;

    KeptConnection conn(*ctx);
    if (Status s = conn.connect_application(); !s.ok()) return s;
    if (Status s = open_request(*ctx, kSMStatsRequest, 2); !s.ok()) return s;
    if (Status s = send_text(sb, app); !s.ok()) return s;
    if (Status s = send_text(sb, db); !s.ok()) return s;
    if (Status s = read_response(sb); !s.ok()) return s;

    cvn::net::TransportItemSource source(sb);
    void* record = nullptr;
    if (Status s = cvn::net::records::receive_struct(sb, source, &record, kSMStatsSummaryKind); !s.ok())
        return s;
    if (record == nullptr) return Status(CVNNET_UNEXPECTED_ITEM);
    CvnSdLocalTime got_summary{};
    std::memcpy(&got_summary, record, sizeof got_summary);
    cvn::net::SessionFree{&sb}(record);

    void* number = nullptr;
    std::uint32_t length = 0;
    if (Status s = receive_block(sb, wire(net::ItemType::U16), &number, &length); !s.ok()) return s;
    if (number == nullptr || length < 2) {
        if (number != nullptr) cvn::net::SessionFree{&sb}(number);
        return Status(CVNNET_UNEXPECTED_ITEM);
    }
    const auto* n_bytes = static_cast<const std::uint8_t*>(number);
    const auto n = static_cast<std::uint16_t>(n_bytes[0] | (n_bytes[1] << 8));
    cvn::net::SessionFree{&sb}(number);

    std::vector<CvnSMStatsEntry> got;
    if (Status s = receive_sm_entries(sb, n, got); !s.ok()) return s;
    cvn::net::SessionPtr<CvnSMStatsEntry> block(nullptr, cvn::net::SessionFree{&sb});
    if (!got.empty()) {
        if (Status s = cvn::net::session_alloc_array(sb, got.size(), block); !s.ok()) return s;
        std::memcpy(block.get(), got.data(), got.size() * sizeof(CvnSMStatsEntry));
    }
    if (Status s = conn.finish(); !s.ok()) return s;
    std::memcpy(summary, &got_summary, sizeof got_summary);
    *count = n;
    *entries = block.release();
    return Status();
}

// Sends `code` with the given items (strings, and a leading count when
// counted) on the application or the agent; no reply items.
Status send_strings(CvnContextRec& ctx, bool agent, std::uint16_t code, const char* const* texts,
                    std::size_t count, bool counted) {
    CvnSessionBlock& sb = *ctx.session;
    KeptConnection conn(ctx);
    if (Status s = agent ? conn.connect_agent() : conn.connect_application(); !s.ok()) return s;
    std::size_t present = 0;
    for (std::size_t i = 0; i < count; ++i) present += texts[i] != nullptr || !counted;
    const auto items = static_cast<std::int16_t>(present + (counted ? 1 : 0));
    if (Status s = open_request(ctx, code, items); !s.ok()) return s;
    if (counted) {
        const std::uint8_t n[2] = {static_cast<std::uint8_t>(present), 0};
        if (Status s = send_item(sb, wire(net::ItemType::U16), n); !s.ok()) return s;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (counted && texts[i] == nullptr) continue;
        if (Status s = send_text(sb, texts[i]); !s.ok()) return s;
    }
    if (Status s = read_response(sb); !s.ok()) return s;
    return conn.finish();
}

Status test_driver(CvnContextRec* handle, const char* const (&texts)[4]) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnTestDriver"); !s.ok()) return s;
    return send_strings(*ctx, false, kTestDriverRequest, texts, 4, true);
}

Status test_xcpt(CvnContextRec* handle, const char* app, const char* text) {
    constexpr const char* kFn = "CvnTestXcpt";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (app == nullptr) app = "";
    if (app[0] != '\0') {
        if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    }
    if (Status s = check_arg_present(sb, text, kFn, 3); !s.ok()) return s;
    const char* const texts[2] = {app, text};
    return send_strings(*ctx, true, kTestXcptRequest, texts, 2, false);
}

Status perf_command(CvnContextRec* handle, const char* first, const char* second) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnPerfCommand"); !s.ok()) return s;
    const char* const texts[2] = {first, second};
    return send_strings(*ctx, false, kPerfCommandRequest, texts, 2, false);
}

}  // namespace

CVNAPI_API int32_t CvnCheckMemberName(CVN_HCTX context, const char* name, uint8_t* valid) {
    return guarded([&] { return check_member_name(context, name, valid); });
}

CVNAPI_API int32_t CvnGetSMStats(CVN_HCTX context, const char* application, const char* database,
                                 CvnSdLocalTime* summary, uint16_t* count, CvnSMStatsEntry** entries) {
    return guarded([&] { return get_sm_stats(context, application, database, summary, count, entries); });
}

CVNAPI_API int32_t CvnTestDriver(CVN_HCTX context, const char* first, const char* second, const char* third,
                                 const char* fourth) {
    return guarded([&] {
        const char* const texts[4] = {first, second, third, fourth};
        return test_driver(context, texts);
    });
}

CVNAPI_API int32_t CvnTestXcpt(CVN_HCTX context, const char* application, const char* text) {
    return guarded([&] { return test_xcpt(context, application, text); });
}

CVNAPI_API int32_t CvnPerfCommand(CVN_HCTX context, const char* first, const char* second) {
    return guarded([&] { return perf_command(context, first, second); });
}
