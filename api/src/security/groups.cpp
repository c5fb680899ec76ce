// Group membership through the agent: the groups of a user or members of a
// group as a name block (read and replaced), and adding to or removing from
// a group.
#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_security.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Each exported function runs a worker inside guarded, and the workers keep one order:
// agent_context first, because the argument checks need the session it yields, then the checks,
// then a Call that connects, sends its items and reads the response. A failed check returns before
// the Call is built, so no request goes out. Only the list read takes data from the answer.
constexpr std::uint16_t kGetGroupListRequest = 15009;
constexpr std::uint16_t kSetGroupListRequest = 15010;
constexpr std::uint16_t kAddToGroupRequest = 15011;
constexpr std::uint16_t kDeleteFromGroupRequest = 15012;

Status get_group_list(CvnContextRec* handle, char* name, std::uint16_t* count, char** names) {
    constexpr const char* kFn = "CvnGetGroupList";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // The number given to a check is the argument's place in the exported function, counting
    // context as 1: name is 2, count 3, names 4.
    if (Status s = check_user_name(sb, name, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, names, kFn, 4); !s.ok()) return s;
    *count = 0;
    *names = nullptr;
    Call call(*ctx);
    // The second argument of request is the number of items that follow, here the name alone, so
    // the two must change together.
    call.connect(Endpoint::Agent).request(kGetGroupListRequest, 1).text(name).response();
    // This also finishes the call; until that succeeds the caller keeps the 0 and NULL set above.
    return take_name_block(call, count, names);
}

Status set_group_list(CvnContextRec* handle, char* name, std::uint16_t count, const char* names) {
    constexpr const char* kFn = "CvnSetGroupList";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_user_name(sb, name, kFn, 2); !s.ok()) return s;
    // The block is read for count names; only an empty list may be NULL.
    if (count > 0) {
        if (Status s = check_arg_present(sb, names, kFn, 4); !s.ok()) return s;
    }
    // Entries have a fixed width, so 3 names take 3 * CVN_NAME_BLOCK_ENTRY bytes and the caller's
    // block must be that long. A count of 0 gives length 0.
    const std::uint32_t bytes = static_cast<std::uint32_t>(count) * CVN_NAME_BLOCK_ENTRY;
    Call call(*ctx);
    return call.connect(Endpoint::Agent)
        .request(kSetGroupListRequest, 3)
        .text(name)
        .u16(count)
        .bytes(ItemType::String, names, bytes)
        .response()
        .finish();
}

// Adding and deleting differ only in function name and request code. Both names must pass the same
// check and are sent in the caller's order.
Status membership_call(CvnContextRec* handle, const char* function, std::uint16_t code, char* first,
                       char* second) {
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, function, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_user_name(sb, first, function, 2); !s.ok()) return s;
    if (Status s = check_user_name(sb, second, function, 3); !s.ok()) return s;
    Call call(*ctx);
    return call.connect(Endpoint::Agent).request(code, 2).text(first).text(second).response().finish();
}

}  // namespace

CVNAPI_API int32_t CvnGetGroupList(CVN_HCTX context, char* name, uint16_t* count, char** names) {
    return guarded([&] { return get_group_list(context, name, count, names); });
}

CVNAPI_API int32_t CvnSetGroupList(CVN_HCTX context, char* name, uint16_t count, const char* names) {
    return guarded([&] { return set_group_list(context, name, count, names); });
}

CVNAPI_API int32_t CvnAddToGroup(CVN_HCTX context, char* first, char* second) {
    return guarded(
        [&] { return membership_call(context, "CvnAddToGroup", kAddToGroupRequest, first, second); });
}

CVNAPI_API int32_t CvnDeleteFromGroup(CVN_HCTX context, char* first, char* second) {
    return guarded([&] {
        return membership_call(context, "CvnDeleteFromGroup", kDeleteFromGroupRequest, first, second);
    });
}
