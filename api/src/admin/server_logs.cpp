// The server's logs, archive objects and files: CvnGetLogFile,
// CvnDeleteLogFile, CvnWriteToLogFile, CvnLogSize, cVNListArchiveObjects
// and CvnListFiles. The values and flags these calls carry mean something
// to the server only; they are passed through unchanged.
#include <cstring>
#include <vector>

#include "cvn/api/call.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_srvobj.h"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"
#include "server_objects.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Requests about logs, archive objects and files, each built from a context check, argument checks
// and one exchange. Apart from the log fetch, which hands its items and target path to
// fetch_stream, the helpers connect to the agent themselves and end with finish. Application and
// database names are optional: given decides whether a name is worth checking, and or_empty turns
// NULL into the empty text that is sent in its place. The two listing calls clear their outputs
// first, read into locals, and pass a block from the session's allocator to the caller only after
// finish has succeeded.
constexpr std::uint16_t kArchiveListRequest = 11100;
constexpr std::uint16_t kListFilesRequest = 11312;
constexpr std::uint16_t kGetLogRequest = 12100;
constexpr std::uint16_t kDeleteLogRequest = 12101;
constexpr std::uint16_t kWriteLogRequest = 12103;
constexpr std::uint16_t kLogSizeRequest = 12104;
constexpr std::uint16_t kFileInfoKind = CVN_REC_FILE_INFO;

// NULL and the empty string both count as no name, so callers skip the name check for either.
bool given(const char* name) noexcept {
    return name != nullptr && *name != '\0';
}

// Keeps the item in the request when the caller passed NULL: the announced item count stays right
// and later items do not move up.
const char* or_empty(const char* text) noexcept {
    return text != nullptr ? text : "";
}

// The next item as text up to its NUL (or its end), into a block from the
// session's allocator.
Call& receive_text(Call& call, char** out) {
    // The length is not known beforehand, so the text is gathered in a string first and the block
    // is then sized to fit.
    std::string text;
    // On failure *out is left untouched, so the caller has to set it to NULL beforehand.
    if (!call.read_text(text).ok()) return call;
    CvnSessionBlock& sb = call.session();
    void* block = nullptr;
    // Passing the allocation's status through fail records an error in the call, where the
    // caller's finish will report it; a good status leaves the call usable. The extra byte is for
    // the NUL, so a text of 5 characters takes 6 bytes.
    if (!call.fail(cvn::net::session_alloc(sb, static_cast<std::uint32_t>(text.size() + 1), &block)).ok())
        return call;
    std::memcpy(block, text.c_str(), text.size() + 1);
    *out = static_cast<char*>(block);
    return call;
}

Status list_archive_objects(CvnContextRec* handle, std::uint16_t* count, char** list) {
    constexpr const char* kFn = "CvnListArchiveObjects";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 3); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Call call(*ctx);
    std::uint16_t n = 0;
    char* text = nullptr;
    // The chain is an argument, so it runs in full before receive_text starts: the count is taken
    // off the reply first, then the text.
    receive_text(call.connect(Endpoint::Agent).request(kArchiveListRequest, 0).response().read_u16(n), &text);
    // Takes ownership before finish is tested, so a text that arrived is freed if the exchange
    // fails at its end. If no text was read, it holds NULL.
    cvn::net::SessionPtr<char> held(text, cvn::net::SessionFree{&sb});
    if (Status s = call.finish(); !s.ok()) return s;
    *count = n;
    *list = held.release();
    return Status();
}

Status get_log_file(CvnContextRec* handle, const char* app, std::uint32_t value, const char* path) {
    constexpr const char* kFn = "CvnGetLogFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, path, kFn, 4); !s.ok()) return s;
    // Only a name that was given is checked; without one the empty text is sent.
    if (given(app)) {
        if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    }
    // The 2 must match the number of items the lambda appends. The lambda captures by reference,
    // so it may be used only while this call is running.
    return fetch_stream(
        *ctx, kGetLogRequest, 2, [&](Call& call) { call.text(or_empty(app)).u32(ItemType::U32, value); },
        path, CVNAPI_LOG_WRITE);
}

Status delete_log_file(CvnContextRec* handle, const char* app) {
    constexpr const char* kFn = "CvnDeleteLogFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    // NULL and the empty name both pass unchecked and send the same request.
    if (given(app)) {
        if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    }
    // A local context passes the check, and the request goes out all the same.
    Call call(*ctx);
    return call.connect(Endpoint::Agent)
        .request(kDeleteLogRequest, 1)
        .text(or_empty(app))
        .response()
        .finish();
}

Status write_to_log_file(CvnContextRec* handle, std::uint8_t flag, const char* text) {
    constexpr const char* kFn = "CvnWriteToLogFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, text, kFn, 3); !s.ok()) return s;
    Call call(*ctx);
    // The items go out in the opposite order to the parameters, text first and then flag. The
    // position 3 in the check above is that of the parameter, not of the item.
    return call.connect(Endpoint::Agent)
        .request(kWriteLogRequest, 2)
        .text(text)
        .u8(ItemType::Flag, flag)
        .response()
        .finish();
}

// The size pointer is optional here: NULL is accepted, the request is still made, and the status
// is the only result.
Status log_size(CvnContextRec* handle, std::uint8_t flag, const char* app, std::uint32_t* size) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnLogSize"); !s.ok())
        return s;
    Call call(*ctx);
    std::uint32_t got = 0;
    if (!call.connect(Endpoint::Agent)
             .request(kLogSizeRequest, 2)
             .text(or_empty(app))
             .u8(ItemType::Flag, flag)
             .response()
             .read_u32(got)
             .ok())
        return call.finish();
    // Reached only when the value was read; if the read fails, the caller's variable keeps what it
    // held and is not zeroed.
    if (size != nullptr) *size = got;
    return call.finish();
}

Status list_files(CvnContextRec* handle, const char* app, const char* db, std::uint32_t value,
                  std::uint16_t* count, CvnUtilFileInfo** list) {
    constexpr const char* kFn = "CvnListFiles";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // Each name is checked on its own, so a database may be given without an application. Both
    // checks run before the outputs are cleared, so a refused name leaves *count and *list as they
    // were.
    if (given(app)) {
        if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    }
    if (given(db)) {
        if (Status s = check_app_db_name(sb, db, kFn, 3); !s.ok()) return s;
    }
    if (Status s = check_arg_present(sb, count, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 6); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Call call(*ctx);
    std::uint16_t n = 0;
    // The count is believed one record at a time: nothing is sized by it
    // before its records have arrived.
    std::vector<CvnUtilFileInfo> found;
    // The whole exchange is one expression. Since C++17 the part of a chain before a call is
    // evaluated ahead of that call's arguments, so read_u16 has filled n by the time it is passed
    // to receive_records. With an older evaluation order, n could still be 0 there.
    if (Status s = call.connect(Endpoint::Agent)
                       .request(kListFilesRequest, 3)
                       .text(or_empty(app))
                       .text(or_empty(db))
                       .u32(ItemType::U32, value)
                       .response()
                       .read_u16(n)
                       .receive_records(kFileInfoKind, n, found)
                       .finish();
        !s.ok())
        return s;
    // An empty listing is a success, with the count 0 and the NULL list set above.
    if (found.empty()) return Status();
    cvn::net::SessionPtr<CvnUtilFileInfo> block(nullptr, cvn::net::SessionFree{&sb});
    // The exchange is already finished, so an allocation failure is returned directly and the
    // outputs stay cleared.
    if (Status s = cvn::net::session_alloc_array(sb, found.size(), block); !s.ok()) return s;
    // The vector's memory cannot be handed out: the caller gets a block from the session's
    // allocator, so the records are copied across as raw bytes.
    std::memcpy(block.get(), found.data(), found.size() * sizeof(CvnUtilFileInfo));
    *count = static_cast<std::uint16_t>(found.size());
    *list = block.release();
    return Status();
}

}  // namespace

CVNAPI_API int32_t cVNListArchiveObjects(CVN_HCTX context, uint16_t* count, char** list) {
    return guarded([&] { return list_archive_objects(context, count, list); });
}

// The value is sent as a 32-bit item after the application name, and path is required.
CVNAPI_API int32_t CvnGetLogFile(CVN_HCTX context, const char* application, uint32_t value,
                                 const char* path) {
    return guarded([&] { return get_log_file(context, application, value, path); });
}

CVNAPI_API int32_t CvnDeleteLogFile(CVN_HCTX context, const char* application) {
    return guarded([&] { return delete_log_file(context, application); });
}

CVNAPI_API int32_t CvnWriteToLogFile(CVN_HCTX context, uint8_t flag, const char* text) {
    return guarded([&] { return write_to_log_file(context, flag, text); });
}

CVNAPI_API int32_t CvnLogSize(CVN_HCTX context, uint8_t flag, const char* application, uint32_t* size) {
    return guarded([&] { return log_size(context, flag, application, size); });
}

// On success the caller takes over *list as one block of *count entries.
CVNAPI_API int32_t CvnListFiles(CVN_HCTX context, const char* application, const char* database,
                                uint32_t value, uint16_t* count, CvnUtilFileInfo** list) {
    return guarded([&] { return list_files(context, application, database, value, count, list); });
}
