/* Client API (cvnapi): server objects and logs. Objects are listed,
 * inspected, fetched, stored, locked, unlocked, created, deleted, renamed
 * and copied on the server of a context, or in the local object store for a
 * local context (cvnapi_objects.h gives the object types). Every call takes
 * the context first and returns 0 or a message number; argument positions
 * in the checks count the context as 1. A NULL database is used as "".
 * Everything handed back comes from the session's allocator and is freed
 * by the caller with CvnFree. */
#ifndef CVNAPI_SRVOBJ_H
#define CVNAPI_SRVOBJ_H

#include "cvnapi_objects.h"
#include "cvnnet_records.h" /* CvnObjectInfo: the object info record (kind 52) */

/* Object type whose name is not held to the name rule on a server. */
#define CVN_OBJ_LONG_NAME 0x20000u

/* The objects of the type mask in an application and database: *count
 * records in *list (NULL and 0 when none are found or on failure). */
CVNAPI_API int32_t CvnListObjects(CVN_HCTX context, uint32_t type_mask, const char* application,
                                  const char* database, uint16_t* count, CvnObjectInfo** list);

/* One object's info record. For a local context 1030212 (no message) when
 * the object's file does not exist. */
CVNAPI_API int32_t CvnGetObjectInfo(CVN_HCTX context, uint32_t type, const char* application,
                                    const char* database, const char* object, CvnObjectInfo** info);

/* Fetches an object into the local file `path`, locking it on the server
 * when lock is nonzero. The file is written under a temporary name in its
 * folder and takes the path's place only when the whole object has arrived:
 * on failure a file already at `path` is left as it was. */
CVNAPI_API int32_t CvnGetObject(CVN_HCTX context, uint32_t type, const char* application,
                                const char* database, const char* object, const char* path, uint8_t lock);

/* Stores the local file `path` as the object, unlocking it on the server
 * when unlock is nonzero. */
CVNAPI_API int32_t CvnPutObject(CVN_HCTX context, uint32_t type, const char* application,
                                const char* database, const char* object, const char* path, uint8_t unlock);

/* Takes and gives back an object's lock on the server; a local context has
 * no locks and answers 0 at once. */
CVNAPI_API int32_t CvnLockObject(CVN_HCTX context, uint32_t type, const char* application,
                                 const char* database, const char* object);
CVNAPI_API int32_t CvnUnlockObject(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* object);

/* Creates an empty object. */
CVNAPI_API int32_t CvnCreateObject(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* object);

/* Deletes an object. With type CVN_OBJ_LONG_NAME the object name is passed
 * to the server unchecked; in the local store it may still never leave its
 * folder (1030011). */
CVNAPI_API int32_t CvnDeleteObject(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* object);

/* Renames an object within its application and database. In the local
 * store an object of the new name is never replaced (1030203). */
CVNAPI_API int32_t CvnRenameObject(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* old_name, const char* new_name);

/* Copies an object from the source context to the destination context,
 * each local or on a server; on one server (names compared without regard
 * to case) the server copies it itself. */
CVNAPI_API int32_t CvnCopyObject(CVN_HCTX source, CVN_HCTX destination, uint32_t type,
                                 const char* source_application, const char* destination_application,
                                 const char* source_database, const char* destination_database,
                                 const char* source_object, const char* destination_object);

/* Creates an empty object under a new name, chosen by the server (or, for a
 * local context, made from the time); *name gets the name. */
CVNAPI_API int32_t cVNCreateTempObject(CVN_HCTX context, uint32_t type, const char* application,
                                       const char* database, char** name);

/* The names of the server's archive objects: *count, and one text *list
 * holding them as the server writes it. Not for local contexts. */
CVNAPI_API int32_t cVNListArchiveObjects(CVN_HCTX context, uint16_t* count, char** list);

/* Fetches an application's log (NULL or empty: the server's own log) into
 * the local file `path`; `value` is passed to the server as it stands. As
 * with CvnGetObject the file takes the path's place only when the whole log
 * has arrived; 1030213 with the path when it cannot be made or written. */
CVNAPI_API int32_t CvnGetLogFile(CVN_HCTX context, const char* application, uint32_t value, const char* path);

/* Deletes an application's log (NULL or empty: the server's). */
CVNAPI_API int32_t CvnDeleteLogFile(CVN_HCTX context, const char* application);

/* Writes text to the server's log; flag is passed as it stands. */
CVNAPI_API int32_t CvnWriteToLogFile(CVN_HCTX context, uint8_t flag, const char* text);

/* The size in bytes of an application's log (NULL or empty: the
 * server's); *size is set only when the server answered it. */
CVNAPI_API int32_t CvnLogSize(CVN_HCTX context, uint8_t flag, const char* application, uint32_t* size);

/* The server's files of an application and database (either may be NULL or
 * empty): *count file info records (kind 76) in *list, NULL and 0 when none
 * are found or on failure. `value` is passed as it stands. */
CVNAPI_API int32_t CvnListFiles(CVN_HCTX context, const char* application, const char* database,
                                uint32_t value, uint16_t* count, CvnUtilFileInfo** list);

#endif
