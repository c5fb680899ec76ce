// Attribute names of a dimension from the active application's service:
// otlGetSrvDimAttributes (request 11602) sends the caller's predicate as a
// server member query and reads the counts and, unless only the counts are
// asked for, the names into slots of CVN_ATTRIBUTE_NAME_SIZE bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/session.hpp"
#include "cvnapi_outline_query.h"
#include "cvnnet_records.h"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"
#include "srv_outline_reply.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kDimAttributesRequest = 11602;
constexpr std::uint16_t kMemberQueryKind = 81;
constexpr std::size_t kSlot = CVN_ATTRIBUTE_NAME_SIZE;

// The names as they arrive, each already cut to its slot, so that the array
// is sized by what the reply carried.
Call& read_names(Call& call, std::uint32_t count, std::vector<std::string>& names) {
    CvnSessionBlock& sb = call.session();
    for (std::uint32_t i = 0; i < count && call.ok(); ++i) {
        cvn::net::SessionPtr<char> text(nullptr, cvn::net::SessionFree{&sb});
        if (!read_text_block(call, text).ok()) break;
        char field[kSlot];
        copy_name_field(sb, field, kSlot, text.get());
        names.emplace_back(field);
    }
    return call;
}

Status get_dim_attributes(CVN_HCTX handle, const CvnMemberQueryRec* query, CvnMemberQueryCounts* counts,
                          char** names) {
    static constexpr const char* kFunction = "otlGetSrvDimAttributes";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFunction); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, query, kFunction, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, counts, kFunction, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, names, kFunction, 4); !s.ok()) return s;
    *names = nullptr;
    // A dimension name or query text longer than its 81-byte field is
    // refused whole, nothing sent: cut, it could name another dimension or
    // member.
    for (const char* text : {query->dimension, query->arg1, query->arg2}) {
        if (Status s = check_name_length(sb, text, kSlot - 1); !s.ok()) return s;
    }

    CvnMemberQuery q{};
    q.query_type = query->query_type;
    q.options = query->options;
    copy_name_field(sb, q.dimension, sizeof q.dimension, query->dimension);
    copy_name_field(sb, q.arg1, sizeof q.arg1, query->arg1);
    copy_name_field(sb, q.arg2, sizeof q.arg2, query->arg2);

    Call call(*ctx);
    std::uint32_t first_number = 0;
    std::uint32_t count = 0;
    if (!call.connect(Endpoint::Application)
             .request(kDimAttributesRequest, 1)
             .record(&q, kMemberQueryKind)
             .response()
             .read_u32(first_number)
             .read_u32(count)
             .ok())
        return call.finish();
    counts->total = first_number;
    counts->returned = count;
    if ((query->options & CVN_QUERY_COUNTS_ONLY) != 0 || count == 0) return call.finish();

    std::vector<std::string> received;
    if (!read_names(call, count, received).ok()) return call.finish();
    cvn::net::SessionPtr<char> array(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = cvn::net::session_alloc_array(sb, std::size_t{count} * kSlot, array); !s.ok()) return s;
    for (std::size_t i = 0; i < received.size(); ++i)
        std::memcpy(array.get() + i * kSlot, received[i].data(), received[i].size());
    if (Status s = call.finish(); !s.ok()) return s;
    *names = array.release();
    return Status();
}

}  // namespace

CVNAPI_API int32_t otlGetSrvDimAttributes(CVN_HCTX context, const CvnMemberQueryRec* query,
                                          CvnMemberQueryCounts* counts, char** names) {
    return guarded([&] { return get_dim_attributes(context, query, counts, names); });
}
