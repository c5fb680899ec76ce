/* Diagnostic report writers: turn the server information records into the
 * text sections of a diagnostic report (operating system resources, system
 * and application configuration, configuration file values, client request
 * activity, file information, database information and statistics).
 *
 * The writers do no input or output: each formatted line goes to the
 * caller's line callback, NUL-terminated, in a buffer of the writer that is
 * valid only during the call. They take no lock and allocate nothing, so the
 * exception log can call them from its fault handler. Every writer returns 0;
 * without a line callback it writes nothing.
 *
 * One source serves two libraries: the data-load library and the utility
 * library's exception log, which holds its own copy. */
#ifndef CVNSHARE_DIAG_H
#define CVNSHARE_DIAG_H

#include <stddef.h>
#include <stdint.h>

#include "cvnsys_machine.h"
#include "cvnsys_proc.h"
#include "cvnutil_config.h"
#include "cvnutil_env.h"
#include "cvnutil_stats.h"

#if defined(CVNSHARE_BUILDING) || defined(CVNUTIL_BUILDING)
#define CVNSHARE_DIAG_EXPORT __attribute__((visibility("default")))
#else
#define CVNSHARE_DIAG_EXPORT
#endif

#ifdef __cplusplus
#define CVNSHARE_DIAG_API extern "C" CVNSHARE_DIAG_EXPORT
extern "C" {
#else
#define CVNSHARE_DIAG_API CVNSHARE_DIAG_EXPORT
#endif

#pragma pack(push, 1)

/* Request entry of the database info record, 75 bytes.
 *   off size field
 *     0    4 request type: 0 data load, 1 calculation, 2 outline update
 *     4   31 user name
 *    35   18 start time (local-time layout)
 *    53   18 end time (local-time layout; calendar time 0xFFFFFFFF pending)
 *    71    4 request flags: 0x2 customised rather than default calculation */
typedef struct CvnDiagDbRequest {
    uint32_t type;
    char user[31];
    CvnSdLocalTime start;
    CvnSdLocalTime end;
    uint32_t flags;
} CvnDiagDbRequest;

/* Database info record (kind 56), 678 bytes.
 *   off size field
 *     0    9 application name
 *     9    9 database name
 *    18    2 database type: 0 normal, 1 currency
 *    20    2 status: 0 not loaded, 1 loading, 2 loaded, 3 unloading
 *    22    2 users connected
 *    24    2 blocks locked
 *    26    4 number of dimensions
 *    30    2 data status: 0 no data, 1 modified since the last
 *              calculation, 2 not modified
 *    32   81 currency country member    113 81 time member
 *   194   81 currency category member   275 81 type member
 *   356   81 currency partition member
 *   437    4 elapsed database time in seconds
 *   441    4 data cache size
 *   445    4 index cache size
 *   449    4 index page size
 *   453  225 three request entries */
typedef struct CvnDiagDbInfo {
    char application[9];
    char database[9];
    uint16_t db_type;
    uint16_t status;
    uint16_t users_connected;
    uint16_t blocks_locked;
    uint32_t dimension_count;
    uint16_t data_status;
    char country_member[81];
    char time_member[81];
    char category_member[81];
    char type_member[81];
    char partition_member[81];
    uint32_t elapsed;
    uint32_t data_cache_size;
    uint32_t index_cache_size;
    uint32_t index_page_size;
    CvnDiagDbRequest requests[3];
} CvnDiagDbInfo;

/* Dimension entry of the database statistics record, 91 bytes: name 81,
 * u16 kind (1 sparse, other dense), u32 declared size, u32 actual size. */
typedef struct CvnDiagDimStats {
    char name[81];
    uint16_t kind;
    uint32_t declared_size;
    uint32_t actual_size;
} CvnDiagDimStats;

/* Database statistics record (kind 57): 158 + 91 x n bytes.
 *   off size field
 *     0    2 index type: 0 array, other B+ tree
 *     2    4 dimension count n
 *     6    4 declared block size      10 4 actual block size
 *    14    8 declared maximum blocks  22 8 actual maximum blocks
 *    30    8 non-missing leaf blocks  38 8 non-missing non-leaf blocks
 *    46   32 four further block counts
 *    78    8 total blocks
 *    86   48 six further statistics
 *   134    8 average block density   142 8 average sparse density
 *   150    8 block compression ratio
 *   158  91n dimension entries */
typedef struct CvnDiagDbStats {
    uint16_t index_type;
    uint32_t dimension_count;
    uint32_t declared_block_size;
    uint32_t actual_block_size;
    double declared_max_blocks;
    double actual_max_blocks;
    double leaf_blocks;
    double nonleaf_blocks;
    double block_counts46[4];
    double total_blocks;
    double statistics86[6];
    double block_density;
    double sparse_density;
    double compression_ratio;
    CvnDiagDimStats dimensions[1];
} CvnDiagDbStats;

/* File information entry (kind 76), 159 bytes.
 *   off size field
 *     0    9 name of 9 bytes          9 9 name of 9 bytes
 *    18    4 file type flags: 0x1 data file, clear index file
 *    22    4 file state flags: 0x8 not found, 0x2 open
 *    26  121 file name
 *   147    4 file size in bytes
 *   151    4 file number
 *   155    4 number of files of its kind */
typedef struct CvnDiagFileInfo {
    char name9_0[9];
    char name9_9[9];
    uint32_t type_flags;
    uint32_t state_flags;
    char file_name[121];
    uint32_t size;
    uint32_t number;
    uint32_t count;
} CvnDiagFileInfo;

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
CVNSHARE_DIAG_API int32_t nxShrDiagWriteOSResources(const CvnSdOSResources* record, void* user, CvnDiagLineProc line,
                                                    CvnDiagTimeTextProc time_text, CvnDiagElapsedProc elapsed);
CVNSHARE_DIAG_API int32_t nxShrDiagWriteSysCfg(const NxSysCfg* record, void* user, CvnDiagLineProc line,
                                               CvnDiagElapsedProc elapsed);
CVNSHARE_DIAG_API int32_t nxShrDiagWriteAppCfg(const NxAppCfg* record, void* user, CvnDiagLineProc line,
                                               CvnDiagElapsedProc elapsed);
CVNSHARE_DIAG_API int32_t nxShrDiagWriteConfigValues(const CvnUtilConfigValues* record, void* user,
                                                     CvnDiagLineProc line);
CVNSHARE_DIAG_API int32_t nxShrDiagWriteReqActivity(const CvnReqActivity* record, void* user, CvnDiagLineProc line,
                                                    CvnDiagTimeTextProc time_text);
/* entries: the file information present (NULL: none); count: the files. */
CVNSHARE_DIAG_API int32_t nxShrDiagWriteFileInfoHdr(const CvnDiagFileInfo* entries, uint16_t count, void* user,
                                                    CvnDiagLineProc line);
/* One file; a NULL entry writes only the "not available" line. */
CVNSHARE_DIAG_API int32_t nxShrDiagWriteFileInfo(const CvnDiagFileInfo* entry, uint16_t index, void* user,
                                                 CvnDiagLineProc line);
CVNSHARE_DIAG_API int32_t nxShrDiagWriteDbInfo(const CvnDiagDbInfo* record, void* user, CvnDiagLineProc line,
                                               CvnDiagTimeTextProc time_text, CvnDiagElapsedProc elapsed);
/* app and db may be NULL or empty: "APP" and "DB" stand in the heading. */
CVNSHARE_DIAG_API int32_t nxShrDiagWriteDbStats(const CvnDiagDbStats* record, const char* app, const char* db,
                                                void* user, CvnDiagLineProc line);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(CvnDiagDbRequest) == 75, "database request entry is 75 bytes");
static_assert(offsetof(CvnDiagDbInfo, elapsed) == 437, "elapsed database time at 437");
static_assert(offsetof(CvnDiagDbInfo, requests) == 453, "request entries start at 453");
static_assert(sizeof(CvnDiagDbInfo) == 678, "database info record is 678 bytes");
static_assert(sizeof(CvnDiagDimStats) == 91, "dimension statistics entry is 91 bytes");
static_assert(offsetof(CvnDiagDbStats, total_blocks) == 78, "total blocks at 78");
static_assert(offsetof(CvnDiagDbStats, block_density) == 134, "average block density at 134");
static_assert(offsetof(CvnDiagDbStats, dimensions) == 158, "dimension entries start at 158");
static_assert(sizeof(CvnDiagFileInfo) == 159, "file information entry is 159 bytes");
static_assert(offsetof(CvnDiagFileInfo, size) == 147, "file size at 147");
static_assert(sizeof(CvnDiagTimeParts) == 16, "time parts are four u32");
#endif

#endif
