/* Server request driver (cvnreqdrv): two request handlers the Corvane
 * server loads and calls with a request it has received.
 *
 * nxReqMemStackTest serves request 16001: it runs a fixed script over the
 * system layer's memory stacks and answers, on the request's connection,
 * the allocator's sizes, a state report after each step and the status of
 * a series of argument checks. Any other code is refused with message
 * 1013011. The script allocates about 15 MB and checks no privilege, so a
 * server loads this library only in a test configuration, when a setting
 * names its absolute path.
 *
 * A state report is four items: the stack record as eight little-endian
 * 32-bit values (page size, maximum allocation, alignment, chunk header
 * size, top offset, chunk size, then 1 or 0 for whether a current and a
 * spare chunk exist), the number of chunks, the current chunk's length, and
 * the step's block as its offset in its chunk (0 after a create). No
 * address of the server's memory is sent.
 *
 * nxReqCalcStatsDispatch takes nothing, does nothing and returns 0. */
#ifndef CVNREQDRV_H
#define CVNREQDRV_H

#include <stdint.h>

#include "cvnutil_host.h"

#if defined(CVNREQDRV_BUILDING)
#define CVNREQDRV_EXPORT __attribute__((visibility("default")))
#else
#define CVNREQDRV_EXPORT
#endif
#ifdef __cplusplus
#define CVNREQDRV_API extern "C" CVNREQDRV_EXPORT
#else
#define CVNREQDRV_API CVNREQDRV_EXPORT
#endif

/* The request that runs the memory-stack script. */
#define CVN_REQ_MEM_STACK_TEST 16001
/* The refusal of any other request code (the code is its argument). */
#define CVN_REQ_BAD_REQUEST 1013011

/* Runs request code on the request context's connection (its session
 * block and status pair are all it reads). Returns 0 or the message number
 * that stopped it. */
CVNREQDRV_API int32_t nxReqMemStackTest(CvnHostRequestContext* request, uint16_t code);
CVNREQDRV_API int32_t nxReqCalcStatsDispatch(void);

#endif
