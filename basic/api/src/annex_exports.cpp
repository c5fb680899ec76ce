// cvbapi's annexed cell objects: notes, files and links attached to the cell
// a member combination names. Member combinations arrive as text lists
// split into 81-byte slots (a longer name refused whole); object lists are
// kept as kind 30 and counted in a Long.
#include <cstring>

#include "cvbapi.h"
#include "cvnapi_annex.h"
#include "forwarding.hpp"

using namespace cvn::basic;
using cvn::Status;

namespace {

using MemberNames = const char (*)[CVN_ANX_MEMBER_LEN];

MemberNames member_names(const void* array) {
    return static_cast<MemberNames>(array);
}

// The C descriptor from the Basic annexed object record: the user and the
// texts of the record's kind trimmed in place first. NULL for no record.
CvnAnxDescriptor* descriptor_in(void* record, CvnAnxDescriptor& c) noexcept {
    if (record == nullptr) return nullptr;
    auto* basic = static_cast<BasicAnnex*>(record);
    trim_fields(kAnnexMap, basic);
    trim_fields(basic->kind == 0 ? kAnnexNoteMap : kAnnexFileMap, basic);
    annex_from_basic(*basic, c);
    return &c;
}

const CvnCellAddress* address_in(const void* record, CvnCellAddress& c) noexcept {
    if (record == nullptr) return nullptr;
    cell_address_from_basic(*static_cast<const BasicCellAddress*>(record), c);
    return &c;
}

// The longest user name the server keeps (bytes).
constexpr std::size_t kUserMax = 30;

}  // namespace

CVBAPI_API int32_t CvbANXAddObject(int32_t c, int32_t member_count, char* members, int32_t storage,
                                   void* record) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        const auto count = static_cast<std::uint32_t>(member_count);
        const auto flags = static_cast<std::uint16_t>(storage);
        if (ctx == nullptr) return CvnANXAddObject(nullptr, count, nullptr, flags, nullptr);
        CvnAnxDescriptor d{};
        CvnAnxDescriptor* descriptor = descriptor_in(record, d);
        return names_in(ctx, members, member_count, CVN_ANX_MEMBER_LEN, CountRule::AtMost, "CvnANXAddObject",
                        3, [&](void* names, std::uint32_t used) {
                            const std::int32_t rc =
                                CvnANXAddObject(ctx, used, member_names(names), flags, descriptor);
                            if (rc == 0 && descriptor != nullptr) {
                                // The client API leaves the descriptor's member count as it
                                // was; the Basic record gets the count the call used.
                                d.member_count = used;
                                annex_write_back(d, *static_cast<BasicAnnex*>(record));
                            }
                            return rc;
                        });
    });
}

CVBAPI_API int32_t CvbANXDeleteObject(int32_t c, void* address) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        CvnCellAddress a{};
        return CvnANXDeleteObject(ctx, ctx != nullptr ? address_in(address, a) : nullptr);
    });
}

CVBAPI_API int32_t CvbANXUpdateObject(int32_t c, void* address, int32_t mode, void* record) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        if (ctx == nullptr)
            return CvnANXUpdateObject(nullptr, nullptr, static_cast<std::uint16_t>(mode), nullptr);
        CvnCellAddress a{};
        CvnAnxDescriptor d{};
        return CvnANXUpdateObject(ctx, address_in(address, a), static_cast<std::uint16_t>(mode),
                                  descriptor_in(record, d));
    });
}

// The record is written only for a mode that reads the descriptor (2 or
// more); mode 1 fetches the file alone.
CVBAPI_API int32_t CvbANXGetObject(int32_t c, void* address, char* path, int32_t mode, void* record) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        const std::int16_t m = integer_arg(mode);
        CvnCellAddress a{};
        CvnAnxDescriptor d{};
        const std::int32_t rc = CvnANXGetObject(ctx, ctx != nullptr ? address_in(address, a) : nullptr, path,
                                                static_cast<std::uint16_t>(m), &d);
        if (ctx == nullptr) return rc;
        // The member names are not part of the Basic record: they are freed.
        const auto names = owned(ctx->instance, d.member_names);
        if (rc == 0 && m >= 2 && record != nullptr) annex_to_basic(d, *static_cast<BasicAnnex*>(record));
        return rc;
    });
}

namespace {

// The lists of the objects of one cell (read or deleted): the member
// combination split into 81-byte slots, the objects kept as kind 30.
using CellList = std::int32_t (*)(CVN_HCTX, std::uint32_t, MemberNames, std::uint32_t*, CvnAnxDescriptor**);
Status cell_objects(CvnContextRec* ctx, std::int32_t k, const char* members, std::int32_t* n, CellList fn,
                    const char* function) {
    return names_in(ctx, members, k, CVN_ANX_MEMBER_LEN, CountRule::AtMost, function, 3,
                    [&](void* names, std::uint32_t used) {
                        return list_out(ctx, kListAnnexed, n,
                                        [&](std::uint32_t* count, CvnAnxDescriptor** a) {
                                            return fn(ctx, used, member_names(names), count, a);
                                        });
                    });
}

// The lists of the objects a user changed since a time (listed or purged).
using UserList = std::int32_t (*)(CVN_HCTX, const char*, std::uint32_t, std::uint32_t*, CvnAnxDescriptor**);
// The user is trimmed in place; one longer than a user name may be is
// refused whole with the client API's words (1030009, the name quoted) and
// nothing is sent: cut, it would list or purge another user's objects.
Status user_objects(CvnContextRec* ctx, char* user, std::int32_t time, std::int32_t* n, UserList fn) {
    trim_name(user);
    if (ctx != nullptr && user != nullptr && std::strlen(user) > kUserMax)
        return cvn::api::report_refusal(ctx, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, user, CVN_ARG_STRING);
    return list_out(ctx, kListAnnexed, n, [&](std::uint32_t* count, CvnAnxDescriptor** a) {
        return fn(ctx, user, static_cast<std::uint32_t>(time), count, a);
    });
}

}  // namespace

#define CVB_ANNEX_LISTS(X)                                                                  \
    X(CvbANXGetCatalog, (int32_t c, int32_t k, char* members, int32_t* n),                  \
      cell_objects(ctx, k, members, n, CvnANXGetCatalog, "CvnANXGetCatalog"))               \
    X(CvbANXDeleteCellObjects, (int32_t c, int32_t k, char* members, int32_t* n),           \
      cell_objects(ctx, k, members, n, CvnANXDeleteCellObjects, "CvnANXDeleteCellObjects")) \
    X(CvbANXListObjects, (int32_t c, char* user, int32_t time, int32_t* n),                 \
      user_objects(ctx, user, time, n, CvnANXListObjects))                                  \
    X(CvbANXPurgeObjects, (int32_t c, char* user, int32_t time, int32_t* n),                \
      user_objects(ctx, user, time, n, CvnANXPurgeObjects))

CVB_ANNEX_LISTS(CVB_DEFINE_EXPORT)
