/* Client API (cvnapi): the SQL calls. Through them a caller lists data
 * sources, databases, tables and columns, opens an SQL connection, runs a
 * query, polls for its end, reads the result rows as text and the result
 * columns' descriptions, and closes the connection.
 *
 * Every call but CvnSQLDatabases takes, after the context handle, a road
 * byte: non-zero goes through the SQL interface of the server (the service
 * of the context's active application), 0 to the ODBC driver manager of the
 * client machine. Argument positions in messages count the context handle
 * as 1 and leave the road byte out.
 *
 * Server road: cVNSQLConnect opens the context's connection to the
 * application service and leaves it open; cVNSQLExec, cVNSQLDataReady,
 * cVNSQLGetRows, CvnGetNumSQLColumns, CvnGetSQLColumnDesc and
 * cVNSQLDisconnect use it. After cVNSQLExec the context's pending code is
 * CVN_PENDING_PROCESS until cVNSQLDataReady sees the query's end; the other
 * SQL calls meanwhile answer 1030002. A failure of cVNSQLConnect,
 * cVNSQLExec, cVNSQLDataReady or cVNSQLGetRows waits 4 s and closes the
 * connection (pending code 0); cVNSQLDisconnect waits 4 s and closes it
 * whatever the answer. The listing calls make a connection of their own and
 * close it; since a context has one connection, a listing call closes an
 * SQL connection left open on the same context.
 *
 * Lists and row texts handed back are allocated through the context's
 * session block; the caller frees each with CvnFree. An empty list is a
 * NULL pointer and count 0. On any failure the out lists are NULL and the
 * counts 0. */
#ifndef CVNAPI_SQLSRV_H
#define CVNAPI_SQLSRV_H

#include "cvnapi_base.h"
#include "cvnnet_records.h"

/* The SQL connection record (CvnSqlConnectRec) is declared with the local
 * road. */
#include "cvnapi_odbc.h"

/* One slot of a database list: a NUL-terminated name of at most 32
 * characters (longer names arrive cut). */
#define CVN_SQL_DB_NAME_SIZE 33

/* Opens an SQL connection (15200: the 12 texts); *handle gets its number.
 * rec: position 3; handle: position 2. */
CVNAPI_API int32_t cVNSQLConnect(CVN_HCTX context, uint8_t server_road, uint16_t* handle,
                                 CvnSqlConnectRec* rec);
/* Runs the query of rec's select list, table list, condition and FOR text
 * on the connection (15201: the handle, the 12 texts); on the server road
 * the query then runs as a server process (pending code 3). rec: position 3. */
CVNAPI_API int32_t cVNSQLExec(CVN_HCTX context, uint8_t server_road, uint16_t handle, CvnSqlConnectRec* rec);
/* Polls the query (10500) into *state (kind 59); its running field 0 means
 * the query has ended and the context is idle again. Refused on local
 * contexts (1030013). state: position 2. */
CVNAPI_API int32_t cVNSQLDataReady(CVN_HCTX context, uint8_t server_road, CvnProcessState* state);
/* Reads up to max_rows row texts (15202: handle, maximum) into rows[0..];
 * *count gets the number read. rows[0] is NULL and *count 0 first (rows is
 * not touched when max_rows is 0). rows: position 4 (may be NULL when
 * max_rows is 0); count: position 5. */
CVNAPI_API int32_t cVNSQLGetRows(CVN_HCTX context, uint8_t server_road, uint16_t handle, uint16_t max_rows,
                                 char** rows, uint16_t* count);
/* Closes the SQL connection (15203: the handle). */
CVNAPI_API int32_t cVNSQLDisconnect(CVN_HCTX context, uint8_t server_road, uint16_t handle);

/* All data sources (15204): *list gets *count records (kind 66).
 * list: position 2; count: position 3. */
CVNAPI_API int32_t CvnSQLListDsn(CVN_HCTX context, uint8_t server_road, CvnDsnInfo** list, uint16_t* count);
/* The data sources that match pattern (15205: the record, kind 66).
 * pattern: position 2; list: 3; count: 4. */
CVNAPI_API int32_t CvnSQLGetDsn(CVN_HCTX context, uint8_t server_road, const CvnDsnInfo* pattern,
                                CvnDsnInfo** list, uint16_t* count);
/* The databases of a data source, server road only (15206: the 12 texts):
 * *names gets *count slots of CVN_SQL_DB_NAME_SIZE bytes. A NULL rec sends
 * 12 empty texts. names: position 3; count: position 4. */
CVNAPI_API int32_t CvnSQLDatabases(CVN_HCTX context, CvnSqlConnectRec* rec, char** names, uint16_t* count);
/* The tables of a data source (15207: the 12 texts): *list gets *count
 * records (kind 67). rec: position 2; list: 3; count: 4. */
CVNAPI_API int32_t CvnSQLTables(CVN_HCTX context, uint8_t server_road, CvnSqlConnectRec* rec,
                                CvnSqlTable** list, uint16_t* count);
/* The columns of the table rec's table list names (15208: the 12 texts):
 * *list gets *count records (kind 68). rec: position 2; list: 3; count: 4. */
CVNAPI_API int32_t CvnSQLColumns(CVN_HCTX context, uint8_t server_road, CvnSqlConnectRec* rec,
                                 CvnSqlColumn** list, uint16_t* count);
/* The number of result columns of the connection's query (15209: the
 * handle) and whether they come from more than one table (1) or not (0).
 * A failure leaves the connection open. count: position 3; multi_table: 4. */
CVNAPI_API int32_t CvnGetNumSQLColumns(CVN_HCTX context, uint8_t server_road, uint16_t handle,
                                       uint16_t* count, uint8_t* multi_table);
/* The description of result column `column` (from 1) of the connection's
 * query (15210: handle, column number), copied whole into *desc. A failure
 * leaves the connection open. desc: position 4. */
CVNAPI_API int32_t CvnGetSQLColumnDesc(CVN_HCTX context, uint8_t server_road, uint16_t handle,
                                       uint16_t column, CvnSqlColumn* desc);

#endif
