/* Utility layer (cvnutil): machine and configuration reports.
 *
 * For each report record there is a size call and a fill call: ask the size,
 * allocate it, hand buffer and size to the fill call, which clears the
 * buffer first and leaves it cleared when it is smaller than the record.
 * None of these calls takes a status pair.
 *
 * The OS resources record (record kind 69) is the system layer's
 * CvnSdOSResources; the utility layer fills its physical memory fields in
 * KB (up to 4 TB), where the system layer's own fill gives bytes. */
#ifndef CVNUTIL_CONFIG_H
#define CVNUTIL_CONFIG_H

#include <stddef.h>

#include "cvnsys_machine.h"
#include "cvnutil_module.h"

#pragma pack(push, 1)
/* Environment variable entry, 123 bytes: name, value, default flag (1 when
 * the value came from neither the environment nor the registry). */
typedef struct NxEnvEntry {
    char name[61];
    char value[61];
    uint8_t is_default;
} NxEnvEntry;

/* Host area of the system config record, 65 bytes, written by the caller's
 * fill function: a word of the host, then its network type text. */
typedef struct NxSysCfgHostArea {
    uint32_t word;
    char network_type[61];
} NxSysCfgHostArea;

/* System config record (record kind 70), byte-packed; 811 bytes with fewer
 * than two modules, else 573 + 238 x module count:
 *   off size field
 *     0  109 version record of the library (module number 0)
 *   109   18 current time (local-time record)
 *   127    4 seconds the process has run
 *   131   65 host area, written by the caller's fill function
 *   196    4 environment entries in use (2)
 *   200  369 three environment entries, the third unused
 *   569    4 module count n (machine list)
 *   573  238 module information entries x n */
typedef struct NxSysCfg {
    NxVersionRecord version;
    CvnSdLocalTime now;
    uint32_t process_seconds;
    NxSysCfgHostArea host_area;
    uint32_t env_count;
    NxEnvEntry env[3];
    uint32_t module_count;
    NxModuleInfo modules[1];
} NxSysCfg;

/* Application config record (record kind 71), byte-packed; 304 bytes with
 * fewer than two modules, else 66 + 238 x module count:
 *   off size field
 *     0   31 server name (left zero for the caller)
 *    31    9 application name (left zero for the caller)
 *    40   18 current time (local-time record)
 *    58    4 seconds the process has run
 *    62    4 module count n (process list)
 *    66  238 module information entries x n */
typedef struct NxAppCfg {
    char server[31];
    char application[9];
    CvnSdLocalTime now;
    uint32_t process_seconds;
    uint32_t module_count;
    NxModuleInfo modules[1];
} NxAppCfg;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(NxEnvEntry) == 123, "environment entry is 123 bytes");
static_assert(sizeof(NxSysCfgHostArea) == 65, "host area is 65 bytes");
static_assert(offsetof(NxSysCfg, env) == 200, "environment entries start at 200");
static_assert(offsetof(NxSysCfg, modules) == 573, "module entries start at 573");
static_assert(sizeof(NxSysCfg) == 811, "system config record is 811 bytes with one module");
static_assert(offsetof(NxAppCfg, modules) == 66, "module entries start at 66");
static_assert(sizeof(NxAppCfg) == 304, "application config record is 304 bytes with one module");
#endif

/* Writes the 65-byte host area of the system config record. */
typedef void (*NxSysCfgFill)(void* area);

/* OS resources record (kind 69): 893 bytes with fewer than two drives, else
 * 509 + 384 x drives. The fill is the system layer's, except physical
 * memory total, used and free, which are KB (used = total KB - free KB). */
CVNUTIL_API void nxGetOSResourcesSize(uint32_t* out_size);
CVNUTIL_API void nxGetOSResources(uint32_t size, CvnSdOSResources* record);
/* Physical memory in KB (total, used, free); gives the free KB, 0 for NULL. */
CVNUTIL_API uint32_t nxGetPhysMemInfo(CvnSdPhysMemInfo* record);
/* Free physical KB plus free swap KB. 0; -1 (value 0) for NULL or when the
 * swap query could not give totals (flag 0x4 or 0x8). */
CVNUTIL_API int32_t nxGetAvailVirtMem(uint32_t* out_kb);
CVNUTIL_API void nxGetSwapInfo(CvnSdSwapInfo* record);

CVNUTIL_API void nxGetSysCfgSize(uint32_t* out_size);
CVNUTIL_API void nxGetSysCfg(uint32_t size, NxSysCfg* record, NxSysCfgFill fill);
CVNUTIL_API void nxGetAppCfgSize(uint32_t* out_size);
CVNUTIL_API void nxGetAppCfg(uint32_t size, NxAppCfg* record);

/* The library's build string in a buffer of the library that every call
 * overwrites. */
CVNUTIL_API void nxGetVersionStr(char** out_text);
/* A version record from a module number (or NULL) and a build string (NULL:
 * the library's own). */
CVNUTIL_API void nxGetCvnVersionNumAndStr(const uint16_t* module_number, const char* build,
                                          NxVersionRecord* out);

#endif
