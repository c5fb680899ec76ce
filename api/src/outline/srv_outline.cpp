// The outline queries of the active application's service:
// otlGetSrvOutlineInfo (request 11601, one outline information record back)
// and otlFreeSrvOutlineInfo.
#include <cstdint>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/session.hpp"
#include "cvnapi_outline_query.h"
#include "cvnnet_records.h"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kOutlineInfoRequest = 11601;
// Used both to read the record and to free it; the two must name the same kind.
constexpr std::uint16_t kOutlineInfoKind = 82;

// The record goes to the caller, who gives it back through otlFreeSrvOutlineInfo. Once the
// argument checks have passed, *info is null on every failure.
Status get_outline_info(CVN_HCTX handle, const char* application, const char* database,
                        CvnOutlineInfo** info) {
    static constexpr const char* kFunction = "otlGetSrvOutlineInfo";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::ServerOnly, kFunction, {application, database});
        !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    // Has to precede the write through info on the next line; 4 is the position of info among the
    // arguments.
    if (Status s = check_arg_present(sb, info, kFunction, 4); !s.ok()) return s;
    *info = nullptr;

    Call call(*ctx);
    // Owns the record until the call has finished. If finish() fails after the record was read,
    // the early return frees it through the session, and only success releases it to the caller.
    cvn::net::SessionPtr<void> held(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = call.connect(Endpoint::Application)
                       .request(kOutlineInfoRequest, 0)
                       .response()
                       .read_record(kOutlineInfoKind, held)
                       .finish();
        !s.ok())
        return s;
    *info = static_cast<CvnOutlineInfo*>(held.release());
    return Status();
}

}  // namespace

CVNAPI_API int32_t otlGetSrvOutlineInfo(CVN_HCTX context, const char* application, const char* database,
                                        CvnOutlineInfo** info) {
    return guarded([&] { return get_outline_info(context, application, database, info); });
}

CVNAPI_API int32_t otlFreeSrvOutlineInfo(CVN_HCTX handle, CvnOutlineInfo* info) {
    return guarded([&]() -> Status {
        CvnContextRec* ctx = nullptr;
        // Less strict than the query: it accepts any pending state and a local context.
        if (Status s =
                get_context(handle, &ctx, CVN_PENDING_ANY, CallRule::LocalAllowed, "otlFreeSrvOutlineInfo");
            !s.ok())
            return s;
        // Frees through the session of the handle passed in, so that should be the context the
        // record was obtained with.
        return cvn::net::records::free_struct(*ctx->session, info, kOutlineInfoKind);
    });
}
