/* Client API (cvnapi): logins and logouts of server contexts, and the
 * server's version. */
#ifndef CVNAPI_LOGIN_H
#define CVNAPI_LOGIN_H

#include "cvnapi_base.h"
#include "cvnnet_records.h" /* CvnAppDb: the application database pair (kind 63) */

/* Logs user in to the agent of server and makes a server context in the
 * first free slot of the instance's table. server and user are trimmed in
 * place, and the caller sees the edited names: they must be writable texts.
 * A server or user name longer than 30 bytes, its leading and trailing
 * blanks aside, is refused whole with 1030009 at level 4 before anything is
 * resolved or sent: the message quotes it whole (a very long one by its
 * first part and its length), the caller's text is left as it was, and the
 * name is never cut into another one. A name that needs no edit (no
 * leading, trailing or doubled blanks, at most 30 characters) is never
 * written, so it may be a read-only literal. password is sent as given,
 * whole at any length: it travels as one text item, in no fixed field. On
 * success *context is the context, *pair_count and *pairs the application
 * and database pairs the user may use (NULL for none; freed with CvnFree).
 * Returns 0; 1030000; 1030008 (level 4, a missing argument 2 to 7);
 * 1030009 (level 4, a server or user name too long); 1030006 (table full);
 * the server's refusal (reported through the message callback) or a
 * transport status: the outputs are then cleared and the slot stays free. */
CVNAPI_API int32_t CvnLogin(CVN_HINSTANCE instance, char* server, char* user, const char* password,
                            uint16_t* pair_count, CvnAppDb** pairs, CVN_HCTX* context);

/* As CvnLogin (server and user writable, edited in place and refused as
 * there), and the agent sets new_password as the user's password. A new
 * password longer than 100 bytes, more than any later login keeps and
 * sends, is refused with 1030021 at level 4 before anything is sent (the
 * message gives the limit, never the password): set, it would lock the
 * user out. */
CVNAPI_API int32_t CvnLoginSetPassword(CVN_HINSTANCE instance, char* server, char* user,
                                       const char* old_password, const char* new_password,
                                       uint16_t* pair_count, CvnAppDb** pairs, CVN_HCTX* context);

/* Ends the context's login (request 10001) and frees the context. An idle
 * server context is required (1030001, 1030002, 1030013). On failure the
 * context stays usable. */
CVNAPI_API int32_t CvnLogout(CVN_HCTX context);

/* As CvnLogout (request 10005), closing without the closing request. */
CVNAPI_API int32_t CvnAsyncLogout(CVN_HCTX context);

/* Ends the logins of the count listed contexts over the agent connection of
 * context (request 10006: the count, then one login key each). Every listed
 * context is checked first: a failing check sends nothing and is answered.
 * Then the listed contexts are freed whatever the agent answered; the
 * answer is the agent's (0, or its refusal). */
CVNAPI_API int32_t CvnAsyncLogoutMultiple(CVN_HCTX context, CVN_HCTX* contexts, uint32_t count);

/* The server's version as three numbers; asked of the agent (request 10020)
 * only while the context does not know it. */
CVNAPI_API int32_t CvnGetVersion(CVN_HCTX context, uint16_t* major, uint16_t* minor, uint16_t* patch);

/* Ends another login of the server: login_id is the login key of the user
 * session to end (request 10002 over the context's agent connection). The
 * agent decides who may end whom; its refusal is returned. An idle server
 * context is required (1030001, 1030002, 1030013). */
CVNAPI_API int32_t CvnLogoutUser(CVN_HCTX context, uint32_t login_id);

/* Asks the agent of server to shut down, as user with password (request
 * 13005), over a temporary context of the instance's table that is freed
 * whatever the outcome. server and user are checked and edited in place
 * as by CvnLogin: writable texts, unless already trimmed and at most 30
 * characters (then never written); one longer than 30 bytes is refused
 * whole. password is sent as given, whole at any length (one text item).
 * Returns 0; 1030000; 1030008 (level 4,
 * a missing argument 2 to 4); 1030009 (level 4, a server or user name too
 * long, nothing sent); 1030006 (table full); the agent's refusal or a
 * transport status. */
CVNAPI_API int32_t CvnShutdownServer(CVN_HINSTANCE instance, char* server, char* user, const char* password);

/* The server's client settings word (request 10060 on the active
 * application's service): *settings is 0 first and the word on success. An
 * idle server context with an active application is required. */
CVNAPI_API int32_t cVNGetClientSettings(CVN_HCTX context, uint32_t* settings);

#endif
