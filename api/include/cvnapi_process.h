/* Client API (cvnapi): server processes of a context (a calculation started
 * as a server process, and the other requests that run on the server after
 * they are answered) and cancellation. The process calls use the
 * connection the starting request left open (CVN_PENDING_PROCESS). */
#ifndef CVNAPI_PROCESS_H
#define CVNAPI_PROCESS_H

#include "cvnapi_base.h"
#include "cvnnet_records.h"

/* Polls the running process (request 10500) into *state (the kind-59
 * record). While its running field is nonzero the context keeps its
 * connection; once it is 0, or on any error, the context is idle and its
 * connection closed. An idle, unconnected context answers -1. */
CVNAPI_API int32_t CvnGetProcessState(CVN_HCTX context, CvnProcessState* state);
/* The same for a process whose output is a report: when it has ended the
 * output's response is read and the strings are pending for CvnGetString. */
CVNAPI_API int32_t CvnGetProcessStateReport(CVN_HCTX context, CvnProcessState* state);
/* Asks the server to cancel the process (10501); the server's answer value
 * is returned. 0: the context is idle and closed; another value leaves it
 * as it was. */
CVNAPI_API int32_t CvnCancelProcess(CVN_HCTX context);
/* Cancels pending report output: 10501, the output strings left are read
 * and dropped, then the answer value as for CvnCancelProcess. */
CVNAPI_API int32_t CvnCancelProcessReport(CVN_HCTX context);
/* Drops any open exchange of a live context at once: connection closed,
 * pending code 0. Reports nothing; always returns 0, also for a handle that
 * is not a live context (which is left untouched). */
CVNAPI_API int32_t cVNAbort(CVN_HCTX context);
/* With a server process running (or idle): reports information 1030602 at
 * level 2 and does nothing else. Returns the context check's status. */
CVNAPI_API int32_t CvnDefrag(CVN_HCTX context);

/* Asks the application whether name is a valid member name (11012); the
 * answer byte goes to *valid (cleared first). */
CVNAPI_API int32_t CvnCheckMemberName(CVN_HCTX context, const char* name, uint8_t* valid);
/* Storage statistics of a database (15400 on the application service; a
 * local context passes the context check). application and database are
 * checked as names (2, 3); summary (4), count (5) and entries (6) are
 * required. On success *summary holds the kind-79 summary, *count the number
 * of entries and *entries an array of them (kind 78, 298 bytes each) that
 * the caller frees with CvnFree (NULL when there are none). On any failure
 * the outputs are cleared and nothing is left allocated. */
CVNAPI_API int32_t CvnGetSMStats(CVN_HCTX context, const char* application, const char* database,
                                 CvnSdLocalTime* summary, uint16_t* count, CvnSMStatsEntry** entries);
/* Test request (15300): the count of the non-NULL strings, then those
 * strings in argument order. */
CVNAPI_API int32_t CvnTestDriver(CVN_HCTX context, const char* first, const char* second, const char* third,
                                 const char* fourth);
/* Exception test on the agent (15301): application (NULL: empty; else
 * checked as a name) and text (required). */
CVNAPI_API int32_t CvnTestXcpt(CVN_HCTX context, const char* application, const char* text);
/* Performance command (15500): the two strings (NULL: empty), unchecked. */
CVNAPI_API int32_t CvnPerfCommand(CVN_HCTX context, const char* first, const char* second);

/* Console: the system layer's CvnSdConsoleWrite and CvnSdConsoleKeyGet,
 * called with the arguments unchanged; their result is the answer. */
CVNAPI_API int32_t LocalConsoleWrite(CvnSdStatus* status, uint32_t reserved, int32_t flag, const char* text);
CVNAPI_API int32_t LocalConsoleKeyGet(CvnSdStatus* status, uint8_t flag, uint32_t reserved, uint8_t* key);

#endif
