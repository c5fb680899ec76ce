/* Utility layer (cvnutil): the module registry.
 *
 * The registry knows which libraries and programs of the server tree are
 * loaded: one list per process (in process memory) and one for the machine
 * (in the named shared memory "MODSHMEM", 32 records of 247 bytes, guarded by
 * the named lock "MODSHSEM"). Every library of the server tree enters itself
 * when it is loaded and leaves when it is unloaded (see the entry routine).
 *
 * Module record, 247 bytes, byte-packed:
 *   off size field
 *     0    4 i32 next link
 *     4    4 i32 previous link
 *     8    1 link kind: 0 record numbers in the shared segment, 1 process list
 *     9  121 module path, upper-cased
 *   130  109 version record
 *   239    4 marker word: 0x0BADBABE in list heads and free records, else the
 *            low 32 bits of the module's marker function address
 *   243    4 i32 count: records in a list head, use count in a module's record
 * The module information entry is bytes 9 to 246 of a module record. */
#ifndef CVNUTIL_MODULE_H
#define CVNUTIL_MODULE_H

#include "cvnutil_base.h"
#include "cvnsys_sync.h"

/* The first function of every library of the server tree: takes nothing,
 * returns 0, is never called; only its address is recorded. */
typedef int32_t (*NxModuleMarker)(void);

/* Build string of the libraries of the server tree and their module numbers. */
#define NX_BUILD_STRING "5.0.2 Patch13 (10/05/00)"
#define NX_BUILD_STRING_REQDRV "5.0.2 Patch12 (08/10/00)"
#define NX_MODULE_SERVER_TREE 34
#define NX_MODULE_OUTLINE 33
#define NX_MODULE_REQDRV 24

#define NX_MODULE_PATH_SIZE 121
#define NX_BUILD_TEXT_SIZE 101
#define NX_MODULE_MARKER_WORD 0x0BADBABEu
/* Records of the shared segment and the most modules the machine list holds. */
#define NX_MODULE_SEGMENT_RECORDS 32
#define NX_MODULE_MACHINE_MAX 30

#pragma pack(push, 1)
/* Module descriptor, given by a library to nxInitMod. The marker is a native
 * function pointer (the record is larger than its 107 bytes on 64-bit). */
typedef struct NxModuleDescriptor {
    NxModuleMarker marker;
    uint16_t module_number;
    char build[NX_BUILD_TEXT_SIZE]; /* NUL-terminated, at most 100 characters */
} NxModuleDescriptor;

/* Version record, 109 bytes:
 *   off size field
 *     0    2 major     2    2 minor     4    2 release
 *     6    2 module number (0 when none was given)
 *     8  101 text: the build string, "." and the module number ("%s.%hd") */
typedef struct NxVersionRecord {
    uint16_t major;
    uint16_t minor;
    uint16_t release;
    uint16_t module_number;
    char text[NX_BUILD_TEXT_SIZE];
} NxVersionRecord;

/* Module information entry, 238 bytes: path, version, marker word, use count. */
typedef struct NxModuleInfo {
    char path[NX_MODULE_PATH_SIZE];
    NxVersionRecord version;
    uint32_t marker;
    int32_t use_count;
} NxModuleInfo;

/* Module record, 247 bytes (links are record numbers; see above). */
typedef struct NxModuleRecord {
    int32_t next;
    int32_t previous;
    uint8_t link_kind;
    NxModuleInfo info;
} NxModuleRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(NxVersionRecord) == 109, "version record is 109 bytes");
static_assert(sizeof(NxModuleInfo) == 238, "module information entry is 238 bytes");
static_assert(sizeof(NxModuleRecord) == 247, "module record is 247 bytes");
#endif

/* Enters a module in the process list and the machine list (use count + 1
 * when its path is there already), opening the registry for the process
 * first when needed. `module` is a system-layer module handle (0: the
 * program); `path` (121 bytes, or NULL) receives the module's file path,
 * upper-cased; the module is entered only when it is given. Gives 0; the
 * system layer's 1130406 (lock) or 1130500 (shared memory) when the registry
 * cannot be opened; 1008001 when memory or a free machine record is lacking
 * (the process list then keeps the module); 1130001 for a NULL descriptor. */
CVNUTIL_API int32_t nxInitMod(CvnSdHandle module, const NxModuleDescriptor* descriptor, char* path);
/* nxInitMod for the program's own module. */
CVNUTIL_API int32_t nxInitModExe(const NxModuleDescriptor* descriptor, char* path);
/* Takes a module out of both lists (use count - 1; the record goes at 0).
 * A module missing from the process list leaves the machine list alone.
 * Gives the number of records left in the process list; when none is left,
 * closes the registry for the process and gives 0. nxTermModLib finds the
 * path from a module handle (upper-cased), nxTermMod compares the path it is
 * given byte for byte. */
CVNUTIL_API int32_t nxTermModLib(CvnSdHandle module);
CVNUTIL_API int32_t nxTermMod(const char* path);
/* Number of modules in the machine list (system_wide nonzero) or the
 * process list; 0 while the registry is closed. */
CVNUTIL_API void nxGetModCnt(uint8_t system_wide, uint32_t* out_count);
/* Copies the entries of the chosen list in list order, at most `maximum`
 * (negative: all) into `entries`; 1 when at least one was copied, else 0. */
CVNUTIL_API uint8_t nxGetModInfoArr(uint8_t system_wide, int32_t maximum, NxModuleInfo* entries);

#ifdef __cplusplus
#include <cstdint>
#endif

#endif
