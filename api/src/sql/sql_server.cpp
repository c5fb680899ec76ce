// The SQL calls: context and argument checks, the NULL texts of the
// caller's SQL connection record made empty, then either the server road
// (requests 15200 to 15210 on the active application's service, the query
// running as a server process polled with 10500) or the local road.
#include <cstring>
#include <span>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_sqlsrv.h"
#include "cvnnet_status.h"
#include "cvnnet_struct.h"
#include "instance.hpp"
#include "odbc_local.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Exec, get rows, disconnect, process state and the two column requests run on the connection that
// the connect request left open. The listing requests each open and close their own.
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
// Must equal the number of text pointers in the connection record. It is also the announced item
// count of the requests that carry the record, so a different number of texts would break the
// exchange.
constexpr std::int16_t kConnectTexts = 12;

// The server is given time to end the SQL connection's work before the
// client closes it after a disconnect or a failure.
constexpr std::uint32_t kCloseDelayMs = 4000;

// Has static storage because fill_empty() leaves pointers to it in the caller's record, where they
// remain after the call returns.
const char kEmpty[] = "";

// The record's texts in the order they travel.
std::span<const char*, kConnectTexts> texts(CvnSqlConnectRec& rec) noexcept {
    // Treats the record as an array of 12 pointers starting at dsn. The text members must stay
    // adjacent and in this order, with nothing of another type between them.
    return std::span<const char*, kConnectTexts>(&rec.dsn, kConnectTexts);
}

// Every NULL text of the caller's record becomes the empty text.
void fill_empty(CvnSqlConnectRec& rec) noexcept {
    for (const char*& t : texts(rec))
        if (t == nullptr) t = kEmpty;
}

Call& send_texts(Call& call, CvnSqlConnectRec& rec) {
    // No text may be NULL here, so fill_empty() runs first in every call that gets this far.
    for (const char* t : texts(rec)) call.text(t);
    return call;
}

// The next record item of `kind`, copied whole into out.
Call& read_record(Call& call, std::uint16_t kind, void* out, std::size_t size) {
    // Owns the received block, so it goes back to the session whether or not the read succeeds.
    // After a failed read out is untouched.
    net::SessionPtr<void> record(nullptr, net::SessionFree{&call.session()});
    if (call.read_record(kind, record).ok()) std::memcpy(out, record.get(), size);
    return call;
}

// The checks of a call that works on the SQL connection: pending code 0,
// local contexts accepted.
Status sql_context(CvnContextRec* handle, CvnContextRec** ctx, const char* fn) {
    return get_context(handle, ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn);
}

// A failed exchange on the SQL connection: the delay, then the connection
// closed and the context idle.
Status close_after_failure(Call& call) {
    // Blocks the calling thread for the full four seconds. A call made without an open SQL
    // connection comes through here too when its caller ends with this function.
    sleep_ms(kCloseDelayMs);
    return call.drop();
}

// Opens request `code` on the SQL connection the context holds open; -1
// when there is none, as on a closed connection. The call ends as the SQL
// calls say: close_after_failure(), keep() or drop().
Call& open_on_connection(Call& call, std::uint16_t code, std::int16_t items) {
    // A fresh connection would be no substitute, since the server's SQL handle belongs to the
    // exchange begun by the connect call.
    if (!call.connected()) return call.fail(Status(-1));
    // The item count is announced before the items, so each caller must append exactly that many:
    // exec announces 13 for the handle and 12 texts.
    return call.adopt().request(code, items);
}

// ---- Connection calls ----

Status server_connect(CvnContextRec& ctx, std::uint16_t* handle, CvnSqlConnectRec& rec) {
    Call call(ctx);
    // The connection is opened to outlive this call; keep() below leaves it with the context for
    // the calls that follow.
    call.connect_kept(Endpoint::Application).request(kConnectRequest, kConnectTexts);
    std::uint16_t got = 0;
    send_texts(call, rec).response().read_u16(got);
    // The caller's handle is written only after this check, so a failed connect leaves it as it
    // was.
    if (!call.ok()) return close_after_failure(call);
    *handle = got;
    call.keep(CVN_PENDING_IDLE);
    return Status();
}

Status sql_connect(CvnContextRec* handle, std::uint8_t road, std::uint16_t* out, CvnSqlConnectRec* rec) {
    constexpr const char* fn = "CvnSQLConnect";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, out, fn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, rec, fn, 3); !s.ok()) return s;
    // Done before the roads part, so neither road meets a NULL text. It changes the caller's own
    // record, not a copy.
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
    Call call(*ctx);
    // The connection texts travel again with the query, because the select list and clauses are
    // fields of the same record.
    open_on_connection(call, kExecRequest, kConnectTexts + 1).u16(conn_handle);
    send_texts(call, *rec).response();
    if (!call.ok()) return close_after_failure(call);
    // The query now runs as a server process. The context stays in this state until
    // sql_data_ready() sees the process end, and the calls that go through sql_context(), get rows
    // among them, require the idle state.
    call.keep(CVN_PENDING_PROCESS);
    return Status();
}

Status sql_data_ready(CvnContextRec* handle, std::uint8_t road, CvnProcessState* state) {
    constexpr const char* fn = "CvnSQLDataReady";
    CvnContextRec* ctx = nullptr;
    // On the server road polling is valid only while a query is pending. Once a poll has reported
    // the end the context is idle, and another poll is refused.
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
    Call call(*ctx);
    // The reply is read into a local copy, so a failed exchange leaves the caller's state record
    // unchanged.
    CvnProcessState got{};
    read_record(open_on_connection(call, kProcessStateRequest, 0).response(), kProcessStateKind, &got,
                sizeof got);
    if (!call.ok()) return close_after_failure(call);
    std::memcpy(state, &got, sizeof got);
    // The SQL connection stays open for the rows either way.
    call.keep(got.running != 0 ? CVN_PENDING_PROCESS : CVN_PENDING_IDLE);
    return Status();
}

// Row texts read so far are freed when the call fails.
struct RowsRead {
    // rows and count are the caller's own array and counter. The count is raised with each stored
    // row, so release() always knows how many blocks to free.
    CvnSessionBlock& sb;
    char** rows;
    std::uint16_t* count;
    // Frees the stored rows, clears their slots and sets the count to 0, so the caller is left
    // with no pointer to freed memory.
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
    // With a maximum of 0 the array may be NULL: the loops below store nothing and the count stays
    // 0.
    if (max > 0)
        if (Status s = check_arg_present(sb, rows, fn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, fn, 5); !s.ok()) return s;
    if (max > 0) rows[0] = nullptr;
    *count = 0;
    RowsRead read{sb, rows, count};
    if (road == 0) {
        Status s;
        // A NULL row marks the end of the result. With a maximum of 10 and 4 rows left, the fifth
        // fetch ends the loop and the count is 4; a count equal to the maximum leaves open whether
        // more rows follow.
        while (*count < max) {
            char* row = nullptr;
            s = odbc::local_fetch(sb, conn_handle, &row);
            if (!s.ok() || row == nullptr) break;
            rows[(*count)++] = row;
        }
        // Rows fetched before a failing one stay in the array with their count, and the status
        // tells of the failure.
        return s;
    }
    Call call(*ctx);
    open_on_connection(call, kGetRowsRequest, 2).u16(conn_handle).u16(max).response();
    // Ends at the maximum, at a NULL text or at a failed read. Only the failed read makes the call
    // itself fail, so fewer rows than asked for is a normal answer.
    while (call.ok() && *count < max) {
        void* text = nullptr;
        if (!call.read_block(ItemType::String, &text).ok() || text == nullptr) break;
        // The block passes to the caller as received, without a copy, so the caller must free it
        // through the session.
        rows[(*count)++] = static_cast<char*>(text);
    }
    if (!call.ok()) {
        // The rows go back before the connection is closed, so a failed call hands over none of
        // the rows it had read.
        read.release();
        return close_after_failure(call);
    }
    // Passes the current pending code back unchanged, so the next block of rows can be asked for
    // on the same connection.
    call.keep(ctx->pending);
    return Status();
}

Status sql_disconnect(CvnContextRec* handle, std::uint8_t road, std::uint16_t conn_handle) {
    constexpr const char* fn = "CvnSQLDisconnect";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (road == 0) return odbc::local_disconnect(sb, conn_handle);
    Call call(*ctx);
    open_on_connection(call, kDisconnectRequest, 1).u16(conn_handle).response();
    // The delay comes before the outcome is looked at, because the connection is closed in both
    // cases: dropped after a failed exchange, finished in order after a good one.
    sleep_ms(kCloseDelayMs);
    if (!call.ok()) return call.drop();
    return call.finish();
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
    // Both values are collected here and handed over together, so a reply that breaks off after
    // the count changes neither of the caller's variables.
    std::uint16_t n = 0;
    std::uint8_t flag = 0;
    Call call(*ctx);
    open_on_connection(call, kNumColumnsRequest, 1).u16(conn_handle).response();
    call.read_u16(n).read_number(ItemType::Flag, flag);
    call.keep(ctx->pending);  // the connection stays open, also after a failure
    if (!call.ok()) return call.status();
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
    Call call(*ctx);
    open_on_connection(call, kColumnDescRequest, 2).u16(conn_handle).u16(column).response();
    // Received apart from the caller's record, which is overwritten only by a complete
    // description.
    CvnSqlColumn got{};
    read_record(call, kColumnKind, &got, sizeof got);
    call.keep(ctx->pending);  // the connection stays open, also after a failure
    if (!call.ok()) return call.status();
    std::memcpy(desc, &got, sizeof got);
    return Status();
}

// ---- Listing calls ----

// A counted list read from the reply: the u16 count, then that many
// records of `kind` (or, with kind 0, strings cut into slots of `size`
// bytes), in one block of count slots. The slots grow with what arrives;
// the block is made once every entry has come.
Call& read_list(Call& call, std::uint16_t kind, std::size_t size, void** out, std::uint16_t* count) {
    CvnSessionBlock& sb = call.session();
    std::uint16_t n = 0;
    // An empty list needs no block. *out and *count keep the NULL and 0 that the calls set before
    // the exchange.
    if (!call.read_u16(n).ok() || n == 0) return call;
    std::vector<std::uint8_t> slots;
    if (kind != 0) {
        std::uint32_t received = 0;
        // All n records must come: a list that ends early is refused, not shortened.
        call.receive_records(kind, n, size, size, EarlyEnd::Refuse, slots, received);
    } else {
        // Each string is taken into a session block, copied into its slot and freed at the end of
        // the round. Slot i begins at i * size, so the caller can step through the result by a
        // fixed width.
        for (std::uint16_t i = 0; i < n && call.ok(); ++i) {
            void* text = nullptr;
            if (!call.read_block(ItemType::String, &text).ok()) break;
            net::SessionPtr<void> held(text, net::SessionFree{&sb});
            // The count promised n names, so a NULL one is an error here, unlike in
            // sql_get_rows(), where it marks the end.
            if (text == nullptr) return call.fail(Status(CVNNET_UNEXPECTED_ITEM));
            const std::size_t at = slots.size();
            // resize() fills the new slot with zeros and the copy below stops at size - 1, so a
            // name that is too long is cut but still ends with a NUL.
            slots.resize(at + size);
            std::strncpy(reinterpret_cast<char*>(slots.data() + at), static_cast<const char*>(text),
                         size - 1);
        }
    }
    if (!call.ok()) return call;
    void* raw = nullptr;
    // Hands the allocation's status to the call, so a lack of memory ends the call like a failed
    // read.
    if (!call.fail(net::session_alloc(sb, static_cast<std::uint32_t>(slots.size()), &raw)).ok()) return call;
    std::memcpy(raw, slots.data(), slots.size());
    *out = raw;
    *count = n;
    return call;
}

// One listing exchange on a connection of its own: the request with the
// record or the 12 texts, the counted list, the close.
Status server_list(CvnContextRec& ctx, std::uint16_t code, const CvnDsnInfo* pattern, CvnSqlConnectRec* rec,
                   std::uint16_t kind, std::size_t size, void** out, std::uint16_t* count) {
    CvnSessionBlock& sb = *ctx.session;
    Call call(ctx);
    // Must match what is appended below: 12 texts for a connection record, one record for a
    // pattern, nothing for the plain data source listing.
    const std::int16_t items = rec != nullptr ? kConnectTexts : pattern != nullptr ? 1 : 0;
    call.connect_kept(Endpoint::Application).request(code, items);
    if (pattern != nullptr) call.record(pattern, kDsnKind);
    if (rec != nullptr) send_texts(call, *rec);
    // finish() runs whether or not the list was read, and its status covers the whole exchange
    // including the close.
    const Status s = read_list(call.response(), kind, size, out, count).finish();
    // The list may be complete when closing fails. Its block is freed then, so a failed listing
    // never leaves the caller memory to release.
    if (!s.ok() && *out != nullptr) {
        cvn::net::SessionFree{&sb}(*out);
        *out = nullptr;
        *count = 0;
    }
    return s;
}

// Accepts NULL for both pointers because sql_list_dsn() and sql_get_dsn() call it before their
// arguments have been checked.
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
    // Cleared ahead of the context check, so even an invalid context leaves an empty list behind.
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
    // The pattern is const on both roads: locally it is compared with the listed records, on the
    // server road it is sent whole as the request's single item.
    if (road == 0) return odbc::find_data_sources(sb, *pattern, list, count);
    return server_list(*ctx, kGetDsnRequest, pattern, nullptr, kDsnKind, sizeof(CvnDsnInfo),
                       reinterpret_cast<void**>(list), count);
}

// Has no road argument: the database names always come from the server.
Status sql_databases(CvnContextRec* handle, CvnSqlConnectRec* rec, char** names, std::uint16_t* count) {
    constexpr const char* fn = "CvnSQLDatabases";
    CvnContextRec* ctx = nullptr;
    if (Status s = sql_context(handle, &ctx, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_list_args(sb, names, count, fn, 3); !s.ok()) return s;
    // Comes after the checks here, so a refused context or argument leaves the caller's variables
    // as they were.
    clear_list(names, count);
    // The record is optional. Without one, 12 empty texts are sent from this local record, so the
    // request has the same shape either way.
    CvnSqlConnectRec none{};
    CvnSqlConnectRec& texts_rec = rec != nullptr ? *rec : none;
    fill_empty(texts_rec);
    // Kind 0 makes read_list() expect strings. The result is one block of count names, each
    // CVN_SQL_DB_NAME_SIZE bytes wide, with the name at index i starting at i times that size.
    return server_list(*ctx, kDatabasesRequest, nullptr, &texts_rec, 0, CVN_SQL_DB_NAME_SIZE,
                       reinterpret_cast<void**>(names), count);
}

// Shared by the table and column listings, which differ only in record type, request code, kind
// and local function. T must have the layout of the record sent by the server, since its bytes are
// copied unchanged.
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

// A server_road of 0 chooses the local driver manager and any other value the server. Later calls
// must pass the same choice, because a handle means something only on the road that gave it.
CVNAPI_API int32_t cVNSQLConnect(CVN_HCTX context, uint8_t server_road, uint16_t* handle,
                                 CvnSqlConnectRec* rec) {
    return guarded([&] { return sql_connect(context, server_road, handle, rec); });
}

// On the local road a failed query also closes the connection, so the handle cannot be used again
// and a new connect is needed.
CVNAPI_API int32_t cVNSQLExec(CVN_HCTX context, uint8_t server_road, uint16_t handle, CvnSqlConnectRec* rec) {
    return guarded([&] { return sql_exec(context, server_road, handle, rec); });
}

CVNAPI_API int32_t cVNSQLDataReady(CVN_HCTX context, uint8_t server_road, CvnProcessState* state) {
    return guarded([&] { return sql_data_ready(context, server_road, state); });
}

// rows must have room for max_rows pointers; only the first *count of them are set to row texts.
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

// One block holds all the names, so it is freed once and not name by name.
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

// Meaningful after a query has run: on the local road the count and the flag are set while its
// result columns are described.
CVNAPI_API int32_t CvnGetNumSQLColumns(CVN_HCTX context, uint8_t server_road, uint16_t handle,
                                       uint16_t* count, uint8_t* multi_table) {
    return guarded([&] { return sql_num_columns(context, server_road, handle, count, multi_table); });
}

// On the local road a column number of 0 or above the count gives status 0 and leaves desc
// untouched, so success alone does not prove that it was filled.
CVNAPI_API int32_t CvnGetSQLColumnDesc(CVN_HCTX context, uint8_t server_road, uint16_t handle,
                                       uint16_t column, CvnSqlColumn* desc) {
    return guarded([&] { return sql_column_desc(context, server_road, handle, column, desc); });
}

void cvn::api::forget_odbc_driver_manager() noexcept {
    odbc::forget_driver_manager();
}
