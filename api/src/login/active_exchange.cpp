// The active application and database: CvnSetActive asks the agent for the
// access level and the port of the application's service and enters it in
// the transport's name table; CvnClearActive forgets the pair; CvnGetActive
// reports it.
#include <cstring>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_active.h"
#include "cvnnet_transport.h"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kSetActiveRequest = 10011;
constexpr std::uint16_t kClearActiveRequest = 10012;
constexpr std::uint16_t kGetVersionRequest = 10020;
// The socket driver sends the service address as a 16-bit item.
constexpr std::uint16_t kSocketDriver = 1;

// The agent's reply gives the access level first and the service's port second, and they must be
// read in that order. The port goes into the name table under the application's name; only after
// that do the session's names and the context's access level change. A failure up to that point
// keeps the earlier active pair and leaves *access at 0.
Status set_active(CvnContextRec* handle, const char* app, const char* db, std::uint16_t* access) {
    constexpr const char* kFn = "CvnSetActive";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::ServerOnly, kFn, {app, db}); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, access, kFn, 4); !s.ok()) return s;
    *access = 0;

    std::uint16_t level = 0;
    std::uint16_t port = 0;
    Call call(*ctx);
    // The item count 2 has to match the two text items that follow. The chain is not tested here;
    // its outcome is looked at once, after the port has been read.
    call.connect(Endpoint::Agent).request(kSetActiveRequest, 2).text(app).text(db).response().read_u16(level);
    // The status of the driver query is ignored. If the query leaves driver at 0, the port is read
    // in the one-byte form.
    std::uint16_t driver = 0;
    (void)nxNetGetDriver(&driver);
    if (driver == kSocketDriver) {
        call.read_u16(port);
    } else {
        // The one-byte form is widened without conversion, so a byte of 200 becomes port 200 and
        // nothing above 255 can arrive this way.
        std::uint8_t small = 0;
        call.read_number(ItemType::I8, small);
        port = small;
    }
    // The short circuit keeps a port from an incomplete reply out of the name table. Passing the
    // table's status to call.fail() makes it part of the call's own outcome, so finish() is the
    // single exit for both kinds of failure.
    if (!call.ok() || !call.fail(Status(nxNetSetName(&sb, sb.server, app, &port, 0))).ok())
        return call.finish();
    (void)cvn::net::set_session_name(sb.application, CVN_SESS_APP_LEN, app);
    (void)cvn::net::set_session_name(sb.database, CVN_SESS_DB_LEN, db);
    *access = level;
    // Kept on the context because CvnGetActive and CvnGetActiveEx report the level from here, not
    // from the agent.
    ctx->access_level = level;
    return call.finish();
}

Status clear_active(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnClearActive");
        !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    Call call(*ctx);
    // The local names are wiped only after the agent has answered without error; otherwise the
    // pair stays active here.
    if (!call.connect(Endpoint::Agent).request(kClearActiveRequest, 0).response().ok()) return call.finish();
    // An empty first byte is what get_active takes to mean that no pair is active.
    std::memset(sb.application, 0, sizeof sb.application);
    std::memset(sb.database, 0, sizeof sb.database);
    return call.finish();
}

// Makes a terminated copy of a fixed-width session field in a block from the session's allocator,
// which must be freed through that same session. The length is taken within width, and one byte is
// added for the terminator: a name of 6 characters takes 7 bytes. *out is written only on success.
Status copy_name(CvnSessionBlock& sb, const char* field, std::size_t width, char** out) {
    const std::string_view name = cvn::net::session_name(field, width);
    void* block = nullptr;
    if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(name.size() + 1), &block);
        !s.ok()) {
        return s;
    }
    std::memcpy(block, name.data(), name.size());
    static_cast<char*>(block)[name.size()] = '\0';
    *out = static_cast<char*>(block);
    return Status();
}

// The names and level come from the session and context, and the agent is contacted only
// afterwards. The status returned at the end is that of this exchange, so a failure can come with
// both names set, and the caller still owns those two blocks.
Status get_active(CvnContextRec* handle, char** app, char** db, std::uint16_t* access) {
    constexpr const char* kFn = "CvnGetActive";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, app, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, db, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, access, kFn, 4); !s.ok()) return s;
    *app = nullptr;
    *db = nullptr;
    *access = 0;
    // If either name is empty the call succeeds with NULL names and level 0, and the agent is not
    // contacted.
    if (sb.application[0] == '\0' || sb.database[0] == '\0') return Status();

    // Holds the first copy while the second is made: if that allocation fails, the application's
    // block is freed and both outputs stay NULL. The second copy needs no holder, since nothing
    // can fail between its creation and the hand-over.
    cvn::net::SessionPtr<char> app_copy(nullptr, cvn::net::SessionFree{&sb});
    char* text = nullptr;
    if (Status s = copy_name(sb, sb.application, CVN_SESS_APP_LEN, &text); !s.ok()) return s;
    app_copy.reset(text);
    if (Status s = copy_name(sb, sb.database, CVN_SESS_DB_LEN, &text); !s.ok()) return s;
    *app = app_copy.release();
    *db = text;
    *access = ctx->access_level;

    // The agent is asked as well; its answer (the version's numbers) is read
    // whole and dropped, and the names stay with the caller whatever the
    // exchange answers.
    Call call(*ctx);
    std::vector<std::uint8_t> dropped;
    return call.connect(Endpoint::Agent)
        .request(kGetVersionRequest, 0)
        .response()
        .read_item(ItemType::U16, dropped)
        .finish();
}

}  // namespace

CVNAPI_API int32_t CvnSetActive(CVN_HCTX context, const char* application, const char* database,
                                uint16_t* access_level) {
    return guarded([&] { return set_active(context, application, database, access_level); });
}

CVNAPI_API int32_t CvnClearActive(CVN_HCTX context) {
    return guarded([&] { return clear_active(context); });
}

CVNAPI_API int32_t CvnGetActive(CVN_HCTX context, char** application, char** database,
                                uint16_t* access_level) {
    return guarded([&] { return get_active(context, application, database, access_level); });
}
