// The active database's members through its application's service: a
// member's information record, dimension information, a member's two
// calculation texts and the currency rate information.
#include <cstring>
#include <vector>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_dbinfo.h"
#include "dbinfo_call.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Each call checks the context and its output pointers, clears the outputs and sends one request
// to the application's service. The requests carry at most a member name, never an application or
// database, so the result depends on the pair that is active. Counted lists share counted_records,
// while the single record and the two texts are read directly. Returned blocks are session memory
// that the caller receives only after the call has finished without error.
constexpr std::uint16_t kMemberInfoRequest = 11029;
constexpr std::uint16_t kMemberCalcRequest = 11030;
constexpr std::uint16_t kDimInfoRequest = 11031;
constexpr std::uint16_t kCurrencyRateRequest = 11405;

Status member_info(CvnContextRec* handle, const char* member, CvnServerMemberInfo** info) {
    constexpr const char* kFn = "CvnGetMemberInfo";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // A missing member is refused before a connection is made. dimension_info has no such check
    // for its member.
    if (Status s = check_arg_present(sb, member, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, info, kFn, 3); !s.ok()) return s;
    *info = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Application).request(kMemberInfoRequest, 1).text(member).response();
    void* rec = nullptr;
    if (Status s = take_record(call, CVN_REC_SERVER_MEMBER_INFO, &rec); !s.ok()) return s;
    *info = static_cast<CvnServerMemberInfo*>(rec);
    return Status();
}

// After the call's response: a 32-bit count of `count_type`, then that many records of `kind` copied
// into one block of `entry`-byte entries. The count is handed back at once;
// a count below 1 ends the call with no list. The records are gathered as
// they arrive, so a count the reply does not back never sizes a block; any
// failure sets the count to 0.
Status counted_records(Call& call, ItemType count_type, std::uint16_t kind, std::size_t entry,
                       std::int32_t* count, void** list) {
    CvnSessionBlock& sb = call.session();
    std::int32_t n = 0;
    // If the count cannot be read, *count is not written, so callers must set it to 0 beforehand.
    if (!call.read_number(count_type, n).ok()) return call.finish();
    *count = n;
    // A negative count is already stored at this point and stays visible: -3 leaves *count at -3
    // with no list, and the status is that of the finished call.
    if (n <= 0) return call.finish();

    std::vector<std::uint8_t> entries;
    std::uint32_t received = 0;
    // The records collect in ordinary memory first. Session memory is requested only when they are
    // complete, so a broken reply leaves no block to free.
    call.receive_records(kind, static_cast<std::uint32_t>(n), entry, entry, EarlyEnd::Refuse, entries,
                         received);
    void* block = nullptr;
    // The size is in bytes: 3 records of 40 bytes ask for 120. An allocation failure is recorded
    // in the call, so the one test below covers both a bad reply and a lack of memory.
    if (call.ok()) call.fail(cvn::net::session_alloc(sb, static_cast<std::uint32_t>(entries.size()), &block));
    if (!call.ok()) {
        *count = 0;
        return call.finish();
    }
    std::memcpy(block, entries.data(), entries.size());
    // finish can still fail with the block filled, so the block is owned before that step.
    cvn::net::SessionPtr<void> held(block, cvn::net::SessionFree{&sb});
    if (Status s = call.finish(); !s.ok()) {
        *count = 0;
        return s;
    }
    *list = held.release();
    return Status();
}

Status dimension_info(CvnContextRec* handle, const char* member, std::uint32_t* count, CvnDimInfo** list) {
    constexpr const char* kFn = "CvnGetDimensionInfo";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 4); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Application).request(kDimInfoRequest, 1).text(member).response();
    // counted_records writes a signed count, so a local takes it and the caller's unsigned value
    // is set from it afterwards.
    std::int32_t n = 0;
    void* block = nullptr;
    // The status is held until the outputs are set. On failure n is 0 or below and block is null,
    // which gives the caller an empty result.
    const Status s = counted_records(call, ItemType::U32, CVN_REC_DIM_INFO, sizeof(CvnDimInfo), &n, &block);
    // The count is unsigned here: a value the server sends above 2^31 is
    // no count of records that arrived, and gives no list.
    *count = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    *list = static_cast<CvnDimInfo*>(block);
    return s;
}

Status currency_rates(CvnContextRec* handle, std::int32_t* count, CvnCurrencyRateInfo** list) {
    constexpr const char* kFn = "CvnGetCurrencyRateInfo";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 3); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Application).request(kCurrencyRateRequest, 0).response();
    void* block = nullptr;
    // Here count is the caller's own pointer, so a negative count from the server reaches the
    // caller unchanged, unlike in dimension_info.
    const Status s = counted_records(call, ItemType::I32, CVN_REC_CURRENCY_RATE_INFO,
                                     sizeof(CvnCurrencyRateInfo), count, &block);
    *list = static_cast<CvnCurrencyRateInfo*>(block);
    return s;
}

// The two texts arrive one after the other in a single reply and are told apart only by their
// order.
Status member_calc(CvnContextRec* handle, const char* member, char** first, char** second) {
    constexpr const char* kFn = "CvnGetMemberCalc";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, member, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, first, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, second, kFn, 4); !s.ok()) return s;
    *first = nullptr;
    *second = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Application).request(kMemberCalcRequest, 1).text(member).response();
    void* text = nullptr;
    call.read_block(ItemType::String, &text);
    // The first text is moved to its own owner because the variable is used again for the second
    // read.
    cvn::net::SessionPtr<void> one(text, cvn::net::SessionFree{&sb});
    call.read_block(ItemType::String, &text);
    cvn::net::SessionPtr<void> two(text, cvn::net::SessionFree{&sb});
    // Both texts are handed out or neither is: a failure returns before the releases, and the
    // owners free what was read.
    if (Status s = call.finish(); !s.ok()) return s;
    *first = static_cast<char*>(one.release());
    *second = static_cast<char*>(two.release());
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnGetMemberInfo(CVN_HCTX context, const char* member, CvnServerMemberInfo** info) {
    return guarded([&] { return member_info(context, member, info); });
}

CVNAPI_API int32_t CvnGetDimensionInfo(CVN_HCTX context, const char* member, uint32_t* count,
                                       CvnDimInfo** list) {
    return guarded([&] { return dimension_info(context, member, count, list); });
}

CVNAPI_API int32_t CvnGetMemberCalc(CVN_HCTX context, const char* member, char** first, char** second) {
    return guarded([&] { return member_calc(context, member, first, second); });
}

CVNAPI_API int32_t CvnGetCurrencyRateInfo(CVN_HCTX context, int32_t* count, CvnCurrencyRateInfo** list) {
    return guarded([&] { return currency_rates(context, count, list); });
}
