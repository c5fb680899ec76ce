/* Client API (cvnapi): the interactive login. CvnAutoLogin logs in and makes
 * a database active directly when the caller knows enough, else through the
 * login dialog (with its password change and database note dialogs). The
 * servers used, the last server and the last user are kept in section
 * [Login] of corvane.ini in the Windows directory; the password never is. */
#ifndef CVNAPI_AUTOLOGIN_H
#define CVNAPI_AUTOLOGIN_H

#include "cvnapi_base.h"

/* Options of CvnAutoLogin. */
#define CVN_AUTOLOGIN_NO_DIALOG 0x1u  /* fail instead of showing the login dialog */
#define CVN_AUTOLOGIN_LOGIN_ONLY 0x2u /* log in only: no application and database */

/* No-dialog mode: the input does not allow a complete login. */
#define CVNAPI_LOGIN_INCOMPLETE 1030400

/* Logs in to server as user with password and makes application and
 * database active. When server, user and password are all given the login
 * is direct (and a given application and database are made active);
 * otherwise, or when the active pair cannot be set, the modal login dialog
 * asks the user (owned by the active window), unless CVN_AUTOLOGIN_NO_DIALOG.
 *
 * The five buffers may be NULL (read as empty). When the dialog ran, the
 * non-NULL ones receive the final server, user, password, application and
 * database: they must then hold 31, 31, 101, 9 and 9 bytes. The direct path
 * trims and title-cases server and user in place. *access_level (may be
 * NULL) gets the access level to the active database. *context: on entry
 * NULL or a context of the instance; on return the logged-in context, or
 * NULL when the call logged its own context out.
 *
 * Long texts are refused whole, never cut into another name or password.
 * Before anything is sent and before the dialog opens, a server or user
 * name longer than 30 bytes (leading and trailing blanks aside) is refused
 * with 1030009 at level 4, the message quoting it whole, and a password
 * longer than 100 bytes with 1030021 at level 4 (the message gives the
 * limit, never the password). An application or database name longer than
 * the 8 bytes its record keeps is refused whole with 1030009, the message
 * quoting it. In the dialog the server, user and password fields stop
 * typing at 30, 30 and 100 bytes and the new password fields of the
 * password change at 100; a longer text put there otherwise (a remembered
 * server written by hand, a program filling the fields) is refused with
 * the same messages when the user presses OK, and the dialog stays open.
 *
 * Returns 0 when the context is logged in (and, without
 * CVN_AUTOLOGIN_LOGIN_ONLY, a database is active): a context the call made
 * is then the caller's. 1 when the user cancelled the dialog;
 * CVNAPI_LOGIN_INCOMPLETE in no-dialog mode; 1030000 (bad instance);
 * 1030008 (context argument NULL); a check of the context given on entry;
 * 1030009 for a server or user name too long or an application or
 * database name over 8 bytes, the name quoted whole, 1030021 for a
 * password too long (nothing is sent and the dialog does not open); else
 * the failing call's message number. A context the call made is logged
 * out whenever it does not return 0. */
CVNAPI_API int32_t CvnAutoLogin(CVN_HINSTANCE instance, char* server, char* user, char* password,
                                char* application, char* database, uint16_t options, uint16_t* access_level,
                                CVN_HCTX* context);

#endif
