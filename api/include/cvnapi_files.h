/* Client API (cvnapi): requests driven by a whole file. A report script, a
 * data file, a calculation script or the default calculation is sent to
 * the active application of a server context; a second context, the
 * source, says where the file lives: a local context means the client's
 * file, whose text is streamed, a server context means an object on the
 * server, which the request names (application, database, name) for the
 * server to read. The read calls give the first records of a data file or
 * SQL source, for a client that prepares a load; the rest ask the server to
 * validate, export or load a database or give an outline object's header.
 *
 * Names: application and database may be NULL (sent as empty strings).
 * With either given the name is an object name; CvnReportFile, CvnCalcFile
 * and CvnSetDefaultCalcFile check it as an application or database name,
 * and a name without a dot gets ".rep", ".txt" (CvnUpdateFile, whose
 * extended name is also the one sent) or ".csc" to open the client's file.
 * Without either it is a file name of at most 120 bytes, used as it
 * stands (a longer one is refused whole with 1030009). Names are reported as argument 5. A client file that
 * cannot be opened gives 1030100 with its name; CvnUpdateFile and cVNReadRecords try the file as a
 * spreadsheet first and end with the reader's status (1090004 with the name for a file that cannot be
 * opened).
 *
 * Every failure leaves the context idle with its connection closed. Lists
 * handed out come from the context's allocator. */
#ifndef CVNAPI_FILES_H
#define CVNAPI_FILES_H

#include "cvnapi_base.h"
#include "cvnapi_odbc.h"
#include "cvnnet_records.h"

/* Runs a report script (10100). With output set the context keeps its
 * connection with the output pending (read it with CvnGetString); else the
 * server's one answer string is read and dropped and the connection
 * closed. second_flag goes to the server as it is. */
CVNAPI_API int32_t CvnReportFile(CVN_HCTX context, CVN_HCTX source, const char* application,
                                 const char* database, const char* script, uint8_t output,
                                 uint8_t second_flag);
/* Sends a data file as an update (10701); a spreadsheet is sent one row
 * per string, empty rows included, other files in 1000-byte portions. */
CVNAPI_API int32_t CvnUpdateFile(CVN_HCTX context, CVN_HCTX source, const char* application,
                                 const char* database, const char* data_file, uint8_t store, uint8_t unlock);
/* Runs a calculation script: 10301 when server_process is set, else 10302.
 * A server script must be in the user's calculation list for the database
 * (CvnGetCalcList; names compared without regard to case), unless the
 * list allows every script: 1030214 (level 4) with nothing sent otherwise.
 * Success leaves a server process running (CVN_PENDING_PROCESS), polled
 * with CvnGetProcessState. */
CVNAPI_API int32_t CvnCalcFile(CVN_HCTX context, CVN_HCTX source, const char* application,
                               const char* database, const char* script, uint8_t server_process);
/* Replaces the default calculation with a script (10303); no extension is
 * added to its name. */
CVNAPI_API int32_t CvnSetDefaultCalcFile(CVN_HCTX context, CVN_HCTX source, const char* application,
                                         const char* database, const char* script);

/* Reads up to max records of a data file from record `first` on (0 counts
 * as 1): from the client's file on a local context (a spreadsheet one row
 * per record, cut at its first line end or after 4000 bytes; a text file
 * with records ending at a line feed, carriage return, NUL or Ctrl-Z or
 * after 6144 bytes, runs of line ends passed over, a Ctrl-Z ending the
 * data), from the server object of that type (one bit) on a server context
 * (10707 to the agent; trailing line ends removed). *records gets a list
 * with room for max strings, *count the number read; max 0 gives count 0
 * and a NULL list. Free it with cVNFreeRecords. Argument positions:
 * application 3, database 4, the name 4, count 7, records 8. */
CVNAPI_API int32_t cVNReadRecords(CVN_HCTX context, uint32_t object_type, const char* application,
                                  const char* database, const char* file_name, uint16_t max, uint16_t first,
                                  uint16_t* count, char*** records);
/* Runs the query of an SQL connection record on the active application
 * (10709) and reads its first list (the column names: *first_count and
 * *first_list, room for the count) and up to max record strings from
 * record `first` on (trailing line ends removed). NULL strings of the
 * record are replaced by empty ones in the caller's record. Free both lists
 * with cVNFreeRecords. Argument positions: the record 3, first_count 4,
 * first_list 5, count 6, records 7. */
CVNAPI_API int32_t cVNReadSQLRecords(CVN_HCTX context, uint16_t max, uint16_t first, CvnSqlConnectRec* rec,
                                     uint16_t* first_count, char*** first_list, uint16_t* count,
                                     char*** records);
/* Frees the first count strings of a record list, then the list. A failing
 * free stops there with its status and the list itself is left. */
CVNAPI_API int32_t cVNFreeRecords(CVN_HCTX context, uint16_t count, char** records);

/* Not supported: 1030106 (level 4) with the call's name. */
CVNAPI_API int32_t CvnArchive(CVN_HCTX context);
CVNAPI_API int32_t CvnRestore(CVN_HCTX context);
/* Validates a database (11103) as a server process: success leaves it
 * running (CVN_PENDING_PROCESS). */
CVNAPI_API int32_t CvnValidateDB(CVN_HCTX context, const char* application, const char* database);
/* Exports the active database to a file on the server (11023) as a server
 * process. The application (2), database (3) and path (4) are checked, but
 * only the path and the two options are sent. */
CVNAPI_API int32_t CvnExport(CVN_HCTX context, const char* application, const char* database,
                             const char* path, uint16_t first_option, uint16_t second_option);
/* Asks the active application to load from an outside source (10730): the
 * two texts (NULL: empty) and the flag go to the server as they are. */
CVNAPI_API int32_t cVNLoadExternal(CVN_HCTX context, const char* first, const char* second, uint8_t flag);
/* The header of an outline object on the server (11025 to the agent) into
 * *header: server, application, database and user names cut to their
 * fields, and the header value. Privileged contexts only (1030012). */
CVNAPI_API int32_t cVNGetOutlineHeader(CVN_HCTX context, const char* application, const char* database,
                                       const char* object, CvnObjectHeader* header);

#endif
