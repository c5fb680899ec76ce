/* Client API (cvnapi): what the SQL calls share with their local road, the
 * one that goes to the ODBC driver manager of the client machine instead of
 * the server: the SQL connection record and the limits of the connection
 * text built from it. The records the road fills are the transport's data
 * source, SQL table and SQL column records (cvnnet_records.h); its message
 * numbers are the CVNAPI_ODBC_* codes of cvnapi_base.h.
 *
 * The driver manager is loaded by name at run time: the setting
 * CVN_ODBC_LIBRARY names it (default "libodbc.so.2") and CVN_ODBCINST_LIBRARY
 * its installer library, which reads the data sources' profile (default
 * "libodbcinst.so.2"). CVN_ODBC_DRIVER_SET gives the two-letter prefix of
 * the driver set that the driver table knows (default "CV"). */
#ifndef CVNAPI_ODBC_H
#define CVNAPI_ODBC_H

#include "cvnapi_base.h"
#include "cvnnet_records.h"

/* SQL connection record: 12 text addresses, 48 bytes with 4-byte pointers,
 * byte-packed; caller-owned. The SQL calls replace a NULL address by the
 * address of an empty text in the caller's record before they read it.
 *   off field              keyword in a local connection text
 *     0 data source name   DSN=
 *     4 user id            UID=
 *     8 password           PWD=  (kept only for the call or connection)
 *    12 server             SRVR= or SERVER=
 *    16 application        APP=
 *    20 database           DATABASE=
 *    24 files              FILES=
 *    28 dictionary         DICT=
 *    32 select list of a query (empty: "* ")
 *    36 table list of a query (FROM); the table a column listing lists
 *    40 condition of a query (WHERE)
 *    44 text of a FOR clause of a query */
#pragma pack(push, 1)
typedef struct CvnSqlConnectRec {
    const char* dsn;
    const char* user_id;
    const char* password;
    const char* server;
    const char* application;
    const char* database;
    const char* files;
    const char* dictionary;
    const char* select_list;
    const char* table_list;
    const char* condition;
    const char* for_clause;
} CvnSqlConnectRec;
#pragma pack(pop)

/* Longest user id, password, server, application and database value of a
 * local connection text (longer: CVNAPI_ODBC_VALUE_TOO_LONG), and longest
 * whole connection text. A value holding ";" is refused: it would add
 * attributes to the text. */
#define CVN_ODBC_VALUE_MAX 128
#define CVN_ODBC_CONNECT_TEXT_MAX 4095

#ifdef __cplusplus
static_assert(sizeof(CvnSqlConnectRec) == 12 * sizeof(void*), "SQL connection record is 12 addresses");
#endif

#endif
