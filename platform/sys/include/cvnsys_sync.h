/* System layer (cvnsys): semaphores, mutexes, events, critical sections and
 * named shared memory.
 *
 * Every call takes a status pair first (NULL allowed), fills it and returns
 * its code. Handles are passed by pointer to the caller's handle variable,
 * except in the shared-memory calls. Names are used as given (a NULL name
 * makes an unnamed object); a named object is visible to every process of
 * the user on this machine, is created owner-only and lives while some
 * process holds a handle to it. Time-outs are milliseconds; 0xFFFFFFFF (-1)
 * waits without limit. A wait that times out gives the family's time-out
 * code with system error 258. */
#ifndef CVNSYS_SYNC_H
#define CVNSYS_SYNC_H

#include "cvnsys_base.h"

/* An opaque handle of a system-layer object; 0 means none. */
#ifndef CVNSD_HANDLE_DEFINED
#define CVNSD_HANDLE_DEFINED
typedef uintptr_t CvnSdHandle;
#endif

/* The system error a timed-out wait reports. */
#define CVNSD_WAIT_TIMEOUT_ERROR 258u
/* A time-out that waits without limit. */
#define CVNSD_WAIT_FOREVER (-1)

/* Caller-owned storage of a critical section (a recursive lock within one
 * process); set up by CvnSdCritSecInit before first use. */
typedef struct CvnSdCritSec {
    uint64_t opaque[8];
} CvnSdCritSec;

/* Bits of the shared-memory access word read as they stand: create, and
 * create only when no segment of the name exists. (The status of a segment
 * not created, opened or mapped is CVNSD_SHM_CREATE, 1130500.) */
#define CVNSD_SHM_BIT_CREATE 0x8u
#define CVNSD_SHM_BIT_EXCLUSIVE 0x10u

/* Counting semaphores. Create reaches the existing object of a name (its
 * counts are then kept); an initial count outside 0..maximum or a maximum
 * below 1 gives 1130400. Request waits for one unit: 1130404 (system error
 * 258) on time-out, 1130403 on other failures. Clear releases `count` units
 * and gives the count before the release; passing the maximum gives 1130405
 * and releases nothing. */
CVNSYS_API int32_t CvnSdSemCreate(CvnSdStatus* st, const char* name, int32_t initial, int32_t maximum,
                                  CvnSdHandle* out);
CVNSYS_API int32_t CvnSdSemOpen(CvnSdStatus* st, const char* name, CvnSdHandle* out);
CVNSYS_API int32_t CvnSdSemClose(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdSemRequest(CvnSdStatus* st, CvnSdHandle* handle, int32_t timeout_ms);
CVNSYS_API int32_t CvnSdSemClear(CvnSdStatus* st, CvnSdHandle* handle, int32_t count, int32_t* previous);
CVNSYS_API int32_t CvnSdCntSemCreate(CvnSdStatus* st, const char* name, int32_t initial, int32_t maximum,
                                     CvnSdHandle* out);
CVNSYS_API int32_t CvnSdCntSemOpen(CvnSdStatus* st, const char* name, CvnSdHandle* out);
CVNSYS_API int32_t CvnSdCntSemClose(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdCntSemRequest(CvnSdStatus* st, CvnSdHandle* handle, int32_t timeout_ms);
CVNSYS_API int32_t CvnSdCntSemClear(CvnSdStatus* st, CvnSdHandle* handle, int32_t count, int32_t* previous);

/* The layer's mutex: an ownerless lock that starts free (an auto-reset event
 * that starts signalled). Any thread may free a lock another took. Request
 * gives 1130409 on time-out, 1130410 on other failures. */
CVNSYS_API int32_t CvnSdMutexCreate(CvnSdStatus* st, const char* name, CvnSdHandle* out);
CVNSYS_API int32_t CvnSdMutexOpen(CvnSdStatus* st, const char* name, CvnSdHandle* out);
CVNSYS_API int32_t CvnSdMutexClose(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdMutexRequest(CvnSdStatus* st, CvnSdHandle* handle, int32_t timeout_ms);
CVNSYS_API int32_t CvnSdMutexClear(CvnSdStatus* st, CvnSdHandle* handle);

/* Events: auto-reset, created signalled. In this layer's vocabulary
 * CvnSdEventSet makes the event non-signalled (waiters block) and
 * CvnSdEventClear makes it signalled (one waiter goes through). Wait consumes
 * the signal: 1130416 on time-out, 1130417 on other failures. */
CVNSYS_API int32_t CvnSdEventCreate(CvnSdStatus* st, const char* name, CvnSdHandle* out);
CVNSYS_API int32_t CvnSdEventOpen(CvnSdStatus* st, const char* name, CvnSdHandle* out);
CVNSYS_API int32_t CvnSdEventClose(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdEventSet(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdEventClear(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdEventWait(CvnSdStatus* st, CvnSdHandle* handle, int32_t timeout_ms);

/* Critical sections: 1130001 for NULL storage, else 0. */
CVNSYS_API int32_t CvnSdCritSecInit(CvnSdStatus* st, CvnSdCritSec* cs);
CVNSYS_API int32_t CvnSdCritSecDelete(CvnSdStatus* st, CvnSdCritSec* cs);
CVNSYS_API int32_t CvnSdCritSecEnter(CvnSdStatus* st, CvnSdCritSec* cs);
CVNSYS_API int32_t CvnSdCritSecExit(CvnSdStatus* st, CvnSdCritSec* cs);

/* Named shared memory. With CVNSD_SHM_BIT_CREATE in the access word the segment
 * is created (zero-filled) or, when it exists, opened; CVNSD_SHM_BIT_EXCLUSIVE
 * makes an existing segment an error (1130500, system error EEXIST). Without
 * the create bit the segment must exist. The whole size is mapped; an
 * existing segment smaller than `size` gives 1130500. On failure the out
 * handle is 0. Free unmaps the view when an address is given, then closes
 * the handle (1130501 when either step fails). */
CVNSYS_API int32_t CvnSdSharedMemAlloc(CvnSdStatus* st, const char* name, uint32_t size, uint32_t access,
                                       uint32_t protection, CvnSdHandle* out_segment, void** out_address);
CVNSYS_API int32_t CvnSdSharedMemFree(CvnSdStatus* st, CvnSdHandle segment, void* address);

#endif
