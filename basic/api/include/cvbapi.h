/* Basic binding of the client API (cvbapi): entry points for 32-bit Basic
 * programs. Each is a stdcall function that a Basic program declares by
 * name (its decorated name, "_CvbInit@8", is in the library's export table)
 * and that calls the client API function of the same name.
 *
 * Argument conventions: every handle is a Long holding a handle number
 * (0 is NULL); an Integer by value is a 32-bit argument whose low 16 bits
 * count; out Integers and Longs are pointers; String arguments are
 * NUL-terminated texts the binding may change in place; a text result is a
 * (buffer, Integer length) pair. Every export returns the client API's
 * message number unchanged (0 for success). An unknown, ended or
 * wrong-kind handle number is treated as NULL: the client API function is
 * called with NULL and its error returned, and nothing is written back.
 * Every export given a handle first empties the message stack of the
 * handle's instance, so the stack holds the messages of the latest call. */
#ifndef CVBAPI_H
#define CVBAPI_H

#include <stdint.h>

#if defined(CVBAPI_BUILDING)
#define CVBAPI_EXPORT __attribute__((visibility("default")))
#else
#define CVBAPI_EXPORT
#endif
#ifdef __cplusplus
#define CVBAPI_API extern "C" CVBAPI_EXPORT
#else
#define CVBAPI_API CVBAPI_EXPORT
#endif

/* Basic init record, 370 bytes, byte-packed, read only:
 *   off size field
 *     0    4 API version
 *     4    2 maximum contexts
 *     6  120 local path            } blank-padded; absent when the first
 *   126  120 message database path } byte is NUL
 *   246  120 help file path        }
 *   366    2 message stack wanted (non-zero: install it)
 *   368    2 message stack capacity in entries (0: 100) */
#define CVB_INIT_RECORD_SIZE 370
#define CVB_PATH_FIELD 120

/* ---- instance and messages ---- */

/* Writes 0x50200 and returns 0; no instance needed. */
CVBAPI_API int32_t CvbGetAPIVersion(int32_t* version);
/* CvnSetPath with the text as it is. */
CVBAPI_API int32_t CvbSetPath(char* path);
/* Starts an API instance from the Basic init record (NULL: defaults and no
 * message stack) and writes its handle number. When no instance is made
 * the variable is not written and the failure's number is returned.
 * When the client id file cannot be read or made, CvnInit fails with
 * 1030018 but makes the instance: its handle number is written all the
 * same and 1030018 returned, and with a message stack the stack holds why
 * and that the program stops. The program must still end that instance
 * with CvbTerm. When the message stack cannot be allocated the instance is
 * still handed back, without a stack, and the allocation's number is
 * returned. */
CVBAPI_API int32_t CvbInit(const void* init_record, int32_t* instance);
/* Pops the newest message of the stack: its level, number and text (header
 * line, 0x0A, 0x0D, message text; cut to length - 1 characters and a NUL).
 * With no message: 0, 0 and a cleared buffer. Length 0 writes a NUL into the
 * first byte and nothing else. Always returns 0. */
CVBAPI_API int32_t CvbGetMessage(int32_t instance, int16_t* level, int32_t* number, char* buffer,
                                 int32_t length);
/* Frees the message stack and the contexts' pending lists, then returns what
 * CvnTerm returns. The handle numbers of the instance and its contexts are
 * dead afterwards. */
CVBAPI_API int32_t CvbTerm(int32_t instance);

/* ---- session ---- */

/* Login texts: a NULL text or one that starts with a blank is sent empty;
 * any other is trimmed in place and sent whole, never cut into another
 * name or password. The client API refuses a server or user name longer
 * than 30 bytes with 1030009, its message quoting the name whole, and a
 * password CvbAutoLogin is given or a new password CvbLoginSetPassword
 * would set that is longer than 100 bytes with 1030021; nothing is sent
 * then. CvbLogin and CvbShutdownServer send a password of any length
 * whole. An application or database name longer than 8 bytes
 * (CvbAutoLogin) is refused whole with 1030009, the message quoting it.
 * After a successful CvbLogin or CvbAutoLogin each text the login used is
 * copied back into the caller's text, which a Basic string cannot grow: a
 * longer one (a name typed into CvbAutoLogin's login dialog) comes back cut
 * to the length the caller's text had (at a character boundary), while the
 * context is logged in with the whole name; a program that needs the name
 * whole passes a text at least as long as the name can be (30 bytes for a
 * server or user name, 8 for an application or database name, 100 for a
 * password). The login's
 * application and database pairs are kept as the context's pending list
 * (kind 17) and *count is their number. */
CVBAPI_API int32_t CvbLogin(int32_t instance, char* server, char* user, char* password, int16_t* count,
                            int32_t* context);
/* As CvbLogin with a new password, but the caller's texts are copied, not
 * changed. A NULL instance returns 1030000 at once. */
CVBAPI_API int32_t CvbLoginSetPassword(int32_t instance, char* server, char* user, char* password,
                                       char* new_password, int16_t* count, int32_t* context);
CVBAPI_API int32_t CvbAutoLogin(int32_t instance, char* server, char* user, char* password, char* application,
                                char* database, int32_t options, int16_t* access_level, int32_t* context);
/* Login texts, nothing written back. */
CVBAPI_API int32_t CvbShutdownServer(int32_t instance, char* server, char* user, char* password);
/* Frees the context's pending list, then CvnLogout. */
CVBAPI_API int32_t CvbLogout(int32_t context);
CVBAPI_API int32_t CvbLogoutUser(int32_t context, int32_t login_id);
CVBAPI_API int32_t CvbResetUser(int32_t context, char* user);
CVBAPI_API int32_t CvbCreateLocalContext(int32_t instance, int32_t reserved1, int32_t reserved2,
                                         int32_t* context);
/* Frees the context's pending list, then CvnDeleteLocalContext. */
CVBAPI_API int32_t CvbDeleteLocalContext(int32_t context);
/* The three numbers are written on success. */
CVBAPI_API int32_t CvbGetVersion(int32_t context, int16_t* major, int16_t* minor, int16_t* patch);
/* Active texts: a length of 0 puts a NUL into the first byte of both buffers
 * and returns 0 without a call. Each name is copied with its NUL when it
 * fits, else fills its buffer with no terminator; both buffers are cleared
 * when either name is missing. */
CVBAPI_API int32_t CvbGetActive(int32_t context, char* application, int32_t application_length,
                                char* database, int32_t database_length, int16_t* access_level);
/* Application and database trimmed; the access level is written by
 * CvnSetActive. */
CVBAPI_API int32_t CvbSetActive(int32_t context, char* application, char* database, int16_t* access_level);
CVBAPI_API int32_t CvbClearActive(int32_t context);

/* ---- pending lists and result strings ---- */

/* Converts the next element of the context's pending list into the Basic
 * element of kind: 0 written, 1 none left (also for a NULL or ended
 * context and a context without a list), -1 the list is of another kind
 * (nothing changes). */
CVBAPI_API int32_t CvbGetNextItem(int32_t context, int32_t kind, void* element);
/* The member_index-th (from 1) member name of the member combination of the
 * annexed object CvbGetNextItem handed out last, into an 81-byte field:
 * 0; 1 nothing read yet, or an index of 0 or past the member count; -1 no
 * context or no annexed object list. */
CVBAPI_API int32_t CvbANXGetMemberCombo(int32_t context, int32_t member_index, char* member);
/* The next line of result text (an empty line comes as one blank; an empty
 * buffer ends the output). A length below 2 writes a NUL into the first
 * byte and returns 0. */
CVBAPI_API int32_t CvbGetString(int32_t context, char* buffer, int32_t length);
/* As much result text as the buffer holds (length - 1 characters, the
 * texts of the output one after the other); the next call goes on where
 * this one stopped; an empty buffer ends the output. */
CVBAPI_API int32_t CvbGetStringBuf(int32_t context, char* buffer, int32_t length);

/* ---- applications, databases, aliases, members and streams ----
 * Names are trimmed in place before the call; Booleans go in as 1 or 0; a
 * list is kept as the context's pending list (read with CvbGetNextItem) and
 * its count written to the last argument; a record going out is cleared,
 * then filled from the C record; a text result is a (buffer, length) pair
 * (length 0: a NUL in the first byte, no call). CvbSetApplicationState and
 * CvbSetDatabaseState read the current state and overlay the Basic fields
 * on it before they write. CvbGetApplicationInfo, CvbGetDatabaseInfo and
 * CvbGetDatabaseStats keep the record's database names (kind 10), request
 * entries (kind 25, count 3) or dimension entries (kind 15). CvbSendString,
 * the End calls and CvbCancelProcess on a server context with nothing begun
 * are refused with the state error 1030002 and its message, nothing sent. */
CVBAPI_API int32_t CvbListApplications(int32_t context, int16_t* n);
CVBAPI_API int32_t CvbListDatabases(int32_t context, char* app, int16_t* n);
CVBAPI_API int32_t CvbListCurrencyDatabases(int32_t context, char* app, int16_t* n);
CVBAPI_API int32_t CvbLoadApplication(int32_t context, char* app);
CVBAPI_API int32_t CvbUnloadApplication(int32_t context, char* app);
CVBAPI_API int32_t CvbCreateApplication(int32_t context, char* app);
CVBAPI_API int32_t CvbDeleteApplication(int32_t context, char* app);
CVBAPI_API int32_t CvbLoadDatabase(int32_t context, char* app, char* db);
CVBAPI_API int32_t CvbUnloadDatabase(int32_t context, char* app, char* db);
CVBAPI_API int32_t CvbDeleteDatabase(int32_t context, char* app, char* db);
CVBAPI_API int32_t CvbValidateDB(int32_t context, char* app, char* db);
CVBAPI_API int32_t CvbArchiveEnd(int32_t context, char* app, char* db);
CVBAPI_API int32_t CvbRenameApplication(int32_t context, char* from, char* to);
CVBAPI_API int32_t CvbCopyApplication(int32_t context, int32_t r, char* from, char* to);
CVBAPI_API int32_t CvbCreateDatabase(int32_t context, char* app, char* db, int32_t type);
CVBAPI_API int32_t CvbRenameDatabase(int32_t context, char* app, char* from, char* to);
CVBAPI_API int32_t CvbArchiveBegin(int32_t context, char* app, char* db, char* file);
CVBAPI_API int32_t CvbCopyDatabase(int32_t context, int32_t r, char* app_from, char* app_to, char* db_from,
                                   char* db_to);
CVBAPI_API int32_t CvbClearDatabase(int32_t context);
CVBAPI_API int32_t CvbCommitDatabase(int32_t context);
CVBAPI_API int32_t CvbQueryDatabaseMembers(int32_t context, char* query);
/* Archive and restore: the names are trimmed, then the client API is called
 * with the context alone (it answers 1030106: not supported); the value
 * and the flag are not used. */
CVBAPI_API int32_t CvbArchive(int32_t context, char* app, char* db, char* value, int32_t flag);
CVBAPI_API int32_t CvbRestore(int32_t context, char* app, char* db, char* value, int32_t flag);
CVBAPI_API int32_t CvbExport(int32_t context, char* app, char* db, char* path, int32_t option, int32_t flag);
CVBAPI_API int32_t CvbGetApplicationState(int32_t context, char* app, void* state);
CVBAPI_API int32_t CvbGetApplicationInfoEx(int32_t context, char* app, int16_t* n);
CVBAPI_API int32_t CvbGetDatabaseState(int32_t context, char* app, char* db, void* state);
CVBAPI_API int32_t CvbGetDimensionInfo(int32_t context, char* member, int16_t* n);
CVBAPI_API int32_t CvbGetDatabaseNote(int32_t context, char* app, char* db, char* buf, int32_t len);
CVBAPI_API int32_t CvbSetDatabaseNote(int32_t context, char* app, char* db, char* note);
CVBAPI_API int32_t CvbLoadAlias(int32_t context, char* table, char* source);
CVBAPI_API int32_t CvbRemoveAlias(int32_t context, char* table);
CVBAPI_API int32_t CvbSetAlias(int32_t context, char* table);
CVBAPI_API int32_t CvbClearAliases(int32_t context);
CVBAPI_API int32_t CvbListAliases(int32_t context, int16_t* n);
CVBAPI_API int32_t CvbDisplayAlias(int32_t context, char* table, int16_t* n);
CVBAPI_API int32_t CvbGetAlias(int32_t context, char* buf, int32_t len);
CVBAPI_API int32_t CvbGetMemberInfo(int32_t context, char* member, void* info);
CVBAPI_API int32_t CvbGetCurrencyRateInfo(int32_t context, int16_t* n);
CVBAPI_API int32_t CvbReport(int32_t context, int32_t output, int32_t flag, char* script);
CVBAPI_API int32_t CvbUpdate(int32_t context, int32_t store, int32_t unlock, char* script);
CVBAPI_API int32_t CvbBeginReport(int32_t context, int32_t output, int32_t flag);
CVBAPI_API int32_t CvbBeginUpdate(int32_t context, int32_t store, int32_t unlock);
CVBAPI_API int32_t CvbEndReport(int32_t context);
CVBAPI_API int32_t CvbEndUpdate(int32_t context);
CVBAPI_API int32_t CvbSendString(int32_t context, char* text);
CVBAPI_API int32_t CvbCalc(int32_t context, int32_t server_process, char* script);
CVBAPI_API int32_t CvbBeginCalc(int32_t context, int32_t server_process);
CVBAPI_API int32_t CvbEndCalc(int32_t context);
CVBAPI_API int32_t CvbDefaultCalc(int32_t context);
CVBAPI_API int32_t CvbSetDefaultCalc(int32_t context, char* script);
CVBAPI_API int32_t CvbGetDefaultCalc(int32_t context, char* buf, int32_t len);
CVBAPI_API int32_t CvbCancelProcess(int32_t context);
CVBAPI_API int32_t CvbReportFile(int32_t context, int32_t source, char* app, char* db, char* script,
                                 int32_t output, int32_t flag);
CVBAPI_API int32_t CvbUpdateFile(int32_t context, int32_t source, char* app, char* db, char* file,
                                 int32_t store, int32_t unlock);
CVBAPI_API int32_t CvbCalcFile(int32_t context, int32_t source, char* app, char* db, char* script,
                               int32_t server_process);
CVBAPI_API int32_t CvbSetDefaultCalcFile(int32_t context, int32_t source, char* app, char* db, char* script);
CVBAPI_API int32_t CvbBuildDimStart(int32_t context);
CVBAPI_API int32_t CvbGetProcessState(int32_t context, void* state);
CVBAPI_API int32_t CvbCheckMemberName(int32_t context, char* member, int16_t* valid);
CVBAPI_API int32_t CvbGetMemberCalc(int32_t context, char* member, char* formula, int32_t formula_length,
                                    char* last, int32_t last_length);
CVBAPI_API int32_t CvbSetApplicationState(int32_t context, char* app, void* state);
CVBAPI_API int32_t CvbSetDatabaseState(int32_t context, char* app, char* db, void* state);
CVBAPI_API int32_t CvbGetApplicationInfo(int32_t context, char* app, void* info, int16_t* n);
CVBAPI_API int32_t CvbGetDatabaseInfo(int32_t context, char* app, char* db, void* info, int16_t* n);
CVBAPI_API int32_t CvbGetDatabaseStats(int32_t context, char* app, char* db, void* stats, int16_t* n);

/* ---- loads and dimension builds ----
 * Records: the rules and data object definitions (144 bytes: context
 * handle, object type, application 8, database 8, name 120) and the SQL
 * login (user 30, password 100), each present when its trimmed name or user
 * is not empty. CvbImport writes a member error list that came back to the
 * error file when one is named. A dimension build passes the login only
 * with both object records. */
CVBAPI_API int32_t CvbImport(int32_t context, void* rules, void* data, void* login, char* error_file,
                             int32_t abort);
CVBAPI_API int32_t CvbBuildDimension(int32_t context, void* rules, void* data, void* login, char* error_file);
CVBAPI_API int32_t CvbBuildDimFile(int32_t context, void* rules, void* data, void* login, char* error_file,
                                   int32_t overwrite);

/* ---- security: users, groups, access, global state, filters and
 * calculation lists ----
 * Names trimmed; lists kept as the pending list (kinds 1, 2, 3, 4, 5, 11,
 * 12, 13, 14). CvbRenameGroup, CvbDeleteGroup, CvbGetGroup and CvbSetGroup
 * call the user functions. The access setters pass the one record given
 * (count 1). Text lists are one text of names separated by line ends: a
 * group or calculation list must hold exactly count names (otherwise
 * 1030008, with its message, and nothing is sent); a filter list takes at
 * most count names and no more than the text holds, and sends their number.
 * CvbSetGlobalState reads the server's state first and overlays the Basic
 * record's fields on it, so that the C fields the Basic record does not
 * carry (those after its last, at 17 to 24) keep the server's values
 * rather than go out as 0; a failed read starts from a cleared record.
 * CvbGetFilter and CvbGetCalcList give the flag as 0 or 1. */
CVBAPI_API int32_t CvbListUsers(int32_t context, char* app, char* db, int16_t* n);
CVBAPI_API int32_t CvbListConnections(int32_t context, int16_t* n);
CVBAPI_API int32_t CvbListGroups(int32_t context, char* app, char* db, int16_t* n);
CVBAPI_API int32_t CvbListLocks(int32_t context, char* app, char* db, int16_t* n);
CVBAPI_API int32_t CvbRemoveLocks(int32_t context, char* app, char* db, int32_t value);
/* The password loses its trailing blanks in place, as the login texts do,
 * so that the same Basic text logs in afterwards (CvbSetPassword too). */
CVBAPI_API int32_t CvbCreateUser(int32_t context, char* user, char* password);
CVBAPI_API int32_t CvbRenameUser(int32_t context, char* from, char* to);
CVBAPI_API int32_t CvbAddToGroup(int32_t context, char* first, char* second);
CVBAPI_API int32_t CvbDeleteFromGroup(int32_t context, char* first, char* second);
CVBAPI_API int32_t CvbRenameGroup(int32_t context, char* from, char* to);
CVBAPI_API int32_t CvbDeleteUser(int32_t context, char* user);
CVBAPI_API int32_t CvbCreateGroup(int32_t context, char* group);
CVBAPI_API int32_t CvbDeleteGroup(int32_t context, char* group);
CVBAPI_API int32_t CvbGetUser(int32_t context, char* user, void* record);
CVBAPI_API int32_t CvbGetGroup(int32_t context, char* group, void* record);
CVBAPI_API int32_t CvbSetUser(int32_t context, void* record);
CVBAPI_API int32_t CvbSetGroup(int32_t context, void* record);
CVBAPI_API int32_t CvbSetPassword(int32_t context, char* user, char* password);
CVBAPI_API int32_t CvbGetGroupList(int32_t context, char* name, int16_t* n);
/* The names of the text list go into 31-byte slots (CvbSetFilterList's
 * too; CvbSetCalcList's scripts into 9-byte ones): a name longer than 30
 * (a script longer than 8) bytes is refused whole with 1030009, which
 * quotes it, and nothing is sent. */
CVBAPI_API int32_t CvbSetGroupList(int32_t context, char* name, char* list, int32_t count);
CVBAPI_API int32_t CvbGetApplicationAccess(int32_t context, char* user, char* app, int16_t* n);
CVBAPI_API int32_t CvbSetApplicationAccess(int32_t context, int32_t ignored, void* record);
CVBAPI_API int32_t CvbGetDatabaseAccess(int32_t context, char* user, char* app, char* db, int16_t* n);
CVBAPI_API int32_t CvbSetDatabaseAccess(int32_t context, int32_t ignored, void* record);
CVBAPI_API int32_t CvbGetGlobalState(int32_t context, void* record);
CVBAPI_API int32_t CvbSetGlobalState(int32_t context, void* record);
CVBAPI_API int32_t CvbListFilters(int32_t context, char* app, char* db, int16_t* n);
CVBAPI_API int32_t CvbGetFilter(int32_t context, char* app, char* db, char* filter, int16_t* flag,
                                int16_t* access);
/* The next row of the filter read by CvbGetFilter; its access value is
 * written when a row came back. */
CVBAPI_API int32_t CvbGetFilterRow(int32_t context, char* buffer, int32_t length, int16_t* access);
CVBAPI_API int32_t CvbSetFilter(int32_t context, char* app, char* db, char* filter, int32_t flag,
                                int32_t access);
CVBAPI_API int32_t CvbSetFilterRow(int32_t context, char* row, int32_t access);
CVBAPI_API int32_t CvbVerifyFilterRow(int32_t context, char* row);
CVBAPI_API int32_t CvbGetFilterList(int32_t context, char* app, char* db, char* filter, int16_t* n);
CVBAPI_API int32_t CvbSetFilterList(int32_t context, char* app, char* db, char* filter, char* list,
                                    int32_t count);
CVBAPI_API int32_t CvbDeleteFilter(int32_t context, char* app, char* db, char* filter);
CVBAPI_API int32_t CvbRenameFilter(int32_t context, char* app, char* db, char* from, char* to);
CVBAPI_API int32_t CvbCopyFilter(int32_t context, int32_t value, char* app_from, char* db_from, char* app_to,
                                 char* db_to, char* from, char* to);
CVBAPI_API int32_t CvbVerifyFilter(int32_t context, char* app, char* db);
CVBAPI_API int32_t CvbGetCalcList(int32_t context, char* user, char* app, char* db, int16_t* flag,
                                  int16_t* n);
CVBAPI_API int32_t CvbSetCalcList(int32_t context, char* user, char* app, char* db, int32_t flag, char* list,
                                  int32_t count);

/* ---- substitution variables ----
 * The Basic variable record's texts are trimmed in place. Delete and get
 * send the value empty; get writes the whole record back on success; list
 * sends the scope (server, application, database) and keeps kind 29. */
CVBAPI_API int32_t CvbCreateVariable(int32_t context, void* variable);
CVBAPI_API int32_t CvbDeleteVariable(int32_t context, void* variable);
CVBAPI_API int32_t CvbGetVariable(int32_t context, void* variable);
CVBAPI_API int32_t CvbListVariables(int32_t context, void* scope, int16_t* n);

/* ---- server objects, the local store and logs ----
 * Application and database names trimmed; object names and paths passed as
 * they are. CvbCopyObject's second argument is the destination context.
 * CvbGetLogFile passes an empty application name as NULL (the server's
 * log). */
CVBAPI_API int32_t CvbGetLocalPath(int32_t context, int32_t type, char* app, char* db, char* object,
                                   int32_t create, char* buffer, int32_t length);
CVBAPI_API int32_t CvbListObjects(int32_t context, int32_t type, char* app, char* db, int16_t* n);
CVBAPI_API int32_t CvbGetObjectInfo(int32_t context, int32_t type, char* app, char* db, char* object,
                                    void* record);
CVBAPI_API int32_t CvbGetObject(int32_t context, int32_t type, char* app, char* db, char* object, char* path,
                                int32_t lock);
CVBAPI_API int32_t CvbPutObject(int32_t context, int32_t type, char* app, char* db, char* object, char* path,
                                int32_t unlock);
CVBAPI_API int32_t CvbLockObject(int32_t context, int32_t type, char* app, char* db, char* object);
CVBAPI_API int32_t CvbUnlockObject(int32_t context, int32_t type, char* app, char* db, char* object);
CVBAPI_API int32_t CvbCreateObject(int32_t context, int32_t type, char* app, char* db, char* object);
CVBAPI_API int32_t CvbDeleteObject(int32_t context, int32_t type, char* app, char* db, char* object);
CVBAPI_API int32_t CvbRenameObject(int32_t context, int32_t type, char* app, char* db, char* from, char* to);
CVBAPI_API int32_t CvbCopyObject(int32_t context, int32_t destination, int32_t type, char* app_from,
                                 char* app_to, char* db_from, char* db_to, char* from, char* to);
CVBAPI_API int32_t CvbGetLogFile(int32_t context, char* app, int32_t value, char* path);
CVBAPI_API int32_t CvbDeleteLogFile(int32_t context, char* app);
CVBAPI_API int32_t CvbWriteToLogFile(int32_t context, int32_t flag, char* text);

/* ---- annexed cell objects ----
 * Basic annexed object record (1264 bytes) and cell address record (24
 * bytes). Member combinations are text lists of names of up to 80 bytes: at
 * most member_count of them and no more than the text holds, their number
 * going out as the count (and written back by CvbANXAddObject); a longer
 * name is refused whole with 1030009, which quotes it, and nothing is
 * sent. The user of CvbANXListObjects and CvbANXPurgeObjects is trimmed in
 * place; one longer than 30 bytes is refused the same way. Lists
 * of objects are kept as kind 30 (read with CvbGetNextItem and
 * CvbANXGetMemberCombo) and their count written to a Long. CvbANXGetObject
 * writes the record only for a mode of 2 or more. */
CVBAPI_API int32_t CvbANXAddObject(int32_t context, int32_t member_count, char* members, int32_t storage,
                                   void* record);
CVBAPI_API int32_t CvbANXDeleteObject(int32_t context, void* address);
CVBAPI_API int32_t CvbANXUpdateObject(int32_t context, void* address, int32_t mode, void* record);
CVBAPI_API int32_t CvbANXGetObject(int32_t context, void* address, char* path, int32_t mode, void* record);
CVBAPI_API int32_t CvbANXGetCatalog(int32_t context, int32_t member_count, char* members, int32_t* n);
CVBAPI_API int32_t CvbANXDeleteCellObjects(int32_t context, int32_t member_count, char* members, int32_t* n);
CVBAPI_API int32_t CvbANXListObjects(int32_t context, char* user, int32_t time, int32_t* n);
CVBAPI_API int32_t CvbANXPurgeObjects(int32_t context, char* user, int32_t time, int32_t* n);

/* ---- partitions ----
 * Replication areas are a text list of three texts per area (server,
 * application, database): the areas found, at most the record's count, are
 * passed with their number. A text longer than 30, 8 or 8 bytes is refused
 * with 1030009, which quotes it whole, and nothing is sent. CvbPartitionGetList keeps kind 31 even when
 * empty and writes a count of 0 on an error. CvbPartitionApplyOtlChangeFile
 * with a count of 0 or no text returns 0 without a call; otherwise it
 * passes the names found (at most count). CvbPartitionGetOtlChanges gives
 * the first change file's name. */
CVBAPI_API int32_t CvbPartitionGetReplCells(int32_t context, void* area, char* list);
CVBAPI_API int32_t CvbPartitionPutReplCells(int32_t context, void* area, char* list);
CVBAPI_API int32_t CvbPartitionGetList(int32_t context, void* query, int16_t* n);
CVBAPI_API int32_t CvbPartitionGetAreaCellCount(int32_t context, char* area, void* cell_count);
CVBAPI_API int32_t CvbPartitionApplyOtlChangeFile(int32_t context, int32_t count, char* list);
CVBAPI_API int32_t CvbPartitionGetOtlChanges(int32_t context, void* query, char* buffer, int32_t length);
CVBAPI_API int32_t CvbPartitionPurgeOtlChangeFile(int32_t context, void* site, int32_t value);
CVBAPI_API int32_t CvbPartitionResetOtlChangeTime(int32_t context, void* first, void* second);

#endif
