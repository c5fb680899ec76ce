/* Client API (cvnapi): report, update and calculation streams on the
 * active application of a context. Text goes in one call or as an open
 * request stream (a begin call, any number of CvnSendString or
 * cVNSendLinkedList calls, the end call); report output comes back as
 * strings read one at a time. The context's pending code carries the state
 * between the calls and the connection stays open while it is set:
 * CVN_PENDING_STREAM after a begin call, CVN_PENDING_STRINGS while output
 * is unread, CVN_PENDING_PROCESS while a server process runs.
 *
 * A call in the wrong state fails with 1030002 (level 6) and changes
 * nothing; a missing argument gives 1030008 (level 4). Transport and server
 * errors are returned as they come, and afterwards the context is idle and
 * its connection closed. Strings handed out come from the context's
 * allocator and are freed with CvnFree. */
#ifndef CVNAPI_STREAM_H
#define CVNAPI_STREAM_H

#include "cvnapi_base.h"

/* A node of a string list for cVNSendLinkedList: the string (NULL sends an
 * empty string) and the next node (NULL ends the list). */
typedef struct CvnStringNode {
    const char* text;
    struct CvnStringNode* next;
} CvnStringNode;

/* The process-wide retrieval callback: called after each output string
 * with the context and the string's length in bytes; nonzero stops the
 * output. */
typedef int (*CvnRetrieveFunc)(CVN_HCTX context, uint32_t length);

/* Runs a report script (request 10100). With output set the context
 * keeps its connection with the output pending; else the server's one
 * answer string is read and dropped and the connection closed. */
CVNAPI_API int32_t CvnReport(CVN_HCTX context, uint8_t output, uint8_t second_flag, const char* script);
/* Opens a report request stream; the output flag is kept for CvnEndReport. */
CVNAPI_API int32_t CvnBeginReport(CVN_HCTX context, uint8_t output, uint8_t second_flag);
/* Ends the report stream: output pending when the stream was opened with
 * output, else idle and closed. */
CVNAPI_API int32_t CvnEndReport(CVN_HCTX context);

/* Sends an update script (request 10701; NULL sends an empty one). */
CVNAPI_API int32_t CvnUpdate(CVN_HCTX context, uint8_t store, uint8_t unlock, const char* script);
CVNAPI_API int32_t CvnBeginUpdate(CVN_HCTX context, uint8_t store, uint8_t unlock);
CVNAPI_API int32_t CvnEndUpdate(CVN_HCTX context);

/* Adds one string (NULL: empty) to the open stream. A failed send ends the
 * stream: the context is idle and its connection closed. */
CVNAPI_API int32_t CvnSendString(CVN_HCTX context, const char* text);
/* Adds one string per node, in list order; stops at the first failed send,
 * which ends the stream. An empty list sends nothing. */
CVNAPI_API int32_t cVNSendLinkedList(CVN_HCTX context, const CvnStringNode* first);

/* Reads the next output string into *text: NULL at the end of the output,
 * after which the context is idle and its connection closed. After the
 * retrieval callback stopped the output, the next read answers 0 with NULL. */
CVNAPI_API int32_t CvnGetString(CVN_HCTX context, char** text);
/* As CvnGetString; with keep_connection set the connection stays open after
 * the last string (the context is idle all the same). */
CVNAPI_API int32_t cVNGetReptString(CVN_HCTX context, char** text, uint8_t keep_connection);

/* Sets the process-wide retrieval callback (NULL removes it). Returns 0. */
CVNAPI_API int32_t CvnSetRetrieveCallback(CvnRetrieveFunc callback);

/* Runs a calculation script: as a server process (request 10301) when
 * server_process is set, leaving the context with the process running and
 * its connection open for CvnGetProcessState; else at once (10302), closed
 * afterwards. */
CVNAPI_API int32_t CvnCalc(CVN_HCTX context, uint8_t server_process, const char* script);
/* Opens a calculation stream (10301 or 10302, kept for CvnEndCalc). */
CVNAPI_API int32_t CvnBeginCalc(CVN_HCTX context, uint8_t server_process);
/* Ends it: a server process running on success of 10301, else idle. */
CVNAPI_API int32_t CvnEndCalc(CVN_HCTX context);
/* Runs the database's default calculation as a server process (10305). */
CVNAPI_API int32_t CvnDefaultCalc(CVN_HCTX context);
/* The default calculation script (10304), freed with CvnFree. */
CVNAPI_API int32_t CvnGetDefaultCalc(CVN_HCTX context, char** script);
/* Replaces the default calculation script (10303). */
CVNAPI_API int32_t CvnSetDefaultCalc(CVN_HCTX context, const char* script);
/* Archive mode of a database on the agent (11104, 11105); the names are
 * checked as application and database names. */
CVNAPI_API int32_t CvnArchiveBegin(CVN_HCTX context, const char* application, const char* database,
                                   const char* third);
CVNAPI_API int32_t CvnArchiveEnd(CVN_HCTX context, const char* application, const char* database);
/* Sends a calculation statistics block of length bytes (10306). When its
 * first 16-bit word (little-endian) is 1024 the server's block comes back
 * in *answer (freed with CvnFree; the pointer is then required). *answer is
 * NULL first. A refused context or a NULL block answers -1. */
CVNAPI_API int32_t CvnCalcStats(CVN_HCTX context, const void* block, uint32_t length, void** answer);

#endif
