// Whole-database requests of the file family: validation (11103) and export
// (11023) as server processes, an outside load (10730), an outline
// object's header (11025 to the agent), and archive and restore, which
// this client does not support.
#include <cstring>
#include <string>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_files.h"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kValidateRequest = 11103;
constexpr std::uint16_t kExportRequest = 11023;
constexpr std::uint16_t kLoadExternalRequest = 10730;
constexpr std::uint16_t kOutlineHeaderRequest = 11025;

// The context is checked first, so a bad handle gives its own error rather than the not-supported
// one. Nothing is sent to a server.
Status not_supported(CvnContextRec* handle, const char* fn) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, fn); !s.ok()) return s;
    return report(*ctx->session, CVNAPI_NOT_SUPPORTED, CVN_MSG_ERROR, fn, CVN_ARG_STRING);
}

// After the response of a request that starts a server process: its state
// is polled on this connection.
Status keep_process(Call& call) {
    // A failed call is finished at once and its error returned; only a successful response leaves
    // the connection open and marked pending.
    if (!call.ok()) return call.finish();
    call.keep(CVN_PENDING_PROCESS);
    return Status();
}

// Success means the process has started, not that the database is valid: the outcome comes from
// polling. The names get no check here, unlike in export_db.
Status validate_db(CvnContextRec* handle, const char* app, const char* db) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnValidateDB");
        !s.ok())
        return s;
    Call call(*ctx);
    // The steps are chained without a look at each one; keep_process judges the chain as a whole.
    call.connect_kept(Endpoint::Application).request(kValidateRequest, 2).text(app).text(db).response();
    return keep_process(call);
}

// The names are still checked, though only path and the two options are sent, so a bad name stops
// the export before any connection is made.
Status export_db(CvnContextRec* handle, const char* app, const char* db, const char* path,
                 std::uint16_t first, std::uint16_t second) {
    constexpr const char* kFn = "CvnExport";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::ServerOnly, kFn, {app, db}); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // Reported as argument 4, after the context and the two names.
    if (Status s = check_file_name(sb, path, kFn, 4); !s.ok()) return s;
    // The export runs in the context's active application and database;
    // the names checked above do not travel.
    Call call(*ctx);
    // The 3 announced here counts the items that follow: the path and the two 16-bit values.
    // Adding an item means raising it.
    call.connect_kept(Endpoint::Application).request(kExportRequest, 3).text(path).u16(first).u16(second);
    return keep_process(call.response());
}

// An ordinary exchange, unlike validation and export: finish() ends it, and no process is left to
// poll. The two texts are passed on unchecked.
Status load_external(CvnContextRec* handle, const char* first, const char* second, std::uint8_t flag) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "cVNLoadExternal");
        !s.ok())
        return s;
    Call call(*ctx);
    return call.connect(Endpoint::Application)
        .request(kLoadExternalRequest, 3)
        .text(first)
        .text(second)
        .u8(ItemType::Flag, flag)
        .response()
        .finish();
}

// Copies text into a field of `size` bytes: cut to size - 1 and
// NUL-terminated.
void copy_field(char* field, std::size_t size, const std::string& text) {
    // size must be at least 1, since size - 1 would wrap at 0. With size 9, a text of 12 bytes is
    // cut to 8 and one zero follows; a text of 3 bytes is followed by 6 zeros.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    // Clears the whole remainder, not just one byte, so nothing of the field's earlier content
    // shows behind a shorter text.
    std::memset(field + n, 0, size - n);
}

// All arguments are checked before the agent is contacted, and the reply is gathered in locals
// before the header is touched. The object name follows the same rule as application and database
// names.
Status outline_header(CvnContextRec* handle, const char* app, const char* db, const char* object,
                      CvnObjectHeader* header) {
    constexpr const char* kFn = "cVNGetOutlineHeader";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::Privileged, kFn, {app, db}); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_app_db_name(sb, object, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, header, kFn, 5); !s.ok()) return s;
    Call call(*ctx);
    call.connect(Endpoint::Agent)
        .request(kOutlineHeaderRequest, 3)
        .text(app)
        .text(db)
        .text(object)
        .response();
    // The reply is positional: server, application, database and user, then a 32-bit value. The
    // reads must keep this order, and the copies below rely on the same indexes.
    std::string names[4];
    // No read is checked here; an error in any of them surfaces in finish().
    for (std::string& n : names) call.read_text(n);
    std::uint32_t value = 0;
    call.read_u32(value);
    // A reply without all five items leaves the caller's block as it was.
    if (Status s = call.finish(); !s.ok()) return s;
    copy_field(header->server, sizeof header->server, names[0]);
    copy_field(header->application, sizeof header->application, names[1]);
    copy_field(header->database, sizeof header->database, names[2]);
    copy_field(header->user, sizeof header->user, names[3]);
    header->header_value = value;
    return Status();
}

}  // namespace

// As in the other entry points, the work returns a Status inside guarded, which gives the C caller
// its int32_t.
CVNAPI_API int32_t CvnArchive(CVN_HCTX context) {
    return guarded([&] { return not_supported(context, "CvnArchive"); });
}

CVNAPI_API int32_t CvnRestore(CVN_HCTX context) {
    return guarded([&] { return not_supported(context, "CvnRestore"); });
}

// After success the context is pending on the process, no longer idle as the calls in this file
// require.
CVNAPI_API int32_t CvnValidateDB(CVN_HCTX context, const char* application, const char* database) {
    return guarded([&] { return validate_db(context, application, database); });
}

// On success the export may still be running; the context stays pending as after CvnValidateDB.
CVNAPI_API int32_t CvnExport(CVN_HCTX context, const char* application, const char* database,
                             const char* path, uint16_t first_option, uint16_t second_option) {
    return guarded(
        [&] { return export_db(context, application, database, path, first_option, second_option); });
}

CVNAPI_API int32_t cVNLoadExternal(CVN_HCTX context, const char* first, const char* second, uint8_t flag) {
    return guarded([&] { return load_external(context, first, second, flag); });
}

// On any error the caller's header is left unchanged, so it holds new data only when the call
// returns success.
CVNAPI_API int32_t cVNGetOutlineHeader(CVN_HCTX context, const char* application, const char* database,
                                       const char* object, CvnObjectHeader* header) {
    return guarded([&] { return outline_header(context, application, database, object, header); });
}
