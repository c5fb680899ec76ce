// The client dimension build, cVNScanObject: the outline engine opens a
// client outline file, the data-load library builds dimensions into it
// from a rules file and one of this library's record sources, and the
// outline is written back only when the build succeeded. Rules on a server
// are copied to a temporary file, which is removed on every path.
#include <cstring>
#include <string>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "object_store.hpp"
#include "cvnapi_load.h"
#include "cvnapi_otl_engine.h"
#include "cvnapi_srvobj.h"
#include "cvnsys_file.h"
#include "load_rules.hpp"
#include "record_sources.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr const char* kFn = "CvnScanObject";
// The outline records its changes while the build edits it.
constexpr std::uint8_t kRecordChanges = 1;
// The build has changed the outline on purpose: it is written unverified.
constexpr std::uint8_t kNoVerify = 1;

// A rules file copied from the server: removed when the build ends.
class TemporaryRules {
public:
    TemporaryRules() = default;
    ~TemporaryRules() {
        if (path_[0] == '\0') return;
        CvnSdStatus pair{};
        (void)CvnSdFileRemove(&pair, path_);
    }
    TemporaryRules(const TemporaryRules&) = delete;
    TemporaryRules& operator=(const TemporaryRules&) = delete;
    // Reserves the name (nxShrTmpnam creates the file).
    Status reserve() { return Status(nxShrTmpnam(path_)); }
    const char* path() const noexcept { return path_; }

private:
    char path_[CVNSHR_TMPNAM_MAX] = {};
};

// The source a build reads, with the states of all four (one is used).
struct SourceChoice {
    CvnShrSourceFunc callback = nullptr;
    void* state = nullptr;
    std::int16_t sql_flag = 0;
    std::string data_path;
    TextFileSourceState text;
    CvnShrSheetState sheet{};
    bool sheet_open = false;
    SqlSourceState sql;
    ServerFileSourceState server;
};

// Picks the record source of the data object and, for a client file, opens
// it with the spreadsheet reader (whose failure ends the build here).
Status choose_source(CvnContextRec& data_ctx, const CvnObjectDef& data, const CvnSqlLogin* login,
                     SourceChoice& out) {
    CvnSessionBlock& session = *data_ctx.session;
    if (login != nullptr) {
        init_sql_state(out.sql, data_ctx, login);
        out.callback = &sqlRecordSource;
        out.state = &out.sql;
        out.sql_flag = 1;
        return Status();
    }
    if (data_ctx.local == 0) {
        out.server.context = &data_ctx;
        out.server.object = &data;
        out.callback = &serverFileRecordSource;
        out.state = &out.server;
        return Status();
    }
    std::string path;
    if (Status s =
            build_object_path(data_ctx, data.type, data.application, data.database, data.object, false, path);
        !s.ok())
        return s;
    out.data_path = extended_name(path.c_str(), data.type);
    std::memset(&out.sheet, 0, sizeof out.sheet);
    out.sheet.file = -1;
    out.sheet_open = true;
    if (Status s(nxShrOpenSS(&session, out.data_path.c_str(), &out.sheet)); !s.ok()) return s;
    if (out.sheet.kind != CVNSHR_SHEET_NONE) {
        out.callback = &sheetFileRecordSource;
        out.state = &out.sheet;
        return Status();
    }
    out.sheet_open = false;
    if (Status s(nxShrCloseSS(&session, &out.sheet)); !s.ok()) return s;
    out.text.path = out.data_path.c_str();
    out.callback = &textFileRecordSource;
    out.state = &out.text;
    return Status();
}

// Releases what a source still holds once the library has returned: the
// spreadsheet reader and the SQL slots and connection of a build that
// failed before its source was opened (a second release does nothing).
void release_source(CvnSessionBlock& session, SourceChoice& source) noexcept {
    if (source.sheet_open) (void)nxShrCloseSS(&session, &source.sheet);
    if (source.callback == &sqlRecordSource) (void)release_sql_state(session, source.sql);
}

// Opens the outline, runs the build, writes the outline back when the
// build succeeded and closes it in every case; the first failure.
Status run_build(CvnSessionBlock& session, const char* outline_path, const std::string& rules_path,
                 SourceChoice& source, CvnShrMbrUnknown** unknown, const char* error_path) {
    CvnOtlEngine engine{};
    cVNGetOutlineEngine(&engine);
    CVN_HOUTLINE outline = nullptr;
    Status answer(engine.open_outline(&session, outline_path, kRecordChanges, &outline));
    if (answer.ok()) {
        answer = Status(nxShrScanObject(&session, outline, rules_path.c_str(), source.sql_flag,
                                        source.callback, source.state, unknown, error_path));
    }
    if (answer.ok()) answer = Status(engine.write_outline(outline, outline_path, kNoVerify));
    if (outline != nullptr) {
        const Status closed(engine.close_outline(outline));
        if (answer.ok()) answer = closed;
    }
    return answer;
}

Status scan_object(CvnContextRec* handle, const char* outline_path, const CvnObjectDef* rules,
                   const CvnObjectDef* data, CvnShrMbrUnknown** unknown, const char* error_path,
                   const CvnSqlLogin* login) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, outline_path, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, rules, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, data, kFn, 4); !s.ok()) return s;
    if (unknown != nullptr) *unknown = nullptr;

    CvnContextRec* rules_ctx = nullptr;
    if (Status s = get_context(rules->context, &rules_ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn);
        !s.ok())
        return s;
    TemporaryRules copy;
    std::string rules_path;
    if (rules_ctx->local != 0) {
        if (Status s = build_object_path(*ctx, rules->type, rules->application, rules->database,
                                         rules->object, false, rules_path);
            !s.ok())
            return s;
    } else {
        if (Status s = copy.reserve(); !s.ok()) return s;
        rules_path = copy.path();
        if (Status s(CvnGetObject(rules->context, rules->type, rules->application, rules->database,
                                  rules->object, copy.path(), 0));
            !s.ok())
            return s;
    }

    CvnContextRec* data_ctx = nullptr;
    if (Status s = get_context(data->context, &data_ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn);
        !s.ok())
        return s;
    CvnSessionBlock& data_session = *data_ctx->session;
    SourceChoice source;
    Status answer = choose_source(*data_ctx, *data, login, source);
    if (answer.ok()) answer = run_build(data_session, outline_path, rules_path, source, unknown, error_path);
    release_source(data_session, source);
    return answer;
}

}  // namespace

CVNAPI_API int32_t cVNScanObject(CVN_HCTX context, const char* outline_path, const CvnObjectDef* rules,
                                 const CvnObjectDef* data, CvnShrMbrUnknown** unknown, const char* error_path,
                                 const CvnSqlLogin* sql) {
    return guarded([&] { return scan_object(context, outline_path, rules, data, unknown, error_path, sql); });
}
