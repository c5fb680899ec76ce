// Table transfer: cVNSendTable and cVNSendCellTable carry the spreadsheet
// layer's encoded block to the active application as one binary item (the
// transport splits it into large-item fragments); cVNGetTable,
// cVNGetCellTable and cVNGetCascadeTable read the answer blocks; cVNCellEnd
// ends the transfer. The blocks are opaque here.
#include <span>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/table_blocks.hpp"
#include "cvnapi_table.h"
#include "cvn/api/call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kSendTableRequest = 10105;
constexpr std::uint16_t kSendCellTableRequest = 10106;

// Sends one table block as request `code`. reuse: take over the open
// connection when there is one. On failure the connection is closed and the
// pending code left as it was.
Status send_table(CvnContextRec& ctx, std::uint16_t code, const void* table, std::uint32_t length,
                  bool reuse) {
    Call call(ctx);
    if (reuse && call.connected()) {
        call.adopt();
    } else {
        call.connect_kept(Endpoint::Application);
    }
    if (!call.request(code, 1).bytes(ItemType::Block, table, length).response().ok()) return call.finish();
    call.keep(CVN_PENDING_TABLE);
    return Status();
}

Status send_table_call(CvnContextRec* handle, const void* table, std::uint32_t length, bool keep) {
    constexpr const char* kFn = "CvnSendTable";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, table, kFn, 2); !s.ok()) return s;
    return send_table(*ctx, kSendTableRequest, table, length, keep);
}

Status send_cell_table_call(CvnContextRec* handle, const void* table, std::uint32_t length) {
    constexpr const char* kFn = "CvnSendCellTable";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_TABLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, table, kFn, 2); !s.ok()) return s;
    return send_table(*ctx, kSendCellTableRequest, table, length, true);
}

// The checks of the three readers: table transfer required, *answer cleared.
Status reader_context(CvnContextRec* handle, void** answer, const char* fn, CvnContextRec** ctx) {
    if (Status s = get_context(handle, ctx, CVN_PENDING_TABLE, CallRule::ServerOnly, fn); !s.ok()) return s;
    if (Status s = check_arg_present(*(*ctx)->session, answer, fn, 2); !s.ok()) return s;
    *answer = nullptr;
    return Status();
}

// The C readers take a block of any size the transport carries.
constexpr std::uint32_t kAnySize = net::kMaxLargeItemBytes;

// Each reader also gives the block's length when `length` is not NULL, and
// refuses a block of more than max_length bytes (1040000, the connection
// closed) without taking memory beyond it.
Status get_table_call(CvnContextRec* handle, void** answer, bool keep, std::uint32_t* length,
                      std::uint32_t max_length) {
    if (length != nullptr) *length = 0;
    CvnContextRec* ctx = nullptr;
    if (Status s = reader_context(handle, answer, "CvnGetTable", &ctx); !s.ok()) return s;
    Call call(*ctx);
    const Status read = call.adopt().read_block(ItemType::Block, answer, length, max_length).status();
    if (keep) {
        call.keep(CVN_PENDING_IDLE);
    } else {
        (void)call.end_exchange();
    }
    return read;
}

Status get_cell_table_call(CvnContextRec* handle, void** answer, std::uint32_t* length,
                           std::uint32_t max_length) {
    if (length != nullptr) *length = 0;
    CvnContextRec* ctx = nullptr;
    if (Status s = reader_context(handle, answer, "CvnGetCellTable", &ctx); !s.ok()) return s;
    Call call(*ctx);
    const Status read = call.adopt().read_block(ItemType::Block, answer, length, max_length).status();
    call.keep(CVN_PENDING_TABLE);  // the transfer goes on, also after a failure
    return read;
}

// 1: the end of the cascade.
constexpr std::int32_t kCascadeEnd = 1;

Status get_cascade_table_call(CvnContextRec* handle, void** answer, std::uint32_t* length,
                              std::uint32_t max_length) {
    if (length != nullptr) *length = 0;
    CvnContextRec* ctx = nullptr;
    if (Status s = reader_context(handle, answer, "CvnGetCascadeTable", &ctx); !s.ok()) return s;
    Call call(*ctx);
    const Status read = call.adopt().read_block(ItemType::Block, answer, length, max_length).status();
    if (read.ok() && *answer != nullptr) {
        call.keep(CVN_PENDING_TABLE);
        return read;
    }
    (void)call.end_exchange();
    return read.ok() ? Status(kCascadeEnd) : read;
}

Status cell_end_call(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_ANY, CallRule::LocalAllowed, "CvnCellEnd"); !s.ok())
        return s;
    (void)Call(*ctx).end_exchange();
    return Status();
}

}  // namespace

CVNAPI_API int32_t cVNSendTable(CVN_HCTX context, const void* table, uint32_t length,
                                uint8_t keep_connection) {
    return guarded([&] { return send_table_call(context, table, length, keep_connection != 0); });
}

CVNAPI_API int32_t cVNSendCellTable(CVN_HCTX context, const void* table, uint32_t length) {
    return guarded([&] { return send_cell_table_call(context, table, length); });
}

CVNAPI_API int32_t cVNGetTable(CVN_HCTX context, void** answer, uint8_t keep_connection) {
    return guarded([&] { return get_table_call(context, answer, keep_connection != 0, nullptr, kAnySize); });
}

CVNAPI_API int32_t cVNGetCellTable(CVN_HCTX context, void** answer) {
    return guarded([&] { return get_cell_table_call(context, answer, nullptr, kAnySize); });
}

CVNAPI_API int32_t cVNGetCascadeTable(CVN_HCTX context, void** answer) {
    return guarded([&] { return get_cascade_table_call(context, answer, nullptr, kAnySize); });
}

CVNAPI_API int32_t cVNCellEnd(CVN_HCTX context) {
    return guarded([&] { return cell_end_call(context); });
}

std::int32_t cvn::api::get_table_block(CVN_HCTX context, void** answer, std::uint32_t* length,
                                       bool keep_connection, std::uint32_t max_length) noexcept {
    return guarded([&] { return get_table_call(context, answer, keep_connection, length, max_length); });
}

std::int32_t cvn::api::get_cell_table_block(CVN_HCTX context, void** answer, std::uint32_t* length,
                                            std::uint32_t max_length) noexcept {
    return guarded([&] { return get_cell_table_call(context, answer, length, max_length); });
}

std::int32_t cvn::api::get_cascade_table_block(CVN_HCTX context, void** answer, std::uint32_t* length,
                                               std::uint32_t max_length) noexcept {
    return guarded([&] { return get_cascade_table_call(context, answer, length, max_length); });
}
