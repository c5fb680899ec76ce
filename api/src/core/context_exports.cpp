// The exports of local contexts: CvnCreateLocalContext and
// CvnDeleteLocalContext.
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvnapi_context.h"
#include "instance.hpp"

using namespace cvn;
using namespace cvn::api;

CVNAPI_API int32_t CvnCreateLocalContext(CVN_HINSTANCE instance, const void* /*reserved1*/,
                                         const void* /*reserved2*/, CVN_HCTX* context) {
    // The registry compares addresses only, so this test has to come before anything reads
    // session_template through the handle.
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        if (Status s = check_arg_present(*instance->session_template, context, "CvnCreateLocalContext", 4);
            !s.ok()) {
            return s;
        }
        // make_context writes null through context before anything else, hence the check above;
        // passing true skips nxNetNewSession, so the context has no transport node.
        return make_context(*instance, true, context);
    });
}

CVNAPI_API int32_t CvnDeleteLocalContext(CVN_HCTX context) {
    return guarded([&] {
        CvnContextRec* ctx = nullptr;
        if (Status s =
                get_context(context, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, "CvnDeleteLocalContext");
            !s.ok()) {
            return s;
        }
        // free_context runs the Freeing hooks but not the Ending ones, where an idle server
        // context is logged out, so a non-local context is refused and stays listed.
        if (ctx->local == 0) {
            return report(*ctx->instance->session_template, CVNAPI_NOT_LOCAL, CVN_MSG_INTERNAL,
                          "CvnDeleteLocalContext", CVN_ARG_STRING);
        }
        free_context(ctx);
        return Status();
    });
}
