// Scripts and data from a file: CvnReportFile, CvnUpdateFile, CvnCalcFile
// and CvnSetDefaultCalcFile. A local source context streams the client's
// file to the destination's application service; a server source names the
// object (application, database, name) for the server to read itself.
#include <cstring>
#include <string>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "object_store.hpp"
#include "cvn/session.hpp"
#include "cvnapi_files.h"
#include "cvnapi_filters.h"
#include "file_source.hpp"
#include "mbtext32.h"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kReportRequest = 10100;
constexpr std::uint16_t kUpdateRequest = 10701;
constexpr std::uint16_t kCalcProcessRequest = 10301;
constexpr std::uint16_t kCalcRequest = 10302;
constexpr std::uint16_t kSetDefaultCalcRequest = 10303;
constexpr std::int32_t kScriptNotListed = 1030214;

constexpr NameRule kReportRule{".rep", true, false};
constexpr NameRule kUpdateRule{".txt", false, true};
constexpr NameRule kCalcRule{".csc", true, false};
constexpr NameRule kDefaultCalcRule{nullptr, true, false};

// How the text of a local source travels.
enum class Stream { Report, Plain };

// Opens the client's file as text (a local source only).
Status open_text(const FileSource& src, LocalFile& file) {
    return open_local_file(*src.source, src.app, src.db, src.open_name.c_str(), file.fd());
}

// The source of a script request, and the client's file opened as text
// when the source is local.
Status open_source(CvnContextRec* handle, CvnContextRec* source, const char* app, const char* db,
                   const char* name, const NameRule& rule, const char* function, FileSource& src,
                   LocalFile& file) {
    if (Status s = resolve_source(handle, source, app, db, name, rule, function, src); !s.ok()) return s;
    return src.local ? open_text(src, file) : Status();
}

// A request on the destination's application service, its first item
// saying whether a text or an object follows.
Call& source_request(Call& call, const FileSource& src, std::uint16_t request) {
    return call.connect_kept(Endpoint::Application)
        .request(request, -1)
        .u16(src.local ? kSourceText : kSourceObject);
}

// The items after the request's leading ones: the object's names, or the
// file's text.
void send_source(Call& call, const FileSource& src, std::int32_t fd, Stream how) {
    if (!src.local) {
        call.text(src.app).text(src.db).text(src.sent_name.c_str());
        return;
    }
    if (how == Stream::Report) {
        send_report_text(call, fd);
    } else {
        send_plain_text(call, fd);
    }
}

Status report_file(CvnContextRec* handle, CvnContextRec* source, const char* app, const char* db,
                   const char* name, std::uint8_t output, std::uint8_t second) {
    FileSource src;
    LocalFile file;
    if (Status s = open_source(handle, source, app, db, name, kReportRule, "CvnReportFile", src, file);
        !s.ok())
        return s;
    Call call(*src.dest);
    source_request(call, src, kReportRequest).u8(ItemType::Flag, output).u8(ItemType::Flag, second);
    send_source(call, src, file.get(), Stream::Report);
    if (!call.end().response().ok()) return call.finish();
    if (output != 0) {
        call.keep(CVN_PENDING_STRINGS);
        return Status();
    }
    // Without output the server answers one string, which is not the caller's.
    void* text = nullptr;
    call.read_block(ItemType::String, &text);
    net::SessionPtr<void> dropped(text, net::SessionFree{&call.session()});
    return call.finish();
}

Status update_file(CvnContextRec* handle, CvnContextRec* source, const char* app, const char* db,
                   const char* name, std::uint8_t store, std::uint8_t unlock) {
    FileSource src;
    if (Status s = resolve_source(handle, source, app, db, name, kUpdateRule, "CvnUpdateFile", src); !s.ok())
        return s;
    CvnSessionBlock& sb = *src.source->session;
    SheetReader sheet(sb);
    LocalFile file;
    if (src.local) {
        std::string path;
        if (Status s = sheet_path(*src.source, app, db, src.open_name, path); !s.ok()) return s;
        if (Status s = sheet.open(path); !s.ok()) return s;
        if (!sheet.is_sheet()) {
            sheet.close();
            if (Status s = open_text(src, file); !s.ok()) return s;
        }
    }
    Call call(*src.dest);
    source_request(call, src, kUpdateRequest).u8(ItemType::Flag, store).u8(ItemType::Flag, unlock);
    if (src.local && sheet.is_sheet()) {
        send_sheet_rows(call, sheet);
    } else {
        send_source(call, src, file.get(), Stream::Plain);
    }
    return call.end().response().finish();
}

// The calculation list check of a server script: unless the user may run
// every script, the name must be one of the listed 9-byte names, compared
// without regard to case. 1030214 (level 4, user and script) otherwise.
Status check_calc_list(CvnContextRec& ctx, const char* app, const char* db, const char* name) {
    CvnSessionBlock& sb = *ctx.session;
    char user[CVN_SESS_USER_LEN + 1] = {};
    std::strncpy(user, sb.user, CVN_SESS_USER_LEN);
    std::uint8_t all = 0;
    std::uint16_t count = 0;
    char* scripts = nullptr;
    if (Status s = Status(CvnGetCalcList(&ctx, user, app, db, &all, &count, &scripts)); !s.ok()) return s;
    // Freed on every road, the refusal's too.
    net::SessionPtr<char> list(scripts, net::SessionFree{&sb});
    if (all != 0) return Status();
    const std::int32_t name_length = static_cast<std::int32_t>(std::strlen(name));
    for (std::uint16_t i = 0; i < count; ++i) {
        const char* entry = scripts + static_cast<std::size_t>(i) * CVN_CALC_LIST_ENTRY;
        const auto entry_length = static_cast<std::int32_t>(strnlen(entry, CVN_CALC_LIST_ENTRY));
        if (GCStrcmp(sb.locale_handle, name, name_length, entry, entry_length, GC_CMP_IGNORE_CASE) == 0)
            return Status();
    }
    return report(sb, kScriptNotListed, CVN_MSG_ERROR, user, CVN_ARG_STRING, name, CVN_ARG_STRING);
}

Status calc_file(CvnContextRec* handle, CvnContextRec* source, const char* app, const char* db,
                 const char* name, std::uint8_t process) {
    FileSource src;
    LocalFile file;
    if (Status s = open_source(handle, source, app, db, name, kCalcRule, "CvnCalcFile", src, file); !s.ok())
        return s;
    if (!src.local) {
        if (Status s = check_calc_list(*src.dest, app, db, name); !s.ok()) return s;
    }
    Call call(*src.dest);
    source_request(call, src, process != 0 ? kCalcProcessRequest : kCalcRequest);
    send_source(call, src, file.get(), Stream::Plain);
    if (!call.end().response().ok()) return call.finish();
    // A calculation process runs: its state is polled on this connection.
    call.keep(CVN_PENDING_PROCESS);
    return Status();
}

Status set_default_calc_file(CvnContextRec* handle, CvnContextRec* source, const char* app, const char* db,
                             const char* name) {
    FileSource src;
    LocalFile file;
    if (Status s =
            open_source(handle, source, app, db, name, kDefaultCalcRule, "CvnSetDefaultCalcFile", src, file);
        !s.ok())
        return s;
    Call call(*src.dest);
    source_request(call, src, kSetDefaultCalcRequest);
    send_source(call, src, file.get(), Stream::Plain);
    return call.end().response().finish();
}

}  // namespace

CVNAPI_API int32_t CvnReportFile(CVN_HCTX context, CVN_HCTX source, const char* application,
                                 const char* database, const char* script, uint8_t output,
                                 uint8_t second_flag) {
    return guarded(
        [&] { return report_file(context, source, application, database, script, output, second_flag); });
}

CVNAPI_API int32_t CvnUpdateFile(CVN_HCTX context, CVN_HCTX source, const char* application,
                                 const char* database, const char* data_file, uint8_t store, uint8_t unlock) {
    return guarded(
        [&] { return update_file(context, source, application, database, data_file, store, unlock); });
}

CVNAPI_API int32_t CvnCalcFile(CVN_HCTX context, CVN_HCTX source, const char* application,
                               const char* database, const char* script, uint8_t server_process) {
    return guarded([&] { return calc_file(context, source, application, database, script, server_process); });
}

CVNAPI_API int32_t CvnSetDefaultCalcFile(CVN_HCTX context, CVN_HCTX source, const char* application,
                                         const char* database, const char* script) {
    return guarded([&] { return set_default_calc_file(context, source, application, database, script); });
}
