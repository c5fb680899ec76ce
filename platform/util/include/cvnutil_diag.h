/* Diagnostic report writers: turn the server information records into the
 * text sections of a diagnostic report (operating system resources, system
 * and application configuration, configuration file values, client request
 * activity, file information, database information and statistics).
 * The records are the utility layer's (cvnsys and cvnutil headers).
 *
 * The writers do no input or output: each formatted line goes to the
 * caller's line callback, NUL-terminated, in a buffer of the writer that is
 * valid only during the call. They take no lock and allocate nothing, so the
 * exception log can call them from its fault handler. Every writer returns 0;
 * without a line callback it writes nothing. A callback that throws ends the
 * writer, which answers the library's out-of-memory number (1008001 from the
 * utility library, 1130203 from the data-load library); nothing thrown
 * leaves it.
 *
 * One source serves two libraries: the utility library, whose exception log
 * writes these sections, and the data-load library, which exports them too
 * (cvn_diag_writers() in platform/util/CMakeLists.txt compiles the source into
 * a library with CVNUTIL_DIAG_BUILDING). */
#ifndef CVNUTIL_DIAG_H
#define CVNUTIL_DIAG_H

#include <stddef.h>
#include <stdint.h>

#include "cvnsys_machine.h"
#include "cvnsys_proc.h"
#include "cvnutil_config.h"
#include "cvnutil_dbinfo.h"
#include "cvnutil_env.h"
#include "cvnutil_stats.h"

#if defined(CVNUTIL_BUILDING) || defined(CVNUTIL_DIAG_BUILDING)
#define CVNUTIL_DIAG_EXPORT __attribute__((visibility("default")))
#else
#define CVNUTIL_DIAG_EXPORT
#endif

#ifdef __cplusplus
#define CVNUTIL_DIAG_API extern "C" CVNUTIL_DIAG_EXPORT
extern "C" {
#else
#define CVNUTIL_DIAG_API CVNUTIL_DIAG_EXPORT
#endif

#pragma pack(push, 1)

/* Days, hours, minutes and seconds of an elapsed time. */
typedef struct CvnDiagTimeParts {
    uint32_t days;
    uint32_t hours;
    uint32_t minutes;
    uint32_t seconds;
} CvnDiagTimeParts;

#pragma pack(pop)

/* Line callback: (user handle, NUL-terminated line); its result is ignored. */
typedef int32_t (*CvnDiagLineProc)(void* user, const char* text);
/* Time text callback, called as (NULL, the local-time record whose first
 * field is the 32-bit calendar time, 256, buffer): writes the time as text. */
typedef int32_t (*CvnDiagTimeTextProc)(CvnSdStatus* status, const CvnSdLocalTime* time, uint32_t size,
                                       char* buffer);
/* Elapsed time callback: splits seconds into days, hours, minutes, seconds. */
typedef int32_t (*CvnDiagElapsedProc)(uint32_t seconds, CvnDiagTimeParts* parts);

/* Each writer: heading, then the record's lines; a NULL record writes the
 * heading and the section's "not available" line. time_text and elapsed may
 * be NULL: times are then printed as hexadecimal numbers (the database
 * information leaves its request times out). */
CVNUTIL_DIAG_API int32_t nxShrDiagWriteOSResources(const CvnSdOSResources* record, void* user,
                                                   CvnDiagLineProc line, CvnDiagTimeTextProc time_text,
                                                   CvnDiagElapsedProc elapsed);
CVNUTIL_DIAG_API int32_t nxShrDiagWriteSysCfg(const NxSysCfg* record, void* user, CvnDiagLineProc line,
                                              CvnDiagElapsedProc elapsed);
CVNUTIL_DIAG_API int32_t nxShrDiagWriteAppCfg(const NxAppCfg* record, void* user, CvnDiagLineProc line,
                                              CvnDiagElapsedProc elapsed);
CVNUTIL_DIAG_API int32_t nxShrDiagWriteConfigValues(const CvnUtilConfigValues* record, void* user,
                                                    CvnDiagLineProc line);
CVNUTIL_DIAG_API int32_t nxShrDiagWriteReqActivity(const CvnReqActivity* record, void* user,
                                                   CvnDiagLineProc line, CvnDiagTimeTextProc time_text);
/* entries: the file information present (NULL: none); count: the files. */
CVNUTIL_DIAG_API int32_t nxShrDiagWriteFileInfoHdr(const CvnUtilFileInfo* entries, uint16_t count, void* user,
                                                   CvnDiagLineProc line);
/* One file; a NULL entry writes only the "not available" line. */
CVNUTIL_DIAG_API int32_t nxShrDiagWriteFileInfo(const CvnUtilFileInfo* entry, uint16_t index, void* user,
                                                CvnDiagLineProc line);
CVNUTIL_DIAG_API int32_t nxShrDiagWriteDbInfo(const CvnUtilDbInfo* record, void* user, CvnDiagLineProc line,
                                              CvnDiagTimeTextProc time_text, CvnDiagElapsedProc elapsed);
/* app and db may be NULL or empty: "APP" and "DB" stand in the heading. */
CVNUTIL_DIAG_API int32_t nxShrDiagWriteDbStats(const CvnUtilDbStats* record, const char* app, const char* db,
                                               void* user, CvnDiagLineProc line);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(CvnDiagTimeParts) == 16, "time parts are four u32");
#endif

#endif
