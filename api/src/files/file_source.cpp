// The source-context rule, the name rule and the streaming of a client file
// for the file-driven requests: see file_source.hpp.
#include "file_source.hpp"

#include <cstring>
#include <string_view>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "object_store.hpp"
#include "cvnsys_file.h"
#include "report_stream_portion.hpp"

namespace cvn::api {

namespace {

constexpr std::size_t kPortionBytes = 1000;

bool given(const char* s) noexcept {
    return s != nullptr && *s != '\0';
}

// Reads until `want` bytes are in buf or the file ends; the bytes read.
// A failing read is the end of the file.
std::size_t fill(std::int32_t fd, char* buf, std::size_t want) {
    std::size_t have = 0;
    while (have < want) {
        std::int32_t got = 0;
        CvnSdStatus pair{};
        if (CvnSdFileRead(&pair, fd, buf + have, static_cast<std::uint32_t>(want - have), &got) != 0 ||
            got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    return have;
}

}  // namespace

Status resolve_source(CvnContextRec* dest, CvnContextRec* source, const char* app, const char* db,
                      const char* name, const NameRule& rule, const char* function, FileSource& out) {
    if (Status s = get_context(dest, &out.dest, CVN_PENDING_IDLE, CallRule::ServerOnly, function); !s.ok())
        return s;
    if (Status s = get_context(source, &out.source, CVN_PENDING_IDLE, CallRule::LocalAllowed, function);
        !s.ok())
        return s;
    CvnSessionBlock& sb = *out.dest->session;
    out.local = out.source->local != 0;
    out.app = app;
    out.db = db;
    if (given(app) || given(db)) {
        const Status s = rule.check_object_name ? check_app_db_name(sb, name, function, 5)
                                                : check_arg_present(sb, name, function, 5);
        if (!s.ok()) return s;
        if (std::strlen(name) > kFileNameMax) {
            return report(sb, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, name, CVN_ARG_STRING);
        }
        out.open_name = name;
        if (rule.extension != nullptr && std::strchr(name, '.') == nullptr) out.open_name += rule.extension;
        out.sent_name = rule.send_extended_name ? out.open_name : std::string(name);
    } else {
        if (Status s = check_file_name(sb, name, function, 5); !s.ok()) return s;
        out.open_name = name;
        out.sent_name = name;
    }
    return Status();
}

LocalFile::~LocalFile() {
    if (fd_ >= 0) (void)CvnSdFileClose(nullptr, fd_);
}

SheetReader::SheetReader(CvnSessionBlock& session) noexcept : session_(session) {
    std::memset(&state_, 0, sizeof state_);
    state_.file = -1;
}

SheetReader::~SheetReader() {
    close();
}

Status SheetReader::open(const std::string& path) {
    open_ = true;
    return Status(nxShrOpenSS(&session_, path.c_str(), &state_));
}

Status SheetReader::read(char* record) {
    return Status(nxShrReadSSRecord(&session_, record, &state_));
}

void SheetReader::close() noexcept {
    if (!open_) return;
    open_ = false;
    (void)nxShrCloseSS(&session_, &state_);
}

Status sheet_path(CvnContextRec& context, const char* app, const char* db, const std::string& name,
                  std::string& out) {
    if (!given(app) && !given(db)) {
        out = name;
        return Status();
    }
    std::string dir;
    if (Status s = build_local_dir(context, app, db, false, dir); !s.ok()) return s;
    out = dir + name;
    return Status();
}

void send_report_text(Call& call, std::int32_t fd) {
    // The window holds the carried bytes, then what the file gives, up to
    // one byte more than a portion: that byte tells whether the file goes
    // on, and only then is the portion cut at a break.
    char buf[kReportPortionBytes + 1];
    std::size_t held = 0;
    const GCLOCALE locale = call.session().locale_handle;
    for (;;) {
        held += fill(fd, buf + held, sizeof buf - held);
        if (held == 0) return;
        const std::size_t n = next_report_portion(locale, std::string_view(buf, held));
        char portion[kReportPortionBytes + 1];
        std::memcpy(portion, buf, n);
        portion[n] = '\0';
        if (!call.text(portion).ok()) return;
        std::memmove(buf, buf + n, held - n);
        held -= n;
    }
}

void send_plain_text(Call& call, std::int32_t fd) {
    char buf[kPortionBytes + 1];
    for (;;) {
        const std::size_t n = fill(fd, buf, kPortionBytes);
        if (n == 0) return;
        buf[n] = '\0';
        // The item's length counts the NUL, also after a NUL inside the data.
        if (!call.bytes(ItemType::String, buf, static_cast<std::uint32_t>(n + 1)).ok()) return;
        if (n < kPortionBytes) return;
    }
}

void send_sheet_rows(Call& call, SheetReader& sheet) {
    std::string record(CVNSHR_SHEET_RECORD_MAX, '\0');
    while (call.ok() && !sheet.at_end()) {
        if (Status s = sheet.read(record.data()); !s.ok()) {
            call.fail(s);
            return;
        }
        // The reader answers an empty string once it has reached its end.
        if (sheet.at_end() && record[0] == '\0') return;
        call.text(record.c_str());
    }
}

}  // namespace cvn::api
