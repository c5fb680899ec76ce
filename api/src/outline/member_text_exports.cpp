// The export of the member text reader, cVNReadMembers: checks the instance
// and the arguments, then reads one entry with the core, reporting through
// the instance's session block template.
#include <cstdint>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvnapi_member_text.h"
#include "member_text_reader.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Puts a C entry point in front of the reader core. The arguments are checked first, then packed
// into a MemberTextCall, and the core gets a callback plus an opaque pointer so that it needs no
// knowledge of sessions. Nothing is kept here between calls: the line buffer, position and
// generation that the caller passes in again carry the read state.
constexpr const char* kFunction = "cVNReadMembers";

// The user pointer must be the session block that cVNReadMembers passes along. An absent argument
// goes out with type 0; the core treats a non-zero answer as the one to return instead of the
// message number.
std::int32_t report_to_session(void* user, std::uint32_t number, const char* arg1, const char* arg2) {
    auto& session = *static_cast<CvnSessionBlock*>(user);
    return report(session, number, CVN_MSG_ERROR, arg1, arg1 != nullptr ? CVN_ARG_STRING : 0, arg2,
                  arg2 != nullptr ? CVN_ARG_STRING : 0)
        .code();
}

}  // namespace

CVNAPI_API int cVNReadMembers(CVN_HINSTANCE instance, FILE* stream, int16_t* generation, char* name,
                              char* alias, int16_t* unary, int16_t* account_type, uint8_t* no_conversion,
                              void* /*unused1*/, char* currency, void* /*unused2*/, int16_t* storage,
                              int16_t* time_tag, int16_t* accounts_tag, int16_t* country_tag,
                              int16_t* type_tag, int16_t* partition_tag, char* line, int16_t* position,
                              char* /*token*/, int16_t line_size, char* formula) {
    // Must come first, because the session used for reporting is itself taken from the instance.
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&]() -> Status {
        CvnSessionBlock& session = *instance->session_template;
        // Positions count the parameters from 1 with the instance as 1, so the ignored ones at 9,
        // 11 and 20 have no row.
        const struct {
            const void* value;
            std::uint16_t position;
        } args[] = {{stream, 2},    {generation, 3},     {name, 4},          {alias, 5},
                    {unary, 6},     {account_type, 7},   {no_conversion, 8}, {currency, 10},
                    {storage, 12},  {time_tag, 13},      {accounts_tag, 14}, {country_tag, 15},
                    {type_tag, 16}, {partition_tag, 17}, {line, 18},         {position, 19},
                    {formula, 22}};
        for (const auto& a : args)
            if (Status s = check_arg_present(session, a.value, kFunction, a.position); !s.ok()) return s;
        if (line_size < CVN_MBRTEXT_MIN_LINE_SIZE) return check_arg_present(session, nullptr, kFunction, 21);

        const MemberTextCall call{stream,        generation,    name,    alias,    unary,        account_type,
                                  no_conversion, currency,      storage, time_tag, accounts_tag, country_tag,
                                  type_tag,      partition_tag, line,    position, line_size,    formula};
        // End and entry answers leave through this Status too, not just errors.
        return Status(read_member_entry(call, &report_to_session, &session));
    });
}
