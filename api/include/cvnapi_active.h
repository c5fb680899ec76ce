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
static_assert(sizeof(CvnActiveLogin) == 86 + CVNAPI_PTR_EXTRA, "active login record is 86 bytes plus a pointer");
#endif

/* Fills *login from the context without asking the server. Requires an idle
 * server context. Returns 0; 1030001; 1030002 or 1030013 (level 6); 1030008
 * (level 4, NULL record). */
CVNAPI_API int32_t CvnGetActiveEx(CVN_HCTX context, CvnActiveLogin* login);

#endif
