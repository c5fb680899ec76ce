// The context check every export of the client API (and of the libraries
// built on it) runs first: is the context handle live and in the state the
// call needs. It reports its refusal through the right session block and
// answers the message number; 0 when the check passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnnet_msg.h"

namespace cvn::api {

// Which contexts a call serves besides a live one in the pending state it
// requires: a server context only, a local one too, and whether the
// context must hold the privilege bit (0x100 of its id).
enum class CallRule : std::uint8_t {
    ServerOnly,              // a server context (local: 1030013)
    LocalAllowed,            // a server or a local context
    Privileged,              // a privileged server context (else 1030012)
    LocalAllowedPrivileged,  // a privileged server or local context
};

// The context check, in this order: a handle that is not a live context:
// 1030001, no message; required CVN_PENDING_ANY: pass; a pending code other
// than 0 and required: 1030002; a local context the rule does not allow:
// 1030013; a rule that asks for the privilege and the context id's bit
// 0x100 clear: 1030012. Refusals but the first are reported at level 6
// through the template of the context's instance with the function name.
// *out gets the context, or NULL when there is none.
CVNAPI_EXPORT Status get_context(CvnContextRec* handle, CvnContextRec** out, std::uint16_t required,
                                 CallRule rule, const char* function) noexcept;

// Reports a refusal that a library built on the client API makes itself for
// a call on context, the way get_context reports its own: number at level
// through the template of the context's instance, with up to two arguments
// of the transport's argument types (cvnnet_msg.h; type 0 for none).
// Answers number; a context that is not live reports nothing.
CVNAPI_EXPORT Status report_refusal(CvnContextRec* context, std::int32_t number, std::uint16_t level,
                                    const void* arg1 = nullptr, std::uint16_t type1 = 0,
                                    const void* arg2 = nullptr, std::uint16_t type2 = 0) noexcept;

// A name a library built on the client API is given for a field of its
// own that holds at most limit bytes: NULL and names that fit pass (0); a
// longer one is refused with 1030009 at level 4 through the template of
// instance, its text quoting the name as the API's own name checks quote
// it (whole, a very long one shortened visibly with its length). Cut into
// the field, it would name something else. Answers 1030009 even when the
// instance is not live (nothing is reported then).
CVNAPI_EXPORT Status check_name_fits_field(CvnInstanceRec* instance, const char* name,
                                           std::size_t limit) noexcept;

}  // namespace cvn::api
