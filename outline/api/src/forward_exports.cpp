// The exports that hand their call to the outline engine one to one: the
// prologue of the table (export_table.hpp), then the nxShrOtl call of the
// same name. Four add a step of their own: CvnOtlNewOutline and
// CvnOtlGenerateCurrencyOutline give the new outline its context,
// CvnOtlFindMember refuses a read-only (query) outline itself, and
// CvnOtlGetEnabledDTSMembers asks the server on a query outline.
#include "cvnoutline.h"
#include "export_table.hpp"
#include "query_outline.hpp"

using cvn::otlapi::forward;
using cvn::otlapi::Otl;

// The first argument is a context, not an outline, so `forward` does not fit and the same steps
// are written out here: context check, argument check, engine call. The outline becomes usable
// with the other exports only after the last step has stored the context in it.
CVNOUTLINE_API int32_t CvnOtlNewOutline(CVN_HCTX context, const CvnOutlineInfo* info, CVN_HOUTLINE* outline) {
    constexpr Otl kSelf = Otl::NewOutline;
    CvnContextRec* ctx = nullptr;
    // The context has to be resolved before the arguments are tested, because a NULL argument is
    // reported through the session block of that context.
    if (cvn::Status s =
            cvn::api::get_context(context, &ctx, CVN_PENDING_ANY, cvn::api::CallRule::LocalAllowed,
                                  cvn::otlapi::export_row(kSelf).name);
        !s.ok())
        return s.code();
    // The array order must follow the parameter order: info is position 2 and outline position 3,
    // which is why check_arguments is called with a count of 2 and a first position of 2.
    const void* values[] = {info, outline};
    if (cvn::Status s = cvn::otlapi::check_arguments(kSelf, *ctx, values, 2, 2); !s.ok()) return s.code();
    // The engine receives just the session block, not the context handle, so it cannot record the
    // handle in the new outline.
    const int32_t rc = nxShrOtlNewOutline(ctx->session, info, outline);
    // outline_context reads this field on later calls. It takes the caller's handle, not the
    // resolved record ctx, since get_context expects a handle. The write waits for success because
    // *outline need not point to an outline after a failure.
    if (rc == 0) (*outline)->context = context;
    return rc;
}

// The source outline goes through the usual prologue, with `currency` as position 2. The extra
// work comes after the engine call, when the second outline exists and can be tied to a context.
CVNOUTLINE_API int32_t CvnOtlGenerateCurrencyOutline(CVN_HOUTLINE outline, CVN_HOUTLINE* currency) {
    CvnContextRec* ctx = nullptr;
    if (cvn::Status s = cvn::otlapi::outline_prologue(Otl::GenerateCurrencyOutline, outline, &ctx, currency);
        !s.ok())
        return s.code();
    const int32_t rc = nxShrOtlGenerateCurrencyOutline(outline, currency);
    // The new outline shares the source's context handle, so later calls on either one are checked
    // against the same context. Without this line the prologue would have no handle from this
    // function to check.
    if (rc == 0) (*currency)->context = outline->context;
    return rc;
}

// The read-only test stands between the prologue and the engine, so a NULL name or member is
// reported as a NULL argument even on a query outline.
CVNOUTLINE_API int32_t CvnOtlFindMember(CVN_HOUTLINE outline, const char* name, CVN_HMEMBER* member) {
    CvnContextRec* ctx = nullptr;
    if (cvn::Status s = cvn::otlapi::outline_prologue(Otl::FindMember, outline, &ctx, name, member); !s.ok())
        return s.code();
    // Answered as a bare status: unlike a NULL argument, this refusal sends no message to the
    // session from here.
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    return nxShrOtlFindMember(outline, name, member);
}

// With no arguments after the outline the prologue comes down to the context check. If that check
// refuses, the engine is not called and the outline is not closed, so outlines should be closed
// while their context is still accepted.
CVNOUTLINE_API int32_t CvnOtlCloseOutline(CVN_HOUTLINE outline) {
    return forward<Otl::CloseOutline, nxShrOtlCloseOutline>(outline);
}

// `info` is where the result goes, and the prologue tests the address of the caller's pointer, not
// the pointer stored there; that one may be NULL on entry.
CVNOUTLINE_API int32_t CvnOtlGetOutlineInfo(CVN_HOUTLINE outline, CvnOutlineInfo** info) {
    return forward<Otl::GetOutlineInfo, nxShrOtlGetOutlineInfo>(outline, info);
}

CVNOUTLINE_API int32_t CvnOtlSetOutlineInfo(CVN_HOUTLINE outline, const CvnOutlineInfo* info) {
    return forward<Otl::SetOutlineInfo, nxShrOtlSetOutlineInfo>(outline, info);
}

// The `true` appends a final 0 for the engine's mode parameter, which callers of this export
// cannot choose. Only info (2) and member (5) are tested; a NULL parent or prev_sibling is handed
// on for the engine to interpret.
CVNOUTLINE_API int32_t CvnOtlAddMember(CVN_HOUTLINE outline, const CvnMemberInfo* info, CVN_HMEMBER parent,
                                       CVN_HMEMBER prev_sibling, CVN_HMEMBER* member) {
    return forward<Otl::AddMember, nxShrOtlAddMember, true>(outline, info, parent, prev_sibling, member);
}

// Tests positions 2 and 5 like CvnOtlAddMember, but the engine call takes no mode, so no 0 is
// appended. prev_dimension and data_member may arrive at the engine as NULL.
CVNOUTLINE_API int32_t CvnOtlAddDimension(CVN_HOUTLINE outline, const CvnMemberInfo* info,
                                          CVN_HMEMBER prev_dimension, const char* data_member,
                                          CVN_HMEMBER* member) {
    return forward<Otl::AddDimension, nxShrOtlAddDimension>(outline, info, prev_dimension, data_member,
                                                            member);
}

// Appends the mode 0 as well; CvnOtlDeleteDimension below does not, so the two cannot be switched
// to a common form without changing the engine call.
CVNOUTLINE_API int32_t CvnOtlDeleteMember(CVN_HOUTLINE outline, CVN_HMEMBER member) {
    return forward<Otl::DeleteMember, nxShrOtlDeleteMember, true>(outline, member);
}

// Only the dimension is required here. A NULL `kept` passes the prologue and its meaning is left
// to the engine.
CVNOUTLINE_API int32_t CvnOtlDeleteDimension(CVN_HOUTLINE outline, CVN_HMEMBER dimension, const char* kept) {
    return forward<Otl::DeleteDimension, nxShrOtlDeleteDimension>(outline, dimension, kept);
}

CVNOUTLINE_API int32_t CvnOtlRenameMember(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* name) {
    return forward<Otl::RenameMember, nxShrOtlRenameMember>(outline, member, name);
}

// Only the member to move is tested. parent and prev_sibling may both be NULL when the engine is
// called, and this layer does not check whether they fit together.
CVNOUTLINE_API int32_t CvnOtlMoveMember(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER parent,
                                        CVN_HMEMBER prev_sibling) {
    return forward<Otl::MoveMember, nxShrOtlMoveMember>(outline, member, parent, prev_sibling);
}

// The table name at position 3 is not tested, so a NULL table reaches the engine, while a NULL
// alias (2) or result pointer (4) stops here.
CVNOUTLINE_API int32_t CvnOtlFindAlias(CVN_HOUTLINE outline, const char* alias, const char* table,
                                       CVN_HMEMBER* member) {
    return forward<Otl::FindAlias, nxShrOtlFindAlias>(outline, alias, table, member);
}

CVNOUTLINE_API int32_t CvnOtlGetMemberInfo(CVN_HOUTLINE outline, CVN_HMEMBER member, CvnMemberInfo** info) {
    return forward<Otl::GetMemberInfo, nxShrOtlGetMemberInfo>(outline, member, info);
}

// One of the calls that append the mode 0. The engine function ends in that extra parameter, so
// dropping the `true` would leave the argument list one short.
CVNOUTLINE_API int32_t CvnOtlSetMemberInfo(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                           const CvnMemberInfo* info) {
    return forward<Otl::SetMemberInfo, nxShrOtlSetMemberInfo, true>(outline, member, info);
}

// The numeric code still occupies position 3, which puts `value` at 4. Numbers count as present
// whatever their value, so a code of 0 is never mistaken for a NULL pointer.
CVNOUTLINE_API int32_t CvnOtlGetMemberField(CVN_HOUTLINE outline, CVN_HMEMBER member, uint32_t code,
                                            void** value) {
    return forward<Otl::GetMemberField, nxShrOtlGetMemberField>(outline, member, code, value);
}

CVNOUTLINE_API int32_t CvnOtlGetFirstMember(CVN_HOUTLINE outline, CVN_HMEMBER* member) {
    return forward<Otl::GetFirstMember, nxShrOtlGetFirstMember>(outline, member);
}

// A NULL member is refused with 1060001 rather than taken as the top of the outline;
// CvnOtlGetFirstMember is the call that needs no starting member. The parent and sibling calls
// below have the same rule.
CVNOUTLINE_API int32_t CvnOtlGetChild(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* child) {
    return forward<Otl::GetChild, nxShrOtlGetChild>(outline, member, child);
}

CVNOUTLINE_API int32_t CvnOtlGetParent(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* parent) {
    return forward<Otl::GetParent, nxShrOtlGetParent>(outline, member, parent);
}

CVNOUTLINE_API int32_t CvnOtlGetNextSibling(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* next) {
    return forward<Otl::GetNextSibling, nxShrOtlGetNextSibling>(outline, member, next);
}

CVNOUTLINE_API int32_t CvnOtlGetPrevSibling(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* prev) {
    return forward<Otl::GetPrevSibling, nxShrOtlGetPrevSibling>(outline, member, prev);
}

// Tests both the starting member and the result pointer. The handle found becomes the caller's
// next starting point, so a loop has to stop before it passes a NULL one back in.
CVNOUTLINE_API int32_t CvnOtlGetNextSharedMember(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                 CVN_HMEMBER* shared) {
    return forward<Otl::GetNextSharedMember, nxShrOtlGetNextSharedMember>(outline, member, shared);
}

// The row's mask is 0, so NULL values for parent, compare and user all reach the engine. `user` is
// an opaque pointer that is passed through without being read here.
CVNOUTLINE_API int32_t CvnOtlSortChildren(CVN_HOUTLINE outline, CVN_HMEMBER parent, uint16_t type,
                                          CvnOtlCompareFunc compare, void* user) {
    return forward<Otl::SortChildren, nxShrOtlSortChildren>(outline, parent, type, compare, user);
}

// All three result pointers are mandatory, even for a caller that wants only the flags. With
// several of them NULL, the lowest position is the one named in the message.
CVNOUTLINE_API int32_t CvnOtlVerifyOutline(CVN_HOUTLINE outline, uint32_t* outline_flags, uint32_t* count,
                                           CvnOtlVerifyEntry** list) {
    return forward<Otl::VerifyOutline, nxShrOtlVerifyOutline>(outline, outline_flags, count, list);
}

CVNOUTLINE_API int32_t CvnOtlGetMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, char** formula) {
    return forward<Otl::GetMemberFormula, nxShrOtlGetMemberFormula>(outline, member, formula);
}

CVNOUTLINE_API int32_t CvnOtlGetMemberLastFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, char** formula) {
    return forward<Otl::GetMemberLastFormula, nxShrOtlGetMemberLastFormula>(outline, member, formula);
}

// A NULL formula is refused, so it cannot be used to remove one; CvnOtlDeleteMemberFormula is the
// separate call for that. An empty string is not NULL and goes on to the engine.
CVNOUTLINE_API int32_t CvnOtlSetMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* formula) {
    return forward<Otl::SetMemberFormula, nxShrOtlSetMemberFormula>(outline, member, formula);
}

CVNOUTLINE_API int32_t CvnOtlDeleteMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member) {
    return forward<Otl::DeleteMemberFormula, nxShrOtlDeleteMemberFormula>(outline, member);
}

CVNOUTLINE_API int32_t CvnOtlGetMemberCommentEx(CVN_HOUTLINE outline, CVN_HMEMBER member, char** comment) {
    return forward<Otl::GetMemberCommentEx, nxShrOtlGetMemberCommentEx>(outline, member, comment);
}

CVNOUTLINE_API int32_t CvnOtlSetMemberCommentEx(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                const char* comment) {
    return forward<Otl::SetMemberCommentEx, nxShrOtlSetMemberCommentEx>(outline, member, comment);
}

// Count and list are tested together before the engine runs, so a NULL list pointer cannot lead to
// a call that fills in the count alone.
CVNOUTLINE_API int32_t CvnOtlGetUserAttributes(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t* count,
                                               char** attributes) {
    return forward<Otl::GetUserAttributes, nxShrOtlGetUserAttributes>(outline, member, count, attributes);
}

CVNOUTLINE_API int32_t CvnOtlSetUserAttribute(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                              const char* attribute) {
    return forward<Otl::SetUserAttribute, nxShrOtlSetUserAttribute>(outline, member, attribute);
}

CVNOUTLINE_API int32_t CvnOtlDeleteUserAttribute(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                 const char* attribute) {
    return forward<Otl::DeleteUserAttribute, nxShrOtlDeleteUserAttribute>(outline, member, attribute);
}

// The query record is tested for presence only; its contents reach the engine unread. Both result
// pointers, counts (3) and names (4), are required too.
CVNOUTLINE_API int32_t CvnOtlGetDimensionUserAttributes(CVN_HOUTLINE outline, const CvnMemberQueryRec* query,
                                                        CvnMemberQueryCounts* counts, char** names) {
    return forward<Otl::GetDimensionUserAttributes, nxShrOtlGetDimensionUserAttributes>(outline, query,
                                                                                        counts, names);
}

CVNOUTLINE_API int32_t CvnOtlGetMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                            char** alias) {
    return forward<Otl::GetMemberAlias, nxShrOtlGetMemberAlias>(outline, member, table, alias);
}

// The mask is 4 + 16 = 20, for member and alias. If table and alias are both NULL, position 3 is
// skipped and the message names position 4. This call also appends the mode 0, unlike the other
// alias calls here.
CVNOUTLINE_API int32_t CvnOtlSetMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                            const char* alias) {
    return forward<Otl::SetMemberAlias, nxShrOtlSetMemberAlias, true>(outline, member, table, alias);
}

CVNOUTLINE_API int32_t CvnOtlDeleteMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table) {
    return forward<Otl::DeleteMemberAlias, nxShrOtlDeleteMemberAlias>(outline, member, table);
}

// Member, alias and combination are required (positions 2, 4 and 5), while a NULL table passes on
// to the engine.
CVNOUTLINE_API int32_t CvnOtlAddAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                                 const char* alias, const char* combination) {
    return forward<Otl::AddAliasCombination, nxShrOtlAddAliasCombination>(outline, member, table, alias,
                                                                          combination);
}

CVNOUTLINE_API int32_t CvnOtlDeleteAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                    const char* table, const char* alias) {
    return forward<Otl::DeleteAliasCombination, nxShrOtlDeleteAliasCombination>(outline, member, table,
                                                                                alias);
}

// `alias` is not const here, unlike in the two calls above, and a NULL is refused at position 4.
// The caller has to supply a pointer for it on each step of the iteration, the first included.
CVNOUTLINE_API int32_t CvnOtlGetNextAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                     const char* table, char* alias, char** combination) {
    return forward<Otl::GetNextAliasCombination, nxShrOtlGetNextAliasCombination>(outline, member, table,
                                                                                  alias, combination);
}

CVNOUTLINE_API int32_t CvnOtlCreateAliasTable(CVN_HOUTLINE outline, const char* name) {
    return forward<Otl::CreateAliasTable, nxShrOtlCreateAliasTable>(outline, name);
}

// Neither name is tested by the prologue, whose mask is 0 for this export. The same holds for
// renaming, clearing and deleting an alias table, whereas creating one refuses a NULL name.
CVNOUTLINE_API int32_t CvnOtlCopyAliasTable(CVN_HOUTLINE outline, const char* source, const char* destination,
                                            uint8_t merge) {
    return forward<Otl::CopyAliasTable, nxShrOtlCopyAliasTable>(outline, source, destination, merge);
}

CVNOUTLINE_API int32_t CvnOtlRenameAliasTable(CVN_HOUTLINE outline, const char* old_name,
                                              const char* new_name) {
    return forward<Otl::RenameAliasTable, nxShrOtlRenameAliasTable>(outline, old_name, new_name);
}

CVNOUTLINE_API int32_t CvnOtlClearAliasTable(CVN_HOUTLINE outline, const char* name) {
    return forward<Otl::ClearAliasTable, nxShrOtlClearAliasTable>(outline, name);
}

CVNOUTLINE_API int32_t CvnOtlDeleteAliasTable(CVN_HOUTLINE outline, const char* name) {
    return forward<Otl::DeleteAliasTable, nxShrOtlDeleteAliasTable>(outline, name);
}

// The generation number takes position 3, so a missing name is reported as position 4. The number
// itself is not range-checked before the engine sees it.
CVNOUTLINE_API int32_t CvnOtlSetGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                                        const char* name) {
    return forward<Otl::SetGenName, nxShrOtlSetGenName>(outline, dimension, generation, name);
}

CVNOUTLINE_API int32_t CvnOtlGetGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                                        char** name) {
    return forward<Otl::GetGenName, nxShrOtlGetGenName>(outline, dimension, generation, name);
}

// The mask 4 + 16 + 32 = 52 covers dimension, count and names. The selection at position 3 is a
// number and goes through unexamined.
CVNOUTLINE_API int32_t CvnOtlGetGenNames(CVN_HOUTLINE outline, const char* dimension, uint16_t selection,
                                         uint32_t* count, CvnOtlNameRecord** names) {
    return forward<Otl::GetGenNames, nxShrOtlGetGenNames>(outline, dimension, selection, count, names);
}

CVNOUTLINE_API int32_t CvnOtlDeleteGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation) {
    return forward<Otl::DeleteGenName, nxShrOtlDeleteGenName>(outline, dimension, generation);
}

CVNOUTLINE_API int32_t CvnOtlSetLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level,
                                          const char* name) {
    return forward<Otl::SetLevelName, nxShrOtlSetLevelName>(outline, dimension, level, name);
}

// The generation and level calls have matching parameter lists, so the compiler would accept an
// engine function of the other family here. The enumerator and the engine function in `forward`
// must be kept in step by hand.
CVNOUTLINE_API int32_t CvnOtlGetLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level,
                                          char** name) {
    return forward<Otl::GetLevelName, nxShrOtlGetLevelName>(outline, dimension, level, name);
}

CVNOUTLINE_API int32_t CvnOtlGetLevelNames(CVN_HOUTLINE outline, const char* dimension, uint16_t selection,
                                           uint32_t* count, CvnOtlNameRecord** names) {
    return forward<Otl::GetLevelNames, nxShrOtlGetLevelNames>(outline, dimension, selection, count, names);
}

CVNOUTLINE_API int32_t CvnOtlDeleteLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level) {
    return forward<Otl::DeleteLevelName, nxShrOtlDeleteLevelName>(outline, dimension, level);
}

// Only the member name is tested. The generation and the enable flag are numbers, so 0 is valid to
// the prologue for both.
CVNOUTLINE_API int32_t CvnOtlEnableDTSMember(CVN_HOUTLINE outline, const char* dts_member,
                                             uint16_t generation, uint8_t enable) {
    return forward<Otl::EnableDTSMember, nxShrOtlEnableDTSMember>(outline, dts_member, generation, enable);
}

// Picks one of two sources after the common prologue, so both branches can rely on an accepted
// context and on non-NULL count and members. `forward` cannot be used because the choice falls
// between the prologue and the engine call.
CVNOUTLINE_API int32_t CvnOtlGetEnabledDTSMembers(CVN_HOUTLINE outline, uint16_t* count,
                                                  CvnOtlDtsRecord** members) {
    CvnContextRec* ctx = nullptr;
    if (cvn::Status s =
            cvn::otlapi::outline_prologue(Otl::GetEnabledDTSMembers, outline, &ctx, count, members);
        !s.ok())
        return s.code();
    // A query outline has no time dimension of its own: the server knows its DTS members.
    if (outline->read_only != 0)
        return cvn::otlapi::query_enabled_dts_members(outline, count, members).code();
    // Reached only for an outline that is not read-only; its members are asked of the engine
    // directly, using the same result pointers as the query branch.
    return nxShrOtlGetEnabledDTSMembers(outline, count, members);
}

// The table at position 3 may be NULL as far as the prologue is concerned; the member name (2) and
// the result pointer (4) may not.
CVNOUTLINE_API int32_t CvnOtlGetDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                               const char* table, char** alias) {
    return forward<Otl::GetDTSMemberAlias, nxShrOtlGetDTSMemberAlias>(outline, dts_member, table, alias);
}

// The alias comes before the table here, the reverse of CvnOtlSetMemberAlias. Both are const
// char*, so swapped arguments would compile unnoticed. Position 3, the alias, is required; a NULL
// table at 4 passes.
CVNOUTLINE_API int32_t CvnOtlSetDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                               const char* alias, const char* table) {
    return forward<Otl::SetDTSMemberAlias, nxShrOtlSetDTSMemberAlias>(outline, dts_member, alias, table);
}

// Here the table name itself is required: a NULL at position 3 answers 1060001, while
// CvnOtlDeleteMemberAlias lets a NULL table through to the engine.
CVNOUTLINE_API int32_t CvnOtlDeleteDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                                  const char* table) {
    return forward<Otl::DeleteDTSMemberAlias, nxShrOtlDeleteDTSMemberAlias>(outline, dts_member, table);
}
