// The small diagnostic requests of a context: the member name check, the
// storage statistics of a database, and the server's test, exception-test
// and performance requests. What the server does with the last three is its
// own; these calls send the items.
#include <cstring>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_process.h"
#include "cvn/api/call.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Each exported function passes its arguments through guarded to a helper in the unnamed
// namespace, which checks the context first and then sends one request on a Call. The member name
// check and the storage statistics clear the caller's variables before the request and fill them
// only after finish has succeeded. The other three differ in their checks and their target, and
// share send_strings for the exchange itself. Blocks read from a reply belong to the session's
// allocator, so they are freed through SessionFree or, for the statistics entries, handed on to
// the caller.
constexpr std::uint16_t kCheckMemberNameRequest = 11012;
constexpr std::uint16_t kTestDriverRequest = 15300;
constexpr std::uint16_t kTestXcptRequest = 15301;
constexpr std::uint16_t kPerfCommandRequest = 15500;
constexpr std::uint16_t kSMStatsRequest = 15400;
constexpr std::uint16_t kSMStatsEntryKind = 78;
constexpr std::uint16_t kSMStatsSummaryKind = 79;

// The returned status tells only how the exchange went. Whatever flag value the server sends, 0
// included, comes back in *valid with a success status, so callers have to look at both.
Status check_member_name(CvnContextRec* handle, const char* name, std::uint8_t* valid) {
    constexpr const char* kFn = "CvnCheckMemberName";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // The last number is the argument's position in the exported function, the context being 1.
    if (Status s = check_arg_present(sb, name, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, valid, kFn, 3); !s.ok()) return s;
    *valid = 0;
    Call call(*ctx);
    void* flag = nullptr;
    // The links are not tested one by one: a failure stays in the call and is picked up by
    // call.ok() below. The 1 given to request announces the single item that follows, the name.
    call.connect_kept(Endpoint::Application)
        .request(kCheckMemberNameRequest, 1)
        .text(name)
        .response()
        .read_block(ItemType::Flag, &flag);
    if (!call.ok()) return call.finish();
    // The read can succeed without yielding a block, and the flag is dereferenced next, so NULL is
    // turned into a failure of the call.
    if (flag == nullptr) return call.fail(Status(CVNNET_UNEXPECTED_ITEM)).finish();
    const std::uint8_t got = *static_cast<std::uint8_t*>(flag);
    // The byte has been copied out, so the block goes back now and the returns below have nothing
    // to clean up.
    cvn::net::SessionFree{&sb}(flag);
    // The exchange can still fail here, after the flag was read; *valid then stays 0.
    if (Status s = call.finish(); !s.ok()) return s;
    *valid = got;
    return Status();
}

// Request 15400 on the application: the summary record, the entry count
// (4) and the entries. The outputs are written only once everything was
// read; on any failure they stay cleared.
Status get_sm_stats(CvnContextRec* handle, const char* app, const char* db, CvnSdLocalTime* summary,
                    std::uint16_t* count, CvnSMStatsEntry** entries) {
    constexpr const char* kFn = "CvnGetSMStats";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn, {app, db}); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, summary, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, entries, kFn, 6); !s.ok()) return s;
    *summary = CvnSdLocalTime{};
    *count = 0;
    *entries = nullptr;

    Call call(*ctx);
    // Owns the summary's block, so that a return before the reset below still gives it back to the
    // session.
    cvn::net::SessionPtr<void> record(nullptr, cvn::net::SessionFree{&sb});
    if (!call.connect_kept(Endpoint::Application)
             .request(kSMStatsRequest, 2)
             .text(app)
             .text(db)
             .response()
             .read_record(kSMStatsSummaryKind, record)
             .ok())
        return call.finish();
    // A local copy lets the record be freed at once while the caller's summary stays cleared until
    // the entries have arrived too.
    CvnSdLocalTime got_summary{};
    std::memcpy(&got_summary, record.get(), sizeof got_summary);
    record.reset();

    void* number = nullptr;
    std::uint32_t length = 0;
    if (!call.read_block(ItemType::U16, &number, &length).ok()) return call.finish();
    // Reading the count takes two bytes. A block of one byte, for example, is freed and the call
    // ends with CVNNET_UNEXPECTED_ITEM.
    if (number == nullptr || length < 2) {
        if (number != nullptr) cvn::net::SessionFree{&sb}(number);
        return call.fail(Status(CVNNET_UNEXPECTED_ITEM)).finish();
    }
    const std::uint16_t n = ByteReader(number, length).u16();
    cvn::net::SessionFree{&sb}(number);

    // The entries are read one record at a time: the array the caller gets
    // is sized from the records that really came, never from the count alone.
    std::vector<CvnSMStatsEntry> got;
    if (!call.receive_records(kSMStatsEntryKind, n, got).ok()) return call.finish();
    cvn::net::SessionPtr<CvnSMStatsEntry> block(nullptr, cvn::net::SessionFree{&sb});
    // With no entries nothing is allocated: block stays empty and the caller gets count 0 and
    // NULL.
    if (!got.empty()) {
        if (Status s = cvn::net::session_alloc_array(sb, got.size(), block); !s.ok()) return s;
        std::memcpy(block.get(), got.data(), got.size() * sizeof(CvnSMStatsEntry));
    }
    // Must come before the outputs are set: block still owns the entries here, so a failing finish
    // frees them and the caller never sees them.
    if (Status s = call.finish(); !s.ok()) return s;
    std::memcpy(summary, &got_summary, sizeof got_summary);
    *count = n;
    *entries = block.release();
    return Status();
}

// Sends `code` with the given items (strings, and a leading count when
// counted) on the application or the agent; no reply items.
Status send_strings(CvnContextRec& ctx, bool agent, std::uint16_t code, const char* const* texts,
                    std::size_t count, bool counted) {
    Call call(ctx);
    call.connect_kept(agent ? Endpoint::Agent : Endpoint::Application);
    std::size_t present = 0;
    // Uncounted, the test holds for every text, so NULLs keep their place. Counted, NULLs drop
    // out: "a", NULL, "c", NULL gives present 2, and the request announces 3 items, the number 2
    // and the two texts.
    for (std::size_t i = 0; i < count; ++i) present += texts[i] != nullptr || !counted;
    call.request(code, static_cast<std::int16_t>(present + (counted ? 1 : 0)));
    // The narrowing loses nothing: the one counted caller passes four texts, so the value is 0 to
    // 4.
    if (counted) call.u16(static_cast<std::uint8_t>(present));
    for (std::size_t i = 0; i < count; ++i) {
        // Has to skip exactly the texts left out of present, or the number of items sent would
        // differ from the number announced.
        if (counted && texts[i] == nullptr) continue;
        call.text(texts[i]);
    }
    return call.response().finish();
}

// The array reference fixes the length at the 4 passed on below. NULL texts are dropped, so their
// positions are lost: "a", NULL, "b", NULL sends the same items as "a", "b", NULL, NULL.
Status test_driver(CvnContextRec* handle, const char* const (&texts)[4]) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnTestDriver");
        !s.ok())
        return s;
    return send_strings(*ctx, false, kTestDriverRequest, texts, 4, true);
}

// The application name may be NULL or empty, the text may not be NULL. This request goes to the
// agent, while the other two senders use the application.
Status test_xcpt(CvnContextRec* handle, const char* app, const char* text) {
    constexpr const char* kFn = "CvnTestXcpt";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (app == nullptr) app = "";
    // An empty name skips the name check but is still sent, which keeps the text in second place.
    if (app[0] != '\0') {
        if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    }
    if (Status s = check_arg_present(sb, text, kFn, 3); !s.ok()) return s;
    const char* const texts[2] = {app, text};
    return send_strings(*ctx, true, kTestXcptRequest, texts, 2, false);
}

// Neither string is checked. They go out uncounted, so two items are announced even when one is
// NULL.
Status perf_command(CvnContextRec* handle, const char* first, const char* second) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnPerfCommand");
        !s.ok())
        return s;
    const char* const texts[2] = {first, second};
    return send_strings(*ctx, false, kPerfCommandRequest, texts, 2, false);
}

}  // namespace

CVNAPI_API int32_t CvnCheckMemberName(CVN_HCTX context, const char* name, uint8_t* valid) {
    return guarded([&] { return check_member_name(context, name, valid); });
}

// On success the caller takes over *entries, a block from the session's allocator, or NULL when
// there are no entries.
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
