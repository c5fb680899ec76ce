/* Utility layer (cvnutil): time services. A process start time, elapsed
 * seconds, calendar and local time, date text and the split of seconds into
 * days, hours, minutes and seconds. No call takes a status pair; out
 * pointers may be NULL. Seconds since the OS started come from its 32-bit
 * millisecond counter, so elapsed values wrap after about 49.7 days. */
#ifndef CVNUTIL_TIME_H
#define CVNUTIL_TIME_H

#include "cvnsys_proc.h"
#include "cvnutil_base.h"

/* Time parts: days, hours, minutes, seconds (16 bytes, no padding). */
typedef struct CvnUtilTimeParts {
    uint32_t days;
    uint32_t hours;
    uint32_t minutes;
    uint32_t seconds;
} CvnUtilTimeParts;
#ifdef __cplusplus
static_assert(sizeof(CvnUtilTimeParts) == 16, "time parts are four u32");
#endif

/* Stores the current seconds since the OS started as the process start
 * time (0 until this runs, so elapsed times count from the OS start). */
CVNUTIL_API void nxSetStartTimeProc(void);
/* Seconds since the process start time. */
CVNUTIL_API void nxGetElapsedTimeProc(uint32_t* out);
/* The current seconds since the OS started, for nxGetElapsedTime. */
CVNUTIL_API void nxGetStartTime(uint32_t* out);
/* Current seconds since the OS started, minus start (modulo 2^32). */
CVNUTIL_API void nxGetElapsedTime(uint32_t start, uint32_t* out);
/* Calendar time in seconds since 1970. */
CVNUTIL_API void nxGetTime(uint32_t* out);
/* Clears the record, stores time, then the seven local fields (left 0 when
 * the time cannot be converted). */
CVNUTIL_API void nxGetLocalTimeRec(uint32_t time, CvnSdLocalTime* out);
/* Whole seconds since the OS started. */
CVNUTIL_API void nxGetTimeElapsedOS(uint32_t* out);
/* The 24-character date text of the record ("Thu Oct 05 19:06:10 2000"),
 * trailing white space removed, cut to size - 1; empty when the record's
 * time is 0. Writes nothing for a NULL record or buffer or size 0.
 * Always 0. */
CVNUTIL_API int32_t nxGetTimeStr(const CvnSdLocalTime* local, uint32_t size, char* buffer);
/* Splits seconds into days, hours, minutes, seconds. Always 0. */
CVNUTIL_API int32_t nxGetTimeParts(uint32_t seconds, CvnUtilTimeParts* out);
/* Processor time of the process in clock ticks (1000 a second), or -1. */
CVNUTIL_API int32_t nxClock(void);

#endif
