/* System layer (cvnsys): processes, threads, modules, time and console.
 *
 * Every call takes a status pair first (NULL allowed), fills it and returns
 * its code. Process, thread and module handles are passed by value unless a
 * call says handle pointer. The sleep call of the time family is declared
 * with the memory calls (cvnsys_mem.h). */
#ifndef CVNSYS_PROC_H
#define CVNSYS_PROC_H

#include "cvnsys_sync.h"

/* Pseudo handles of the calling process and thread. */
#define CVNSD_CURRENT_PROCESS ((CvnSdHandle)-1)
#define CVNSD_CURRENT_THREAD ((CvnSdHandle)-2)

/* Process start record. The program is named without its ".EXE" ending; the
 * argument text is split into arguments by the layer (quotes group, as the
 * command lines of the system's own programs are written), never by a shell.
 *   debug mode: 0 none, 1 the debugger of CVN_DEBUGGER, 2 or more a bounds
 *               checker
 *   console:    nonzero keeps the child on this terminal, 0 detaches it */
#pragma pack(push, 1)
typedef struct CvnSdProcessStart {
    const char* title;
    const char* program;
    const char* arguments;
    uint32_t reserved;
    uint16_t debug_mode;
    uint16_t console;
} CvnSdProcessStart;

/* Local-time record, 18 bytes, byte-packed:
 *   off size field
 *     0    4 calendar time (seconds since 1970-01-01 UTC)
 *     4    2 seconds
 *     6    2 minutes
 *     8    2 hours
 *    10    2 day of the month
 *    12    2 month (0 = January)
 *    14    2 years since 1900
 *    16    2 weekday (0 = Sunday) */
typedef struct CvnSdLocalTime {
    uint32_t time;
    uint16_t sec;
    uint16_t min;
    uint16_t hour;
    uint16_t mday;
    uint16_t mon;
    uint16_t year;
    uint16_t wday;
} CvnSdLocalTime;

/* Time stamp pair: seconds since 1970 and microseconds (milliseconds x 1000). */
typedef struct CvnSdTimestamp {
    uint32_t seconds;
    uint32_t microseconds;
} CvnSdTimestamp;
#pragma pack(pop)

/* Console record: the input handle, then the output handle. */
typedef struct CvnSdConsole {
    CvnSdHandle input;
    CvnSdHandle output;
} CvnSdConsole;

#ifdef __cplusplus
static_assert(sizeof(CvnSdLocalTime) == 18, "local-time record is 18 bytes");
static_assert(sizeof(CvnSdTimestamp) == 8, "time stamp pair is 8 bytes");
#endif

/* A thread's start routine; its result is the thread's exit code. */
typedef uint32_t (*CvnSdThreadProc)(void* argument);

/* Processes. Create gives 1130308 (handle 0, id -1) when the program cannot
 * be started. Delete ends the process and releases its handle; a refused or
 * failed termination gives 1130309 with the OS error. CheckAlive gives 0
 * while the process runs and 1130311 once it has ended. */
CVNSYS_API int32_t CvnSdProcessCreate(CvnSdStatus* st, const CvnSdProcessStart* start,
                                      CvnSdHandle* out_process, int32_t* out_pid);
CVNSYS_API int32_t CvnSdProcessDelete(CvnSdStatus* st, CvnSdHandle process);
CVNSYS_API int32_t CvnSdProcessIdGet(CvnSdStatus* st, uint32_t* out_pid);
CVNSYS_API int32_t CvnSdProcessSessionIdGet(CvnSdStatus* st, CvnSdHandle* out_process);
CVNSYS_API int32_t CvnSdProcessCheckAlive(CvnSdStatus* st, CvnSdHandle process);
/* Priority classes: 0x40 idle, 0x4000 below normal, 0x20 normal, 0x8000
 * above normal, 0x80 high, 0x100 real time. */
CVNSYS_API int32_t CvnSdProcessPriorityGet(CvnSdStatus* st, uint32_t* out_class);
CVNSYS_API int32_t CvnSdProcessPrioritySet(CvnSdStatus* st, CvnSdHandle process, int32_t selector,
                                           uint32_t priority_class);

/* Threads. Suspending a thread other than the caller is not possible here
 * and gives 1130000; a thread that suspends itself blocks until another
 * thread resumes it. Priorities: -15 idle, -2 lowest, -1 below normal,
 * 0 normal, 1 above normal, 2 highest, 15 time critical. */
CVNSYS_API int32_t CvnSdThreadCreate(CvnSdStatus* st, CvnSdThreadProc routine, uint32_t reserved,
                                     uint32_t stack_size, void* argument, uint32_t* out_thread_id,
                                     CvnSdHandle* out_thread);
CVNSYS_API int32_t CvnSdThreadDelete(CvnSdStatus* st, CvnSdHandle* thread);
CVNSYS_API void CvnSdThreadExit(CvnSdStatus* st, uint32_t exit_code);
CVNSYS_API int32_t CvnSdThreadSuspend(CvnSdStatus* st, CvnSdHandle* thread);
CVNSYS_API int32_t CvnSdThreadResume(CvnSdStatus* st, CvnSdHandle* thread);
CVNSYS_API int32_t CvnSdThreadIdGet(CvnSdStatus* st, uint32_t* out_thread_id);
CVNSYS_API int32_t CvnSdThreadHandleGet(CvnSdStatus* st, CvnSdHandle* out_thread);
CVNSYS_API int32_t CvnSdThreadPriorityGet(CvnSdStatus* st, int32_t* out_priority);
CVNSYS_API int32_t CvnSdThreadPrioritySet(CvnSdStatus* st, CvnSdHandle* thread, int32_t priority);
CVNSYS_API int32_t CvnSdThreadYield(CvnSdStatus* st);
CVNSYS_API int32_t CvnSdThreadConcurrencyLevGet(CvnSdStatus* st);
CVNSYS_API int32_t CvnSdThreadConcurrencyLevSet(CvnSdStatus* st);

/* Loadable modules. NameGet gives the module file's full path upper-cased
 * (handle 0: the program itself), cut to size - 1 characters. */
CVNSYS_API int32_t CvnSdModuleLoad(CvnSdStatus* st, const char* file_name, CvnSdHandle* out_module);
CVNSYS_API int32_t CvnSdModuleUnload(CvnSdStatus* st, CvnSdHandle module);
CVNSYS_API int32_t CvnSdModuleProcAddrGet(CvnSdStatus* st, CvnSdHandle module, const char* function_name,
                                          void** out_address);
CVNSYS_API int32_t CvnSdModuleNameGet(CvnSdStatus* st, CvnSdHandle module, uint32_t buffer_size,
                                      char* buffer);
CVNSYS_API int32_t CvnSdModuleHandleGet(CvnSdStatus* st, CvnSdHandle* out_module);

/* Time. Clock: processor time of the process, 1000 ticks a second.
 * TimeElapsedOS: whole seconds since the machine started. Date texts are the
 * 24-character form "Thu Oct 05 19:06:10 2000". */
CVNSYS_API int32_t CvnSdClock(CvnSdStatus* st, int32_t* out_ticks);
CVNSYS_API int32_t CvnSdTime(CvnSdStatus* st, uint32_t* out_time);
CVNSYS_API int32_t CvnSdTimeElapsedOS(CvnSdStatus* st, uint32_t* out_seconds);
CVNSYS_API int32_t CvnSdLocalTimeGet(CvnSdStatus* st, uint32_t time, CvnSdLocalTime* out);
CVNSYS_API int32_t CvnSdTimeStrGet(CvnSdStatus* st, const CvnSdLocalTime* local, uint32_t buffer_size,
                                   char* buffer);
CVNSYS_API int32_t CvnSdCTime(CvnSdStatus* st, uint32_t time, uint32_t buffer_size, char* buffer);
CVNSYS_API int32_t CvnSdGetUtcTimestamp(CvnSdStatus* st, uint32_t reserved, CvnSdTimestamp* out);

/* Console. KeyHit tests for a key without blocking: the flag is 1 when one
 * was waiting (and is consumed); an arrow or other special key gives its
 * virtual key code in the high byte, any other key its character in the low
 * byte. KeyGet reads one key without echo into two bytes: an extended key
 * gives 0 and its second code when the flag byte is 0, else its first code
 * (0xE0) and 0, leaving the second code for the next call. */
CVNSYS_API int32_t CvnSdConsoleInit(CvnSdStatus* st, CvnSdConsole* console);
CVNSYS_API int32_t CvnSdConsoleTerm(CvnSdStatus* st, CvnSdConsole* console);
CVNSYS_API int32_t CvnSdConsoleRead(CvnSdStatus* st);
CVNSYS_API int32_t CvnSdConsoleWrite(CvnSdStatus* st, uint32_t reserved, int32_t flag, const char* text);
CVNSYS_API int32_t CvnSdConsoleKeyHit(CvnSdStatus* st, CvnSdConsole* console, uint8_t* out_flag,
                                      uint16_t* out_key);
CVNSYS_API int32_t CvnSdConsoleKeyGet(CvnSdStatus* st, uint8_t flag, uint32_t reserved, uint8_t* out_key);

#endif
