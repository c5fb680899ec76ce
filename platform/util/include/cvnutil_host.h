/* Utility layer (cvnutil): the host records of a server process.
 *
 * A server's agent or application process (the host) describes its state to
 * this library through the records below: the request activity statistics
 * walk its thread tables (nxGetReqStatusArrSvr), nxGetDbInfo reads the
 * database a request thread works on, and the exception log finds the
 * faulting thread's request context, message context and names. The host
 * owns every record and keeps it stable while a call reads it; the library
 * only reads them. Records hold native pointers. */
#ifndef CVNUTIL_HOST_H
#define CVNUTIL_HOST_H

#include "cvnsys_proc.h"
#include "cvnutil_dbinfo.h"
#include "cvnutil_stats.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CvnHostAppState;

/* The index cache settings of a database. */
typedef struct CvnHostIndexCache {
    uint32_t cache_size;
    uint32_t page_size;
} CvnHostIndexCache;

/* The data cache of a database: its size is unit_bytes x the database's
 * data_cache_units x 8. */
typedef struct CvnHostDataCache {
    uint32_t unit_bytes;
} CvnHostDataCache;

/* Identifiers of the currency members, turned into names by the lookup
 * function of nxGetDbInfo; 0 means none. */
typedef struct CvnHostCurrencyIds {
    uint32_t time;
    uint32_t country;
    uint32_t category;
    uint32_t type;
    uint32_t partition;
} CvnHostCurrencyIds;

/* One database of the application. */
typedef struct CvnHostDatabase {
    const char* name;
    uint16_t db_type;
    uint32_t dimension_count;
    uint16_t data_status;
    CvnHostCurrencyIds currency;
    const CvnHostIndexCache* index_cache; /* or NULL */
    const CvnHostDataCache* data_cache;   /* or NULL */
    uint32_t data_cache_units;
    uint32_t start_stamp;                              /* seconds since the OS started when it was loaded */
    CvnUtilDbRequest requests[NXUTIL_DBINFO_REQUESTS]; /* copied as they stand */
} CvnHostDatabase;

/* Flag bit of a thread entry: the slot is idle. */
#define NXUTIL_HOST_THREAD_IDLE 0x01u

/* One entry of the application's table of request threads at work. */
typedef struct CvnHostThreadEntry {
    uint8_t flags;
    const CvnHostDatabase* database; /* the database it works on, or NULL */
    uint32_t blocks_locked;
} CvnHostThreadEntry;

/* One slot of the thread table. Slots 0 and 1 are not request threads. */
typedef struct CvnHostThreadSlot {
    uint32_t thread_id;
} CvnHostThreadSlot;

/* The host's record of one request thread; the request context array runs
 * parallel to the thread table. */
typedef struct CvnHostRequestContext {
    struct CvnHostAppState* app_state;
    const CvnHostDatabase* database; /* or NULL */
    void* message_context;           /* a session block, handed to the message function */
    CvnSdStatus* status;             /* the thread's status pair, or NULL */
    CvnThdRequest request;           /* the thread's request record (nxThdRegister) */
} CvnHostRequestContext;

/* The application process's state. */
typedef struct CvnHostAppState {
    const char* app_name;
    void* session_block;             /* the process's session block */
    int16_t thread_n;                /* the thread table has thread_n + 2 slots */
    CvnHostRequestContext* contexts; /* thread_n + 2 request contexts */
    CvnHostThreadSlot* slots;        /* the thread table */
    /* Threads at work, each NULL when the slot is empty; entry 0 is the
     * host's own and is never counted. */
    const CvnHostThreadEntry* const* thread_entries;
    uint16_t thread_entry_count;
} CvnHostAppState;

/* The agent process's state. */
typedef struct CvnHostAgentState {
    void* message_context; /* a session block */
} CvnHostAgentState;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
