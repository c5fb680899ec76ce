/* Utility layer (cvnutil): exception handling and the exception log.
 *
 * nxXcptRegisterHandlerDiagProc installs a last-chance handler for the
 * synchronous faults of the process (access violations, bus errors,
 * arithmetic faults, illegal instructions, aborts). The handler writes the
 * exception log logNNNNN.xcp under PEVRAPATH (in app\<application>\<database>
 * when the failing process serves one): the exception, the registers, the
 * stack trace and dump, and the configuration and activity reports of the
 * process; then the process ends unless the host's after-log callback says
 * otherwise. The log is created owner-only (0600): it holds raw stack memory.
 *
 * The handler's state is process-wide and unguarded, as the handler runs
 * on the faulting thread; the host sets it up before it starts threads. */
#ifndef CVNUTIL_XCPT_H
#define CVNUTIL_XCPT_H

#include "cvnutil_diag.h"
#include "cvnutil_base.h"
#include "cvnutil_config.h"
#include "cvnutil_host.h"
#include "cvnutil_stats.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message numbers of the exception log (group 1008). */
enum CvnUtilXcptMessage {
    NXUTIL_XCPT_LOG_CREATING = 1008106, /* argument: the log file path */
    NXUTIL_XCPT_LOG_COMPLETED = 1008107,
    NXUTIL_XCPT_ASSERT_FAILED = 1008108 /* argument: the assertion id */
};

/* Message function of the host, shaped as the transport's local message
 * call: (message context, number, level, first argument, its type code,
 * second argument, its type code). Type codes: 6 a u32 given by address,
 * 10 a string. */
typedef int32_t (*CvnXcptMessageProc)(void* context, int32_t number, int32_t level, const void* arg1,
                                      int32_t type1, const void* arg2, int32_t type2);
/* Host callback given the current process state; non-zero lets the
 * faulting thread continue, 0 ends the process. */
typedef int32_t (*CvnXcptStateProc)(void* state);
/* Fill function of the system-wide configuration report's host area. */
typedef NxSysCfgFill CvnXcptHostAreaFill;
/* Database file list of an application host: (request context, out array
 * of path strings, out count, kind 1 data files or 2 index files); 0 is
 * success. */
typedef int32_t (*CvnXcptFileList)(void* request_context, char*** paths, uint16_t* count, uint32_t kind);
typedef void (*CvnXcptFileListRelease)(void* request_context, char** paths);
/* Database statistics of an application host: (request context, out
 * record); 0 is success. */
typedef int32_t (*CvnXcptDbStats)(void* request_context, CvnUtilDbStats** record);

#pragma pack(push, 1)
/* Exception procedure record: how the host describes itself to the log.
 * Drawn for 4-byte addresses (45 bytes); with native pointers it is larger.
 *   off field
 *     4 process kind: non-zero agent process, 0 application process
 *     5 address of the host's variable that holds its process state
 *     9 message function
 *    13 host area fill of the system-wide configuration report
 *    17 console interrupt callback
 *    21 after-log callback
 *    25 database information argument; in an agent process a chain of
 *       addresses: A holds B, B holds a record with the server name at 13
 *    29 database file list function (application process)
 *    33 file list release function
 *    37 database statistics function */
typedef struct CvnXcptProc {
    uint32_t reserved0;
    uint8_t is_agent;
    void** state_var;
    CvnXcptMessageProc message;
    CvnXcptHostAreaFill host_area_fill;
    CvnXcptStateProc on_interrupt;
    CvnXcptStateProc after_log;
    void* db_info_arg;
    CvnXcptFileList file_list;
    CvnXcptFileListRelease file_list_release;
    CvnXcptDbStats db_stats;
    uint32_t reserved41;
} CvnXcptProc;
#pragma pack(pop)

typedef void (*CvnSignalHandler)(int);

/* Copies the host's record (NULL: nothing). */
CVNUTIL_API void nxXcptSetXcptProc(const CvnXcptProc* proc);
/* Non-zero (the default): always write log00001.xcp anew; 0: take the
 * first free number. Returns the flag. */
CVNUTIL_API uint8_t nxXcptSetOverwrite(uint8_t overwrite);
/* Installs the fault handler, once per process, unless the environment
 * variable DEBUG_ASSERT is exactly "1". */
CVNUTIL_API void nxXcptRegisterHandlerDiagProc(void);
/* Removes the fault handler; returns the handler that was installed, or
 * NULL. */
CVNUTIL_API void* nxXcptDeregisterHandlerDiagProc(void);
/* Do nothing. */
CVNUTIL_API void nxXcptRegisterHandlerDiag(void* unused);
CVNUTIL_API void nxXcptDeregisterHandlerDiag(void);
/* Sets a C signal handler and returns the one before; on failure prints
 * "Failed to set signal=<n>." to standard output. */
CVNUTIL_API CvnSignalHandler nxXcptRegisterHandler(int32_t signal_number, CvnSignalHandler handler);
/* Sets the signal's default handling; returns the handler before. */
CVNUTIL_API CvnSignalHandler nxXcptDeregisterHandler(int32_t signal_number);
/* Keeps the parameters of a failed assertion for the log (all zero clears
 * them). The texts must stay valid until the log has printed them. */
CVNUTIL_API void nxXcptAssertParamsSet(uint32_t id, uint32_t arg1, uint32_t arg2, uint32_t arg3,
                                       uint32_t arg4, const char* condition, const char* file, uint32_t line);
/* Test operation code of a name: 4 for "access...", 5 for "zero..." (any
 * letter case), else 0 (also for NULL). */
CVNUTIL_API uint16_t nxXcptOpCode(const char* name);
/* Raises an access violation in the calling thread: a write to address 0. */
CVNUTIL_API void nxXcptTestAccess(void);
/* Prints "nxXcptTestZero: 5.000000/0.000000=0.000000"; raises nothing. */
CVNUTIL_API void nxXcptTestZero(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
