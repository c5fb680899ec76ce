/* Client API (cvnapi): objects and the local object store. An object is
 * named by its application, database, name and object type (a u32 with one
 * bit set, which in the local store also names the file's extension:
 * 0x1 ".otl", 0x2 ".csc", 0x4 ".rep", 0x8 ".rul", 0x10 ".alt", 0x20 ".str",
 * 0x40 ".bka", 0x80 ".bkb", 0x100 ".xls", 0x200 ".wk1", 0x400 ".wk3",
 * 0x800 ".txt", 0x8000 ".wk4", 0x10000 ".wiz", 0x4000000 ".sel",
 * 0x8000000 ".anx"; other types have none). */
#ifndef CVNAPI_OBJECTS_H
#define CVNAPI_OBJECTS_H

#include "cvnapi_base.h"

/* Object types. */
#define CVN_OBJ_OUTLINE 0x1u
#define CVN_OBJ_CALC_SCRIPT 0x2u
#define CVN_OBJ_REPORT 0x4u
#define CVN_OBJ_RULES 0x8u
#define CVN_OBJ_ALIAS_TABLE 0x10u
#define CVN_OBJ_TEXT 0x800u
#define CVN_OBJ_PARTITION 0x100000u
#define CVN_OBJ_SELECTION 0x4000000u
#define CVN_OBJ_ANNEX 0x8000000u

/* The local object store's message numbers (CVNAPI_LOCAL_FILE_OPEN ...) are
 * in the status enumeration of cvnapi_base.h. */

/* The local store path of an object, for any context (it never asks a
 * server): L client\app[\db]\name.ext, L being the instance's local path;
 * with an empty or NULL application the object name itself. With create
 * set, missing folders are made. Checks: context idle, local allowed
 * ("CvnGetLocalPath"); type one bit (2); application (3) when given and
 * object name (5) by the application name rule; database (4) may hold no
 * separator, ":" or control character and may not be "." or ".."
 * (1030011); path present (7). *path comes from the session's allocator;
 * the caller frees it with CvnFree. Returns 0 or a message number (the
 * store's 1030204 to 1030211 among them); *path stays NULL on failure. */
CVNAPI_API int32_t CvnGetLocalPath(CVN_HCTX context, uint32_t type, const char* application,
                                   const char* database, const char* object, uint8_t create, char** path);

#endif
