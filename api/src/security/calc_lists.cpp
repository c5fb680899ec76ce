// Calculation lists through the agent: the calculation scripts a user or
// group may run on a database, as a flag (nonzero: every script) and a list
// of 9-byte script names.
#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_filters.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Reads and writes the scripts allowed to a user or group, one agent exchange per call. Both
// directions check the names first and then send user, application and database in that order. The
// getter reads the flag first, because its value decides whether a count and a name block follow
// in the reply. The setter has no such branch: it sends flag, count and block each time.
constexpr std::uint16_t kGetCalcListRequest = 15013;
constexpr std::uint16_t kSetCalcListRequest = 15014;

Status get_calc_list(CvnContextRec* handle, char* user, const char* app, const char* db, std::uint8_t* flag,
                     std::uint16_t* count, char** scripts) {
    constexpr const char* kFn = "CvnGetCalcList";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_user_name(sb, user, kFn, 2); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, app, kFn, 3); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, db, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, flag, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 6); !s.ok()) return s;
    if (Status s = check_arg_present(sb, scripts, kFn, 7); !s.ok()) return s;
    *flag = 0;
    *count = 0;
    *scripts = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Agent).request(kGetCalcListRequest, 3).text(user).text(app).text(db).response();
    std::uint8_t all = 0;
    // Without a flag it is unknown what follows, so reading stops here with all three outputs
    // still cleared.
    if (!call.read_number(ItemType::Flag, all).ok()) return call.finish();
    *flag = all;
    // A nonzero flag: every script may run, and no count or list follows.
    std::uint16_t n = 0;
    char* block = nullptr;
    // When the flag is nonzero this is skipped, so n stays 0 and block NULL, and those are the
    // values handed back.
    if (all == 0) receive_name_block(call, CVN_CALC_LIST_ENTRY, n, &block);
    // Takes over the raw pointer at once, so the block is freed if finish() fails. In that case
    // count and scripts stay cleared, though the flag has already been stored.
    cvn::net::SessionPtr<char> held(block, cvn::net::SessionFree{&sb});
    if (Status s = call.finish(); !s.ok()) return s;
    *count = n;
    *scripts = held.release();
    return Status();
}

Status set_calc_list(CvnContextRec* handle, char* user, const char* app, const char* db, std::uint8_t flag,
                     std::uint16_t count, const char* scripts) {
    constexpr const char* kFn = "CvnSetCalcList";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_user_name(sb, user, kFn, 2); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, app, kFn, 3); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, db, kFn, 4); !s.ok()) return s;
    // The list is read for count names whatever the flag; only an empty
    // one may be NULL.
    if (count > 0) {
        if (Status s = check_arg_present(sb, scripts, kFn, 7); !s.ok()) return s;
    }
    // Names lie back to back at a fixed width, so 3 names take 27 bytes. The size needs 32 bits:
    // 65535 names come to 589815 bytes.
    const std::uint32_t bytes = static_cast<std::uint32_t>(count) * CVN_CALC_LIST_ENTRY;
    Call call(*ctx);
    // The 6 items are the three names, the flag, the count and the block. With count 0 the block
    // is still sent, with a length of 0, which keeps the declared number right.
    return call.connect(Endpoint::Agent)
        .request(kSetCalcListRequest, 6)
        .text(user)
        .text(app)
        .text(db)
        .u8(ItemType::Flag, flag)
        .u16(count)
        .bytes(ItemType::String, scripts, bytes)
        .response()
        .finish();
}

}  // namespace

CVNAPI_API int32_t CvnGetCalcList(CVN_HCTX context, char* user, const char* application, const char* database,
                                  uint8_t* flag, uint16_t* count, char** scripts) {
    return guarded([&] { return get_calc_list(context, user, application, database, flag, count, scripts); });
}

CVNAPI_API int32_t CvnSetCalcList(CVN_HCTX context, char* user, const char* application, const char* database,
                                  uint8_t flag, uint16_t count, const char* scripts) {
    return guarded([&] { return set_calc_list(context, user, application, database, flag, count, scripts); });
}
