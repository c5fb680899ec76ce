/* Basic binding of the outline API (cvboutline): entry points for 32-bit
 * Basic programs over cvnoutline, with the conventions of cvbapi.h (handle
 * numbers, Integers, texts, the message stack). An instance started by
 * cvbapi's CvbInit serves both libraries: lists kept by this library are read
 * with cvbapi's list reader and its messages with CvbGetMessage. */
#ifndef CVBOUTLINE_H
#define CVBOUTLINE_H

#include <stdint.h>

#if defined(CVBOUTLINE_BUILDING)
#define CVBOUTLINE_EXPORT __attribute__((visibility("default")))
#else
#define CVBOUTLINE_EXPORT
#endif
#ifdef __cplusplus
#define CVBOUTLINE_API extern "C" CVBOUTLINE_EXPORT
#else
#define CVBOUTLINE_API CVBOUTLINE_EXPORT
#endif

/* Handles: outlines and members are Longs holding handle numbers (0 is
 * NULL). The numbers handed out by the open, new, find, navigation and
 * member query calls end with CvbOtlCloseOutline (the outline's and all its
 * members'; members a query handed out that were not freed are released
 * with it), CvbOtlFreeMember (that member's) and the deletes (those of
 * every member the delete takes: the member, its descendants and their
 * shared members elsewhere). A number is never given twice. An ended
 * number, or one of another outline, is refused with 1060001 and its
 * message, as a missing member, also where 0 would be allowed.
 *
 * Records (byte-packed): outline info 6 bytes (case flag, outline type,
 * automatic dense/sparse flag, each an Integer); outline member 444 bytes
 * (name 80, level, generation, consolidation, flag T, flag E, currency
 * conversion, currency 80, six Integers, child count Long (out only), note
 * 256; texts blank-padded and trimmed going in, the note cut to 255
 * characters); object definition 144 bytes as cvbapi's (the copies made of
 * it live for the call only); member query 600 bytes (type, options Longs,
 * dimension 80, two texts of 256, trimmed in place); member query result 16
 * bytes (first index and maximum count in, total and count returned out).
 *
 * Lists are kept in the slot of the outline's context and read with
 * cvbapi's CvbGetNextItem: alias table names (kind 21), verification errors
 * (22: member handle number and flags), user attributes (23), member
 * handles (27), numbered generation and level names (28), dynamic time
 * series members (32) and dimension attributes (33). A list is kept with
 * any count, also 0; an error leaves the old one.
 *
 * Text results (formulas, alias combinations): the call is made whatever
 * the length; the text is copied as cvbapi copies texts when the length is
 * not 0. Name results: CvbOtlGetMemberAlias, CvbOtlGetGenName and
 * CvbOtlGetLevelName write at most 80 characters and a NUL into a caller's
 * text of 81 bytes, CvbOtlGetDTSMemberAlias at most 30 and a NUL into 31,
 * cut at a character boundary; nothing is written when no name came back. */
CVBOUTLINE_API int32_t CvbOtlAddAliasCombination(int32_t outline, int32_t member, char* table, char* alias,
                                                 char* combination);
CVBOUTLINE_API int32_t CvbOtlAddDimension(int32_t outline, void* info, int32_t prev_sibling,
                                          char* data_member, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlAddMember(int32_t outline, void* info, int32_t parent, int32_t prev_sibling,
                                       int32_t* out);
CVBOUTLINE_API int32_t CvbOtlClearAliasTable(int32_t outline, char* name);
CVBOUTLINE_API int32_t CvbOtlCloseOutline(int32_t outline);
CVBOUTLINE_API int32_t CvbOtlCopyAliasTable(int32_t outline, char* from, char* to, int32_t merge);
CVBOUTLINE_API int32_t CvbOtlCreateAliasTable(int32_t outline, char* name);
CVBOUTLINE_API int32_t CvbOtlDeleteAliasCombination(int32_t outline, int32_t member, char* table,
                                                    char* alias);
CVBOUTLINE_API int32_t CvbOtlDeleteAliasTable(int32_t outline, char* name);
CVBOUTLINE_API int32_t CvbOtlDeleteDTSMemberAlias(int32_t outline, char* dts, char* table);
CVBOUTLINE_API int32_t CvbOtlDeleteDimension(int32_t outline, int32_t member, char* kept);
CVBOUTLINE_API int32_t CvbOtlDeleteGenName(int32_t outline, char* dim, int32_t n);
CVBOUTLINE_API int32_t CvbOtlDeleteLevelName(int32_t outline, char* dim, int32_t n);
CVBOUTLINE_API int32_t CvbOtlDeleteMember(int32_t outline, int32_t member);
CVBOUTLINE_API int32_t CvbOtlDeleteMemberAlias(int32_t outline, int32_t member, char* table);
CVBOUTLINE_API int32_t CvbOtlDeleteMemberFormula(int32_t outline, int32_t member);
CVBOUTLINE_API int32_t CvbOtlDeleteUserAttribute(int32_t outline, int32_t member, char* attribute);
CVBOUTLINE_API int32_t CvbOtlEnableDTSMember(int32_t outline, char* dts, int32_t generation, int32_t enable);
CVBOUTLINE_API int32_t CvbOtlFindAlias(int32_t outline, char* alias, char* table, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlFindMember(int32_t outline, char* name, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlFreeMember(int32_t outline, int32_t member);
CVBOUTLINE_API int32_t CvbOtlGenerateCurrencyOutline(int32_t outline, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlGetChild(int32_t outline, int32_t member, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlGetDTSMemberAlias(int32_t outline, char* dts, char* table, char* alias);
CVBOUTLINE_API int32_t CvbOtlGetDimensionUserAttributes(int32_t outline, void* query, void* result);
CVBOUTLINE_API int32_t CvbOtlGetEnabledDTSMembers(int32_t outline, int16_t* n);
CVBOUTLINE_API int32_t CvbOtlGetFirstMember(int32_t outline, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlGetGenName(int32_t outline, char* dim, int32_t n, char* name);
CVBOUTLINE_API int32_t CvbOtlGetGenNames(int32_t outline, char* dim, int32_t selection, int32_t* n);
CVBOUTLINE_API int32_t CvbOtlGetLevelName(int32_t outline, char* dim, int32_t n, char* name);
CVBOUTLINE_API int32_t CvbOtlGetLevelNames(int32_t outline, char* dim, int32_t selection, int32_t* n);
CVBOUTLINE_API int32_t CvbOtlGetMemberAlias(int32_t outline, int32_t member, char* table, char* alias);
CVBOUTLINE_API int32_t CvbOtlGetMemberFormula(int32_t outline, int32_t member, char* buf, int32_t len);
CVBOUTLINE_API int32_t CvbOtlGetMemberInfo(int32_t outline, int32_t member, void* info);
CVBOUTLINE_API int32_t CvbOtlGetMemberLastFormula(int32_t outline, int32_t member, char* buf, int32_t len);
CVBOUTLINE_API int32_t CvbOtlGetNextAliasCombination(int32_t outline, int32_t member, char* table,
                                                     char* alias, char* buf, int32_t len);
CVBOUTLINE_API int32_t CvbOtlGetNextSharedMember(int32_t outline, int32_t member, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlGetNextSibling(int32_t outline, int32_t member, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlGetOutlineInfo(int32_t outline, void* info, int16_t* n);
CVBOUTLINE_API int32_t CvbOtlGetParent(int32_t outline, int32_t member, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlGetPrevSibling(int32_t outline, int32_t member, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlGetUserAttributes(int32_t outline, int32_t member, int16_t* n);
CVBOUTLINE_API int32_t CvbOtlMoveMember(int32_t outline, int32_t member, int32_t parent,
                                        int32_t prev_sibling);
CVBOUTLINE_API int32_t CvbOtlNewOutline(int32_t context, void* info, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlOpenOutline(int32_t context, void* def, int32_t lock, int32_t track,
                                         int32_t* out);
CVBOUTLINE_API int32_t CvbOtlOpenOutlineQuery(int32_t context, void* def, int32_t* out);
CVBOUTLINE_API int32_t CvbOtlQueryMembers(int32_t outline, int32_t member, void* query, void* result);
CVBOUTLINE_API int32_t CvbOtlQueryMembersByName(int32_t outline, char* name, void* query, void* result);
CVBOUTLINE_API int32_t CvbOtlRenameAliasTable(int32_t outline, char* from, char* to);
CVBOUTLINE_API int32_t CvbOtlRenameMember(int32_t outline, int32_t member, char* name);
CVBOUTLINE_API int32_t CvbOtlRestructure(int32_t context, int32_t option);
CVBOUTLINE_API int32_t CvbOtlSetDTSMemberAlias(int32_t outline, char* dts, char* alias, char* table);
CVBOUTLINE_API int32_t CvbOtlSetGenName(int32_t outline, char* dim, int32_t n, char* name);
CVBOUTLINE_API int32_t CvbOtlSetLevelName(int32_t outline, char* dim, int32_t n, char* name);
CVBOUTLINE_API int32_t CvbOtlSetMemberAlias(int32_t outline, int32_t member, char* table, char* alias);
CVBOUTLINE_API int32_t CvbOtlSetMemberFormula(int32_t outline, int32_t member, char* formula);
CVBOUTLINE_API int32_t CvbOtlSetMemberInfo(int32_t outline, int32_t member, void* info);
CVBOUTLINE_API int32_t CvbOtlSetOutlineInfo(int32_t outline, void* info);
CVBOUTLINE_API int32_t CvbOtlSetUserAttribute(int32_t outline, int32_t member, char* attribute);
CVBOUTLINE_API int32_t CvbOtlSortChildren(int32_t outline, int32_t member, int32_t type);
CVBOUTLINE_API int32_t CvbOtlVerifyOutline(int32_t outline, int32_t* flags, int16_t* n);
CVBOUTLINE_API int32_t CvbOtlWriteOutline(int32_t outline, void* def);

#endif
