// Filters of a database through the agent: the filter names, the users and
// groups a filter is given to, deleting, renaming and copying, and the three
// row streams: reading a filter (CvnGetFilter, then CvnGetFilterRow until
// the end), writing one (CvnSetFilter, then CvnSetFilterRow until the empty
// row) and verifying rows (CvnVerifyFilter, then CvnVerifyFilterRow).
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "api_guard.hpp"
#include "cvn/net/item_messages.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_filters.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kListFiltersRequest = 15100;
constexpr std::uint16_t kGetFilterRequest = 15101;
constexpr std::uint16_t kSetFilterRequest = 15102;
constexpr std::uint16_t kGetFilterListRequest = 15103;
constexpr std::uint16_t kSetFilterListRequest = 15104;
constexpr std::uint16_t kDeleteFilterRequest = 15105;
constexpr std::uint16_t kRenameFilterRequest = 15106;
constexpr std::uint16_t kCopyFilterRequest = 15107;
constexpr std::uint16_t kVerifyFilterRequest = 15109;

// The status of a row call that finds no stream open: the transport's for a
// closed connection.
constexpr std::int32_t kNoOpenStream = -1;

// The context check and the application and database names at positions 2
// and 3, which every filter call starts with.
Status filter_call_start(CvnContextRec* handle, const char* function, const char* app, const char* db,
                         CvnContextRec** ctx) {
    if (Status s = agent_context(handle, function, ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *(*ctx)->session;
    if (Status s = check_app_db_name(sb, app, function, 2); !s.ok()) return s;
    return check_app_db_name(sb, db, function, 3);
}

// An item that may be missing from the reply: `arrived` is false at the end
// of the message. An item of another type or shorter than `bytes` is
// refused with 1040004.
Call& read_optional(Call& call, ItemType type, void* out, std::size_t bytes, bool& arrived) {
    std::vector<std::uint8_t> data;
    if (!call.read_item(type, data, &arrived).ok() || !arrived) return call;
    if (data.size() < bytes) return call.fail(Status(CVNNET_UNEXPECTED_ITEM));
    std::memcpy(out, data.data(), bytes);
    return call;
}

// Ends a row stream after a failure: closed abruptly, the context idle.
Status drop_rows(Call& call) {
    call.context().pending = CVN_PENDING_IDLE;
    return call.finish();
}

// A name block answer: the filters of a database (no filter argument) or
// the users and groups of a filter.
Status name_block_call(CvnContextRec* handle, const char* function, std::uint16_t code, const char* app,
                       const char* db, bool has_filter, const char* filter, std::uint16_t* count,
                       char** names) {
    CvnContextRec* ctx = nullptr;
    if (Status s = filter_call_start(handle, function, app, db, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    std::uint16_t position = 4;
    if (has_filter) {
        if (Status s = check_arg_present(sb, filter, function, position++); !s.ok()) return s;
    }
    if (Status s = check_arg_present(sb, count, function, position++); !s.ok()) return s;
    if (Status s = check_arg_present(sb, names, function, position); !s.ok()) return s;
    *count = 0;
    *names = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Agent).request(code, has_filter ? 3 : 2).text(app).text(db);
    if (has_filter) call.text(filter);
    call.response();
    return take_name_block(call, count, names);
}

Status set_filter_list(CvnContextRec* handle, const char* app, const char* db, const char* filter,
                       std::uint16_t count, const char* names) {
    constexpr const char* kFn = "CvnSetFilterList";
    CvnContextRec* ctx = nullptr;
    if (Status s = filter_call_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    // The block is read for count names; only an empty list may be NULL.
    if (count > 0) {
        if (Status s = check_arg_present(*ctx->session, names, kFn, 6); !s.ok()) return s;
    }
    const std::uint32_t bytes = static_cast<std::uint32_t>(count) * CVN_NAME_BLOCK_ENTRY;
    Call call(*ctx);
    return call.connect(Endpoint::Agent)
        .request(kSetFilterListRequest, 5)
        .text(app)
        .text(db)
        .text(filter)
        .u16(count)
        .bytes(ItemType::String, names, bytes)
        .response()
        .finish();
}

Status delete_filter(CvnContextRec* handle, const char* app, const char* db, const char* filter) {
    constexpr const char* kFn = "CvnDeleteFilter";
    CvnContextRec* ctx = nullptr;
    if (Status s = filter_call_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, filter, kFn, 4); !s.ok()) return s;
    Call call(*ctx);
    return call.connect(Endpoint::Agent)
        .request(kDeleteFilterRequest, 3)
        .text(app)
        .text(db)
        .text(filter)
        .response()
        .finish();
}

Status rename_filter(CvnContextRec* handle, const char* app, const char* db, const char* old_name,
                     const char* new_name) {
    constexpr const char* kFn = "CvnRenameFilter";
    CvnContextRec* ctx = nullptr;
    if (Status s = filter_call_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, old_name, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, new_name, kFn, 5); !s.ok()) return s;
    Call call(*ctx);
    return call.connect(Endpoint::Agent)
        .request(kRenameFilterRequest, 4)
        .text(app)
        .text(db)
        .text(old_name)
        .text(new_name)
        .response()
        .finish();
}

Status copy_filter(CvnContextRec* handle, const char* const (&names)[4], const char* from, const char* to) {
    constexpr const char* kFn = "CvnCopyFilter";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // Position 2 is the argument that is not read.
    for (std::uint16_t i = 0; i < 4; ++i) {
        if (Status s = check_app_db_name(sb, names[i], kFn, static_cast<std::uint16_t>(3 + i)); !s.ok())
            return s;
    }
    if (Status s = check_arg_present(sb, from, kFn, 7); !s.ok()) return s;
    if (Status s = check_arg_present(sb, to, kFn, 8); !s.ok()) return s;
    Call call(*ctx);
    call.connect(Endpoint::Agent).request(kCopyFilterRequest, 6);
    for (const char* name : names) call.text(name);
    return call.text(from).text(to).response().finish();
}

// ---- reading a filter ------------------------------------------------------

Status get_filter(CvnContextRec* handle, const char* app, const char* db, const char* filter,
                  std::uint8_t* flag, std::uint16_t* access) {
    constexpr const char* kFn = "CvnGetFilter";
    CvnContextRec* ctx = nullptr;
    if (Status s = filter_call_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, filter, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, flag, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, access, kFn, 6); !s.ok()) return s;
    *flag = 0;
    *access = 0;
    // Closed abruptly on every failure path; kept under pending code 2.
    Call call(*ctx);
    if (!call.connect_kept(Endpoint::Agent)
             .request(kGetFilterRequest, 3)
             .text(app)
             .text(db)
             .text(filter)
             .response()
             .ok())
        return call.finish();
    // Each is handed back only when its item arrived.
    std::uint8_t got_flag = 0;
    std::uint16_t got_access = 0;
    bool arrived = false;
    if (!read_optional(call, ItemType::Flag, &got_flag, 1, arrived).ok()) return call.finish();
    if (arrived) *flag = got_flag;
    if (!read_optional(call, ItemType::U16, &got_access, 2, arrived).ok()) return call.finish();
    if (arrived) *access = got_access;
    call.keep(CVN_PENDING_STRINGS);
    return Status();
}

Status get_filter_row(CvnContextRec* handle, char** row, std::uint16_t* access) {
    constexpr const char* kFn = "CvnGetFilterRow";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STRINGS, CallRule::ServerOnly, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, row, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, access, kFn, 3); !s.ok()) return s;
    *row = nullptr;
    *access = 0;
    // The check lets an idle context through; it has no rows to read, and a
    // read on a connection another exchange left open would wait forever.
    if (ctx->pending == CVN_PENDING_IDLE) return Status(kNoOpenStream);
    Call call(*ctx);
    void* block = nullptr;
    if (!call.adopt().read_block(ItemType::String, &block).ok()) return drop_rows(call);
    cvn::net::SessionPtr<char> text(static_cast<char*>(block), cvn::net::SessionFree{&sb});
    if (!text || text.get()[0] == '\0') {
        // The end of the rows: the reply is read whole.
        (void)call.finish();
        return Status();
    }
    std::uint16_t level = 0;
    bool arrived = false;
    read_optional(call, ItemType::U16, &level, sizeof level, arrived);
    if (call.ok() && !arrived) call.fail(Status(CVNNET_UNEXPECTED_ITEM));  // a row without its access level
    if (!call.ok()) return drop_rows(call);
    call.keep(CVN_PENDING_STRINGS);
    *row = text.release();
    *access = level;
    return Status();
}

// ---- writing and verifying rows ----------------------------------------------

// Opens the open-ended request `code` on the agent with the names and, for
// a filter's definition, its flag and access level; the connection is kept
// under pending code 1.
Status open_row_stream(CvnContextRec& ctx, std::uint16_t code, std::initializer_list<const char*> names,
                       bool definition, std::uint8_t flag, std::uint16_t access) {
    Call call(ctx);
    call.connect_kept(Endpoint::Agent).request(code, -1);
    for (const char* name : names) call.text(name);
    if (definition) call.u8(ItemType::Flag, flag).u16(access);
    if (!call.ok()) return call.finish();
    call.keep(CVN_PENDING_STREAM);
    return Status();
}

Status set_filter(CvnContextRec* handle, const char* app, const char* db, const char* filter,
                  std::uint8_t flag, std::uint16_t access) {
    constexpr const char* kFn = "CvnSetFilter";
    CvnContextRec* ctx = nullptr;
    if (Status s = filter_call_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, filter, kFn, 4); !s.ok()) return s;
    return open_row_stream(*ctx, kSetFilterRequest, {app, db, filter}, true, flag, access);
}

Status verify_filter(CvnContextRec* handle, const char* app, const char* db) {
    CvnContextRec* ctx = nullptr;
    if (Status s = filter_call_start(handle, "CvnVerifyFilter", app, db, &ctx); !s.ok()) return s;
    return open_row_stream(*ctx, kVerifyFilterRequest, {app, db}, false, 0, 0);
}

// One row of an open row stream: a row with text is appended (with its
// access level when `with_access`); NULL or an empty row ends the request,
// and the server's response is the status. The stream ends, idle and
// closed, at its end and on any failure.
Status stream_row(CvnContextRec* handle, const char* function, const char* row, bool with_access,
                  std::uint16_t access) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STREAM, CallRule::ServerOnly, function); !s.ok())
        return s;
    // Idle passes the check, but there is no request to add to.
    if (ctx->pending == CVN_PENDING_IDLE) return Status(kNoOpenStream);
    Call call(*ctx);
    call.adopt();
    if (row == nullptr || row[0] == '\0') {
        if (!call.end().response().ok()) return drop_rows(call);
        return call.finish();
    }
    call.text(row);
    if (with_access) call.u16(access);
    if (!call.ok()) return drop_rows(call);
    call.keep(CVN_PENDING_STREAM);
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnListFilters(CVN_HCTX context, const char* application, const char* database,
                                  uint16_t* count, char** names) {
    return guarded([&] {
        return name_block_call(context, "CvnListFilters", kListFiltersRequest, application, database, false,
                               nullptr, count, names);
    });
}

CVNAPI_API int32_t CvnGetFilter(CVN_HCTX context, const char* application, const char* database,
                                const char* filter, uint8_t* flag, uint16_t* access) {
    return guarded([&] { return get_filter(context, application, database, filter, flag, access); });
}

CVNAPI_API int32_t CvnGetFilterRow(CVN_HCTX context, char** row, uint16_t* access) {
    return guarded([&] { return get_filter_row(context, row, access); });
}

CVNAPI_API int32_t CvnSetFilter(CVN_HCTX context, const char* application, const char* database,
                                const char* filter, uint8_t flag, uint16_t access) {
    return guarded([&] { return set_filter(context, application, database, filter, flag, access); });
}

CVNAPI_API int32_t CvnSetFilterRow(CVN_HCTX context, const char* row, uint16_t access) {
    return guarded([&] { return stream_row(context, "CvnSetFilterRow", row, true, access); });
}

CVNAPI_API int32_t CvnGetFilterList(CVN_HCTX context, const char* application, const char* database,
                                    const char* filter, uint16_t* count, char** names) {
    return guarded([&] {
        return name_block_call(context, "CvnGetFilterList", kGetFilterListRequest, application, database,
                               true, filter, count, names);
    });
}

CVNAPI_API int32_t CvnSetFilterList(CVN_HCTX context, const char* application, const char* database,
                                    const char* filter, uint16_t count, const char* names) {
    return guarded([&] { return set_filter_list(context, application, database, filter, count, names); });
}

CVNAPI_API int32_t CvnDeleteFilter(CVN_HCTX context, const char* application, const char* database,
                                   const char* filter) {
    return guarded([&] { return delete_filter(context, application, database, filter); });
}

CVNAPI_API int32_t CvnRenameFilter(CVN_HCTX context, const char* application, const char* database,
                                   const char* old_name, const char* new_name) {
    return guarded([&] { return rename_filter(context, application, database, old_name, new_name); });
}

CVNAPI_API int32_t CvnCopyFilter(CVN_HCTX context, uint32_t /*unused*/, const char* source_application,
                                 const char* source_database, const char* target_application,
                                 const char* target_database, const char* source_filter,
                                 const char* target_filter) {
    return guarded([&] {
        const char* const names[4] = {source_application, source_database, target_application,
                                      target_database};
        return copy_filter(context, names, source_filter, target_filter);
    });
}

CVNAPI_API int32_t CvnVerifyFilter(CVN_HCTX context, const char* application, const char* database) {
    return guarded([&] { return verify_filter(context, application, database); });
}

CVNAPI_API int32_t CvnVerifyFilterRow(CVN_HCTX context, const char* row) {
    return guarded([&] { return stream_row(context, "CvnVerifyFilterRow", row, false, 0); });
}
