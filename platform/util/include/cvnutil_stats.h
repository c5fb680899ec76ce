/* Utility layer (cvnutil): request activity statistics of a server process.
 *
 * A server host calls nxThdInit once with its number of request threads;
 * each request thread calls nxThdRegister when a request starts and
 * nxThdDeregister when it ends; a request activity query is answered with
 * nxGetReqActivitySize and nxGetReqActivity and one of the two fill
 * functions. nxThdInit starts the statistics thread, which every minute
 * updates the requests-per-minute figures. All counters change atomically;
 * nxGetReqActivity reads them without a lock, so the exception log can call
 * it from its fault handler. */
#ifndef CVNUTIL_STATS_H
#define CVNUTIL_STATS_H

#include <stddef.h>

#include "cvnsys_proc.h"
#include "cvnutil_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Request status entry of the request activity record, 143 bytes.
 *   off size field
 *     0    9 database name
 *     9   31 user name
 *    40   61 request name
 *   101    2 request code
 *   103    4 thread id
 *   107   18 start time
 *   125   18 end time (calendar time 0xFFFFFFFF while pending) */
typedef struct CvnReqStatusEntry {
    char database[9];
    char user[31];
    char request[61];
    uint16_t request_code;
    int32_t thread_id;
    CvnSdLocalTime start;
    CvnSdLocalTime end;
} CvnReqStatusEntry;

/* Request activity record (kind 73): 110 + 143 x n bytes, 253 when n < 2.
 *   off size field
 *     0   31 server name
 *    31    9 application name
 *    40   18 time of the snapshot
 *    58    4 total request threads
 *    62    4 available request threads
 *    66    4 total requests
 *    70    4 requests in the last minute
 *    74    8 minimum requests per minute
 *    82    8 maximum requests per minute
 *    90    8 average requests
 *    98    8 weighted average
 *   106    4 entry count n
 *   110  143n request status entries */
typedef struct CvnReqActivity {
    char server[31];
    char application[9];
    CvnSdLocalTime snapshot;
    uint32_t threads_total;
    uint32_t threads_available;
    uint32_t requests_total;
    uint32_t requests_last_minute;
    double min_per_minute;
    double max_per_minute;
    double average;
    double weighted_average;
    uint32_t entry_count;
    CvnReqStatusEntry entries[1];
} CvnReqActivity;

/* Request statistics block, 48 bytes, in the order of offsets 58 to 105 of
 * the request activity record. */
typedef struct CvnReqStats {
    uint32_t threads_total;
    uint32_t threads_available;
    uint32_t requests_total;
    uint32_t requests_last_minute;
    double min_per_minute;
    double max_per_minute;
    double average;
    double weighted_average;
} CvnReqStats;

/* Thread request record, 119 bytes, owned by the host, one per request
 * thread.
 *   off size field
 *     0    2 request code
 *     2    4 not used here
 *     6    4 start time (calendar seconds)
 *    10    4 duration in seconds (f32)
 *    14    4 end time (calendar seconds; 0xFFFFFFFF while the request runs)
 *    18    9 database name
 *    27   31 user name
 *    58   61 request name */
typedef struct CvnThdRequest {
    uint16_t request_code;
    uint8_t reserved2[4];
    uint32_t start;
    float duration;
    uint32_t end;
    char database[9];
    char user[31];
    char request[61];
} CvnThdRequest;

/* Agent thread record, 140 bytes: u32 thread id, then at 13 its thread
 * request record. */
typedef struct CvnThdAgentRecord {
    uint32_t thread_id;
    uint8_t reserved4[9];
    CvnThdRequest request;
    uint8_t reserved132[8];
} CvnThdAgentRecord;

#pragma pack(pop)

/* Fill function: writes n request status entries from the host's table. */
typedef void (*CvnReqStatusFill)(const void* table, uint32_t n, CvnReqStatusEntry* first);

/* Clears the statistics, sets total and available request threads to
 * count and starts the statistics thread (the first call only; a later
 * call clears the statistics again and starts no second thread). The
 * thread creation's status, or 0. */
CVNUTIL_API int32_t nxThdInit(uint32_t count);
/* A request starts: one thread fewer available (never below 0), one
 * request more; the record (may be NULL) is cleared, its start time set
 * and its end time 0xFFFFFFFF. */
CVNUTIL_API void nxThdRegister(CvnThdRequest* record);
/* A request ends: one thread more available (never above the total); the
 * record (may be NULL) gets its end time and its duration. */
CVNUTIL_API void nxThdDeregister(CvnThdRequest* record);
/* The calling thread's id into *out (0 first; NULL allowed). Always 0. */
CVNUTIL_API int32_t nxThdIdCurGet(uint32_t* out);
/* Size of the request activity record: 253 below two request threads,
 * else 110 + 143 x threads. */
CVNUTIL_API void nxGetReqActivitySize(uint32_t* out);
/* Fills the request activity record: nothing for a NULL record or table or
 * a size below nxGetReqActivitySize's; else clears size bytes, stamps the
 * time, copies the statistics and the thread count and, with a fill
 * function, fills the entries and orders them by end time (finished
 * requests first, ascending; running requests last). The server and
 * application names stay empty. */
CVNUTIL_API void nxGetReqActivity(uint32_t size, CvnReqActivity* record, const void* table,
                                  CvnReqStatusFill fill);
/* Fill function of an agent host: table is an array of agent thread
 * records. */
CVNUTIL_API void nxGetReqStatusArrAgt(const void* table, uint32_t count, CvnReqStatusEntry* first);
/* Fill function of an application host: table is the application state
 * (CvnHostAppState, cvnutil_host.h); slots 2 to count + 1 of its thread
 * table and request contexts give the entries in slot order. */
CVNUTIL_API void nxGetReqStatusArrSvr(const void* table, uint32_t count, CvnReqStatusEntry* first);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(CvnReqStatusEntry) == 143, "request status entry is 143 bytes");
static_assert(offsetof(CvnReqActivity, threads_total) == 58, "statistics start at 58");
static_assert(offsetof(CvnReqActivity, entries) == 110, "request entries start at 110");
static_assert(sizeof(CvnReqActivity) == 253, "request activity record with one entry is 253 bytes");
static_assert(sizeof(CvnReqStats) == 48, "request statistics block is 48 bytes");
static_assert(sizeof(CvnThdRequest) == 119, "thread request record is 119 bytes");
static_assert(offsetof(CvnThdRequest, database) == 18, "names start at 18");
static_assert(offsetof(CvnThdAgentRecord, request) == 13, "request record of an agent thread at 13");
static_assert(sizeof(CvnThdAgentRecord) == 140, "agent thread record is 140 bytes");
#endif

#endif
