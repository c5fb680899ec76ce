// The data-load library's rule and list functions under a context handle,
// and the writer of a member error list as a text file. Each call checks
// its context (idle, a local one allowed) under its own name and hands the
// library the context's session block.
#include <cstring>
#include <string>
#include <string_view>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/save_target.hpp"
#include "cvnapi_load.h"
#include "cvnsys_file.h"
#include "object_store.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Runs body(session) after the context check under fn.
template <class Body>
std::int32_t with_session(CvnContextRec* handle, const char* fn, Body&& body) noexcept {
    return guarded([&] {
        CvnContextRec* ctx = nullptr;
        if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn); !s.ok())
            return s;
        return Status(body(ctx->session));
    });
}

constexpr std::int32_t kErrorFileWrite = CVNAPI_LOG_WRITE;

// The line of each reason; %s stands for the member name.
struct ReasonLine {
    std::uint16_t reason;
    const char* text;
};
constexpr ReasonLine kReasonLines[] = {
    {CVNSHR_ERR_WRONG_DIM_COLUMN, "\\\\ Member %s In Wrong Column For Dimension\n"},
    {CVNSHR_ERR_WRONG_GEN_COLUMN, "\\\\ Member %s In Wrong Column For Generation\n"},
    {CVNSHR_ERR_NOT_FOUND, "\\\\ Member %s Not Found In Database\n"},
    {CVNSHR_ERR_NO_ACCESS, "\\\\ Incorrect Access To Store Record\n"},
    {CVNSHR_ERR_NAME_SYNTAX, "\\\\ Incorrect Syntax For Member %s\n"},
    {CVNSHR_ERR_BAD_NUMBER, "\\\\ Invalid number in data column\n"},
    {CVNSHR_ERR_EMPTY_COLUMNS, "\\\\ Record rejected because of null column(s)\n"},
    {CVNSHR_ERR_TWO_MEMBERS, "\\\\ Duplicate Members From Same Dimension On Data Record\n"},
    {CVNSHR_ERR_HEADER_DIMENSION,
     "\\\\ Member in data file cannot be from the same dimension as members in Header Name of the rules "
     "file\n"},
};

// The reason's line with the member name in place of %s (a NULL name
// stands as an empty one); empty for a reason without a line.
std::string reason_line(const CvnShrMbrErr& node) {
    for (const ReasonLine& l : kReasonLines) {
        if (l.reason != node.reason) continue;
        std::string line = l.text;
        if (const std::size_t at = line.find("%s"); at != std::string::npos)
            line.replace(at, 2, node.name != nullptr ? node.name : "");
        return line;
    }
    return {};
}

// Writes all of text; false on a failed or short write.
bool write_text(CvnSdStatus* pair, std::int32_t fd, std::string_view text) noexcept {
    while (!text.empty()) {
        std::int32_t put = 0;
        if (CvnSdFileWrite(pair, fd, text.data(), static_cast<std::uint32_t>(text.size()), &put) != 0 ||
            put <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

Status write_member_errors(CvnContextRec* handle, const char* path, const CvnShrMbrErr* list,
                           std::uint8_t append) {
    constexpr const char* kFn = "CvnWriteMbrErr";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, path, kFn, 2); !s.ok()) return s;
    std::string text;
    for (const CvnShrMbrErr* node = list; node != nullptr; node = node->next) {
        text += reason_line(*node);
        if (node->record != nullptr) {
            text += node->record;
            text += "\n\n";
        }
    }
    // A new list replaces the file whole through the save rule, so it keeps
    // who owns and may read it and a cut write leaves the earlier list.
    if (append == 0) return save_local_file(sb, path, text, kErrorFileWrite);
    CvnSdStatus own{};
    CvnSdStatus* pair = sb.status_pair != nullptr ? sb.status_pair : &own;
    // Appended under the save rule's look, as every log the user keeps: a
    // link another user could move, another user's file or one of several
    // names in a folder others can write is refused in words; the open's
    // status is the answer.
    std::string refusal;
    const int fd = cvn::sys::open_append_stream(path, refusal);
    if (fd < 0) {
        pair->status = CVNSD_FILE_OPEN;
        pair->syserr = static_cast<std::uint32_t>(errno);
        if (!refusal.empty())
            (void)report(sb, kErrorFileWrite, CVN_MSG_ERROR, refusal.c_str(), CVN_ARG_STRING);
        return Status(CVNSD_FILE_OPEN);
    }
    const bool written = write_text(pair, fd, text);
    const bool closed = CvnSdFileClose(pair, fd) == 0;
    if (!written || !closed) return report(sb, kErrorFileWrite, CVN_MSG_ERROR, path, CVN_ARG_STRING);
    return Status();
}

}  // namespace

CVNAPI_API int32_t cVNWriteRule(CVN_HCTX context, int32_t file, const CvnShrRule* rule) {
    return with_session(context, "CvnWriteRule",
                        [&](CvnSessionBlock* sb) { return nxShrWriteRule(sb, file, rule); });
}

CVNAPI_API int32_t cVNReadRule(CVN_HCTX context, int32_t file, CvnShrRule** rule, uint16_t version) {
    return with_session(context, "CvnReadRule",
                        [&](CvnSessionBlock* sb) { return nxShrReadRule(sb, file, rule, version); });
}

CVNAPI_API int32_t cVNApplyRule(CVN_HCTX context, CvnShrField** head, const CvnShrRule* rule) {
    return with_session(context, "CvnApplyRule",
                        [&](CvnSessionBlock* sb) { return nxShrApplyRule(sb, head, rule); });
}

CVNAPI_API int32_t cVNReplaceSubString(CVN_HCTX context, CvnShrField* field, const CvnShrPayReplace* item) {
    return with_session(context, "CvnReplaceSubString",
                        [&](CvnSessionBlock* sb) { return nxShrReplaceSubString(sb, field, item); });
}

CVNAPI_API int32_t cVNReplaceWholeWord(CVN_HCTX context, CvnShrField* field, const CvnShrPayReplace* item) {
    return with_session(context, "CvnReplaceWholeWord",
                        [&](CvnSessionBlock* sb) { return nxShrReplaceWholeWord(sb, field, item); });
}

CVNAPI_API int32_t cVNFreeRule(CVN_HCTX context, CvnShrRule* rule) {
    return with_session(context, "CvnFreeRule", [&](CvnSessionBlock* sb) { return nxShrFreeRule(sb, rule); });
}

CVNAPI_API int32_t cVNParseDBHeader(CVN_HCTX context, const char* text, CvnShrHeaderField* field) {
    return with_session(context, "CvnParseDBHeader",
                        [&](CvnSessionBlock* sb) { return nxShrParseDBHeader(sb, text, field); });
}

CVNAPI_API int32_t cVNApplyDelim(CVN_HCTX context, const char* record, CvnShrField** head, uint16_t width,
                                 uint8_t delimiter, uint16_t* count, uint16_t rule_field_count) {
    return with_session(context, "CvnApplyDelim", [&](CvnSessionBlock* sb) {
        return nxShrApplyDelim(sb, record, head, width, delimiter, count, rule_field_count);
    });
}

CVNAPI_API int32_t cVNFreeMbrTrans(CVN_HCTX context, CvnShrMbrTrans* list) {
    return with_session(context, "CvnFreeMbrTrans",
                        [&](CvnSessionBlock* sb) { return nxShrFreeMbrTrans(sb, list); });
}

CVNAPI_API int32_t cVNFreeMbrUnknown(CVN_HCTX context, CvnShrMbrUnknown* list) {
    return with_session(context, "CvnFreeMbrUnknown",
                        [&](CvnSessionBlock* sb) { return nxShrFreeMbrUnknown(sb, list); });
}

CVNAPI_API int32_t CvnFreeMbrErr(CVN_HCTX context, CvnShrMbrErr* list) {
    return with_session(context, "CvnFreeMbrErr",
                        [&](CvnSessionBlock* sb) { return nxShrFreeMbrErr(sb, list); });
}

CVNAPI_API int32_t cVNWriteMbrErr(CVN_HCTX context, const char* path, const CvnShrMbrErr* list,
                                  uint8_t append) {
    return guarded([&] { return write_member_errors(context, path, list, append); });
}
