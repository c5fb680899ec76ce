// cvboutline's exports. Each plain export is one row: its Basic arguments
// and the outline API call made of them; the helpers below do the rest (the
// guard and the reset of the outline context's stack, trimmed names,
// handle numbers handed out, lists kept in the context's slot, text and
// name results). The exports with records or list conversions follow.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "basic_records.hpp"
#include "checked_alloc.hpp"
#include "conventions.hpp"
#include "cvboutline.h"
#include "cvn/api_checks.hpp"
#include "cvn/basic_handles.hpp"
#include "cvnapi_instance.h"
#include "cvnoutline.h"
#include "handles.hpp"
#include "load_records.hpp"
#include "mbtext32.h"
#include "message_stack.hpp"
#include "outline_records.hpp"
#include "pending_lists.hpp"

using namespace cvn::basic;
using cvn::Status;
using cvn::api::HandleKind;

namespace cvn::basic {

namespace {
using F = FieldType;
constexpr FieldMap kOutlineInfo[] = {
    {0, 2, CVB_C(CvnOutlineInfo, case_sensitive, 0), 1, F::Byte},
    {2, 2, CVB_C(CvnOutlineInfo, outline_type, 1), 2, F::I16},
    {4, 2, CVB_C(CvnOutlineInfo, auto_dense_sparse, 3), 1, F::Byte},
};
// The note goes in with room for its terminator: a note of 256 characters
// without one cannot travel as a text.
constexpr FieldMap kOutlineMember[] = {
    {0, 80, CVB_C(CvnMemberInfo, head.name, 0), 81, F::TextCut},
    {80, 2, CVB_C(CvnMemberInfo, head.level, 81), 2, F::I16},
    {82, 2, CVB_C(CvnMemberInfo, head.generation, 83), 2, F::I16},
    {84, 2, CVB_C(CvnMemberInfo, head.consolidation, 85), 2, F::I16},
    {86, 2, CVB_C(CvnMemberInfo, head.flag_t, 87), 1, F::Byte},
    {88, 2, CVB_C(CvnMemberInfo, head.flag_e, 88), 1, F::Byte},
    {90, 2, CVB_C(CvnMemberInfo, head.currency_conversion, 89), 2, F::I16},
    {92, 80, CVB_C(CvnMemberInfo, head.currency, 91), 81, F::TextCut},
    {172, 2, CVB_C(CvnMemberInfo, head.time_balance, 172), 2, F::I16},
    {174, 2, CVB_C(CvnMemberInfo, head.skip, 174), 2, F::I16},
    {176, 2, CVB_C(CvnMemberInfo, head.storage, 176), 2, F::I16},
    {178, 2, CVB_C(CvnMemberInfo, head.dense_sparse, 178), 2, F::I16},
    {180, 2, CVB_C(CvnMemberInfo, head.dimension_type, 180), 2, F::I16},
    {182, 2, CVB_C(CvnMemberInfo, head.dimension_category, 182), 2, F::I16},
    {184, 4, CVB_C(CvnMemberInfo, child_count, 440), 4, F::I32, true},
    {188, 256, CVB_C(CvnMemberInfo, note, 184), 256, F::TextCut},
};
}  // namespace

const RecordMap kOutlineInfoMap = kOutlineInfo;
const RecordMap kOutlineMemberMap = kOutlineMember;

}  // namespace cvn::basic

namespace {

constexpr std::uint16_t kKindAliasTables = 21;
constexpr std::uint16_t kKindVerify = 22;
constexpr std::uint16_t kKindAttributes = 23;
constexpr std::uint16_t kKindMembers = 27;
constexpr std::uint16_t kKindNames = 28;
constexpr std::uint16_t kKindDts = 32;
constexpr std::uint16_t kKindDimAttributes = 33;

CVN_HOUTLINE outline_arg(std::int32_t n) noexcept {
    return static_cast<CVN_HOUTLINE>(cvn::api::handle_pointer(handle_arg(n), HandleKind::Outline));
}
// A member number given that stands for no member of the outline: ended
// (its member was deleted or freed) or given for another outline. Handed on
// as NULL it would mean "none" where a member is optional (the parent or the
// previous sibling of an added member) and act somewhere else, so the call
// is refused before the outline API sees it. position is the member's
// argument position in the outline API's call.
struct EndedMember {
    std::uint16_t position;
};

// The member a number stands for on this outline: one the outline holds or
// one a query of it handed out; NULL for 0. Any other number throws
// EndedMember, which on_outline answers.
CVN_HMEMBER member_of(CVN_HOUTLINE otl, std::int32_t n, std::uint16_t position = 2) {
    if (otl == nullptr) return nullptr;
    const std::uint32_t number = handle_arg(n);
    if (number == 0) return nullptr;
    if (void* held = cvn::api::owned_handle_pointer(number, HandleKind::Member, otl))
        return static_cast<CVN_HMEMBER>(held);
    if (void* queried = cvn::api::owned_handle_pointer(number, HandleKind::QueriedMember, otl))
        return static_cast<CVN_HMEMBER>(queried);
    throw EndedMember{position};
}
// The context an outline belongs to (an outline's number ends with its
// context, so a numbered outline's context is live).
CvnContextRec* context_of(CVN_HOUTLINE otl) noexcept {
    return otl != nullptr ? otl->context : nullptr;
}

// The refusal of an ended member number: the outline API's status for a
// missing member argument, with its message (the argument's position and
// the outline API function's name), so that the program's error handler
// reads why.
Status refuse_member(CvnContextRec* ctx, std::uint16_t position, const char* export_name) {
    std::string function(export_name);
    if (function.rfind("Cvb", 0) == 0) function[2] = 'n';
    return cvn::api::report_refusal(ctx, CVNOTL_NULL_ARG, CVN_MSG_ERROR, &position, CVN_ARG_UINT16,
                                    function.c_str(), CVN_ARG_STRING);
}

// Rule 1 and the guard for exports on an outline: the stack of the
// outline's instance is reset, and the body gets the outline (NULL passes
// through to the outline API, which reports it). An ended member number
// given to the body is refused.
template <class Body>
std::int32_t on_outline(std::int32_t number, const char* export_name, Body&& body) noexcept {
    return guarded([&]() -> Status {
        CVN_HOUTLINE otl = outline_arg(number);
        CvnContextRec* ctx = context_of(otl);
        if (ctx != nullptr) reset_stack(ctx->instance);
        try {
            return body(otl);
        } catch (const EndedMember& e) {
            return refuse_member(ctx, e.position, export_name);
        }
    });
}

char* T(char* text) noexcept {
    trim_name(text);
    return text;
}
std::uint16_t I(std::int32_t v) noexcept {
    return static_cast<std::uint16_t>(integer_arg(v));
}
std::uint8_t byte_of(std::int32_t v) noexcept {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu);
}

// The instance of the outline's context, which the blocks the outline API
// hands back are freed on; NULL without a context.
CvnInstanceRec* instance_of(CVN_HOUTLINE otl) noexcept {
    CvnContextRec* ctx = context_of(otl);
    return ctx != nullptr ? ctx->instance : nullptr;
}

// Handles handed out: an outline numbered for its context, a member for its
// outline (so that closing the outline ends its members' numbers).
void outline_out(CvnContextRec* ctx, CVN_HOUTLINE otl, std::int32_t* out) noexcept {
    if (out != nullptr)
        *out = static_cast<std::int32_t>(cvn::api::handle_number(otl, HandleKind::Outline, ctx));
}
void member_out(CVN_HOUTLINE otl, CVN_HMEMBER m, std::int32_t* out) noexcept {
    if (out != nullptr) *out = static_cast<std::int32_t>(cvn::api::handle_number(m, HandleKind::Member, otl));
}
// A call handing back a member: its number written on success.
template <class Fn>
Status member_result(CVN_HOUTLINE otl, std::int32_t* out, Fn&& fn) {
    CVN_HMEMBER m = nullptr;
    const std::int32_t rc = fn(&m);
    if (rc == 0) member_out(otl, m, out);
    return rc;
}

// A list of any count (also 0) kept in the slot of the outline's context
// in place of the old one; on an error the old one stays.
template <class Count, class Array, class Fn>
Status list_result(CVN_HOUTLINE otl, std::uint16_t kind, Fn&& fn, Count& count) {
    Array* array = nullptr;
    const std::int32_t rc = fn(&count, &array);
    CvnContextRec* ctx = context_of(otl);
    if (rc != 0 || ctx == nullptr) {
        if (array != nullptr && ctx != nullptr) free_list(*ctx->instance, kind, 0, array);
        return rc;
    }
    keep_list(*ctx, kind, static_cast<std::uint32_t>(count), array);
    return Status();
}

// Text results: the call is made whatever the length; rule 5 when the
// length is not 0, the buffer cleared otherwise; the text freed.
template <class Fn>
Status text_result(CVN_HOUTLINE otl, char* buffer, std::int32_t length, Fn&& fn) {
    char* handed = nullptr;
    const std::int32_t rc = fn(&handed);
    if (rc != 0) return rc;
    const InstanceBlock<char> text = owned(instance_of(otl), handed);
    const std::uint16_t n = length_arg(length);
    if (n != 0) {
        text_out(buffer, n, text.get());
    } else {
        clear_buffer(buffer, n);
    }
    return Status();
}

// Name results: a name that came back is copied into the caller's text of
// width bytes, cut at a character boundary to width - 1 bytes and
// terminated; nothing is written when none came back.
template <class Fn>
Status name_result(CVN_HOUTLINE otl, char* out, std::size_t width, Fn&& fn) {
    char* handed = nullptr;
    const std::int32_t rc = fn(&handed);
    if (rc != 0 || handed == nullptr) return rc;
    const InstanceBlock<char> owner = owned(instance_of(otl), handed);
    const char* name = owner.get();
    if (out != nullptr) {
        std::size_t n = std::strlen(name);
        if (n > width - 1) {
            const GCLOCALE locale = otl->session != nullptr ? otl->session->locale_handle : GCLOCALE{};
            const char* p = name;
            while (*p != '\0') {
                const char* next = GCNextChar(locale, p, 0);
                if (next == nullptr || next <= p || static_cast<std::size_t>(next - name) > width - 1) break;
                p = next;
            }
            n = static_cast<std::size_t>(p - name);
        }
        std::memcpy(out, name, n);
        out[n] = '\0';
    }
    return Status();
}

// A member record going in: a cleared C record with the Basic fields.
CvnMemberInfo member_in(const void* basic, bool with_text) noexcept {
    CvnMemberInfo c{};
    if (basic != nullptr) from_basic(kOutlineMemberMap, basic, &c);
    if (!with_text) std::memset(c.note, 0, sizeof c.note);
    return c;
}

// The object definition of an open or a write: its copies live for the
// call only (the outline API uses the names during the call).
template <class Fn>
Status with_object_def(CvnContextRec* ctx, const void* basic, Fn&& fn) {
    if (ctx == nullptr || basic == nullptr) return fn(nullptr);
    ObjectDefIn def(*ctx->instance);
    if (cvn::Status s = def.build(*static_cast<const BasicObjectDef*>(basic), true); !s.ok()) return s;
    return fn(def.get());
}

// The member query: its three texts trimmed in place in the Basic record and
// handed over as terminated copies of at most their field's width (a full
// field has no terminator of its own); the result record's first two
// numbers go in, its last two come back.
struct QueryIn {
    explicit QueryIn(void* basic, void* result) {
        if (basic != nullptr) {
            auto* q = static_cast<BasicMemberQuery*>(basic);
            query.query_type = static_cast<std::uint32_t>(q->query_type);
            query.options = static_cast<std::uint32_t>(q->options);
            dimension = trimmed_field(q->dimension, sizeof q->dimension);
            arg1 = trimmed_field(q->arg1, sizeof q->arg1);
            arg2 = trimmed_field(q->arg2, sizeof q->arg2);
            query.dimension = dimension.c_str();
            query.arg1 = arg1.c_str();
            query.arg2 = arg2.c_str();
        }
        if (result != nullptr) {
            auto* r = static_cast<BasicQueryResult*>(result);
            counts.first_index = static_cast<std::uint32_t>(r->first_index);
            counts.max_count = static_cast<std::uint32_t>(r->max_count);
        }
        present = basic != nullptr;
    }
    static std::string trimmed_field(char* field, std::size_t width) {
        std::size_t n = 0;
        while (n < width && field[n] != '\0') ++n;
        while (n > 0 && field[n - 1] == ' ') field[--n] = '\0';
        return std::string(field, n);
    }
    void write_back(void* result) const {
        if (result == nullptr) return;
        auto* r = static_cast<BasicQueryResult*>(result);
        r->total = static_cast<std::int32_t>(counts.total);
        r->returned = static_cast<std::int32_t>(counts.returned);
    }
    const CvnMemberQueryRec* get() const { return present ? &query : nullptr; }
    CvnMemberQueryRec query{};
    CvnMemberQueryCounts counts{};
    std::string dimension, arg1, arg2;
    bool present = false;
};

// A member query's handles: numbered as the caller's members of the
// outline, kept as kind 27 with the number returned (also 0, also without
// an array), each with its outline so that reading the list after the
// outline ended gives no number. When that copy cannot be made the
// members are released and the allocation's number returned.
Status keep_members(CVN_HOUTLINE otl, Status rc, const QueryIn& q, void* result, CVN_HMEMBER* handed) {
    CvnContextRec* ctx = context_of(otl);
    InstanceBlock<CVN_HMEMBER> members = owned(instance_of(otl), handed);
    if (!rc.ok() || ctx == nullptr) return rc;
    const std::uint32_t n = members != nullptr ? q.counts.returned : 0;
    InstanceBlock<void> entries = owned<void>(ctx->instance, nullptr);
    if (n != 0) {
        void* block = nullptr;
        if (const cvn::Status s = alloc_cleared(*ctx->instance, n, sizeof(QueriedMemberEntry), &block);
            !s.ok()) {
            // The members and their array go back through the outline API.
            (void)CvnOtlFreeMembers(otl, n, members.release());
            return s;
        }
        entries.reset(block);
        auto* entry = static_cast<QueriedMemberEntry*>(block);
        for (std::uint32_t i = 0; i < n; ++i) {
            entry[i] = QueriedMemberEntry{members.get()[i], otl};
            (void)cvn::api::handle_number(members.get()[i], HandleKind::QueriedMember, otl);
        }
    }
    q.write_back(result);
    keep_list(*ctx, kKindMembers, n, entries.release());
    return Status();
}

// The text with its trailing blanks removed (a formula may begin with
// blanks, which stay).
char* without_trailing_blanks(char* text) noexcept {
    if (text != nullptr) {
        std::size_t n = std::strlen(text);
        while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    }
    return text;
}

}  // namespace

// The plain exports: name, Basic parameters (the outline first, named o;
// member handles m, p, s), the outline API call (otl is the outline).
#define CVB_OTL_EXPORTS(X)                                                                                   \
    X(CvbOtlWriteOutline, (int32_t o, void* def),                                                            \
      with_object_def(context_of(otl), def,                                                                  \
                      [&](const CvnObjectDef* d) { return CvnOtlWriteOutline(otl, d); }))                    \
    X(CvbOtlSetOutlineInfo, (int32_t o, void* info), set_outline_info(otl, info))                            \
    X(CvbOtlSortChildren, (int32_t o, int32_t m, int32_t type),                                              \
      CvnOtlSortChildren(otl, member_of(otl, m), I(type), nullptr, nullptr))                                 \
    X(CvbOtlAddMember, (int32_t o, void* info, int32_t p, int32_t s, int32_t* out),                          \
      member_result(otl, out, [&](CVN_HMEMBER* r) {                                                          \
          const CvnMemberInfo c = member_in(info, true);                                                     \
          return CvnOtlAddMember(otl, info != nullptr ? &c : nullptr, member_of(otl, p, 3),                  \
                                 member_of(otl, s, 4), r);                                                   \
      }))                                                                                                    \
    X(CvbOtlAddDimension, (int32_t o, void* info, int32_t s, char* data_member, int32_t* out),               \
      member_result(otl, out, [&](CVN_HMEMBER* r) {                                                          \
          const CvnMemberInfo c = member_in(info, false);                                                    \
          return CvnOtlAddDimension(otl, info != nullptr ? &c : nullptr, member_of(otl, s, 3),               \
                                    T(data_member), r);                                                      \
      }))                                                                                                    \
    X(CvbOtlDeleteMember, (int32_t o, int32_t m),                                                            \
      delete_member(otl, member_of(otl, m), [&](CVN_HMEMBER d) { return CvnOtlDeleteMember(otl, d); }))      \
    X(CvbOtlDeleteDimension, (int32_t o, int32_t m, char* kept),                                             \
      delete_member(otl, member_of(otl, m),                                                                  \
                    [&](CVN_HMEMBER d) { return CvnOtlDeleteDimension(otl, d, T(kept)); }))                  \
    X(CvbOtlRenameMember, (int32_t o, int32_t m, char* name),                                                \
      CvnOtlRenameMember(otl, member_of(otl, m), T(name)))                                                   \
    X(CvbOtlMoveMember, (int32_t o, int32_t m, int32_t p, int32_t s),                                        \
      CvnOtlMoveMember(otl, member_of(otl, m), member_of(otl, p, 3), member_of(otl, s, 4)))                  \
    X(CvbOtlFindMember, (int32_t o, char* name, int32_t* out),                                               \
      member_result(otl, out, [&](CVN_HMEMBER* r) { return CvnOtlFindMember(otl, T(name), r); }))            \
    X(CvbOtlFindAlias, (int32_t o, char* alias, char* table, int32_t* out),                                  \
      member_result(otl, out, [&](CVN_HMEMBER* r) { return CvnOtlFindAlias(otl, T(alias), T(table), r); }))  \
    X(CvbOtlGetFirstMember, (int32_t o, int32_t * out),                                                      \
      member_result(otl, out, [&](CVN_HMEMBER* r) { return CvnOtlGetFirstMember(otl, r); }))                 \
    X(CvbOtlGetChild, (int32_t o, int32_t m, int32_t * out),                                                 \
      member_result(otl, out, [&](CVN_HMEMBER* r) { return CvnOtlGetChild(otl, member_of(otl, m), r); }))    \
    X(CvbOtlGetParent, (int32_t o, int32_t m, int32_t * out),                                                \
      member_result(otl, out, [&](CVN_HMEMBER* r) { return CvnOtlGetParent(otl, member_of(otl, m), r); }))   \
    X(CvbOtlGetNextSibling, (int32_t o, int32_t m, int32_t * out),                                           \
      member_result(otl, out,                                                                                \
                    [&](CVN_HMEMBER* r) { return CvnOtlGetNextSibling(otl, member_of(otl, m), r); }))        \
    X(CvbOtlGetPrevSibling, (int32_t o, int32_t m, int32_t * out),                                           \
      member_result(otl, out,                                                                                \
                    [&](CVN_HMEMBER* r) { return CvnOtlGetPrevSibling(otl, member_of(otl, m), r); }))        \
    X(CvbOtlGetNextSharedMember, (int32_t o, int32_t m, int32_t * out),                                      \
      member_result(otl, out,                                                                                \
                    [&](CVN_HMEMBER* r) { return CvnOtlGetNextSharedMember(otl, member_of(otl, m), r); }))   \
    X(CvbOtlGetMemberFormula, (int32_t o, int32_t m, char* buf, int32_t len),                                \
      text_result(otl, buf, len,                                                                             \
                  [&](char** t) { return CvnOtlGetMemberFormula(otl, member_of(otl, m), t); }))              \
    X(CvbOtlGetMemberLastFormula, (int32_t o, int32_t m, char* buf, int32_t len),                            \
      text_result(otl, buf, len,                                                                             \
                  [&](char** t) { return CvnOtlGetMemberLastFormula(otl, member_of(otl, m), t); }))          \
    X(CvbOtlSetMemberFormula, (int32_t o, int32_t m, char* formula),                                         \
      CvnOtlSetMemberFormula(otl, member_of(otl, m), without_trailing_blanks(formula)))                      \
    X(CvbOtlDeleteMemberFormula, (int32_t o, int32_t m), CvnOtlDeleteMemberFormula(otl, member_of(otl, m)))  \
    X(CvbOtlGetMemberAlias, (int32_t o, int32_t m, char* table, char* alias),                                \
      name_result(otl, alias, 81,                                                                            \
                  [&](char** t) { return CvnOtlGetMemberAlias(otl, member_of(otl, m), T(table), t); }))      \
    X(CvbOtlSetMemberAlias, (int32_t o, int32_t m, char* table, char* alias),                                \
      CvnOtlSetMemberAlias(otl, member_of(otl, m), T(table), T(alias)))                                      \
    X(CvbOtlDeleteMemberAlias, (int32_t o, int32_t m, char* table),                                          \
      CvnOtlDeleteMemberAlias(otl, member_of(otl, m), T(table)))                                             \
    X(CvbOtlGetUserAttributes, (int32_t o, int32_t m, int16_t * n),                                          \
      (counted_list<uint16_t, char>(otl, kKindAttributes, n, [&](uint16_t* k, char** a) {                    \
          return CvnOtlGetUserAttributes(otl, member_of(otl, m), k, a);                                      \
      })))                                                                                                   \
    X(CvbOtlSetUserAttribute, (int32_t o, int32_t m, char* attribute),                                       \
      CvnOtlSetUserAttribute(otl, member_of(otl, m), T(attribute)))                                          \
    X(CvbOtlDeleteUserAttribute, (int32_t o, int32_t m, char* attribute),                                    \
      CvnOtlDeleteUserAttribute(otl, member_of(otl, m), T(attribute)))                                       \
    X(CvbOtlAddAliasCombination, (int32_t o, int32_t m, char* table, char* alias, char* combination),        \
      CvnOtlAddAliasCombination(otl, member_of(otl, m), T(table), T(alias), T(combination)))                 \
    X(CvbOtlDeleteAliasCombination, (int32_t o, int32_t m, char* table, char* alias),                        \
      CvnOtlDeleteAliasCombination(otl, member_of(otl, m), T(table), T(alias)))                              \
    X(CvbOtlGetNextAliasCombination,                                                                         \
      (int32_t o, int32_t m, char* table, char* alias, char* buf, int32_t len),                              \
      text_result(otl, buf, len, [&](char** t) {                                                             \
          return CvnOtlGetNextAliasCombination(otl, member_of(otl, m), T(table), T(alias), t);               \
      }))                                                                                                    \
    X(CvbOtlCreateAliasTable, (int32_t o, char* name), CvnOtlCreateAliasTable(otl, T(name)))                 \
    X(CvbOtlClearAliasTable, (int32_t o, char* name), CvnOtlClearAliasTable(otl, T(name)))                   \
    X(CvbOtlDeleteAliasTable, (int32_t o, char* name), CvnOtlDeleteAliasTable(otl, T(name)))                 \
    X(CvbOtlCopyAliasTable, (int32_t o, char* from, char* to, int32_t merge),                                \
      CvnOtlCopyAliasTable(otl, T(from), T(to), byte_of(merge)))                                             \
    X(CvbOtlRenameAliasTable, (int32_t o, char* from, char* to),                                             \
      CvnOtlRenameAliasTable(otl, T(from), T(to)))                                                           \
    X(CvbOtlSetGenName, (int32_t o, char* dim, int32_t n, char* name),                                       \
      CvnOtlSetGenName(otl, T(dim), I(n), T(name)))                                                          \
    X(CvbOtlSetLevelName, (int32_t o, char* dim, int32_t n, char* name),                                     \
      CvnOtlSetLevelName(otl, T(dim), I(n), T(name)))                                                        \
    X(CvbOtlGetGenName, (int32_t o, char* dim, int32_t n, char* name),                                       \
      name_result(otl, name, 81, [&](char** t) { return CvnOtlGetGenName(otl, T(dim), I(n), t); }))          \
    X(CvbOtlGetLevelName, (int32_t o, char* dim, int32_t n, char* name),                                     \
      name_result(otl, name, 81, [&](char** t) { return CvnOtlGetLevelName(otl, T(dim), I(n), t); }))        \
    X(CvbOtlGetGenNames, (int32_t o, char* dim, int32_t selection, int32_t* n),                              \
      (counted_list<uint32_t, CvnOtlNameRecord>(otl, kKindNames, n, [&](uint32_t* k, CvnOtlNameRecord** a) { \
          return CvnOtlGetGenNames(otl, T(dim), I(selection), k, a);                                         \
      })))                                                                                                   \
    X(CvbOtlGetLevelNames, (int32_t o, char* dim, int32_t selection, int32_t* n),                            \
      (counted_list<uint32_t, CvnOtlNameRecord>(otl, kKindNames, n, [&](uint32_t* k, CvnOtlNameRecord** a) { \
          return CvnOtlGetLevelNames(otl, T(dim), I(selection), k, a);                                       \
      })))                                                                                                   \
    X(CvbOtlDeleteGenName, (int32_t o, char* dim, int32_t n), CvnOtlDeleteGenName(otl, T(dim), I(n)))        \
    X(CvbOtlDeleteLevelName, (int32_t o, char* dim, int32_t n), CvnOtlDeleteLevelName(otl, T(dim), I(n)))    \
    X(CvbOtlEnableDTSMember, (int32_t o, char* dts, int32_t generation, int32_t enable),                     \
      CvnOtlEnableDTSMember(otl, T(dts), I(generation), byte_of(enable)))                                    \
    X(CvbOtlGetEnabledDTSMembers, (int32_t o, int16_t * n),                                                  \
      (counted_list<uint16_t, CvnOtlDtsRecord>(otl, kKindDts, n, [&](uint16_t* k, CvnOtlDtsRecord** a) {     \
          return CvnOtlGetEnabledDTSMembers(otl, k, a);                                                      \
      })))                                                                                                   \
    X(CvbOtlGetDTSMemberAlias, (int32_t o, char* dts, char* table, char* alias),                             \
      name_result(otl, alias, 31,                                                                            \
                  [&](char** t) { return CvnOtlGetDTSMemberAlias(otl, T(dts), T(table), t); }))              \
    X(CvbOtlSetDTSMemberAlias, (int32_t o, char* dts, char* alias, char* table),                             \
      CvnOtlSetDTSMemberAlias(otl, T(dts), T(alias), T(table)))                                              \
    X(CvbOtlDeleteDTSMemberAlias, (int32_t o, char* dts, char* table),                                       \
      CvnOtlDeleteDTSMemberAlias(otl, T(dts), T(table)))                                                     \
    X(CvbOtlGenerateCurrencyOutline, (int32_t o, int32_t * out), generate_currency(otl, out))                \
    X(CvbOtlGetOutlineInfo, (int32_t o, void* info, int16_t* n), get_outline_info(otl, info, n))             \
    X(CvbOtlVerifyOutline, (int32_t o, int32_t * flags, int16_t * n), verify_outline(otl, flags, n))         \
    X(CvbOtlGetMemberInfo, (int32_t o, int32_t m, void* info),                                               \
      get_member_info(otl, member_of(otl, m), info))                                                         \
    X(CvbOtlSetMemberInfo, (int32_t o, int32_t m, void* info), [&] {                                         \
        const CvnMemberInfo c = member_in(info, true);                                                       \
        return CvnOtlSetMemberInfo(otl, member_of(otl, m), &c);                                              \
    }())                                                                                                     \
    X(CvbOtlQueryMembers, (int32_t o, int32_t m, void* query, void* result), [&] {                           \
        QueryIn q(query, result);                                                                            \
        CVN_HMEMBER* members = nullptr;                                                                      \
        const int32_t rc = CvnOtlQueryMembers(otl, member_of(otl, m), q.get(), &q.counts, &members);         \
        return keep_members(otl, rc, q, result, members);                                                    \
    }())                                                                                                     \
    X(CvbOtlQueryMembersByName, (int32_t o, char* name, void* query, void* result), [&] {                    \
        QueryIn q(query, result);                                                                            \
        CVN_HMEMBER* members = nullptr;                                                                      \
        const int32_t rc = CvnOtlQueryMembersByName(otl, T(name), q.get(), &q.counts, &members);             \
        return keep_members(otl, rc, q, result, members);                                                    \
    }())                                                                                                     \
    X(CvbOtlGetDimensionUserAttributes, (int32_t o, void* query, void* result), [&]() -> Status {            \
        QueryIn q(query, result);                                                                            \
        char* handed = nullptr;                                                                              \
        const int32_t rc = CvnOtlGetDimensionUserAttributes(otl, q.get(), &q.counts, &handed);               \
        CvnContextRec* ctx = context_of(otl);                                                                \
        InstanceBlock<char> names = owned(instance_of(otl), handed);                                         \
        if (rc != 0 || ctx == nullptr) return rc;                                                            \
        q.write_back(result);                                                                                \
        const std::uint32_t n = names != nullptr ? q.counts.returned : 0;                                    \
        keep_list(*ctx, kKindDimAttributes, n, names.release());                                             \
        return Status();                                                                                     \
    }())

namespace {

// A counted list with its count written to the Basic out-parameter (an
// Integer or a Long) after a successful call.
template <class Count, class Array, class Out, class Fn>
Status counted_list(CVN_HOUTLINE otl, std::uint16_t kind, Out* out, Fn&& fn) {
    Count count{};
    const Status rc = list_result<Count, Array>(otl, kind, fn, count);
    if (rc.ok() && out != nullptr) *out = static_cast<Out>(count);
    return rc;
}

Status set_outline_info(CVN_HOUTLINE otl, const void* basic) {
    alignas(CvnOutlineInfo) std::uint8_t c[kOutlineInfoIn] = {};
    if (basic != nullptr) from_basic(kOutlineInfoMap, basic, c);
    return CvnOtlSetOutlineInfo(otl, basic != nullptr ? reinterpret_cast<const CvnOutlineInfo*>(c) : nullptr);
}

// The record out, its alias table count to the Integer and the C record
// itself kept as kind 21 (its names follow the record's head).
Status get_outline_info(CVN_HOUTLINE otl, void* basic, std::int16_t* count) {
    CvnOutlineInfo* handed = nullptr;
    const std::int32_t rc = CvnOtlGetOutlineInfo(otl, &handed);
    CvnContextRec* ctx = context_of(otl);
    InstanceBlock<CvnOutlineInfo> info = owned(instance_of(otl), handed);
    if (rc != 0 || ctx == nullptr) return rc;
    std::uint16_t n = 0;
    if (info != nullptr) {
        if (basic != nullptr) to_basic(kOutlineInfoMap, info.get(), basic, sizeof(BasicOutlineInfo));
        n = info->alias_count;
    }
    if (count != nullptr) *count = static_cast<std::int16_t>(n);
    keep_list(*ctx, kKindAliasTables, n, info.release());
    return Status();
}

// The verification errors as Basic elements of two 32-bit numbers: the
// member's handle number and the flags.
Status verify_outline(CVN_HOUTLINE otl, std::int32_t* flags, std::int16_t* count) {
    std::uint32_t n = 0;
    CvnOtlVerifyEntry* handed = nullptr;
    const std::int32_t rc = CvnOtlVerifyOutline(otl, reinterpret_cast<std::uint32_t*>(flags), &n, &handed);
    CvnContextRec* ctx = context_of(otl);
    const InstanceBlock<CvnOtlVerifyEntry> list = owned(instance_of(otl), handed);
    if (rc != 0 || ctx == nullptr) return rc;
    InstanceBlock<void> entries = owned<void>(ctx->instance, nullptr);
    if (list != nullptr && n != 0) {
        void* block = nullptr;
        if (const cvn::Status s = alloc_cleared(*ctx->instance, n, 8, &block); !s.ok()) return s;
        entries.reset(block);
        for (std::uint32_t i = 0; i < n; ++i) {
            const CvnOtlVerifyEntry& e = list.get()[i];
            const std::uint32_t pair[2] = {cvn::api::handle_number(e.member, HandleKind::Member, otl),
                                           e.flags};
            std::memcpy(static_cast<std::uint8_t*>(block) + i * 8u, pair, 8);
        }
    }
    if (count != nullptr) *count = static_cast<std::int16_t>(n);
    const std::uint32_t kept = entries != nullptr ? n : 0;
    keep_list(*ctx, kKindVerify, kept, entries.release());
    return Status();
}

Status get_member_info(CVN_HOUTLINE otl, CVN_HMEMBER m, void* basic) {
    CvnMemberInfo* handed = nullptr;
    const std::int32_t rc = CvnOtlGetMemberInfo(otl, m, &handed);
    const InstanceBlock<CvnMemberInfo> info = owned(instance_of(otl), handed);
    if (rc == 0 && info != nullptr && basic != nullptr)
        to_basic(kOutlineMemberMap, info.get(), basic, sizeof(BasicOutlineMember));
    return rc;
}

// The members of otl numbered as kind, asked for until the array holds them
// all (another thread may number more in between).
std::vector<void*> numbered_of(CVN_HOUTLINE otl, HandleKind kind) {
    std::vector<void*> out(cvn::api::owned_handles(otl, kind, nullptr, 0));
    while (!out.empty()) {
        const std::size_t n = cvn::api::owned_handles(otl, kind, out.data(), out.size());
        const bool fits = n <= out.size();
        out.resize(n);
        if (fits) break;
    }
    return out;
}

// Storage kind of a shared member.
constexpr std::uint16_t kSharedStorage = 3;

// A member name as the outline compares names: with case in a
// case-sensitive outline, else with its ASCII letters folded.
std::string name_key(const CvnOtlData& outline, const char* name) {
    std::string key(name);
    if (outline.case_sensitive == 0)
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return key;
}

// The numbered members of otl that deleting member frees with it, read
// while all of them are still there: every member of its subtree and,
// unless member is shared itself, every shared member elsewhere that bears
// the name of a member of that subtree that is not shared, with whatever
// lies below such a member.
std::vector<void*> numbered_members_deleted_with(CVN_HOUTLINE otl, CVN_HMEMBER member) {
    std::vector<void*> doomed;
    if (otl == nullptr || member == nullptr || otl->read_only != 0) return doomed;
    const std::vector<void*> numbered = numbered_of(otl, HandleKind::Member);
    if (numbered.empty()) return doomed;
    std::unordered_set<const CvnOtlItem*> subtree;
    std::unordered_set<std::string> names;
    for (const CvnOtlItem* i = member; i != nullptr;) {
        subtree.insert(i);
        if (i->info.storage != kSharedStorage) names.insert(name_key(*otl, i->info.name));
        if (i->child.item != nullptr) {
            i = i->child.item;
            continue;
        }
        while (i != member && i->next.item == nullptr) i = i->parent.item;
        i = i == member ? nullptr : i->next.item;
    }
    const bool takes_namesakes = member->info.storage != kSharedStorage;
    for (void* p : numbered) {
        const auto* item = static_cast<const CvnOtlItem*>(p);
        bool gone = subtree.count(item) != 0;
        for (const CvnOtlItem* a = item; !gone && takes_namesakes && a != nullptr; a = a->parent.item)
            gone = a->info.storage == kSharedStorage && names.count(name_key(*otl, a->info.name)) != 0;
        if (gone) doomed.push_back(p);
    }
    return doomed;
}

// A delete: the numbers of what it frees end with it, so that no number a
// program kept stands for freed memory or, once the memory is reused, for
// another member.
template <class Fn>
Status delete_member(CVN_HOUTLINE otl, CVN_HMEMBER member, Fn&& fn) {
    const std::vector<void*> doomed = numbered_members_deleted_with(otl, member);
    const std::int32_t rc = fn(member);
    if (rc == 0)
        for (void* p : doomed) cvn::api::drop_handle_numbers(p);
    return rc;
}

Status generate_currency(CVN_HOUTLINE otl, std::int32_t* out) {
    CVN_HOUTLINE currency = nullptr;
    const std::int32_t rc = CvnOtlGenerateCurrencyOutline(otl, &currency);
    if (rc == 0) outline_out(context_of(otl), currency, out);
    return rc;
}

}  // namespace

#define CVB_OTL_DEFINE(name, params, call)                                             \
    CVBOUTLINE_API int32_t name params {                                               \
        return on_outline(o, #name, [&](CVN_HOUTLINE otl) -> Status { return call; }); \
    }
CVB_OTL_EXPORTS(CVB_OTL_DEFINE)
#undef CVB_OTL_DEFINE

// The exports on a context: new, open and query outlines, restructure.
CVBOUTLINE_API int32_t CvbOtlNewOutline(int32_t c, void* info, int32_t* out) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        alignas(CvnOutlineInfo) std::uint8_t rec[kOutlineInfoIn] = {};
        if (info != nullptr) from_basic(kOutlineInfoMap, info, rec);
        CVN_HOUTLINE otl = nullptr;
        const std::int32_t rc = CvnOtlNewOutline(
            ctx, info != nullptr ? reinterpret_cast<const CvnOutlineInfo*>(rec) : nullptr, &otl);
        if (rc == 0) outline_out(ctx, otl, out);
        return rc;
    });
}

CVBOUTLINE_API int32_t CvbOtlOpenOutline(int32_t c, void* def, int32_t lock, int32_t track, int32_t* out) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        CVN_HOUTLINE otl = nullptr;
        const Status rc = with_object_def(ctx, def, [&](const CvnObjectDef* d) {
            return CvnOtlOpenOutline(ctx, d, byte_of(lock), byte_of(track), &otl);
        });
        if (rc.ok()) outline_out(ctx, otl, out);
        return rc;
    });
}

CVBOUTLINE_API int32_t CvbOtlOpenOutlineQuery(int32_t c, void* def, int32_t* out) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        CVN_HOUTLINE otl = nullptr;
        const Status rc = with_object_def(
            ctx, def, [&](const CvnObjectDef* d) { return CvnOtlOpenOutlineQuery(ctx, d, &otl); });
        if (rc.ok()) outline_out(ctx, otl, out);
        return rc;
    });
}

CVBOUTLINE_API int32_t CvbOtlRestructure(int32_t c, int32_t option) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status { return CvnOtlRestructure(ctx, I(option)); });
}

// The members queries handed out that the program has not freed go with
// their outline: once it is closed their numbers are gone, and nothing
// could free them any more.
void free_queried_members(CVN_HOUTLINE otl) {
    if (otl == nullptr) return;
    for (void* m : numbered_of(otl, HandleKind::QueriedMember)) {
        cvn::api::drop_handle_numbers(m);
        (void)CvnOtlFreeMember(otl, static_cast<CVN_HMEMBER>(m));
    }
}

// Closing ends the numbers of the outline and of all its members; freeing
// a member ends that member's.
CVBOUTLINE_API int32_t CvbOtlCloseOutline(int32_t o) {
    return on_outline(o, "CvbOtlCloseOutline", [&](CVN_HOUTLINE otl) -> Status {
        free_queried_members(otl);
        const std::int32_t rc = CvnOtlCloseOutline(otl);
        if (rc == 0 && otl != nullptr) cvn::api::drop_handle_numbers(otl);
        return rc;
    });
}

// A member a query handed out is the caller's: it is released and its
// number ends. A member the outline holds (found, navigated to, added)
// stays the outline's: only its number ends.
CVBOUTLINE_API int32_t CvbOtlFreeMember(int32_t o, int32_t m) {
    return on_outline(o, "CvbOtlFreeMember", [&](CVN_HOUTLINE otl) -> Status {
        const std::uint32_t number = handle_arg(m);
        if (void* held =
                otl != nullptr ? cvn::api::owned_handle_pointer(number, HandleKind::Member, otl) : nullptr) {
            cvn::api::drop_handle_numbers(held);
            return Status();
        }
        auto* queried = static_cast<CVN_HMEMBER>(
            otl != nullptr ? cvn::api::owned_handle_pointer(number, HandleKind::QueriedMember, otl)
                           : nullptr);
        const std::int32_t rc = CvnOtlFreeMember(otl, queried);
        if (rc == 0 && queried != nullptr) cvn::api::drop_handle_numbers(queried);
        return rc;
    });
}
