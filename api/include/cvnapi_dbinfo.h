/* Client API (cvnapi): the descriptive records of applications and
 * databases (state, information, configuration, notes, statistics, status),
 * information on the active database's members, dimensions and currency
 * rates, alias tables, outline replacement and restructure, and the
 * request activity of a server or application.
 *
 * Every call that takes a context requires an idle server context
 * (1030001 without a message; 1030002 and 1030013 at level 6) and makes one
 * exchange, closed at the end (cVNRestructure keeps it open, below).
 * Application and database names are checked in argument order before
 * anything is sent (NULL or empty 1030008, 9 bytes or more 1030009, a blank
 * 1030010, a forbidden character 1030011; level 4). An optional name may be
 * NULL or empty; it is checked only when not empty and a NULL one goes as
 * the empty string. A NULL result pointer is refused with 1030008. Results
 * are cleared first (NULL, count 0) and stay so after a failure unless a
 * call says otherwise.
 *
 * Records and lists come from the context's allocator and are freed with
 * CvnFree; an empty list is count 0 and NULL. Record layouts: cvnnet_records.h
 * and the utility layer's headers it includes. Server messages of level 4
 * or more end a call with their number. */
#ifndef CVNAPI_DBINFO_H
#define CVNAPI_DBINFO_H

#include "cvnapi_base.h"
#include "cvnnet_records.h"

/* ---- Applications (agent) ---- */

/* The application state record (kind 55, 96 bytes; attach_limit_kb, the
 * size limit of files attached as annexed objects, is read from callers
 * above API 0x40000) of application (request 12001). */
CVNAPI_API int32_t CvnGetApplicationState(CVN_HCTX context, const char* application, CvnAppState** state);
/* Writes the application state record (request 12002); the record is sent
 * as the caller's API version lays it out. NULL record: 1030008. */
CVNAPI_API int32_t CvnSetApplicationState(CVN_HCTX context, const char* application,
                                          const CvnAppState* state);
/* The application info record (kind 54: the application's databases, 50 +
 * 9 x n bytes) of application (request 12003). Reports as
 * "CvnApplicationInfo". */
CVNAPI_API int32_t CvnGetApplicationInfo(CVN_HCTX context, const char* application, CvnAppInfo** info);
/* Extended information (kind 75, 48-byte entries) of one application, or of
 * every application when the name is NULL or empty (request 12015).
 * Reports as "CvnApplicationInfoEx". */
CVNAPI_API int32_t CvnGetApplicationInfoEx(CVN_HCTX context, const char* application, uint16_t* count,
                                           CvnAppInfoEx** list);
/* The application config record (kind 71, request 12013). Its server field
 * is the context's server name and, when an application is named, its
 * application field that name. With a NULL name the request announces one
 * item and carries none; what the server answers then is the server's. */
CVNAPI_API int32_t CvnGetAppCfg(CVN_HCTX context, const char* application, NxAppCfg** config);

/* ---- Databases (agent) ---- */

/* The database state record (kind 58, request 11014); 199 bytes for a
 * caller of API 0x40000, else 228 + 270 x n. */
CVNAPI_API int32_t CvnGetDatabaseState(CVN_HCTX context, const char* application, const char* database,
                                       CvnDbState** state);
/* Writes the database state record (request 11015). NULL record: 1030008. */
CVNAPI_API int32_t CvnSetDatabaseState(CVN_HCTX context, const char* application, const char* database,
                                       const CvnDbState* state);
/* The database info record (kind 56, 678 bytes, request 11016). */
CVNAPI_API int32_t CvnGetDatabaseInfo(CVN_HCTX context, const char* application, const char* database,
                                      CvnUtilDbInfo** info);
/* Database info records of the databases that match the optional names
 * (request 11034): a block of count 678-byte entries. */
CVNAPI_API int32_t CvnGetDatabaseInfoEx(CVN_HCTX context, const char* application, const char* database,
                                        uint16_t* count, CvnUtilDbInfo** list);
/* The database's note (request 11026) as a NUL-terminated text; NULL when
 * the server sends an empty item. */
CVNAPI_API int32_t CvnGetDatabaseNote(CVN_HCTX context, const char* application, const char* database,
                                      char** note);
/* Replaces the database's note (request 11027); NULL is the empty text. */
CVNAPI_API int32_t CvnSetDatabaseNote(CVN_HCTX context, const char* application, const char* database,
                                      const char* note);
/* Database statistics (kind 57: 158 + 91 x n bytes, request 11017), asked of
 * the application's own service: the named pair is made the active pair for
 * the call (CvnSetActive, with CvnClearActive first when the application
 * changes) and the pair that was active is made active again afterwards
 * (none when none was). When that restore fails its status is returned,
 * the record is not handed back, and the active pair is whatever the
 * failed restore left, as CvnGetActiveEx shows. */
CVNAPI_API int32_t CvnGetDatabaseStats(CVN_HCTX context, const char* application, const char* database,
                                       CvnUtilDbStats** stats);
/* Status records (kind 80, 22-byte entries) of the databases that match the
 * optional names (request 11035). */
CVNAPI_API int32_t CvnGetDatabaseStatus(CVN_HCTX context, const char* application, const char* database,
                                        uint16_t* count, CvnDbStatus** list);

/* ---- The active database's members (application service) ---- */

/* The server member info record (kind 65, 666 bytes) of a member (request
 * 11029); the name must not be NULL. */
CVNAPI_API int32_t CvnGetMemberInfo(CVN_HCTX context, const char* member, CvnServerMemberInfo** info);
/* Dimension info records (kind 74, 177-byte entries) for a member or, with
 * NULL (sent as the empty string), for every dimension (request 11031). */
CVNAPI_API int32_t CvnGetDimensionInfo(CVN_HCTX context, const char* member, uint32_t* count,
                                       CvnDimInfo** list);
/* The two calculation texts of a member (request 11030), in the order the
 * server sends them; a text the server sends empty is NULL. On failure both
 * are NULL. */
CVNAPI_API int32_t CvnGetMemberCalc(CVN_HCTX context, const char* member, char** first, char** second);
/* Currency rate info records (kind 64, 405-byte entries, request 11405). A
 * count the server sends below 1 is handed back with no list. */
CVNAPI_API int32_t CvnGetCurrencyRateInfo(CVN_HCTX context, int32_t* count, CvnCurrencyRateInfo** list);

/* ---- Alias tables of the active database (application service) ---- */

/* Bytes of one alias table name slot, and of one member alias pair (member
 * name 81, alias 81). */
#define CVN_ALIAS_TABLE_SLOT 31
#define CVN_ALIAS_FIELD 81
#define CVN_ALIAS_PAIR (2 * CVN_ALIAS_FIELD)

/* The alias tables (request 11501): count slots of 31 bytes, a name of at
 * most 30 bytes in each. The count is handed back as soon as it is read; if
 * a name then fails to arrive the call returns that failure and the count
 * and the block (with the names read so far, the rest empty) stay with the
 * caller, who frees the block. */
CVNAPI_API int32_t CvnListAliases(CVN_HCTX context, uint16_t* count, char** tables);
/* The name of the active alias table (request 11503). */
CVNAPI_API int32_t CvnGetAlias(CVN_HCTX context, char** table);
/* Makes a table the active one (request 11504); NULL is the empty name. */
CVNAPI_API int32_t CvnSetAlias(CVN_HCTX context, const char* table);
/* Loads a table from a source the server knows (request 11500); neither
 * may be NULL. */
CVNAPI_API int32_t CvnLoadAlias(CVN_HCTX context, const char* table, const char* source);
/* Removes a table (request 11502); NULL is the empty name. */
CVNAPI_API int32_t CvnRemoveAlias(CVN_HCTX context, const char* table);
/* Removes every alias table (request 11506). */
CVNAPI_API int32_t CvnClearAliases(CVN_HCTX context);
/* The member and alias pairs of a table (request 11505): count entries of
 * 162 bytes. The whole reply is read even when the block cannot be had. As
 * CvnListAliases, the count and the entries read so far stay with the
 * caller when a later item fails. */
CVNAPI_API int32_t CvnDisplayAlias(CVN_HCTX context, const char* table, uint16_t* count, char** pairs);

/* ---- Outline replacement and restructure ---- */

/* Asks the agent to replace the outline of application and database
 * (request 11024). Reports as "CvnReplaceOutline". */
CVNAPI_API int32_t cVNReplaceOutline(CVN_HCTX context, const char* application, const char* database);
/* Asks the active application's service to restructure the active database
 * (request 11013: the text, NULL sent empty, and the option as a two-byte
 * item of type 3). On success the connection stays open and the context is
 * busy with a server process (pending code 3) until CvnGetProcessState
 * sees it ended. Reports as "CvnRestructure". */
CVNAPI_API int32_t cVNRestructure(CVN_HCTX context, const char* text, uint16_t option);

/* ---- Request activity ---- */

/* Comparison of two request status entries, in the form qsort takes. */
typedef int (*CvnReqStatusCompare)(const void* a, const void* b);

/* The request activity record (kind 73: 110 + 143 x n bytes) of the server
 * or, when a name is given, of one application (request 12014 to the
 * agent). Its server field is the context's server name and, with a name,
 * its application field that name. With a NULL name the request announces
 * one item and carries none. */
CVNAPI_API int32_t CvnGetReqActivity(CVN_HCTX context, const char* application, CvnReqActivity** activity);
/* Sorts count entries in place with compare; entries of equal rank keep no
 * fixed order. Nothing happens when entries or compare is NULL. Returns 0. */
CVNAPI_API int32_t CvnSortReqStatus(uint32_t count, CvnReqStatusEntry* entries, CvnReqStatusCompare compare);
/* By database name, by user name (byte order: letter case counts, no
 * locale): -1, 0 or 1. */
CVNAPI_API int CvnCmpReqStatusDbName(const void* a, const void* b);
CVNAPI_API int CvnCmpReqStatusUser(const void* a, const void* b);
/* a's request code minus b's, both unsigned 16-bit. */
CVNAPI_API int CvnCmpReqStatusReqCode(const void* a, const void* b);

#endif
