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
 * stands. Names are reported as argument 5. A client file that cannot be
 * opened gives 1030100 with its name; CvnUpdateFile and cVNReadRecords try
 * the file as a spreadsheet first and end with the reader's status
 * (1090004 with the name for a file that cannot be opened).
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

#endif
