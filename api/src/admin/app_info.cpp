// Applications through the agent: state (read and write), information, the
// extended information list and the application config record.
#include <cstring>

#include "agent_record.hpp"
#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_dbinfo.h"
#include "dbinfo_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Exchanges application state, information and config records with the agent. The calls share one
// shape: resolve the context, check the arguments, clear any outputs, send the application name as
// the first item and take a record or list from the reply. The two single-record getters share
// app_record and use the stricter name check, while the extended list and the config record accept
// an optional name. Output pointers are filled only after the reply has been taken, so a failed
// exchange leaves them null.
constexpr std::uint16_t kGetStateRequest = 12001;
constexpr std::uint16_t kSetStateRequest = 12002;
constexpr std::uint16_t kInfoRequest = 12003;
constexpr std::uint16_t kAppCfgRequest = 12013;
constexpr std::uint16_t kInfoExRequest = 12015;

// Calls on one application name that hand back one record.
template <class Record>
Status app_record(CvnContextRec* handle, const char* function, std::uint16_t code, std::uint16_t kind,
                  const char* app, Record** out) {
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, function, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // The number is the argument's position in the exported function, counting the context as 1;
    // the output pointer is therefore 3.
    if (Status s = check_app_db_name(sb, app, function, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, out, function, 3); !s.ok()) return s;
    *out = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Agent).request(code, 1).text(app).response();
    void* rec = nullptr;
    // The block is cast to Record with no further check, so kind must be the record kind of that
    // very struct. A wrong pairing would compile and misread the block.
    if (Status s = take_record(call, kind, &rec); !s.ok()) return s;
    *out = static_cast<Record*>(rec);
    return Status();
}

Status set_state(CvnContextRec* handle, const char* app, const CvnAppState* state) {
    constexpr const char* kFn = "CvnSetApplicationState";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_app_db_name(sb, app, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, state, kFn, 3); !s.ok()) return s;
    Call call(*ctx);
    // The count of 2 covers the name and the state record, which must follow in this order.
    call.connect(Endpoint::Agent).request(kSetStateRequest, 2).text(app).record(state, CVN_REC_APP_STATE);
    return call.response().finish();
}

Status info_ex(CvnContextRec* handle, const char* app, std::uint16_t* count, CvnAppInfoEx** list) {
    constexpr const char* kFn = "CvnApplicationInfoEx";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // The name may be left out here, unlike in app_record, whose check is check_app_db_name.
    if (Status s = check_optional_name(sb, app, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 4); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Agent).request(kInfoExRequest, 1).text(app).response();
    void* block = nullptr;
    // take_list is given the caller's count directly, while the block goes through a local
    // pointer, so *list stays null on failure. The record kind and the entry size must describe
    // the same struct.
    if (Status s = take_list(call, CVN_REC_APP_INFO_EX, sizeof(CvnAppInfoEx), count, &block); !s.ok())
        return s;
    *list = static_cast<CvnAppInfoEx*>(block);
    return Status();
}

Status app_cfg(CvnContextRec* handle, const char* app, NxAppCfg** config) {
    constexpr const char* kFn = "CvnGetAppCfg";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_optional_name(sb, app, kFn, 2); !s.ok()) return s;
    // The pointer is checked and cleared in this function because agent_record writes to it only
    // on success and does not check it.
    if (Status s = check_arg_present(sb, config, kFn, 3); !s.ok()) return s;
    *config = nullptr;
    // A NULL name asks about the whole server: its item is the empty name.
    return agent_record(*ctx, kAppCfgRequest, CVN_REC_APP_CFG, app, config);
}

}  // namespace

CVNAPI_API int32_t CvnGetApplicationState(CVN_HCTX context, const char* application, CvnAppState** state) {
    return guarded([&] {
        // Record is deduced from the type of state, which leaves the record kind as the one thing
        // to keep matched by hand.
        return app_record(context, "CvnGetApplicationState", kGetStateRequest, CVN_REC_APP_STATE, application,
                          state);
    });
}

CVNAPI_API int32_t CvnSetApplicationState(CVN_HCTX context, const char* application,
                                          const CvnAppState* state) {
    return guarded([&] { return set_state(context, application, state); });
}

CVNAPI_API int32_t CvnGetApplicationInfo(CVN_HCTX context, const char* application, CvnAppInfo** info) {
    return guarded([&] {
        // The function name handed to the argument checks is "CvnApplicationInfo", without the
        // "Get" of the exported name; info_ex does likewise.
        return app_record(context, "CvnApplicationInfo", kInfoRequest, CVN_REC_APP_INFO, application, info);
    });
}

CVNAPI_API int32_t CvnGetApplicationInfoEx(CVN_HCTX context, const char* application, uint16_t* count,
                                           CvnAppInfoEx** list) {
    return guarded([&] { return info_ex(context, application, count, list); });
}

CVNAPI_API int32_t CvnGetAppCfg(CVN_HCTX context, const char* application, NxAppCfg** config) {
    return guarded([&] { return app_cfg(context, application, config); });
}
