// The active application and database of a context: CvnGetActiveEx reads
// them from the context without asking the server.
#include <cstring>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvnapi_active.h"

using namespace cvn;
using namespace cvn::api;

namespace {

// Copies the full width N, including whatever follows the terminator, so the source must have at
// least N readable bytes. The last byte is then overwritten, which ends the text even when the
// source fills its field.
template <std::size_t N>
void copy_field(char (&to)[N], const char* from) noexcept {
    std::memcpy(to, from, N);
    to[N - 1] = '\0';
}

}  // namespace

CVNAPI_API int32_t CvnGetActiveEx(CVN_HCTX context, CvnActiveLogin* login) {
    return guarded([&] {
        CvnContextRec* ctx = nullptr;
        if (Status s = get_context(context, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnGetActiveEx");
            !s.ok())
            return s;
        if (Status s = check_arg_present(*ctx->session, login, "CvnGetActiveEx", 2); !s.ok()) return s;
        const CvnSessionBlock& sb = *ctx->session;
        // The answer is built in a zeroed local and copied out in one step at the end, so a failed
        // check above leaves the caller's structure untouched.
        CvnActiveLogin out{};
        out.instance = ctx->instance;
        copy_field(out.user, sb.user);
        copy_field(out.server, sb.server);
        copy_field(out.application, sb.application);
        copy_field(out.database, sb.database);
        out.access_level = ctx->access_level;
        std::memcpy(login, &out, sizeof out);
        return Status();
    });
}
