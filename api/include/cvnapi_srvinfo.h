/* Client API (cvnapi): information about the server machine (OS resources,
 * system configuration, the values of its configuration file),
 * substitution variables at server, application or database scope, and
 * the local time texts.
 *
 * The server calls take an idle server context (1030001; 1030002 and
 * 1030013 at level 6), make one exchange with the agent "CORVANE0" and
 * close it. A missing argument gives 1030008 at level 4 with its position
 * (the context is 1). Records handed back come from the context's
 * allocator and are freed with CvnFree; after a failure an out pointer is
 * NULL and a count 0. Server refusals and transport errors are the
 * status as they come. */
#ifndef CVNAPI_SRVINFO_H
#define CVNAPI_SRVINFO_H

#include "cvnapi_base.h"
#include "cvnnet_records.h" /* CvnSdOSResources (69), NxSysCfg (70), CvnUtilConfigValues (77) */
#include "cvnsys_proc.h"    /* CvnSdLocalTime */
#include "cvnutil_time.h"   /* CvnUtilTimeParts: the elapsed-time record */

/* Substitution variable record, 386 bytes, byte-packed; the caller's.
 *   off size field
 *     0   31 server name (scope: the whole server when application and
 *            database are empty)
 *    31    9 application (empty for server scope)
 *    40    9 database (empty for server or application scope)
 *    49   81 variable name: 1 to 80 characters, each a letter or digit of
 *            the locale or "_"
 *   130  256 value: at most 256 characters; a value of 256 fills the field
 *            and has no NUL
 * Every field is read within its width only. */
#define CVN_VAR_NAME_SIZE 81
#define CVN_VAR_VALUE_SIZE 256
#pragma pack(push, 1)
typedef struct CvnVariableRec {
    char server[31];
    char application[9];
    char database[9];
    char name[CVN_VAR_NAME_SIZE];
    char value[CVN_VAR_VALUE_SIZE];
} CvnVariableRec;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnVariableRec) == 386, "substitution variable record is 386 bytes");
static_assert(offsetof(CvnVariableRec, name) == 49, "substitution variable record layout");
static_assert(offsetof(CvnVariableRec, value) == 130, "substitution variable record layout");
#endif

/* The server machine's OS resources (request 15018): the record of kind 69
 * in a new block, 509 + 384 x drives bytes (893 with fewer than two). */
CVNAPI_API int32_t CvnGetOSResources(CVN_HCTX context, CvnSdOSResources** record);
/* The server's system configuration (request 15019): kind 70, 573 + 238 x
 * modules bytes (811 with fewer than two). */
CVNAPI_API int32_t CvnGetSysCfg(CVN_HCTX context, NxSysCfg** record);
/* The values of the server's configuration file (request 15021): kind 77,
 * 4 + 287 x entries bytes (291 with fewer than two). */
CVNAPI_API int32_t CvnGetConfigValues(CVN_HCTX context, CvnUtilConfigValues** record);

/* Creates a substitution variable (request 10070: server, application,
 * database, name and value as five strings). The name is checked before
 * any connection, each refusal at level 4: empty 1030531; 81 characters or
 * more (no NUL within its field) 1030532 with the name as far as its
 * field; a character that is neither a letter nor a digit of the locale
 * nor "_" 1030533 with the name. The record is not changed. */
CVNAPI_API int32_t CvnCreateVariable(CVN_HCTX context, const CvnVariableRec* variable);
/* Deletes a substitution variable (request 10071: server, application,
 * database and name). */
CVNAPI_API int32_t CvnDeleteVariable(CVN_HCTX context, const CvnVariableRec* variable);
/* Reads a substitution variable's value (request 10072, the four names)
 * into the record's value field, NUL-filled behind the text. A reply
 * value that does not fit the field is refused with 1040004 and the record
 * is left as it was. */
CVNAPI_API int32_t CvnGetVariable(CVN_HCTX context, CvnVariableRec* variable);
/* Lists the substitution variables of the record's scope (request 10073:
 * server, application and database). *array holds *count records: server
 * is the context's server name, application, database, name and value as
 * the server sent them. No variables: count 0 and NULL. A reply text that
 * does not fit its field, or a reply that ends early, is refused with
 * 1040004 and nothing is handed back. */
CVNAPI_API int32_t CvnListVariables(CVN_HCTX context, const CvnVariableRec* scope, uint32_t* count,
                                    CvnVariableRec** array);

/* Local; no context, no server; always 0.
 * CvnGetTimeStr: the 24-character date text of the local-time record
 * ("Thu Oct  5 19:06:10 2000": the day of the month space-padded to two
 * places), cut to size - 1 characters, trailing white space removed except
 * the first character. The buffer is cleared first; the text is empty when
 * the record's calendar time is 0 or its month or weekday has no name.
 * A NULL record or buffer or a size of 0 writes nothing. */
CVNAPI_API int32_t CvnGetTimeStr(const CvnSdLocalTime* local, uint32_t size, char* buffer);
/* Splits seconds into days, hours, minutes and seconds; a NULL record:
 * nothing. */
CVNAPI_API int32_t CvnGetTimeElapsed(uint32_t seconds, CvnUtilTimeParts* elapsed);

#endif
