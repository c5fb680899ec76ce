// Server machine information from the agent: the OS resources (kind 69),
// system configuration (kind 70) and configuration file values (kind 77)
// records, each the one record of a reply, handed back in a new block.
#include "api_guard.hpp"
#include "cvnapi_srvinfo.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kOSResourcesRequest = 15018;
constexpr std::uint16_t kSysCfgRequest = 15019;
constexpr std::uint16_t kConfigValuesRequest = 15021;

// Request `code` with no items; the reply's record of `kind` goes to *out.
template <class Record>
Status get_server_record(CvnContextRec* handle, const char* function, std::uint16_t code, std::uint16_t kind,
                         Record** out) {
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, function, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, out, function, 2); !s.ok()) return s;
    *out = nullptr;
    Call call(*ctx);
    cvn::net::SessionPtr<void> held(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = call.connect(Endpoint::Agent).request(code, 0).response().read_record(kind, held).finish();
        !s.ok())
        return s;
    *out = static_cast<Record*>(held.release());
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnGetOSResources(CVN_HCTX context, CvnSdOSResources** record) {
    return guarded([&] {
        return get_server_record(context, "CvnGetOSResources", kOSResourcesRequest, CVN_REC_OS_RESOURCES,
                                 record);
    });
}

CVNAPI_API int32_t CvnGetSysCfg(CVN_HCTX context, NxSysCfg** record) {
    return guarded(
        [&] { return get_server_record(context, "CvnGetSysCfg", kSysCfgRequest, CVN_REC_SYS_CFG, record); });
}

CVNAPI_API int32_t CvnGetConfigValues(CVN_HCTX context, CvnUtilConfigValues** record) {
    return guarded([&] {
        return get_server_record(context, "CvnGetConfigValues", kConfigValuesRequest, CVN_REC_CONFIG_VALUES,
                                 record);
    });
}
