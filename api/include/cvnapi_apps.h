/* Client API (cvnapi): application and database administration. The calls
 * list, load, unload, create, delete, rename and copy the applications and
 * databases of a server, clear the active database and query its members.
 * On a local context (CvnCreateLocalContext) the listing, create, delete,
 * rename and copy calls work on the folders of the local store instead:
 * one folder per application under "client" of the local path, one per
 * database inside it; a new local database gets an empty outline file.
 *
 * Every call takes the context first (it must be idle) and returns 0 or a
 * message number; argument positions in the checks count the context as 1.
 * Application and database names are at most 8 bytes, without blanks,
 * control characters or any of :;.,=+*?[]|<>"'\/ (1030008 to 1030011).
 * Lists come back as one block from the session's allocator that the caller
 * frees with CvnFree; an empty list, and every failed one, is count 0 and
 * NULL. */
#ifndef CVNAPI_APPS_H
#define CVNAPI_APPS_H

#include "cvnapi_base.h"
#include "cvnnet_records.h" /* CvnAppDb: the application database pair (kind 63) */

/* One entry of an application list: a NUL-terminated name in 9 bytes. */
#pragma pack(push, 1)
typedef struct CvnAppName {
    char name[9];
} CvnAppName;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnAppName) == 9, "application name field is 9 bytes");
#endif

/* The applications of the server (request 12000), or the application
 * folders of the local store (plain files are never listed; a folder name
 * longer than 8 bytes is listed by its first 8). */
CVNAPI_API int32_t CvnListApplications(CVN_HCTX context, uint16_t* count, CvnAppName** applications);

/* The databases of one application, or of every application when
 * application is NULL or empty (request 11000). On a local context the
 * application must be a single folder name (1030011) whose folder exists
 * (1030208). */
CVNAPI_API int32_t CvnListDatabases(CVN_HCTX context, const char* application, uint16_t* count,
                                    CvnAppDb** pairs);

/* The currency databases of an application (request 11400); server only. */
CVNAPI_API int32_t CvnListCurrencyDatabases(CVN_HCTX context, const char* application, uint16_t* count,
                                            CvnAppDb** pairs);

/* Loads or unloads an application or database on the server. Unloading the
 * active application clears the context's active application name (the
 * database name stays); unloading a database whose name equals the active
 * database's, in whatever application, clears the active database name. */
CVNAPI_API int32_t CvnLoadApplication(CVN_HCTX context, const char* application);
CVNAPI_API int32_t CvnUnloadApplication(CVN_HCTX context, const char* application);
CVNAPI_API int32_t CvnLoadDatabase(CVN_HCTX context, const char* application, const char* database);
CVNAPI_API int32_t CvnUnloadDatabase(CVN_HCTX context, const char* application, const char* database);

/* Creates an application; locally 1030207 when its folder exists. */
CVNAPI_API int32_t CvnCreateApplication(CVN_HCTX context, const char* application);

/* Deletes an application with its databases; deleting the active one
 * clears both active names. A missing local application is not an error. */
CVNAPI_API int32_t CvnDeleteApplication(CVN_HCTX context, const char* application);

/* Renames an application; the active name follows. Locally the old folder
 * must exist (1030208) and a folder of the new name is never replaced:
 * 1030300 with both names. */
CVNAPI_API int32_t CvnRenameApplication(CVN_HCTX context, const char* old_name, const char* new_name);

/* Copies an application with everything in it; `reserved` is not read. */
CVNAPI_API int32_t CvnCopyApplication(CVN_HCTX context, uint32_t reserved, const char* source,
                                      const char* target);

/* Creates a database of `type` (the server's values, sent as they stand).
 * Locally 1030210 when its folder exists; the new folder gets an empty
 * outline file named after the database (1030100 when it cannot be
 * created, 1030302 when it cannot be written). */
CVNAPI_API int32_t CvnCreateDatabase(CVN_HCTX context, const char* application, const char* database,
                                     uint16_t type);

/* Deletes a database; deleting one whose name equals the active
 * database's clears the active database name. A missing local database is
 * not an error. */
CVNAPI_API int32_t CvnDeleteDatabase(CVN_HCTX context, const char* application, const char* database);

/* Renames a database within its application; the active name follows.
 * Locally a folder of the new name is never replaced (1030301); the files
 * inside keep their names. */
CVNAPI_API int32_t CvnRenameDatabase(CVN_HCTX context, const char* application, const char* old_name,
                                     const char* new_name);

/* Copies a database, into another application too; `reserved` is not read. */
CVNAPI_API int32_t CvnCopyDatabase(CVN_HCTX context, uint32_t reserved, const char* source_application,
                                   const char* target_application, const char* source_database,
                                   const char* target_database);

/* Clears the data of the active database (request 11011 to the active
 * application's service). */
CVNAPI_API int32_t CvnClearDatabase(CVN_HCTX context);

/* Not supported: always 1030106 (reported) after the context check. */
CVNAPI_API int32_t CvnCommitDatabase(CVN_HCTX context);

/* Sends a member query to the active database (request 10800). On success
 * the context waits with pending code 2 until CvnGetString has read the
 * last result string. */
CVNAPI_API int32_t CvnQueryDatabaseMembers(CVN_HCTX context, const char* query);

#endif
