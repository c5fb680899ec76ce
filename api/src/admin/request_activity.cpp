// Request activity: the agent's request activity record of the server or of
// one application, and the sort of its request status entries by database
// name, user name or request code.
#include <cstdlib>
#include <cstring>

#include "agent_record.hpp"
#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_dbinfo.h"
#include "dbinfo_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kActivityRequest = 12014;

Status get_activity(CvnContextRec* handle, const char* app, CvnReqActivity** out) {
    constexpr const char* kFn = "CvnGetReqActivity";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_optional_name(sb, app, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, out, kFn, 3); !s.ok()) return s;
    *out = nullptr;
    // A NULL name asks about the whole server: its item is the empty name.
    return agent_record(*ctx, kActivityRequest, CVN_REC_REQ_ACTIVITY, app, out);
}

// Byte order of two NUL-terminated fields of `width` bytes, unsigned, no
// locale: -1, 0 or 1.
int compare_field(const char* a, const char* b, std::size_t width) noexcept {
    for (std::size_t i = 0; i < width; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

const CvnReqStatusEntry& entry(const void* p) noexcept {
    return *static_cast<const CvnReqStatusEntry*>(p);
}

}  // namespace

CVNAPI_API int32_t CvnGetReqActivity(CVN_HCTX context, const char* application, CvnReqActivity** activity) {
    return guarded([&] { return get_activity(context, application, activity); });
}

CVNAPI_API int32_t CvnSortReqStatus(uint32_t count, CvnReqStatusEntry* entries, CvnReqStatusCompare compare) {
    if (entries != nullptr && compare != nullptr && count > 1)
        std::qsort(entries, count, sizeof(CvnReqStatusEntry), compare);
    return 0;
}

CVNAPI_API int CvnCmpReqStatusDbName(const void* a, const void* b) {
    return compare_field(entry(a).database, entry(b).database, sizeof entry(a).database);
}

CVNAPI_API int CvnCmpReqStatusUser(const void* a, const void* b) {
    return compare_field(entry(a).user, entry(b).user, sizeof entry(a).user);
}

CVNAPI_API int CvnCmpReqStatusReqCode(const void* a, const void* b) {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    // The entries are byte-packed: the code is read where it lies.
    std::memcpy(&x, static_cast<const std::uint8_t*>(a) + offsetof(CvnReqStatusEntry, request_code),
                sizeof x);
    std::memcpy(&y, static_cast<const std::uint8_t*>(b) + offsetof(CvnReqStatusEntry, request_code),
                sizeof y);
    return static_cast<int>(x) - static_cast<int>(y);
}
