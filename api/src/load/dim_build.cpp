// Dimension builds on the server: CvnBuildDimension (11050) and
// CvnBuildDimFile (11051) send the rules name, the source mode and the data
// (the client's file or spreadsheet rows, a server data path, or the SQL
// user and password), then write the server's error text, which comes as
// (length, block) pairs, into the caller's error file; CvnBuildDimStart
// asks the agent to prepare the active database for a build (11037).
#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/byte_fields.hpp"
#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/save_target.hpp"
#include "object_store.hpp"
#include "cvn/session.hpp"
#include "cvnapi_load.h"
#include "cvnapi_objects.h"
#include "cvnsys_file.h"
#include "file_source.hpp"
#include "load_rules.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kBuildRequest = 11050;
constexpr std::uint16_t kBuildFileRequest = 11051;
constexpr std::uint16_t kBuildStartRequest = 11037;
constexpr std::uint16_t kFileNameArg = 5;
constexpr std::int32_t kCannotOpen = CVNAPI_LOCAL_FILE_OPEN;
constexpr std::int32_t kCannotWrite = CVNAPI_LOG_WRITE;
// The error file appended to: create, append, read and write.
constexpr int kAppendFlags = O_RDWR | O_APPEND | O_CREAT;
// A client data file travels in portions of this many bytes, each with a NUL.
constexpr std::uint32_t kPortion = 4095;

constexpr std::uint16_t kFromClient = 0;
constexpr std::uint16_t kFromServer = 1;
constexpr std::uint16_t kFromSql = 2;

bool has_dot(const std::string& s) noexcept {
    return s.find('.') != std::string::npos;
}

// Transport statuses and the dropped connection's -1 skip the error file.
bool transport_status(Status s) noexcept {
    return s.code() == -1 || (s.code() >= 1040000 && s.code() <= 1042000);
}

struct SdPair {
    CvnSdStatus own{};
    CvnSdStatus* pair;
    explicit SdPair(CvnSessionBlock& sb) noexcept : pair(sb.status_pair != nullptr ? sb.status_pair : &own) {}
};

// Sends the client's data: a spreadsheet's rows up to its end or its first
// empty row, else the file in NUL-terminated portions.
void send_client_data(Call& call, SheetReader& sheet, std::int32_t fd) {
    if (sheet.is_sheet()) {
        std::string row(CVNSHR_SHEET_RECORD_MAX, '\0');
        while (call.ok() && !sheet.at_end()) {
            if (Status s = sheet.read(row.data()); !s.ok()) {
                call.fail(s);
                return;
            }
            if (row[0] == '\0') return;
            call.text(row.c_str());
        }
        return;
    }
    SdPair sd(call.session());
    std::vector<char> buffer(kPortion + 1);
    while (call.ok()) {
        std::int32_t got = 0;
        if (CvnSdFileRead(sd.pair, fd, buffer.data(), kPortion, &got) != 0) {
            call.fail(Status(static_cast<std::int32_t>(sd.pair->status)));
            return;
        }
        if (got <= 0) return;
        buffer[static_cast<std::size_t>(got)] = '\0';
        call.bytes(ItemType::String, buffer.data(), static_cast<std::uint32_t>(got) + 1);
    }
}

// Writes the reply's (length, block) pairs into the error file, appended
// or (overwrite) in place of the earlier file; the status of the error
// file's handling (0, 1030100 or 1030213).
Status write_error_file(Call& call, const std::string& path, bool overwrite) {
    CvnSessionBlock& sb = call.session();
    SdPair sd(sb);
    std::int32_t fd = -1;
    Status answer;
    // A new error file replaces the earlier one whole, through the save
    // rule, once every pair has arrived; an appended one is written as the
    // pairs come, opened where it stands under the same rule's look (a
    // link another user can move is not followed, another user's file in a
    // folder others can write is not written; the null device is). A
    // refusal is told in the rule's words, which begin with the file.
    std::string text;
    if (!overwrite) {
        std::string refusal;
        fd = cvn::sys::open_in_place_stream(path, kAppendFlags, refusal);
        if (fd < 0) {
            fd = -1;
            answer = report(sb, kCannotOpen, CVN_MSG_ERROR, refusal.empty() ? path.c_str() : refusal.c_str(),
                            CVN_ARG_STRING);
        }
    }
    // Every pair is read, also once the file cannot take them.
    while (call.ok()) {
        std::vector<std::uint8_t> item;
        bool arrived = false;
        if (!call.read_item(ItemType::I32, item, &arrived).ok() || !arrived) break;
        std::int32_t length = 0;
        if (item.size() >= sizeof length) length = load_le<std::int32_t>(item.data());
        if (length <= 0) continue;
        if (!call.read_item(ItemType::Block, item).ok()) break;
        if (!answer.ok()) continue;
        const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(length),
                                                            static_cast<std::uint32_t>(item.size()));
        if (overwrite) {
            text.append(reinterpret_cast<const char*>(item.data()), count);
            continue;
        }
        std::int32_t put = 0;
        if (fd >= 0 && (CvnSdFileWrite(sd.pair, fd, item.data(), count, &put) != 0 ||
                        put != static_cast<std::int32_t>(count)))
            answer = report(sb, kCannotWrite, CVN_MSG_ERROR, path.c_str(), CVN_ARG_STRING);
    }
    if (overwrite) {
        if (!answer.ok()) return answer;
        // An empty error file is not kept: the earlier one is removed under
        // the save rule's look, so that another user's file in a folder
        // others can write, or a file reached through a link another user
        // can move, stays.
        if (text.empty()) {
            std::string why;
            (void)cvn::sys::remove_saved_file(path, why);
            return Status();
        }
        return save_local_file(sb, path, text, kCannotWrite);
    }
    if (fd >= 0) {
        std::int32_t size = 0;
        const bool sized = CvnSdFileLength(sd.pair, fd, &size) == 0;
        (void)CvnSdFileClose(sd.pair, fd);
        // Taken away from the folder the save rule's look holds, never by
        // the path again.
        std::string why;
        if (sized && size == 0) (void)cvn::sys::remove_saved_file(path, why);
    }
    return answer;
}

Status build_dimension(CvnContextRec* handle, const CvnObjectDef* rules, const CvnObjectDef* data,
                       const CvnSqlLogin* sql, const char* error_path, bool file_call, bool overwrite) {
    const char* fn = file_call ? "CvnBuildDimFile" : "CvnBuildDimension";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, rules, fn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, data, fn, 3); !s.ok()) return s;
    CvnContextRec* rules_ctx = nullptr;
    CvnContextRec* data_ctx = nullptr;
    if (Status s = get_context(rules->context, &rules_ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn);
        !s.ok())
        return s;
    if (Status s = get_context(data->context, &data_ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn);
        !s.ok())
        return s;

    // The paths, checked as file names and extended.
    std::string rules_path;
    if (rules_ctx->local != 0) {
        if (Status s = build_object_path(*rules_ctx, CVN_OBJ_RULES, rules->application, rules->database,
                                         rules->object, false, rules_path);
            !s.ok())
            return s;
    } else if (rules->object != nullptr) {
        rules_path = rules->object;
    }
    if (Status s =
            check_file_name(sb, rules->object == nullptr ? nullptr : rules_path.c_str(), fn, kFileNameArg);
        !s.ok())
        return s;
    if (!has_dot(rules_path)) rules_path += ".rul";
    std::string data_path;
    if (sql == nullptr) {
        if (data_ctx->local != 0) {
            if (Status s = build_object_path(*data_ctx, data->type, data->application, data->database,
                                             data->object, false, data_path);
                !s.ok())
                return s;
        } else if (data->object != nullptr) {
            data_path = data->object;
        }
        if (Status s =
                check_file_name(sb, data->object == nullptr ? nullptr : data_path.c_str(), fn, kFileNameArg);
            !s.ok())
            return s;
        data_path = extended_name(data_path.c_str(), data->type);
    }
    std::string err_path;
    if (!empty_text(error_path)) {
        if (Status s = check_file_name(sb, error_path, fn, kFileNameArg); !s.ok()) return s;
        err_path = error_path;
        if (!has_dot(err_path)) err_path += ".err";
    }

    // The rules name the server gets.
    RulesRef ref;
    if (rules_ctx->local == 0) {
        ref.name = sent_rules_name(rules_path);
    } else if (Status s = upload_rules(*ctx, rules_path, ref); !s.ok()) {
        return s;
    }

    const std::uint16_t mode = sql != nullptr ? kFromSql : data_ctx->local == 0 ? kFromServer : kFromClient;
    SheetReader sheet(*data_ctx->session);
    LocalFile file;
    Status opened;
    if (mode == kFromClient) {
        opened = sheet.open(data_path);
        if (opened.ok() && !sheet.is_sheet()) {
            sheet.close();
            SdPair sd(sb);
            if (CvnSdFileOpen(sd.pair, data_path.c_str(), CVNSD_O_BINARY, 0, &file.fd()) != 0) {
                file.fd() = -1;
                opened = report(sb, kCannotOpen, CVN_MSG_ERROR, data_path.c_str(), CVN_ARG_STRING);
            }
        }
    }
    Status answer = opened;
    if (opened.ok()) {
        Call call(*ctx);
        call.connect(Endpoint::Application)
            .request(file_call ? kBuildFileRequest : kBuildRequest, -1)
            .text(ref.name.c_str())
            .u16(mode);
        if (mode == kFromClient) {
            send_client_data(call, sheet, file.get());
        } else if (mode == kFromServer) {
            call.text(data_path.c_str());
        } else {
            call.text(sql->user).text(sql->password);
        }
        call.end().response();
        Status errors;
        if (!err_path.empty() && !transport_status(call.status())) {
            errors = write_error_file(call, err_path, file_call && overwrite);
        }
        const Status request = call.finish();
        answer = request.ok() ? errors : request;
    }
    remove_temporary(*ctx, ref);
    return answer;
}

Status build_start(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, "CvnBuildDimStart");
        !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    const std::string app(net::session_name(sb.application, CVN_SESS_APP_LEN));
    const std::string db(net::session_name(sb.database, CVN_SESS_DB_LEN));
    Call call(*ctx);
    call.connect(Endpoint::Agent)
        .request(kBuildStartRequest, 2)
        .text(app.c_str())
        .text(db.c_str())
        .response();
    return call.finish();
}

}  // namespace

std::string cvn::api::sent_rules_name(const std::string& path) {
    std::string name = path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot <= 4) name.resize(dot);
    return name;
}

CVNAPI_API int32_t CvnBuildDimension(CVN_HCTX context, const CvnObjectDef* rules, const CvnObjectDef* data,
                                     const CvnSqlLogin* sql, const char* error_path) {
    return guarded([&] { return build_dimension(context, rules, data, sql, error_path, false, false); });
}

CVNAPI_API int32_t CvnBuildDimFile(CVN_HCTX context, const CvnObjectDef* rules, const CvnObjectDef* data,
                                   const CvnSqlLogin* sql, const char* error_path, uint8_t overwrite) {
    return guarded(
        [&] { return build_dimension(context, rules, data, sql, error_path, true, overwrite != 0); });
}

CVNAPI_API int32_t CvnBuildDimStart(CVN_HCTX context) {
    return guarded([&] { return build_start(context); });
}
