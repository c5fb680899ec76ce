/* Outline API (cvnoutline): outlines for outside programs and the dialog
 * libraries. Outlines are opened from a server's outline object or from the
 * local object store, created, generated, edited, navigated, verified and
 * written back; a server is asked to restructure its database.
 *
 * Every call returns 0, a message number or an allocator status. Calls on an
 * outline take its context from the outline: a NULL outline answers 1060000
 * before anything else, then the context must still be live (1030001). A
 * missing pointer argument is reported as message 1060001 (level 4) with
 * its position (1 for the first argument) and the call's name, and
 * answered 1060001. Records, texts and arrays handed back come from the
 * context's allocator and are freed with CvnFree. Everything else a call
 * does is the outline engine's (cvnoutshr.h, the nxShrOtl call of the same
 * name after the prefix). Usable from C and C++. */
#ifndef CVNOUTLINE_H
#define CVNOUTLINE_H

#include <stdint.h>

#include "cvnapi_base.h"
#include "cvnoutshr.h"

#if defined(CVNOUTLINE_BUILDING)
#define CVNOUTLINE_EXPORT __attribute__((visibility("default")))
#else
#define CVNOUTLINE_EXPORT
#endif

#ifdef __cplusplus
#define CVNOUTLINE_API extern "C" CVNOUTLINE_EXPORT
#else
#define CVNOUTLINE_API CVNOUTLINE_EXPORT
#endif

/* The object definition record (CvnObjectDef) is the client API's. */
#include "cvnapi_load.h"

/* Object type of outlines. */
#define CVN_OTL_OBJECT_TYPE 1u

/* ---- Opening, writing and restructuring ---- */

/* Opens the outline object that def names into *outline (NULL first, and
 * on every failure). The context handle must be live (any state); def's
 * context idle (its check's refusal is answered); def's type 1 (else
 * 1060043, nothing fetched). From a local context the store's file (or,
 * without an application, the file the object name gives); from a server
 * the object is fetched into a temporary outline file (locked on the
 * server when lock is nonzero) that is removed again whatever happens.
 * track_changes makes the outline keep its edit log. The outline reads
 * with, allocates through and belongs to `context`, which may differ from
 * def's. 1060044 when no temporary file can be had. */
CVNOUTLINE_API int32_t CvnOtlOpenOutline(CVN_HCTX context, const CvnObjectDef* def, uint8_t lock,
                                         uint8_t track_changes, CVN_HOUTLINE* outline);

/* Writes the outline as the object def names: into the local store of a
 * local context (not verified), or through a temporary file sent to the
 * server (verified first: 1060053 and nothing sent when it fails; the
 * object's lock stays as it is). def's context must be idle and its type
 * 1 (1060043) before anything is written. On any failure the outline stays
 * open and unchanged. */
CVNOUTLINE_API int32_t CvnOtlWriteOutline(CVN_HOUTLINE outline, const CvnObjectDef* def);

/* Asks the server to restructure the context's active database with option
 * 1 to 4 (else 1060048). The context must be an idle server context
 * (1030013 for a local one). On success the context is busy with the
 * server's process (pending code 3) until CvnGetProcessState sees it end. */
CVNOUTLINE_API int32_t CvnOtlRestructure(CVN_HCTX context, uint16_t option);

/* ---- Outlines ---- */

/* A new outline for the context (state any): its root and alias table
 * "Default"; the record gives case flag, type and automatic dense/sparse
 * flag. */
CVNOUTLINE_API int32_t CvnOtlNewOutline(CVN_HCTX context, const CvnOutlineInfo* info, CVN_HOUTLINE* outline);
CVNOUTLINE_API int32_t CvnOtlCloseOutline(CVN_HOUTLINE outline);
CVNOUTLINE_API int32_t CvnOtlGetOutlineInfo(CVN_HOUTLINE outline, CvnOutlineInfo** info);
CVNOUTLINE_API int32_t CvnOtlSetOutlineInfo(CVN_HOUTLINE outline, const CvnOutlineInfo* info);
/* A currency outline generated from the outline, for the same context. */
CVNOUTLINE_API int32_t CvnOtlGenerateCurrencyOutline(CVN_HOUTLINE outline, CVN_HOUTLINE* currency);
/* Verifies every member; *count entries in *list (CvnFree). */
CVNOUTLINE_API int32_t CvnOtlVerifyOutline(CVN_HOUTLINE outline, uint32_t* outline_flags, uint32_t* count,
                                           CvnOtlVerifyEntry** list);

/* ---- Members and dimensions ---- */

/* Adds a member (checked in every way) after prev_sibling, else as the
 * first child of parent, else as the first dimension. */
CVNOUTLINE_API int32_t CvnOtlAddMember(CVN_HOUTLINE outline, const CvnMemberInfo* info, CVN_HMEMBER parent,
                                       CVN_HMEMBER prev_sibling, CVN_HMEMBER* member);
CVNOUTLINE_API int32_t CvnOtlAddDimension(CVN_HOUTLINE outline, const CvnMemberInfo* info,
                                          CVN_HMEMBER prev_dimension, const char* data_member,
                                          CVN_HMEMBER* member);
/* Deletes the member with its subtree (with the label-only and time-balance
 * checks). */
CVNOUTLINE_API int32_t CvnOtlDeleteMember(CVN_HOUTLINE outline, CVN_HMEMBER member);
CVNOUTLINE_API int32_t CvnOtlDeleteDimension(CVN_HOUTLINE outline, CVN_HMEMBER dimension, const char* kept);
CVNOUTLINE_API int32_t CvnOtlRenameMember(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* name);
CVNOUTLINE_API int32_t CvnOtlMoveMember(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER parent,
                                        CVN_HMEMBER prev_sibling);
/* 1060068 on a read-only (query) outline. */
CVNOUTLINE_API int32_t CvnOtlFindMember(CVN_HOUTLINE outline, const char* name, CVN_HMEMBER* member);
CVNOUTLINE_API int32_t CvnOtlFindAlias(CVN_HOUTLINE outline, const char* alias, const char* table,
                                       CVN_HMEMBER* member);
CVNOUTLINE_API int32_t CvnOtlGetMemberInfo(CVN_HOUTLINE outline, CVN_HMEMBER member, CvnMemberInfo** info);
/* Applies the record, the member checked in every way. */
CVNOUTLINE_API int32_t CvnOtlSetMemberInfo(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                           const CvnMemberInfo* info);
CVNOUTLINE_API int32_t CvnOtlGetMemberField(CVN_HOUTLINE outline, CVN_HMEMBER member, uint32_t code,
                                            void** value);

/* ---- Navigation ---- */

CVNOUTLINE_API int32_t CvnOtlGetFirstMember(CVN_HOUTLINE outline, CVN_HMEMBER* member);
CVNOUTLINE_API int32_t CvnOtlGetChild(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* child);
CVNOUTLINE_API int32_t CvnOtlGetParent(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* parent);
CVNOUTLINE_API int32_t CvnOtlGetNextSibling(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* next);
CVNOUTLINE_API int32_t CvnOtlGetPrevSibling(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* prev);
CVNOUTLINE_API int32_t CvnOtlGetNextSharedMember(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                 CVN_HMEMBER* shared);
CVNOUTLINE_API int32_t CvnOtlSortChildren(CVN_HOUTLINE outline, CVN_HMEMBER parent, uint16_t type,
                                          CvnOtlCompareFunc compare, void* user);

/* ---- Formulas, comments and user attributes ---- */

CVNOUTLINE_API int32_t CvnOtlGetMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, char** formula);
CVNOUTLINE_API int32_t CvnOtlGetMemberLastFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, char** formula);
CVNOUTLINE_API int32_t CvnOtlSetMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* formula);
CVNOUTLINE_API int32_t CvnOtlDeleteMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member);
CVNOUTLINE_API int32_t CvnOtlGetMemberCommentEx(CVN_HOUTLINE outline, CVN_HMEMBER member, char** comment);
CVNOUTLINE_API int32_t CvnOtlSetMemberCommentEx(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                const char* comment);
CVNOUTLINE_API int32_t CvnOtlGetUserAttributes(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t* count,
                                               char** attributes);
CVNOUTLINE_API int32_t CvnOtlSetUserAttribute(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                              const char* attribute);
CVNOUTLINE_API int32_t CvnOtlDeleteUserAttribute(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                 const char* attribute);
CVNOUTLINE_API int32_t CvnOtlGetDimensionUserAttributes(CVN_HOUTLINE outline, const CvnMemberQueryRec* query,
                                                        CvnMemberQueryCounts* counts, char** names);

/* ---- Aliases, alias combinations and alias tables ---- */

CVNOUTLINE_API int32_t CvnOtlGetMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                            char** alias);
/* Sets the alias, the member checked in every way. */
CVNOUTLINE_API int32_t CvnOtlSetMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                            const char* alias);
CVNOUTLINE_API int32_t CvnOtlDeleteMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table);
CVNOUTLINE_API int32_t CvnOtlAddAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                                 const char* alias, const char* combination);
CVNOUTLINE_API int32_t CvnOtlDeleteAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                    const char* table, const char* alias);
CVNOUTLINE_API int32_t CvnOtlGetNextAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                     const char* table, char* alias, char** combination);
CVNOUTLINE_API int32_t CvnOtlCreateAliasTable(CVN_HOUTLINE outline, const char* name);
CVNOUTLINE_API int32_t CvnOtlCopyAliasTable(CVN_HOUTLINE outline, const char* source, const char* destination,
                                            uint8_t merge);
CVNOUTLINE_API int32_t CvnOtlRenameAliasTable(CVN_HOUTLINE outline, const char* old_name,
                                              const char* new_name);
CVNOUTLINE_API int32_t CvnOtlClearAliasTable(CVN_HOUTLINE outline, const char* name);
CVNOUTLINE_API int32_t CvnOtlDeleteAliasTable(CVN_HOUTLINE outline, const char* name);

/* ---- Generation and level names ---- */

CVNOUTLINE_API int32_t CvnOtlSetGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                                        const char* name);
CVNOUTLINE_API int32_t CvnOtlGetGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                                        char** name);
CVNOUTLINE_API int32_t CvnOtlGetGenNames(CVN_HOUTLINE outline, const char* dimension, uint16_t selection,
                                         uint32_t* count, CvnOtlNameRecord** names);
CVNOUTLINE_API int32_t CvnOtlDeleteGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation);
CVNOUTLINE_API int32_t CvnOtlSetLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level,
                                          const char* name);
CVNOUTLINE_API int32_t CvnOtlGetLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level,
                                          char** name);
CVNOUTLINE_API int32_t CvnOtlGetLevelNames(CVN_HOUTLINE outline, const char* dimension, uint16_t selection,
                                           uint32_t* count, CvnOtlNameRecord** names);
CVNOUTLINE_API int32_t CvnOtlDeleteLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level);

/* ---- Dynamic time series ---- */

CVNOUTLINE_API int32_t CvnOtlEnableDTSMember(CVN_HOUTLINE outline, const char* dts_member,
                                             uint16_t generation, uint8_t enable);
CVNOUTLINE_API int32_t CvnOtlGetEnabledDTSMembers(CVN_HOUTLINE outline, uint16_t* count,
                                                  CvnOtlDtsRecord** members);
CVNOUTLINE_API int32_t CvnOtlGetDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                               const char* table, char** alias);
/* Note the order: alias before table. */
CVNOUTLINE_API int32_t CvnOtlSetDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                               const char* alias, const char* table);
CVNOUTLINE_API int32_t CvnOtlDeleteDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                                  const char* table);

/* ---- Query outlines and member queries ----
 * A query outline describes the active application and database of a
 * server context without fetching the outline file: the root and the
 * dimensions (in the server's order, with their texts, aliases,
 * attributes and generation and level names). It is read-only: editing,
 * navigation below the root, CvnOtlFindMember and the alias table calls
 * answer 1060068. Members come from member queries as member handles that
 * are not linked into the outline; they belong to the caller until
 * CvnOtlFreeMembers or CvnOtlFreeMember, which must come before the
 * outline is closed. Every query needs an idle server context (1030013 for
 * a local one, 1030002 while the context is busy). */

/* Member query options bit "counts only": the counts come back, no
 * members. */
#define CVN_OTL_QUERY_COUNTS_ONLY CVN_QUERY_COUNTS_ONLY

/* A query outline of the context's active application and database in
 * *outline (NULL first, and on every failure). def must be present; it is
 * not read. */
CVNOUTLINE_API int32_t CvnOtlOpenOutlineQuery(CVN_HCTX context, const CvnObjectDef* def,
                                              CVN_HOUTLINE* outline);

/* Runs the member query relative to member (none: no member) and hands
 * back one member handle per member found. counts gives the first index
 * and the maximum count (in) and receives the server's total and the
 * number of handles (out; both 0 first). *members (NULL first) receives an
 * array of that many handles, NULL for none; with the query's option
 * CVN_OTL_QUERY_COUNTS_ONLY only the counts are filled and members may be
 * NULL. A member name, dimension or query text of more than 80 bytes is
 * refused with 1060010 before anything is sent. After a failure there is
 * no array and both counts are 0. */
CVNOUTLINE_API int32_t CvnOtlQueryMembers(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                          const CvnMemberQueryRec* query, CvnMemberQueryCounts* counts,
                                          CVN_HMEMBER** members);
/* The same relative to a member name (NULL or empty: no member). */
CVNOUTLINE_API int32_t CvnOtlQueryMembersByName(CVN_HOUTLINE outline, const char* member,
                                                const CvnMemberQueryRec* query, CvnMemberQueryCounts* counts,
                                                CVN_HMEMBER** members);

#pragma pack(push, 1)
/* One entry of the extended query's answer table, 165 bytes: the server's
 * number and two texts (at most 80 and 79 bytes, zero-filled). */
typedef struct CvnOtlQueryAnswer {
    uint32_t number;
    char text1[81];
    char text2[80];
} CvnOtlQueryAnswer;

/* The answer table: the number of entries and the entries. */
typedef struct CvnOtlQueryAnswers {
    uint32_t count;
    CvnOtlQueryAnswer* entries;
} CvnOtlQueryAnswers;
#pragma pack(pop)

/* The extended member query, over a connection of its own to the active
 * application's service (none stays open when it returns): the two query
 * texts and *count (in) go to the server as it defines them; *count
 * receives the server's member count, *members an array of that many
 * queried member handles (holding only the fields the server sent: the
 * others answer 1060080) and *answers the server's answer table. Both outs
 * are NULL first and after a failure; each is NULL when the server sends
 * none. The array, the table and its entries are freed with CvnFree (the
 * handles with CvnOtlFreeMembers). */
CVNOUTLINE_API int32_t CvnOtlQueryMembersEx(CVN_HOUTLINE outline, const char* text1, const char* text2,
                                            uint32_t* count, CVN_HMEMBER** members,
                                            CvnOtlQueryAnswers** answers);

/* Releases count member handles of a member query (NULL ones skipped),
 * then the array. */
CVNOUTLINE_API int32_t CvnOtlFreeMembers(CVN_HOUTLINE outline, uint32_t count, CVN_HMEMBER* members);
/* Releases one member handle of a member query. */
CVNOUTLINE_API int32_t CvnOtlFreeMember(CVN_HOUTLINE outline, CVN_HMEMBER member);

#ifdef __cplusplus
static_assert(sizeof(CvnOtlQueryAnswer) == 165, "query answer entry is 165 bytes");
#endif

#endif
