// The SQL calls: context and argument checks, the NULL texts of the
// caller's SQL connection record made empty, then either the server road
// (requests 15200 to 15210 on the active application's service, the query
// running as a server process polled with 10500) or the local road.
#include <cstring>
#include <span>

#include "api_guard.hpp"
#include "cvn/api_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_sqlsrv.h"
#include "cvnnet_status.h"
#include "cvnnet_struct.h"
#include "instance.hpp"
#include "odbc_local.hpp"
#include "open_stream.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kConnectRequest = 15200;
constexpr std::uint16_t kExecRequest = 15201;
constexpr std::uint16_t kGetRowsRequest = 15202;
constexpr std::uint16_t kDisconnectRequest = 15203;
constexpr std::uint16_t kListDsnRequest = 15204;
constexpr std::uint16_t kGetDsnRequest = 15205;
constexpr std::uint16_t kDatabasesRequest = 15206;
constexpr std::uint16_t kTablesRequest = 15207;
constexpr std::uint16_t kColumnsRequest = 15208;
constexpr std::uint16_t kNumColumnsRequest = 15209;
constexpr std::uint16_t kColumnDescRequest = 15210;
constexpr std::uint16_t kProcessStateRequest = 10500;

constexpr std::uint16_t kDsnKind = 66;
constexpr std::uint16_t kTableKind = 67;
constexpr std::uint16_t kColumnKind = 68;
constexpr std::uint16_t kProcessStateKind = 59;
constexpr std::int16_t kConnectTexts = 12;

// The server is given time to end the SQL connection's work before the
// client closes it after a disconnect or a failure.
constexpr std::uint32_t kCloseDelayMs = 4000;

const char kEmpty[] = "";

// The record's texts in the order they travel.
std::span<const char*, kConnectTexts> texts(CvnSqlConnectRec& rec) noexcept {
    return std::span<const char*, kConnectTexts>(&rec.dsn, kConnectTexts);
}

// Every NULL text of the caller's record becomes the empty text.
void fill_empty(CvnSqlConnectRec& rec) noexcept {
    for (const char*& t : texts(rec))
        if (t == nullptr) t = kEmpty;
}

Status send_texts(CvnSessionBlock& sb, CvnSqlConnectRec& rec) {
    for (const char* t : texts(rec))
        if (Status s = send_text(sb, t); !s.ok()) return s;
    return Status();
}

Status send_u16(CvnSessionBlock& sb, std::uint16_t value) {
    std::uint8_t bytes[2];
    std::memcpy(bytes, &value, sizeof value);
    return send_item(sb, wire(net::ItemType::U16), bytes);
}

// The next reply item of `type`, at least sizeof(T) bytes, into *out; a
// missing or short item is 1040004.
template <class T>
Status read_value(CvnSessionBlock& sb, std::uint16_t type, T* out) {
    void* block = nullptr;
    std::uint32_t length = 0;
    if (Status s = receive_block(sb, type, &block, &length); !s.ok()) return s;
    cvn::net::SessionPtr<void> held(block, cvn::net::SessionFree{&sb});
    if (block == nullptr || length < sizeof(T)) return Status(CVNNET_UNEXPECTED_ITEM);
    std::memcpy(out, block, sizeof(T));
    return Status();
}

// The next record item of `kind`, copied whole into out.
Status read_record(CvnSessionBlock& sb, std::uint16_t kind, void* out, std::size_t size) {
    void* record = nullptr;
    if (Status s = Status(nxNetReceiveStruct(&sb, &record, kind)); !s.ok()) return s;
    if (record == nullptr) return Status(CVNNET_UNEXPECTED_ITEM);
    std::memcpy(out, record, size);
    cvn::net::SessionFree{&sb}(record);
    return Status();
}

// The checks of a call that works on the SQL connection: pending code 0,
// local contexts accepted.
Status sql_context(CvnContextRec* handle, CvnContextRec** ctx, const char* fn) {
    return get_context(handle, ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn);
}

// A failed exchange on the SQL connection: the delay, then the connection
// closed and the context idle.
Status close_after_failure(CvnContextRec& ctx, Status failure) {
    sleep_ms(kCloseDelayMs);
    drop_exchange(ctx);
    return failure;
}

// Opens request `code` on the SQL connection the context holds open; -1
// when there is none, as on a closed connection.
Status open_on_connection(CvnContextRec& ctx, std::uint16_t code, std::int16_t items) {
    if (!session_connected(*ctx.session)) return Status(-1);
    return open_request(ctx, code, items);
}

// ---- Connection calls ----

Status server_connect(CvnContextRec& ctx, std::uint16_t* handle, CvnSqlConnectRec& rec) {
    CvnSessionBlock& sb = *ctx.session;
    KeptConnection conn(ctx);
    Status s = conn.connect_application();
    if (s.ok()) s = open_request(ctx, kConnectRequest, kConnectTexts);
    if (s.ok()) s = send_texts(sb, rec);
    if (s.ok()) s = read_response(sb);
    std::uint16_t got = 0;
    if (s.ok()) s = read_value(sb, wire(net::ItemType::U16), &got);
    if (!s.ok()) return close_after_failure(ctx, s);
    *handle = got;
    conn.keep(CVN_PENDING_IDLE);
    return Status();
}

Status sql_connect(CvnContextRec* handle, std::uint8_t road, std::uint16_t* out, CvnSqlConnectRec* rec) {
    constexpr const char* fn = "CvnSQLConnect";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, out, fn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, rec, fn, 3); !s.ok()) return s;
    fill_empty(*rec);
    if (road == 0) return odbc::local_connect(sb, out, *rec);
    return server_connect(*ctx, out, *rec);
}

Status sql_exec(CvnContextRec* handle, std::uint8_t road, std::uint16_t conn_handle, CvnSqlConnectRec* rec) {
    constexpr const char* fn = "CvnSQLExec";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, rec, fn, 3); !s.ok()) return s;
    fill_empty(*rec);
    if (road == 0) return odbc::local_execute(sb, conn_handle, *rec);
    Status s = open_on_connection(*ctx, kExecRequest, kConnectTexts + 1);
    if (s.ok()) s = send_u16(sb, conn_handle);
    if (s.ok()) s = send_texts(sb, *rec);
    if (s.ok()) s = read_response(sb);
    if (!s.ok()) return close_after_failure(*ctx, s);
    ctx->pending = CVN_PENDING_PROCESS;
    return Status();
}

Status sql_data_ready(CvnContextRec* handle, std::uint8_t road, CvnProcessState* state) {
    constexpr const char* fn = "CvnSQLDataReady";
    CvnContextRec* ctx = nullptr;
    const std::uint16_t required = road != 0 ? CVN_PENDING_PROCESS : CVN_PENDING_IDLE;
    if (Status s = get_context(handle, &ctx, required, CallRule::ServerOnly, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, state, fn, 2); !s.ok()) return s;
    if (road == 0) {
        // A local query has run to its end when cVNSQLExec returns.
        state->running = 0;
        ctx->pending = CVN_PENDING_IDLE;
        return Status();
    }
    Status s = open_on_connection(*ctx, kProcessStateRequest, 0);
    if (s.ok()) s = read_response(sb);
    CvnProcessState got{};
    if (s.ok()) s = read_record(sb, kProcessStateKind, &got, sizeof got);
    if (!s.ok()) return close_after_failure(*ctx, s);
    std::memcpy(state, &got, sizeof got);
    // The SQL connection stays open for the rows either way.
    ctx->pending = got.running != 0 ? CVN_PENDING_PROCESS : CVN_PENDING_IDLE;
    return Status();
}

// Row texts read so far are freed when the call fails.
struct RowsRead {
    CvnSessionBlock& sb;
    char** rows;
    std::uint16_t* count;
    void release() noexcept {
        for (std::uint16_t i = 0; i < *count; ++i) {
            cvn::net::SessionFree{&sb}(rows[i]);
            rows[i] = nullptr;
        }
        *count = 0;
    }
};

Status sql_get_rows(CvnContextRec* handle, std::uint8_t road, std::uint16_t conn_handle, std::uint16_t max,
                    char** rows, std::uint16_t* count) {
    constexpr const char* fn = "CvnSQLGetRows";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (max > 0)
        if (Status s = check_arg_present(sb, rows, fn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, fn, 5); !s.ok()) return s;
    if (max > 0) rows[0] = nullptr;
    *count = 0;
    RowsRead read{sb, rows, count};
    if (road == 0) {
        Status s;
        while (*count < max) {
            char* row = nullptr;
            s = odbc::local_fetch(sb, conn_handle, &row);
            if (!s.ok() || row == nullptr) break;
            rows[(*count)++] = row;
        }
        return s;
    }
    Status s = open_on_connection(*ctx, kGetRowsRequest, 2);
    if (s.ok()) s = send_u16(sb, conn_handle);
    if (s.ok()) s = send_u16(sb, max);
    if (s.ok()) s = read_response(sb);
    while (s.ok() && *count < max) {
        void* text = nullptr;
        s = receive_block(sb, wire(net::ItemType::String), &text);
        if (!s.ok() || text == nullptr) break;
        rows[(*count)++] = static_cast<char*>(text);
    }
    if (!s.ok()) {
        read.release();
        return close_after_failure(*ctx, s);
    }
    return Status();
}

Status sql_disconnect(CvnContextRec* handle, std::uint8_t road, std::uint16_t conn_handle) {
    constexpr const char* fn = "CvnSQLDisconnect";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (road == 0) return odbc::local_disconnect(sb, conn_handle);
    Status s = open_on_connection(*ctx, kDisconnectRequest, 1);
    if (s.ok()) s = send_u16(sb, conn_handle);
    if (s.ok()) s = read_response(sb);
    sleep_ms(kCloseDelayMs);
    if (!s.ok()) {
        drop_exchange(*ctx);
        return s;
    }
    return finish_exchange(*ctx);
}

Status sql_num_columns(CvnContextRec* handle, std::uint8_t road, std::uint16_t conn_handle,
                       std::uint16_t* count, std::uint8_t* multi) {
    constexpr const char* fn = "CvnGetNumSQLColumns";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, fn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, multi, fn, 4); !s.ok()) return s;
    if (road == 0) return odbc::local_column_count(sb, conn_handle, count, multi);
    std::uint16_t n = 0;
    std::uint8_t flag = 0;
    Status s = open_on_connection(*ctx, kNumColumnsRequest, 1);
    if (s.ok()) s = send_u16(sb, conn_handle);
    if (s.ok()) s = read_response(sb);
    if (s.ok()) s = read_value(sb, wire(net::ItemType::U16), &n);
    if (s.ok()) s = read_value(sb, wire(net::ItemType::Flag), &flag);
    if (!s.ok()) return s;  // the connection stays open
    *count = n;
    *multi = flag;
    return Status();
}

Status sql_column_desc(CvnContextRec* handle, std::uint8_t road, std::uint16_t conn_handle,
                       std::uint16_t column, CvnSqlColumn* desc) {
    constexpr const char* fn = "CvnGetSQLColumnDesc";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, desc, fn, 4); !s.ok()) return s;
    if (road == 0) return odbc::local_column_desc(sb, conn_handle, column, desc);
    Status s = open_on_connection(*ctx, kColumnDescRequest, 2);
    if (s.ok()) s = send_u16(sb, conn_handle);
    if (s.ok()) s = send_u16(sb, column);
    if (s.ok()) s = read_response(sb);
    CvnSqlColumn got{};
    if (s.ok()) s = read_record(sb, kColumnKind, &got, sizeof got);
    if (!s.ok()) return s;  // the connection stays open
    std::memcpy(desc, &got, sizeof got);
    return Status();
}

// ---- Listing calls ----

// A counted list read from the reply: the u16 count, then that many
// records of `kind` (or, with kind 0, strings cut into slots of `size`
// bytes), in one block of count slots.
Status read_list(CvnSessionBlock& sb, std::uint16_t kind, std::size_t size, void** out,
                 std::uint16_t* count) {
    std::uint16_t n = 0;
    if (Status s = read_value(sb, wire(net::ItemType::U16), &n); !s.ok()) return s;
    if (n == 0) return Status();
    void* raw = nullptr;
    if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(n * size), &raw); !s.ok()) return s;
    cvn::net::SessionPtr<void> block(raw, cvn::net::SessionFree{&sb});
    std::memset(raw, 0, n * size);
    auto* slots = static_cast<std::uint8_t*>(raw);
    for (std::uint16_t i = 0; i < n; ++i) {
        std::uint8_t* slot = slots + i * size;
        if (kind != 0) {
            if (Status s = read_record(sb, kind, slot, size); !s.ok()) return s;
            continue;
        }
        void* text = nullptr;
        if (Status s = receive_block(sb, wire(net::ItemType::String), &text); !s.ok()) return s;
        if (text == nullptr) return Status(CVNNET_UNEXPECTED_ITEM);
        std::strncpy(reinterpret_cast<char*>(slot), static_cast<const char*>(text), size - 1);
        cvn::net::SessionFree{&sb}(text);
    }
    *out = block.release();
    *count = n;
    return Status();
}

// One listing exchange on a connection of its own: the request with the
// record or the 12 texts, the counted list, the close.
Status server_list(CvnContextRec& ctx, std::uint16_t code, const CvnDsnInfo* pattern, CvnSqlConnectRec* rec,
                   std::uint16_t kind, std::size_t size, void** out, std::uint16_t* count) {
    CvnSessionBlock& sb = *ctx.session;
    KeptConnection conn(ctx);
    const std::int16_t items = rec != nullptr ? kConnectTexts : pattern != nullptr ? 1 : 0;
    Status s = conn.connect_application();
    if (s.ok()) s = open_request(ctx, code, items);
    if (s.ok() && pattern != nullptr) s = Status(nxNetSendStruct(&sb, pattern, kDsnKind));
    if (s.ok() && rec != nullptr) s = send_texts(sb, *rec);
    if (s.ok()) s = read_response(sb);
    if (s.ok()) s = read_list(sb, kind, size, out, count);
    if (s.ok()) s = conn.finish();
    if (!s.ok() && *out != nullptr) {
        cvn::net::SessionFree{&sb}(*out);
        *out = nullptr;
        *count = 0;
    }
    return s;
}

template <class T>
void clear_list(T** list, std::uint16_t* count) noexcept {
    if (list != nullptr) *list = nullptr;
    if (count != nullptr) *count = 0;
}

// The out list and count present at positions first and first + 1.
template <class T>
Status check_list_args(CvnSessionBlock& sb, T** list, std::uint16_t* count, const char* fn,
                       std::uint16_t first) {
    if (Status s = check_arg_present(sb, list, fn, first); !s.ok()) return s;
    return check_arg_present(sb, count, fn, static_cast<std::uint16_t>(first + 1));
}

Status sql_list_dsn(CvnContextRec* handle, std::uint8_t road, CvnDsnInfo** list, std::uint16_t* count) {
    constexpr const char* fn = "CvnSQLListDsn";
    clear_list(list, count);
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_list_args(sb, list, count, fn, 2); !s.ok()) return s;
    if (road == 0) return odbc::list_data_sources(sb, list, count);
    return server_list(*ctx, kListDsnRequest, nullptr, nullptr, kDsnKind, sizeof(CvnDsnInfo),
                       reinterpret_cast<void**>(list), count);
}

Status sql_get_dsn(CvnContextRec* handle, std::uint8_t road, const CvnDsnInfo* pattern, CvnDsnInfo** list,
                   std::uint16_t* count) {
    constexpr const char* fn = "CvnSQLGetDsn";
    clear_list(list, count);
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, pattern, fn, 2); !s.ok()) return s;
    if (Status s = check_list_args(sb, list, count, fn, 3); !s.ok()) return s;
    if (road == 0) return odbc::find_data_sources(sb, *pattern, list, count);
    return server_list(*ctx, kGetDsnRequest, pattern, nullptr, kDsnKind, sizeof(CvnDsnInfo),
                       reinterpret_cast<void**>(list), count);
}

Status sql_databases(CvnContextRec* handle, CvnSqlConnectRec* rec, char** names, std::uint16_t* count) {
    constexpr const char* fn = "CvnSQLDatabases";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_list_args(sb, names, count, fn, 3); !s.ok()) return s;
    clear_list(names, count);
    CvnSqlConnectRec none{};
    CvnSqlConnectRec& texts_rec = rec != nullptr ? *rec : none;
    fill_empty(texts_rec);
    return server_list(*ctx, kDatabasesRequest, nullptr, &texts_rec, 0, CVN_SQL_DB_NAME_SIZE,
                       reinterpret_cast<void**>(names), count);
}

template <class T>
Status sql_catalogue(CvnContextRec* handle, std::uint8_t road, CvnSqlConnectRec* rec, T** list,
                     std::uint16_t* count, std::uint16_t code, std::uint16_t kind, const char* fn,
                     Status (*local_list)(CvnSessionBlock&, const CvnSqlConnectRec&, T**, std::uint16_t*)) {
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, rec, fn, 2); !s.ok()) return s;
    if (Status s = check_list_args(sb, list, count, fn, 3); !s.ok()) return s;
    clear_list(list, count);
    fill_empty(*rec);
    if (road == 0) return local_list(sb, *rec, list, count);
    return server_list(*ctx, code, nullptr, rec, kind, sizeof(T), reinterpret_cast<void**>(list), count);
}

}  // namespace

CVNAPI_API int32_t cVNSQLConnect(CVN_HCTX context, uint8_t server_road, uint16_t* handle,
                                 CvnSqlConnectRec* rec) {
    return guarded([&] { return sql_connect(context, server_road, handle, rec); });
}

CVNAPI_API int32_t cVNSQLExec(CVN_HCTX context, uint8_t server_road, uint16_t handle, CvnSqlConnectRec* rec) {
    return guarded([&] { return sql_exec(context, server_road, handle, rec); });
}

CVNAPI_API int32_t cVNSQLDataReady(CVN_HCTX context, uint8_t server_road, CvnProcessState* state) {
    return guarded([&] { return sql_data_ready(context, server_road, state); });
}

CVNAPI_API int32_t cVNSQLGetRows(CVN_HCTX context, uint8_t server_road, uint16_t handle, uint16_t max_rows,
                                 char** rows, uint16_t* count) {
    return guarded([&] { return sql_get_rows(context, server_road, handle, max_rows, rows, count); });
}

CVNAPI_API int32_t cVNSQLDisconnect(CVN_HCTX context, uint8_t server_road, uint16_t handle) {
    return guarded([&] { return sql_disconnect(context, server_road, handle); });
}

CVNAPI_API int32_t CvnSQLListDsn(CVN_HCTX context, uint8_t server_road, CvnDsnInfo** list, uint16_t* count) {
    return guarded([&] { return sql_list_dsn(context, server_road, list, count); });
}

CVNAPI_API int32_t CvnSQLGetDsn(CVN_HCTX context, uint8_t server_road, const CvnDsnInfo* pattern,
                                CvnDsnInfo** list, uint16_t* count) {
    return guarded([&] { return sql_get_dsn(context, server_road, pattern, list, count); });
}

CVNAPI_API int32_t CvnSQLDatabases(CVN_HCTX context, CvnSqlConnectRec* rec, char** names, uint16_t* count) {
    return guarded([&] { return sql_databases(context, rec, names, count); });
}

CVNAPI_API int32_t CvnSQLTables(CVN_HCTX context, uint8_t server_road, CvnSqlConnectRec* rec,
                                CvnSqlTable** list, uint16_t* count) {
    return guarded([&] {
        return sql_catalogue<CvnSqlTable>(context, server_road, rec, list, count, kTablesRequest, kTableKind,
                                          "CvnSQLTables", odbc::list_tables);
    });
}

CVNAPI_API int32_t CvnSQLColumns(CVN_HCTX context, uint8_t server_road, CvnSqlConnectRec* rec,
                                 CvnSqlColumn** list, uint16_t* count) {
    return guarded([&] {
        return sql_catalogue<CvnSqlColumn>(context, server_road, rec, list, count, kColumnsRequest,
                                           kColumnKind, "CvnSQLColumns", odbc::list_columns);
    });
}

CVNAPI_API int32_t CvnGetNumSQLColumns(CVN_HCTX context, uint8_t server_road, uint16_t handle,
                                       uint16_t* count, uint8_t* multi_table) {
    return guarded([&] { return sql_num_columns(context, server_road, handle, count, multi_table); });
}

CVNAPI_API int32_t CvnGetSQLColumnDesc(CVN_HCTX context, uint8_t server_road, uint16_t handle,
                                       uint16_t column, CvnSqlColumn* desc) {
    return guarded([&] { return sql_column_desc(context, server_road, handle, column, desc); });
}
