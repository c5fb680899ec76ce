// Query outlines and member queries: CvnOtlOpenOutlineQuery builds a
// read-only outline of the root and the dimensions from the server's
// outline information and a member query; CvnOtlQueryMembers and
// CvnOtlQueryMembersByName hand back one member handle per member the
// server finds; CvnOtlFreeMembers and CvnOtlFreeMember release them.
//
// What the server says is counted, never trusted to size memory: the
// member entries are counted by walking their chain, alias table names
// beyond the outline's ten are dropped.
#include <cstring>
#include <new>
#include <utility>

#include "cvn/session.hpp"
#include "cvnapi_outline_query.h"
#include "export_table.hpp"
#include "query_items.hpp"
#include "query_outline.hpp"

namespace cvn::otlapi {

namespace {

using cvn::api::CallRule;

// The server member query holds 80 bytes of each text.
constexpr std::size_t kQueryText = sizeof(CvnMemberQuery::member) - 1;
constexpr std::uint32_t kDimensionQuery = 1;
constexpr std::uint32_t kDimensionLimit = 1000;
// Most member handles one array holds.
constexpr std::uint32_t kMostHandles = 0x3FFFFFFF;

// The server's records of one member query, released in every case.
class ServerMembers {
public:
    explicit ServerMembers(CVN_HCTX context) : context_(context) {}
    ~ServerMembers() { (void)otlFreeSrvMbrs(context_, length(), first_); }
    ServerMembers(const ServerMembers&) = delete;
    ServerMembers& operator=(const ServerMembers&) = delete;

    CvnSrvMember** out() noexcept { return &first_; }
    const CvnSrvMember* first() const noexcept { return first_; }
    // The entries of the chain, whatever count the server announced.
    std::uint32_t length() const noexcept {
        std::uint32_t n = 0;
        for (const CvnSrvMember* m = first_; m != nullptr && n < UINT32_MAX; m = m->next) ++n;
        return n;
    }

private:
    CVN_HCTX context_;
    CvnSrvMember* first_ = nullptr;
};

std::uint32_t result_word(const CvnMemberQuery& q, std::size_t k) noexcept {
    std::uint32_t v = 0;
    std::memcpy(&v, q.gap340 + 4 * k, sizeof v);
    return v;
}

// Fills an 81-byte field of the server member query; false when the text
// is longer than the field holds.
bool put_text(char (&field)[81], const char* text) noexcept {
    if (text == nullptr) return true;
    const std::size_t n = strnlen(text, kQueryText + 1);
    if (n > kQueryText) return false;
    std::memcpy(field, text, n);
    return true;
}

// The alias table settings of the outline information: a count of 0 keeps
// the table "Default", names beyond the outline's ten are dropped.
Status take_outline_info(CvnOtlData& outline, const CvnOutlineInfo& info) noexcept {
    outline.case_sensitive = info.case_sensitive != 0 ? 1 : 0;
    outline.outline_type = info.outline_type;
    outline.auto_dense_sparse = info.auto_dense_sparse != 0 ? 1 : 0;
    const std::uint16_t n = info.alias_count < CVN_OTL_MAX_ALIAS_TABLES
                                ? info.alias_count
                                : std::uint16_t{CVN_OTL_MAX_ALIAS_TABLES};
    if (n == 0) return Status();
    const char* names = reinterpret_cast<const char*>(&info) + offsetof(CvnOutlineInfo, alias_tables);
    for (std::uint16_t t = 0; t < n; ++t) {
        char* copy = nullptr;
        if (Status s = copy_text(*outline.session, names + CVN_OTL_TABLE_NAME_SIZE * t, &copy,
                                 CVN_OTL_TABLE_NAME_SIZE - 1);
            !s.ok())
            return s;
        (void)cvn::net::session_free(*outline.session, outline.alias_tables[t]);
        outline.alias_tables[t] = copy;
        outline.alias_table_count = static_cast<std::uint16_t>(t + 1);
    }
    return Status();
}

// The dimensions, in the server's order, linked under the root and hashed.
Status add_dimensions(CVN_HCTX context, CvnOtlData& outline) {
    const CvnSessionBlock& sb = *outline.session;
    CvnMemberQuery q{};
    q.query_type = kDimensionQuery;
    q.count1 = 0;
    q.count2 = kDimensionLimit;
    ServerMembers members(context);
    if (std::int32_t rc = otlGetSrvMbrs(context, sb.application, sb.database, &q, members.out()); rc != 0)
        return rc;
    CvnOtlItem* prev = nullptr;
    for (const CvnSrvMember* m = members.first(); m != nullptr; m = m->next) {
        CvnOtlItem* item = nullptr;
        if (Status s = build_member_item(outline, *m, Placement::Dimension, &item); !s.ok()) return s;
        if (prev == nullptr) {
            (void)otlAddChildItem(outline.root, item, 1);
        } else {
            (void)otlAddSiblingItem(prev, item, 1);
        }
        prev = item;
        if (std::int32_t rc = otlHashAddItem(outline.session, &outline, item); rc != 0) return rc;
    }
    return Status();
}

Status open_query(CVN_HCTX context, const CvnObjectDef* def, CVN_HOUTLINE* out) {
    constexpr Otl kSelf = Otl::OpenOutlineQuery;
    CvnContextRec* ctx = nullptr;
    if (Status s = cvn::api::get_context(context, &ctx, CVN_PENDING_ANY, CallRule::LocalAllowed,
                                         export_row(kSelf).name);
        !s.ok())
        return s;
    const void* values[] = {def, out};
    if (Status s = check_arguments(kSelf, *ctx, values, 2, 2); !s.ok()) return s;
    *out = nullptr;

    CvnSessionBlock* sb = ctx->session;
    CvnOtlData* data = nullptr;
    if (std::int32_t rc = otlCreateOutlineData(sb, &data); rc != 0) return rc;
    struct Closer {
        CvnOtlData* data;
        ~Closer() { (void)otlFreeOutlineData(nullptr, data); }
    } closer{data};
    data->read_only = 1;
    if (std::int32_t rc = otlNewItem(sb, &data->root); rc != 0) return rc;
    std::strncpy(data->root->info.name, CVN_OTL_ROOT_NAME, sizeof data->root->info.name - 1);

    CvnOutlineInfo* info = nullptr;
    if (std::int32_t rc = otlGetSrvOutlineInfo(context, sb->application, sb->database, &info); rc != 0)
        return rc;
    const Status taken = take_outline_info(*data, *info);
    (void)otlFreeSrvOutlineInfo(context, info);
    if (!taken.ok()) return taken;
    if (Status s = add_dimensions(context, *data); !s.ok()) return s;

    data->context = context;
    *out = std::exchange(closer.data, nullptr);
    return Status();
}

// The handles of the server's records, in chain order.
Status build_handles(CvnOtlData& outline, const ServerMembers& records, std::uint32_t n, CVN_HMEMBER** out) {
    const CvnSessionBlock& sb = *outline.session;
    void* block = nullptr;
    if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(n * sizeof(CVN_HMEMBER)), &block);
        !s.ok())
        return s;
    auto* handles = static_cast<CVN_HMEMBER*>(block);
    std::uint32_t built = 0;
    Status s;
    for (const CvnSrvMember* m = records.first(); m != nullptr && built < n && s.ok(); m = m->next) {
        s = build_member_item(outline, *m, Placement::Handle, &handles[built]);
        if (s.ok()) ++built;
    }
    if (!s.ok()) {
        for (std::uint32_t i = 0; i < built; ++i) (void)release_member(outline, handles[i]);
        (void)cvn::net::session_free(sb, handles);
        return s;
    }
    *out = handles;
    return Status();
}

}  // namespace

Status run_member_query(CVN_HOUTLINE outline, const char* member, const CvnMemberQueryRec& query,
                        CvnMemberQueryCounts& counts, CVN_HMEMBER** out) {
    CvnMemberQuery q{};
    if (!put_text(q.member, member) || !put_text(q.dimension, query.dimension) ||
        !put_text(q.arg1, query.arg1) || !put_text(q.arg2, query.arg2))
        return CVNOTL_BAD_MEMBER_NAME;
    q.query_type = query.query_type;
    q.options = query.options;
    q.count1 = counts.first_index;
    q.count2 = counts.max_count;

    const CVN_HCTX context = outline->context;
    const CvnSessionBlock& sb = *outline->session;
    ServerMembers records(context);
    if (std::int32_t rc = otlGetSrvMbrs(context, sb.application, sb.database, &q, records.out()); rc != 0)
        return rc;
    const std::uint32_t length = records.length();
    std::uint32_t handles = 0;
    if ((query.options & CVN_QUERY_COUNTS_ONLY) == 0 && length != 0) {
        handles = length < kMostHandles ? length : kMostHandles;
        if (Status s = build_handles(*outline, records, handles, out); !s.ok()) return s;
    }
    counts.total = result_word(q, 0);
    counts.returned = handles;
    return Status();
}

Status query_by_name(Otl self, CVN_HOUTLINE outline, const char* member, const CvnMemberQueryRec* query,
                     CvnMemberQueryCounts* counts, CVN_HMEMBER** out) {
    CvnContextRec* ctx = nullptr;
    if (Status s = outline_prologue(self, outline, &ctx, member, query, counts); !s.ok()) return s;
    // The out array is needed only when members come back.
    if ((query->options & CVN_QUERY_COUNTS_ONLY) == 0) {
        const void* values[] = {out};
        if (Status s = check_arguments(self, *ctx, values, 1, 5); !s.ok()) return s;
    }
    if (out != nullptr) *out = nullptr;
    counts->total = 0;
    counts->returned = 0;
    return run_member_query(outline, member, *query, *counts, out);
}

}  // namespace cvn::otlapi

using cvn::otlapi::Otl;

CVNOUTLINE_API int32_t CvnOtlOpenOutlineQuery(CVN_HCTX context, const CvnObjectDef* def,
                                              CVN_HOUTLINE* outline) {
    return cvn::otlapi::guarded([&] { return cvn::otlapi::open_query(context, def, outline); });
}

CVNOUTLINE_API int32_t CvnOtlQueryMembers(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                          const CvnMemberQueryRec* query, CvnMemberQueryCounts* counts,
                                          CVN_HMEMBER** members) {
    return cvn::otlapi::guarded([&] {
        // The member's name, empty for none; a queried item's name is its own too.
        const char* name = member != nullptr ? member->info.name : "";
        return cvn::otlapi::query_by_name(Otl::QueryMembers, outline, name, query, counts, members);
    });
}

CVNOUTLINE_API int32_t CvnOtlQueryMembersByName(CVN_HOUTLINE outline, const char* member,
                                                const CvnMemberQueryRec* query, CvnMemberQueryCounts* counts,
                                                CVN_HMEMBER** members) {
    return cvn::otlapi::guarded([&] {
        return cvn::otlapi::query_by_name(Otl::QueryMembersByName, outline, member, query, counts, members);
    });
}

CVNOUTLINE_API int32_t CvnOtlFreeMembers(CVN_HOUTLINE outline, uint32_t count, CVN_HMEMBER* members) {
    CvnContextRec* ctx = nullptr;
    if (cvn::Status s = cvn::otlapi::outline_prologue(Otl::FreeMembers, outline, &ctx, count, members);
        !s.ok())
        return s.code();
    cvn::Status first;
    for (uint32_t i = 0; i < count; ++i) {
        cvn::Status s = cvn::otlapi::release_member(*outline, members[i]);
        if (first.ok()) first = s;
    }
    cvn::Status s = cvn::net::session_free(*outline->session, members);
    return first.ok() ? s.code() : first.code();
}

CVNOUTLINE_API int32_t CvnOtlFreeMember(CVN_HOUTLINE outline, CVN_HMEMBER member) {
    CvnContextRec* ctx = nullptr;
    if (cvn::Status s = cvn::otlapi::outline_prologue(Otl::FreeMember, outline, &ctx, member); !s.ok())
        return s.code();
    return cvn::otlapi::release_member(*outline, member).code();
}

namespace cvn::otlapi {

// The enabled DTS members of a query outline, from the server: a member
// query of type 15 (options 1, at most 10), each member's name and
// generation from its member information. The members are released in
// every case; after a failure there is no array and the count is 0.
Status query_enabled_dts_members(CVN_HOUTLINE outline, std::uint16_t* count, CvnOtlDtsRecord** out) {
    constexpr std::uint32_t kDtsQuery = 15;
    constexpr std::uint32_t kDtsOptions = 1;
    constexpr std::uint32_t kMostDts = 10;
    *count = 0;
    *out = nullptr;
    const CvnMemberQueryRec query{kDtsQuery, kDtsOptions, nullptr, nullptr, nullptr};
    CvnMemberQueryCounts counts{0, kMostDts, 0, 0};
    CVN_HMEMBER* members = nullptr;
    if (Status s = run_member_query(outline, "", query, counts, &members); !s.ok()) return s;
    const std::uint32_t returned = counts.returned;
    // Only what was asked for: a server that sends more keeps its first ten.
    const std::uint32_t n = returned < kMostDts ? returned : kMostDts;
    const CvnSessionBlock& sb = *outline->session;
    cvn::net::SessionPtr<CvnOtlDtsRecord> records(nullptr, cvn::net::SessionFree{&sb});
    Status s;
    if (n != 0) s = cvn::net::session_alloc_array(sb, n, records);
    for (std::uint32_t i = 0; i < n && s.ok(); ++i) {
        CvnMemberInfo* info = nullptr;
        s = CvnOtlGetMemberInfo(outline, members[i], &info);
        if (!s.ok()) break;
        CvnOtlDtsRecord& r = records.get()[i];
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.name, info->head.name, sizeof r.name - 1);
        r.generation = info->head.generation;
        (void)cvn::net::session_free(sb, info);
    }
    const Status released(members != nullptr ? CvnOtlFreeMembers(outline, returned, members) : 0);
    if (!s.ok()) return s;
    if (!released.ok()) return released;
    *count = static_cast<std::uint16_t>(n);
    *out = records.release();
    return Status();
}

}  // namespace cvn::otlapi
