/* Client API (cvnapi): security administration through the agent. Users
 * and groups (lists, records, creation, deletion, renaming, passwords,
 * membership), the logged-in users, access of users and groups to
 * applications and databases, and the server's global state record.
 *
 * Every call takes an idle server context (1030001; 1030002 and 1030013 at
 * level 6) and makes one exchange with the agent, closed at the end. The
 * server decides what the logged-in user may do; its refusal (a server
 * message of level 4 or more) is the call's status. Returned lists and
 * records come from the context's allocator and are freed with CvnFree; an
 * empty list is count 0 and NULL. After any failure list results are count
 * 0 and NULL.
 *
 * Names: every call here that takes a user or group name as char* trims it
 * in place (leading and trailing blanks dropped, inner runs made one space)
 * and refuses one longer than 30 bytes, its leading and trailing blanks
 * aside, with 1030009 at level 4, sending nothing: the message quotes the
 * name whole (a very long one by its first part and its length) and the
 * caller's text is left as it was, since a cut name could name another
 * account. Such a name must be a writable text whenever it may need
 * trimming; a name that needs none is never written (an already trimmed
 * literal of at most 30 bytes works). Names taken as const char* (the
 * restrictions of the lists and access readers) are sent as given, and may
 * be NULL: they go as the empty string.
 *
 * Passwords: one that CvnCreateUser or CvnSetPassword would set must be at
 * most 100 bytes, what every login keeps and sends; a longer one is refused
 * with 1030021 at level 4 (the message gives the limit) and nothing is
 * sent, since no login could then use it. Passwords are never shown in a
 * message. */
#ifndef CVNAPI_SECURITY_H
#define CVNAPI_SECURITY_H

#include "cvnapi_base.h"
#include "cvnnet_records.h" /* CvnUserInfo (51), CvnGlobalState (53), CvnAppAccess (60), CvnDbAccess (61) */

/* Bytes of one name in a name block: count consecutive NUL-terminated
 * names of this width. */
#define CVN_NAME_BLOCK_ENTRY 31

/* Users (request 15000, entry kind 1) with access to application and
 * database (either NULL: no restriction). Entries are 234 bytes apart, 72
 * bytes apart (the record's layout for that version) when the caller's API
 * version is exactly 0x40000, in a block of count x 234 bytes. */
CVNAPI_API int32_t CvnListUsers(CVN_HCTX context, const char* application, const char* database,
                                uint16_t* count, CvnUserInfo** users);
/* As CvnListUsers with the agent's extended list (request 15025). */
CVNAPI_API int32_t CvnListExtUsers(CVN_HCTX context, const char* application, const char* database,
                                   uint16_t* count, CvnUserInfo** users);
/* Groups (request 15000, entry kind 2); 234-byte entries. */
CVNAPI_API int32_t CvnListGroups(CVN_HCTX context, const char* application, const char* database,
                                 uint16_t* count, CvnUserInfo** groups);
/* The logged-in users (request 15017); 234-byte entries. */
CVNAPI_API int32_t CvnListConnections(CVN_HCTX context, uint16_t* count, CvnUserInfo** users);

/* The record of a user or group (request 15001) in a new block (72 bytes
 * for a caller of API version 0x40000). */
CVNAPI_API int32_t CvnGetUser(CVN_HCTX context, char* user, CvnUserInfo** info);
/* Writes a user or group record (request 15002); the record is sent as the
 * caller's API version lays it out. */
CVNAPI_API int32_t CvnSetUser(CVN_HCTX context, const CvnUserInfo* info);

/* Creates a user with a password (15003), a user with the agent's second
 * text (15026, sent as given), or a group (15003). */
CVNAPI_API int32_t CvnCreateUser(CVN_HCTX context, char* user, const char* password);
CVNAPI_API int32_t CvnCreateExtUser(CVN_HCTX context, char* user, const char* text);
CVNAPI_API int32_t CvnCreateGroup(CVN_HCTX context, char* group);
/* Deletes a user or group (15004). */
CVNAPI_API int32_t CvnDeleteUser(CVN_HCTX context, char* name);
/* Renames a user or group (15005). */
CVNAPI_API int32_t CvnRenameUser(CVN_HCTX context, char* old_name, char* new_name);
/* Resets a user (15023). */
CVNAPI_API int32_t CvnResetUser(CVN_HCTX context, char* user);
/* Sets a user's password (15006). */
CVNAPI_API int32_t CvnSetPassword(CVN_HCTX context, char* user, const char* password);

/* The groups of a user or the members of a group (15009) as a name block
 * of count x 31 bytes; count 0 and NULL when there are none. */
CVNAPI_API int32_t CvnGetGroupList(CVN_HCTX context, char* name, uint16_t* count, char** names);
/* Replaces the groups of a user or the members of a group (15010) with the
 * count names of the block (NULL only with count 0: 1030008 otherwise). */
CVNAPI_API int32_t CvnSetGroupList(CVN_HCTX context, char* name, uint16_t count, const char* names);
/* Adds to or removes from a group (15011, 15012); the names go in argument
 * order and the server tells which is the group. */
CVNAPI_API int32_t CvnAddToGroup(CVN_HCTX context, char* first, char* second);
CVNAPI_API int32_t CvnDeleteFromGroup(CVN_HCTX context, char* first, char* second);

/* Access records of a user or group to applications (12010) and databases
 * (11019); NULL names are no restriction. A reply that ends early gives the
 * entries received. */
CVNAPI_API int32_t CvnGetApplicationAccess(CVN_HCTX context, const char* user, const char* application,
                                           uint16_t* count, CvnAppAccess** list);
CVNAPI_API int32_t CvnGetDatabaseAccess(CVN_HCTX context, const char* user, const char* application,
                                        const char* database, uint16_t* count, CvnDbAccess** list);
/* Writes count access records (12011, 11020): the count, then each record.
 * The list may be NULL only with count 0 (1030008 otherwise). */
CVNAPI_API int32_t CvnSetApplicationAccess(CVN_HCTX context, uint16_t count, const CvnAppAccess* list);
CVNAPI_API int32_t CvnSetDatabaseAccess(CVN_HCTX context, uint16_t count, const CvnDbAccess* list);

/* The server's global state record (15007) in a new block; writing it
 * (15008). */
CVNAPI_API int32_t CvnGetGlobalState(CVN_HCTX context, CvnGlobalState** state);
CVNAPI_API int32_t CvnSetGlobalState(CVN_HCTX context, const CvnGlobalState* state);

#endif
