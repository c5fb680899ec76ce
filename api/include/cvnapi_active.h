/* Client API (cvnapi): the active application and database of a context,
 * which decide the application service its data requests go to. */
#ifndef CVNAPI_ACTIVE_H
#define CVNAPI_ACTIVE_H

#include "cvnapi_base.h"

/* Active login record, 86 bytes with a 4-byte pointer, byte-packed:
 *   off size field
 *     0  ptr instance handle that owns the context
 *     4   31 user name
 *    35   31 server name
 *    66    9 active application (empty when none)
 *    75    9 active database (empty when none)
 *    84    2 access level */
#pragma pack(push, 1)
typedef struct CvnActiveLogin {
    CVN_HINSTANCE instance;
    char user[CVN_SESS_USER_LEN];
    char server[CVN_SESS_SERVER_LEN];
    char application[CVN_SESS_APP_LEN];
    char database[CVN_SESS_DB_LEN];
    uint16_t access_level;
} CvnActiveLogin;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnActiveLogin) == 86 + CVNAPI_PTR_EXTRA,
              "active login record is 86 bytes plus a pointer");
#endif

/* Makes application and database the context's active pair: the agent
 * (request 10011) answers the user's access level and the port of the
 * application's service, which is entered in the transport's name table
 * under the application's name. Names are checked (1030008 to 1030011,
 * level 4); an idle server context is required. On any failure the active
 * pair is unchanged. */
CVNAPI_API int32_t CvnSetActive(CVN_HCTX context, const char* application, const char* database,
                                uint16_t* access_level);

/* Forgets the active pair (request 10012); the access level stays. */
CVNAPI_API int32_t CvnClearActive(CVN_HCTX context);

/* Copies of the active application and database names (freed with CvnFree)
 * and the access level; NULL, NULL and 0 when no pair is active, and the
 * server is then not asked. With a pair the agent is asked as well (request
 * 10020) and its status is returned; the copies are the caller's either
 * way. */
CVNAPI_API int32_t CvnGetActive(CVN_HCTX context, char** application, char** database,
                                uint16_t* access_level);

/* Fills *login from the context without asking the server. Requires an idle
 * server context. Returns 0; 1030001; 1030002 or 1030013 (level 6); 1030008
 * (level 4, NULL record). */
CVNAPI_API int32_t CvnGetActiveEx(CVN_HCTX context, CvnActiveLogin* login);

#endif
