// The small diagnostic requests of a context: the member name check and
// the server's test, exception-test and performance requests. What the
// server does with the last three is its own; these calls send the items.
#include "api_guard.hpp"
#include "cvn/api_checks.hpp"
#include "cvn/session.hpp"
#include "cvnapi_process.h"
#include "open_stream.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Sends four small requests and turns each reply into the status the API call returns. The member
// name check goes to the application, copies out the flag the server answers with and has its own
// send and receive steps. The other three share send_strings, which opens the connection, declares
// the number of items, sends them and reads a reply whose items it does not look at. The exception
// test goes to the agent, the other requests to the application. Each call first needs an idle
// context.
constexpr std::uint16_t kCheckMemberNameRequest = 11012;
constexpr std::uint16_t kTestDriverRequest = 15300;
constexpr std::uint16_t kTestXcptRequest = 15301;
constexpr std::uint16_t kPerfCommandRequest = 15500;
constexpr std::uint16_t kItemShort = 4;
constexpr std::uint16_t kItemFlag = 9;

// The numbers 2 and 3 are the arguments' positions in the public call, where the context is 1.
// Once valid has passed its check it is cleared, so a failure from there on leaves 0 in it.
Status check_member_name(CvnContextRec* handle, const char* name, std::uint8_t* valid) {
    constexpr const char* kFn = "CvnCheckMemberName";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, false, false, kFn); !s.ok()) return s;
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
    if (Status s = receive_block(sb, kItemFlag, &flag); !s.ok()) return s;
    // Receiving can succeed and still yield no block; that counts as a malformed reply and not as
    // "invalid name".
    if (flag == nullptr) return Status(CVNNET_UNEXPECTED_ITEM);
    // The byte is copied out before the block that holds it is given back to the session.
    const std::uint8_t got = *static_cast<std::uint8_t*>(flag);
    cvn::net::SessionFree{&sb}(flag);
    // The answer reaches the caller only after the connection has finished without error.
    if (Status s = conn.finish(); !s.ok()) return s;
    *valid = got;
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
    // When counted, NULL texts are left out; otherwise each text counts, NULL or not. The send
    // loop below skips by the same rule, so the declared number matches what is sent.
    for (std::size_t i = 0; i < count; ++i) present += texts[i] != nullptr || !counted;
    // For texts {"a", NULL, "b", NULL} with counted set, present is 2 and the request declares 3
    // items: the count, "a" and "b".
    const auto items = static_cast<std::int16_t>(present + (counted ? 1 : 0));
    if (Status s = open_request(ctx, code, items); !s.ok()) return s;
    if (counted) {
        // The count goes low byte first. The high byte can stay 0 because the only counted caller
        // passes four texts.
        const std::uint8_t n[2] = {static_cast<std::uint8_t>(present), 0};
        if (Status s = send_item(sb, kItemShort, n); !s.ok()) return s;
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
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, false, false, "CvnTestDriver"); !s.ok()) return s;
    return send_strings(*ctx, false, kTestDriverRequest, texts, 4, true);
}

Status test_xcpt(CvnContextRec* handle, const char* app, const char* text) {
    constexpr const char* kFn = "CvnTestXcpt";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, false, false, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // A NULL application becomes an empty text, which skips the name check below but is still
    // sent, so the request keeps its two items.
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
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, false, false, "CvnPerfCommand"); !s.ok()) return s;
    const char* const texts[2] = {first, second};
    return send_strings(*ctx, false, kPerfCommandRequest, texts, 2, false);
}

}  // namespace

CVNAPI_API int32_t CvnCheckMemberName(CVN_HCTX context, const char* name, uint8_t* valid) {
    return guarded([&] { return check_member_name(context, name, valid); });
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
