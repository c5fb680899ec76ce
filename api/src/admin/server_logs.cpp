// The server's logs, archive objects and files: CvnGetLogFile,
// CvnDeleteLogFile, CvnWriteToLogFile, CvnLogSize, cVNListArchiveObjects
// and CvnListFiles. The values and flags these calls carry mean something
// to the server only; they are passed through unchanged.
#include <cstring>
#include <vector>

#include "agent_exchange.hpp"
#include "api_guard.hpp"
#include "cvn/api_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_srvobj.h"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"
#include "server_objects.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kArchiveListRequest = 11100;
constexpr std::uint16_t kListFilesRequest = 11312;
constexpr std::uint16_t kGetLogRequest = 12100;
constexpr std::uint16_t kDeleteLogRequest = 12101;
constexpr std::uint16_t kWriteLogRequest = 12103;
constexpr std::uint16_t kLogSizeRequest = 12104;
constexpr std::uint16_t kFileInfoKind = CVN_REC_FILE_INFO;

bool given(const char* name) noexcept {
    return name != nullptr && *name != '\0';
}

const char* or_empty(const char* text) noexcept {
    return text != nullptr ? text : "";
}

// The next item as text up to its NUL (or its end), into a block from the
// session's allocator.
Status receive_text(CvnSessionBlock& sb, char** out) {
    std::vector<std::uint8_t> bytes;
    cvn::net::VectorItemBuffer buffer(bytes);
    cvn::net::ReceivedItem got;
    if (Status s = cvn::net::receive_item(sb, wire(net::ItemType::String), buffer, got); !s.ok()) return s;
    if (got.end) return Status(CVNNET_UNEXPECTED_ITEM);
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const std::size_t size = got.length == 0 ? 0 : ::strnlen(text, got.length);
    void* block = nullptr;
    if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(size + 1), &block); !s.ok())
        return s;
    if (size > 0) std::memcpy(block, text, size);
    static_cast<char*>(block)[size] = '\0';
    *out = static_cast<char*>(block);
    return Status();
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
    Exchange ex(sb);
    if (Status s = ex.connect(kAgentService); !s.ok()) return s;
    if (Status s = ex.request(kArchiveListRequest, 0, ctx->login_key); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    std::uint16_t n = 0;
    if (Status s = ex.receive(wire(net::ItemType::U16), &n, sizeof n); !s.ok()) return s;
    char* text = nullptr;
    if (Status s = receive_text(sb, &text); !s.ok()) return s;
    cvn::net::SessionPtr<char> held(text, cvn::net::SessionFree{&sb});
    if (Status s = ex.close(); !s.ok()) return s;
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
    if (given(app)) {
        if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    }
    return fetch_stream(
        *ctx, kGetLogRequest, 2,
        [&](Exchange& ex) {
            if (Status s = ex.send_string(or_empty(app)); !s.ok()) return s;
            return ex.send_u32(wire(net::ItemType::U32), value);
        },
        path, CVNAPI_LOG_WRITE);
}

Status delete_log_file(CvnContextRec* handle, const char* app) {
    constexpr const char* kFn = "CvnDeleteLogFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (given(app)) {
        if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    }
    // A local context passes the check, and the request goes out all the same.
    Exchange ex(sb);
    if (Status s = ex.connect(kAgentService); !s.ok()) return s;
    if (Status s = ex.request(kDeleteLogRequest, 1, ctx->login_key); !s.ok()) return s;
    if (Status s = ex.send_string(or_empty(app)); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    return ex.close();
}

Status write_to_log_file(CvnContextRec* handle, std::uint8_t flag, const char* text) {
    constexpr const char* kFn = "CvnWriteToLogFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, text, kFn, 3); !s.ok()) return s;
    Exchange ex(sb);
    if (Status s = ex.connect(kAgentService); !s.ok()) return s;
    if (Status s = ex.request(kWriteLogRequest, 2, ctx->login_key); !s.ok()) return s;
    if (Status s = ex.send_string(text); !s.ok()) return s;
    if (Status s = ex.send_u8(wire(net::ItemType::Flag), flag); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    return ex.close();
}

Status log_size(CvnContextRec* handle, std::uint8_t flag, const char* app, std::uint32_t* size) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnLogSize"); !s.ok()) return s;
    Exchange ex(*ctx->session);
    if (Status s = ex.connect(kAgentService); !s.ok()) return s;
    if (Status s = ex.request(kLogSizeRequest, 2, ctx->login_key); !s.ok()) return s;
    if (Status s = ex.send_string(or_empty(app)); !s.ok()) return s;
    if (Status s = ex.send_u8(wire(net::ItemType::Flag), flag); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    std::uint32_t got = 0;
    if (Status s = ex.receive(wire(net::ItemType::U32), &got, sizeof got); !s.ok()) return s;
    if (size != nullptr) *size = got;
    return ex.close();
}

Status list_files(CvnContextRec* handle, const char* app, const char* db, std::uint32_t value,
                  std::uint16_t* count, CvnUtilFileInfo** list) {
    constexpr const char* kFn = "CvnListFiles";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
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
    Exchange ex(sb);
    if (Status s = ex.connect(kAgentService); !s.ok()) return s;
    if (Status s = ex.request(kListFilesRequest, 3, ctx->login_key); !s.ok()) return s;
    if (Status s = ex.send_string(or_empty(app)); !s.ok()) return s;
    if (Status s = ex.send_string(or_empty(db)); !s.ok()) return s;
    if (Status s = ex.send_u32(wire(net::ItemType::U32), value); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    std::uint16_t n = 0;
    if (Status s = ex.receive(wire(net::ItemType::U16), &n, sizeof n); !s.ok()) return s;
    // The count is believed one record at a time: nothing is sized by it
    // before its records have arrived.
    std::vector<CvnUtilFileInfo> found;
    if (Status s = receive_records(sb, kFileInfoKind, n, found); !s.ok()) return s;
    if (Status s = ex.close(); !s.ok()) return s;
    if (found.empty()) return Status();
    cvn::net::SessionPtr<CvnUtilFileInfo> block(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = cvn::net::session_alloc_array(sb, found.size(), block); !s.ok()) return s;
    std::memcpy(block.get(), found.data(), found.size() * sizeof(CvnUtilFileInfo));
    *count = static_cast<std::uint16_t>(found.size());
    *list = block.release();
    return Status();
}

}  // namespace

CVNAPI_API int32_t cVNListArchiveObjects(CVN_HCTX context, uint16_t* count, char** list) {
    return guarded([&] { return list_archive_objects(context, count, list); });
}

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

CVNAPI_API int32_t CvnListFiles(CVN_HCTX context, const char* application, const char* database,
                                uint32_t value, uint16_t* count, CvnUtilFileInfo** list) {
    return guarded([&] { return list_files(context, application, database, value, count, list); });
}
