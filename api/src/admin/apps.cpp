// Applications: CvnListApplications, CvnLoadApplication,
// CvnUnloadApplication, CvnCreateApplication, CvnDeleteApplication,
// CvnRenameApplication and CvnCopyApplication, on the context's server or,
// where a local context is allowed, on the application folders of the
// local store. The calls that unload, delete or rename keep the context's
// active application name in step.
#include <cstring>
#include <vector>

#include "admin_common.hpp"
#include "cvn/api/call.hpp"
#include "cvn/net/item_messages.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "object_store.hpp"
#include "cvnapi_objects.h"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Carries out the application calls either as agent exchanges or on the folders of the local
// store, chosen by ctx->local. Loading and unloading take the ServerOnly rule; the other calls
// allow a local context. On the server path the request goes first, and the active names in the
// session block change only after it succeeded, so a refused request leaves them as they were. The
// local branches of delete and rename return before that update. Listings are gathered in a vector
// and handed to the caller as one session block.
constexpr std::uint16_t kListRequest = 12000;
constexpr std::uint16_t kLoadRequest = 12004;
constexpr std::uint16_t kUnloadRequest = 12005;
constexpr std::uint16_t kCreateRequest = 12006;
constexpr std::uint16_t kDeleteRequest = 12007;
constexpr std::uint16_t kRenameRequest = 12008;
constexpr std::uint16_t kCopyRequest = 12009;

// The server's list: a u16 count, then one string item of count 9-byte
// name fields.
Status list_server_applications(CvnContextRec& ctx, std::vector<CvnAppName>& out) {
    Call call(ctx);
    std::uint16_t count = 0;
    if (!call.connect(Endpoint::Agent).request(kListRequest, 0).response().read_u16(count).ok())
        return call.finish();
    // A count of 0 ends the exchange without reading a string item.
    if (count > 0) {
        std::vector<std::uint8_t> data;
        if (!call.read_item(ItemType::String, data).ok()) return call.finish();
        // The item must hold every field the count announces.
        const std::size_t need = std::size_t{count} * sizeof(CvnAppName);
        // Three applications need 3 * 9 = 27 bytes; an item of 26 is refused before anything is
        // sized or copied. Bytes beyond the needed length are ignored.
        if (data.size() < need) return call.fail(Status(CVNNET_UNEXPECTED_ITEM)).finish();
        out.resize(count);
        for (std::uint16_t i = 0; i < count; ++i) {
            // Entry 2 is copied from byte 18. Its last byte is then overwritten with zero, which
            // leaves at most 8 bytes of name whatever the reply held there.
            std::memcpy(out[i].name, data.data() + std::size_t{i} * sizeof(CvnAppName), sizeof(CvnAppName));
            out[i].name[sizeof out[i].name - 1] = '\0';
        }
    }
    return call.finish();
}

Status list_local_applications(CvnContextRec& ctx, std::vector<CvnAppName>& out) {
    std::string root = ctx.instance->local_path;
    // The configured path may or may not end in a separator, and one is needed before the folder
    // is appended: "data" gives "data\client\".
    if (root.empty() || (root.back() != '\\' && root.back() != '/')) root += '\\';
    for (const std::string& name : local_folder_names(root + "client\\")) {
        CvnAppName entry{};
        // This copy has no bound of its own. It relies on local_folder_names cutting names to 8
        // bytes, which leaves the zero-filled entry its terminator.
        std::memcpy(entry.name, name.data(), name.size());
        out.push_back(entry);
    }
    // A store folder that cannot be searched gives the same result as an empty one: success with
    // no entries.
    return Status();
}

Status list_applications(CvnContextRec* handle, std::uint16_t* count, CvnAppName** list) {
    constexpr const char* kFn = "CvnListApplications";
    CvnContextRec* ctx = nullptr;
    // There is no name to check here, so the context is resolved with get_context where the other
    // calls use check_call.
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 3); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    std::vector<CvnAppName> found;
    const Status listed =
        ctx->local != 0 ? list_local_applications(*ctx, found) : list_server_applications(*ctx, found);
    if (!listed.ok()) return listed;
    // The server's count is a u16 already, but a local listing has no such bound. The limit inside
    // hand_out_list keeps the count from wrapping, as 65536 entries would otherwise be reported as
    // 0.
    return hand_out_list(sb, found, count, list);
}

Status load_application(CvnContextRec* handle, const char* app, bool load) {
    const char* fn = load ? "CvnLoadApplication" : "CvnUnloadApplication";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::ServerOnly, fn, {app}); !s.ok()) return s;
    if (Status s = name_request(*ctx, load ? kLoadRequest : kUnloadRequest, {app}); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // Loading does not make an application the active one; only unloading touches the name. The
    // comparison ignores case, so unloading "SALES" clears an active "Sales".
    if (!load && is_active_name(*ctx, sb.application, sizeof sb.application, app))
        set_active_name(sb.application, sizeof sb.application, nullptr);
    return Status();
}

Status create_application(CvnContextRec* handle, const char* app) {
    constexpr const char* kFn = "CvnCreateApplication";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn, {app}); !s.ok()) return s;
    if (ctx->local == 0) return name_request(*ctx, kCreateRequest, {app});
    // This test has to come before build_local_dir, which makes the folder as needed and so would
    // not tell a new application from an existing one.
    if (local_dir_exists(*ctx, app, nullptr))
        return report(*ctx->session, CVNAPI_LOCAL_APP_EXISTS, CVN_MSG_ERROR, app, CVN_ARG_STRING);
    std::string dir;
    // Making the folder is the whole of a local creation; the path returned in dir is not used.
    return build_local_dir(*ctx, app, nullptr, true, dir);
}

Status delete_application(CvnContextRec* handle, const char* app) {
    constexpr const char* kFn = "CvnDeleteApplication";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn, {app}); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // On a local context a folder that does not exist counts as deleted, whereas on a server the
    // agent's answer decides.
    if (ctx->local != 0) return delete_local_folder(*ctx, app, nullptr);
    if (Status s = name_request(*ctx, kDeleteRequest, {app}); !s.ok()) return s;
    if (is_active_name(*ctx, sb.application, sizeof sb.application, app)) {
        set_active_name(sb.application, sizeof sb.application, nullptr);
        // The active database belongs to the application just deleted, so its name cannot outlive
        // it.
        set_active_name(sb.database, sizeof sb.database, nullptr);
    }
    return Status();
}

Status rename_application(CvnContextRec* handle, const char* old_name, const char* new_name) {
    constexpr const char* kFn = "CvnRenameApplication";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn, {old_name, new_name}); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    // The null database name makes the application's own folder the one renamed, and old_name the
    // one shown in a refusal.
    if (ctx->local != 0) return rename_local(*ctx, old_name, nullptr, new_name, CVNAPI_LOCAL_APP_RENAME);
    if (Status s = name_request(*ctx, kRenameRequest, {old_name, new_name}); !s.ok()) return s;
    // The session still holds the old name at this point, so that is the one to compare. The
    // active database name stays, since only its application is called something else.
    if (is_active_name(*ctx, sb.application, sizeof sb.application, old_name))
        set_active_name(sb.application, sizeof sb.application, new_name);
    return Status();
}

Status copy_application(CvnContextRec* handle, const char* source, const char* target) {
    constexpr const char* kFn = "CvnCopyApplication";
    CvnContextRec* ctx = nullptr;
    // Position 2 is the argument that is not read.
    if (Status s = check_call(handle, &ctx, CallRule::LocalAllowed, kFn, {source, target}, 3); !s.ok())
        return s;
    if (ctx->local == 0) return name_request(*ctx, kCopyRequest, {source, target});
    // Null database names select the whole application folders, source before target.
    return copy_local_folder(*ctx, source, nullptr, target, nullptr);
}

}  // namespace

CVNAPI_API int32_t CvnListApplications(CVN_HCTX context, uint16_t* count, CvnAppName** applications) {
    return guarded([&] { return list_applications(context, count, applications); });
}

CVNAPI_API int32_t CvnLoadApplication(CVN_HCTX context, const char* application) {
    // Load and unload share one function; the flag picks the request code, the function name
    // passed to the checks, and whether the active name is looked at.
    return guarded([&] { return load_application(context, application, true); });
}

CVNAPI_API int32_t CvnUnloadApplication(CVN_HCTX context, const char* application) {
    return guarded([&] { return load_application(context, application, false); });
}

CVNAPI_API int32_t CvnCreateApplication(CVN_HCTX context, const char* application) {
    return guarded([&] { return create_application(context, application); });
}

CVNAPI_API int32_t CvnDeleteApplication(CVN_HCTX context, const char* application) {
    return guarded([&] { return delete_application(context, application); });
}

CVNAPI_API int32_t CvnRenameApplication(CVN_HCTX context, const char* old_name, const char* new_name) {
    return guarded([&] { return rename_application(context, old_name, new_name); });
}

CVNAPI_API int32_t CvnCopyApplication(CVN_HCTX context, uint32_t /*reserved*/, const char* source,
                                      const char* target) {
    return guarded([&] { return copy_application(context, source, target); });
}
