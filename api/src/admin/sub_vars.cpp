// Substitution variables through the agent: creation (with the name rules
// checked before any connection), deletion, reading one value and listing
// the variables of a scope. The caller's record is read within each
// field's width only: a full field has no NUL, and nothing behind the
// record is ever read.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_srvinfo.h"
#include "mbtext32.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kCreateRequest = 10070;
constexpr std::uint16_t kDeleteRequest = 10071;
constexpr std::uint16_t kGetRequest = 10072;
constexpr std::uint16_t kListRequest = 10073;

// The text of a character field: up to its first NUL, at most its width.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Writes text into a field, NUL-filled behind it; the text fits (a text as
// wide as the field has no NUL, as the record allows for the value).
template <std::size_t N>
void set_field(char (&field)[N], std::string_view text) {
    CVN_ASSERT(text.size() <= N);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
}

// The scope and name of a record as the request's strings.
struct VariableTexts {
    std::string server, application, database, name, value;
    explicit VariableTexts(const CvnVariableRec& v)
        : server(field_text(v.server)),
          application(field_text(v.application)),
          database(field_text(v.database)),
          name(field_text(v.name)),
          value(field_text(v.value)) {}
};

// The name rules of a new variable, in order, each at level 4: empty;
// filling its 81-byte field (no room for the NUL of an 80-character
// name); a character that is no letter or digit of the session's locale
// nor "_". The message shows the name as far as its field.
Status check_variable_name(CvnSessionBlock& session, const std::string& name) {
    if (name.empty()) return report(session, CVNAPI_VAR_NAME_EMPTY, CVN_MSG_ERROR);
    if (name.size() >= CVN_VAR_NAME_SIZE)
        return report(session, CVNAPI_VAR_NAME_TOO_LONG, CVN_MSG_ERROR, name.c_str(), CVN_ARG_STRING);
    const GCLOCALE locale = session.locale_handle;
    const char* const end = name.c_str() + name.size();
    for (const char* p = name.c_str(); p < end;) {
        const bool word_char =
            *p == '_' || (GCGetCharType(locale, p, GC_CTYPE_CLASSES) & (GC_CT_LETTER | GC_CT_DIGIT)) != 0;
        if (!word_char)
            return report(session, CVNAPI_VAR_NAME_BAD_CHAR, CVN_MSG_ERROR, name.c_str(), CVN_ARG_STRING);
        const std::int32_t n = GCByteLength(locale, p, 0);
        // A broken sequence steps one byte; none steps past the name.
        const std::size_t step = n > 0 ? static_cast<std::size_t>(n) : 1;
        p += step < static_cast<std::size_t>(end - p) ? step : static_cast<std::size_t>(end - p);
    }
    return Status();
}

// One string item of the reply; its text (up to a NUL within the item)
// must fit `max_chars`. A missing item, or a longer text, is 1040004.
Call& read_text(Call& call, std::size_t max_chars, std::string& out) {
    if (call.read_text(out).ok() && out.size() > max_chars) call.fail(Status(CVNNET_UNEXPECTED_ITEM));
    return call;
}

// Opens request `code` to the agent with the scope's server, application
// and database texts.
Call& scope_request(Call& call, std::uint16_t code, std::int16_t items, const VariableTexts& t) {
    return call.connect(Endpoint::Agent)
        .request(code, items)
        .text(t.server.c_str())
        .text(t.application.c_str())
        .text(t.database.c_str());
}

Status create_variable(CvnContextRec* handle, const CvnVariableRec* variable) {
    constexpr const char* kFn = "CvnCreateVariable";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, variable, kFn, 2); !s.ok()) return s;
    const VariableTexts t(*variable);
    if (Status s = check_variable_name(sb, t.name); !s.ok()) return s;
    Call call(*ctx);
    return scope_request(call, kCreateRequest, 5, t)
        .text(t.name.c_str())
        .text(t.value.c_str())
        .response()
        .finish();
}

Status delete_variable(CvnContextRec* handle, const CvnVariableRec* variable) {
    constexpr const char* kFn = "CvnDeleteVariable";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, variable, kFn, 2); !s.ok()) return s;
    const VariableTexts t(*variable);
    Call call(*ctx);
    return scope_request(call, kDeleteRequest, 4, t).text(t.name.c_str()).response().finish();
}

Status get_variable(CvnContextRec* handle, CvnVariableRec* variable) {
    constexpr const char* kFn = "CvnGetVariable";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, variable, kFn, 2); !s.ok()) return s;
    const VariableTexts t(*variable);
    Call call(*ctx);
    std::string value;
    scope_request(call, kGetRequest, 4, t).text(t.name.c_str()).response();
    if (Status s = read_text(call, CVN_VAR_VALUE_SIZE, value).finish(); !s.ok()) return s;
    set_field(variable->value, value);
    return Status();
}

Status list_variables(CvnContextRec* handle, const CvnVariableRec* scope, std::uint32_t* count,
                      CvnVariableRec** array) {
    constexpr const char* kFn = "CvnListVariables";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, scope, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, array, kFn, 4); !s.ok()) return s;
    *count = 0;
    *array = nullptr;

    const VariableTexts t(*scope);
    Call call(*ctx);
    std::uint32_t n = 0;
    if (!scope_request(call, kListRequest, 3, t).response().read_u32(n).ok()) return call.finish();

    // The groups are read before the array is sized, so a count the reply
    // does not back with items never sizes a block.
    const std::string server(sb.server, strnlen(sb.server, sizeof sb.server));
    std::vector<CvnVariableRec> received;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string app, db, name, value;
        read_text(call, sizeof(CvnVariableRec::application) - 1, app);
        read_text(call, sizeof(CvnVariableRec::database) - 1, db);
        read_text(call, CVN_VAR_NAME_SIZE - 1, name);
        if (!read_text(call, CVN_VAR_VALUE_SIZE, value).ok()) return call.finish();
        CvnVariableRec rec{};
        set_field(rec.server, server.substr(0, sizeof rec.server - 1));
        set_field(rec.application, app);
        set_field(rec.database, db);
        set_field(rec.name, name);
        set_field(rec.value, value);
        received.push_back(rec);
    }
    cvn::net::SessionPtr<CvnVariableRec> block(nullptr, cvn::net::SessionFree{&sb});
    if (n > 0) {
        if (Status s = cvn::net::session_alloc_array(sb, n, block); !s.ok()) return s;
        std::memcpy(block.get(), received.data(), n * sizeof(CvnVariableRec));
    }
    if (Status s = call.finish(); !s.ok()) return s;
    *count = n;
    *array = block.release();
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnCreateVariable(CVN_HCTX context, const CvnVariableRec* variable) {
    return guarded([&] { return create_variable(context, variable); });
}

CVNAPI_API int32_t CvnDeleteVariable(CVN_HCTX context, const CvnVariableRec* variable) {
    return guarded([&] { return delete_variable(context, variable); });
}

CVNAPI_API int32_t CvnGetVariable(CVN_HCTX context, CvnVariableRec* variable) {
    return guarded([&] { return get_variable(context, variable); });
}

CVNAPI_API int32_t CvnListVariables(CVN_HCTX context, const CvnVariableRec* scope, uint32_t* count,
                                    CvnVariableRec** array) {
    return guarded([&] { return list_variables(context, scope, count, array); });
}
