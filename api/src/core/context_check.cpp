// The context check every server call runs first, and the argument check
// that names a missing argument's position.
#include "api_guard.hpp"
#include "call_checks.hpp"

namespace cvn::api {

// A live context is handed out through out even when the call is then refused, so callers must go
// by the status; out is null only for a handle that is not live.
Status get_context(CvnContextRec* handle, CvnContextRec** out, std::uint16_t required, CallRule rule,
                   const char* function) noexcept {
    const bool local_allowed = rule == CallRule::LocalAllowed || rule == CallRule::LocalAllowedPrivileged;
    const bool privileged_required = rule == CallRule::Privileged || rule == CallRule::LocalAllowedPrivileged;
    if (out != nullptr) *out = nullptr;
    // Checked by address before anything is read through the handle.
    if (!context_live(handle)) return Status(CVNAPI_BAD_CONTEXT);
    if (out != nullptr) *out = handle;
    // Being live is enough here: neither the pending state nor the rule is looked at.
    if (required == CVN_PENDING_ANY) return Status();
    CvnSessionBlock& tmpl = *handle->instance->session_template;
    const std::uint16_t pending = handle->pending;
    std::int32_t refusal = 0;
    // An idle context passes whatever required is, so a caller that needs a certain pending state
    // must test for it itself. The first refusal that applies wins: busy, then local, then not
    // privileged.
    if (pending != CVN_PENDING_IDLE && pending != required) {
        refusal = CVNAPI_CONTEXT_BUSY;
    } else if (handle->local != 0 && !local_allowed) {
        refusal = CVNAPI_LOCAL_CONTEXT;
    } else if (privileged_required && (handle->context_id & 0x100u) == 0) {
        refusal = CVNAPI_NOT_PRIVILEGED;
    }
    if (refusal == 0) return Status();
    (void)report(tmpl, static_cast<std::uint32_t>(refusal), CVN_MSG_INTERNAL, function, CVN_ARG_STRING);
    // The refusal number is returned whatever the report answered.
    return Status(refusal);
}

Status report_refusal(CvnContextRec* context, std::int32_t number, std::uint16_t level, const void* arg1,
                      std::uint16_t type1, const void* arg2, std::uint16_t type2) noexcept {
    // Without a live context there is no session to report through, so the caller gets the number
    // alone.
    if (context_live(context))
        (void)report(*context->instance->session_template, static_cast<std::uint32_t>(number), level, arg1,
                     type1, arg2, type2);
    return Status(number);
}

Status check_arg_present(CvnSessionBlock& session, const void* value, const char* function,
                         std::uint16_t position) noexcept {
    if (value != nullptr) return Status();
    // Unlike the refusals above, the result is what the report answers.
    return report(session, CVNAPI_MISSING_ARG, CVN_MSG_ERROR, &position, CVN_ARG_UINT16, function,
                  CVN_ARG_STRING);
}

}  // namespace cvn::api
