/* Client API (cvnapi): filters, data locks and calculation lists through
 * the agent. Filters of a database (named lists of rows, each a text with
 * an access level, given to users and groups), the data locks users hold in
 * a database, and the calculation scripts a user or group may run.
 *
 * Every call takes a server context (1030001; 1030002 and 1030013 at level
 * 6). Application and database names are checked (1030008 to 1030011 at
 * level 4: one longer than 8 bytes is refused whole with 1030009, the
 * message quoting it, and nothing is sent); filter names and result
 * pointers must be present (1030008 with the argument's position, the
 * handle being 1). The server decides what the logged-in user may do; its
 * refusal (a server message of level 4 or more) is the call's status.
 * Returned blocks come from the context's allocator and are freed with
 * CvnFree; an empty list is count 0 and NULL, and so is every list result
 * after a failure.
 *
 * Streams. Reading a filter's rows, writing them and verifying rows keep the
 * connection open between calls: CvnGetFilter leaves the context in pending
 * code 2 for CvnGetFilterRow; CvnSetFilter and CvnVerifyFilter leave pending
 * code 1 for CvnSetFilterRow and CvnVerifyFilterRow. While a stream is open
 * every other call on the context fails with 1030002. The end of a stream,
 * or any failure in it, leaves the context idle with its connection closed.
 * A row call on an idle context (no stream open) sends and reads nothing and
 * answers -1, the transport's status for a closed connection. */
#ifndef CVNAPI_FILTERS_H
#define CVNAPI_FILTERS_H

#include "cvnapi_base.h"
#include "cvnapi_security.h" /* CVN_NAME_BLOCK_ENTRY: filter, user and group name blocks */
#include "cvnnet_records.h"  /* CvnLockInfo (62) */

/* Bytes of one name in a calculation script list: count consecutive
 * NUL-terminated script names of this width. */
#define CVN_CALC_LIST_ENTRY 9

/* The filter names of a database (request 15100) as a name block of
 * count x 31 bytes. */
CVNAPI_API int32_t CvnListFilters(CVN_HCTX context, const char* application, const char* database,
                                  uint16_t* count, char** names);

/* Opens a filter for reading (request 15101): its flag byte and access
 * level are handed back, and the context keeps the connection (pending
 * code 2) for CvnGetFilterRow. On failure the context is idle and closed. */
CVNAPI_API int32_t CvnGetFilter(CVN_HCTX context, const char* application, const char* database,
                                const char* filter, uint8_t* flag, uint16_t* access);
/* The next row of the filter opened by CvnGetFilter: its text in a new
 * block and its access level. At the end of the rows: 0 with a NULL row,
 * and the context idle and closed; so also after a failure, which is the
 * status. */
CVNAPI_API int32_t CvnGetFilterRow(CVN_HCTX context, char** row, uint16_t* access);

/* Opens a filter for writing (request 15102, open-ended) with its flag and
 * access level; the context keeps the connection (pending code 1) for
 * CvnSetFilterRow. The server replaces the filter's rows with those sent. */
CVNAPI_API int32_t CvnSetFilter(CVN_HCTX context, const char* application, const char* database,
                                const char* filter, uint8_t flag, uint16_t access);
/* Adds a row to the filter being written. NULL or an empty row ends the
 * stream: the request goes out whole, the server's answer is the status,
 * and the context is idle and closed. A failed send ends the stream too. */
CVNAPI_API int32_t CvnSetFilterRow(CVN_HCTX context, const char* row, uint16_t access);

/* The users and groups a filter is given to (15103), as a name block. */
CVNAPI_API int32_t CvnGetFilterList(CVN_HCTX context, const char* application, const char* database,
                                    const char* filter, uint16_t* count, char** names);
/* Gives a filter to the count users and groups of the block (15104),
 * replacing those it had. A NULL filter goes as the empty string; the block
 * may be NULL only with count 0 (1030008 otherwise). */
CVNAPI_API int32_t CvnSetFilterList(CVN_HCTX context, const char* application, const char* database,
                                    const char* filter, uint16_t count, const char* names);
/* Deletes (15105) or renames (15106) a filter. */
CVNAPI_API int32_t CvnDeleteFilter(CVN_HCTX context, const char* application, const char* database,
                                   const char* filter);
CVNAPI_API int32_t CvnRenameFilter(CVN_HCTX context, const char* application, const char* database,
                                   const char* old_name, const char* new_name);
/* Copies a filter (15107). The first argument is not read. The six names go
 * to the server in argument order, and the server gives them their meaning;
 * the parameter names say the usual one. */
CVNAPI_API int32_t CvnCopyFilter(CVN_HCTX context, uint32_t unused, const char* source_application,
                                 const char* source_database, const char* target_application,
                                 const char* target_database, const char* source_filter,
                                 const char* target_filter);

/* Opens a verification of filter rows against a database (15109,
 * open-ended); pending code 1 for CvnVerifyFilterRow. */
CVNAPI_API int32_t CvnVerifyFilter(CVN_HCTX context, const char* application, const char* database);
/* Adds a row to verify; NULL or an empty row ends the stream, and the
 * server's verdict on the rows is the status. */
CVNAPI_API int32_t CvnVerifyFilterRow(CVN_HCTX context, const char* row);

/* The data locks held in a database (11200): count records of 41 bytes. */
CVNAPI_API int32_t CvnListLocks(CVN_HCTX context, const char* application, const char* database,
                                uint16_t* count, CvnLockInfo** locks);
/* Removes data locks of a database (11201); the value goes to the server as
 * it is and the server gives it its meaning. */
CVNAPI_API int32_t CvnRemoveLocks(CVN_HCTX context, const char* application, const char* database,
                                  uint32_t value);

/* The calculation scripts a user or group may run on a database (15013).
 * A nonzero flag means every script: count 0 and a NULL list. Otherwise the
 * list is count x 9 bytes of names. The user or group name is trimmed in
 * place (a writable text unless it is trimmed already, then it is never
 * written); one longer than 30 bytes is refused whole with 1030009 at level
 * 4, the message quoting it, before any connection. */
CVNAPI_API int32_t CvnGetCalcList(CVN_HCTX context, char* user, const char* application, const char* database,
                                  uint8_t* flag, uint16_t* count, char** scripts);
/* Sets them (15014): the flag, the count and the list of count x 9 bytes
 * are sent whatever the flag. The name is trimmed in place (a writable text
 * unless it is trimmed already, then it is never written); one longer than
 * 30 bytes is refused with 1030009 at level 4 before any connection (a cut
 * name could give the rights to another account). The list may be NULL
 * only with count 0 (1030008 otherwise). */
CVNAPI_API int32_t CvnSetCalcList(CVN_HCTX context, char* user, const char* application, const char* database,
                                  uint8_t flag, uint16_t count, const char* scripts);

#endif
