/* System layer (cvnsys): operating system, processor, memory and drive
 * information.
 *
 * Every call takes a status pair first (NULL allowed), fills it and returns
 * its code. "Drives" are the mounted local file systems of the machine, each
 * given a letter: the root file system is C, the others follow in order of
 * their mount points (D to Z). Byte counts that do not fit 32 bits are given
 * as 0xFFFFFFFF. */
#ifndef CVNSYS_MACHINE_H
#define CVNSYS_MACHINE_H

#include "cvnsys_proc.h"

#pragma pack(push, 1)
/* Swap information record, 272 bytes:
 *   off size field
 *     0    4 flags (CVNSD_SWAP_*)
 *     4  256 paging file names, upper-cased, each followed by a blank
 *   260    4 total KB
 *   264    4 used KB
 *   268    4 free KB */
typedef struct CvnSdSwapInfo {
    uint32_t flags;
    char names[256];
    uint32_t total_kb;
    uint32_t used_kb;
    uint32_t free_kb;
} CvnSdSwapInfo;

/* Drive information record, 384 bytes:
 *   off size field
 *     0    4 drive number (1 = A)
 *     4  121 drive name (the letter alone)
 *   125  121 volume label
 *   246    4 drive type code (CVNSD_DRIVE_*)
 *   250   61 drive type name
 *   311   61 file system name ("Unknown" when none)
 *   372    4 total KB
 *   376    4 used KB
 *   380    4 free KB */
typedef struct CvnSdDriveInfo {
    uint32_t number;
    char name[121];
    char label[121];
    uint32_t type;
    char type_name[61];
    char file_system[61];
    uint32_t total_kb;
    uint32_t used_kb;
    uint32_t free_kb;
} CvnSdDriveInfo;

/* Drives record: count, current drive (1 = A), mask (bit 0 = A). */
typedef struct CvnSdDrives {
    uint32_t count;
    uint32_t current;
    uint32_t mask;
} CvnSdDrives;

/* Processor record: count, type code, name. */
typedef struct CvnSdCPUInfo {
    uint32_t count;
    uint32_t type;
    char name[61];
} CvnSdCPUInfo;

/* Physical memory record, bytes. */
typedef struct CvnSdPhysMemInfo {
    uint32_t total;
    uint32_t used;
    uint32_t free;
} CvnSdPhysMemInfo;

/* OS information record: name and version ("%ld.%02ld"). */
typedef struct CvnSdOSInfo {
    char name[61];
    char version[61];
} CvnSdOSInfo;

/* OS resources record (record kind 69), byte-packed; 893 bytes with fewer
 * than two drives, else 893 + 384 x (drive count - 1):
 *   off size field
 *     0   61 OS name
 *    61   61 OS version
 *   122   18 current time (local-time record)
 *   140    4 seconds since the machine started
 *   144    4 processor count
 *   148    4 processor type code
 *   152   61 processor name
 *   213    4 physical memory total (bytes)
 *   217    4 physical memory used
 *   221    4 physical memory free
 *   225  272 swap information record
 *   497    4 drive count
 *   501    4 current drive
 *   505    4 drive mask
 *   509  384 drive information records, one per drive in letter order */
typedef struct CvnSdOSResources {
    char os_name[61];
    char os_version[61];
    CvnSdLocalTime now;
    uint32_t uptime_seconds;
    uint32_t cpu_count;
    uint32_t cpu_type;
    char cpu_name[61];
    uint32_t mem_total;
    uint32_t mem_used;
    uint32_t mem_free;
    CvnSdSwapInfo swap;
    uint32_t drive_count;
    uint32_t current_drive;
    uint32_t drive_mask;
    CvnSdDriveInfo drives[1];
} CvnSdOSResources;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CvnSdSwapInfo) == 272, "swap information record is 272 bytes");
static_assert(sizeof(CvnSdDriveInfo) == 384, "drive information record is 384 bytes");
static_assert(sizeof(CvnSdOSResources) == 893, "OS resources record is 893 bytes with one drive");
#endif

/* Swap flags. */
#define CVNSD_SWAP_LISTED 0x1u
#define CVNSD_SWAP_EMPTY 0x2u
#define CVNSD_SWAP_NO_TOTALS 0x4u
#define CVNSD_SWAP_UNREADABLE 0x8u

/* Drive type codes. */
#define CVNSD_DRIVE_UNKNOWN 0u
#define CVNSD_DRIVE_REMOVABLE 1u
#define CVNSD_DRIVE_FIXED 2u
#define CVNSD_DRIVE_RAM 3u
#define CVNSD_DRIVE_REMOTE 4u

/* OS resources. SizeGet gives the record size for the present drives.
 * Get clears `size` bytes and fills the record; a buffer smaller than the
 * record gives 1130001 and stays cleared. A drive whose query fails keeps a
 * record holding its number, letter and "Unknown"; it does not fail the call. */
CVNSYS_API int32_t CvnSdOSResourcesSizeGet(CvnSdStatus* st, uint32_t* out_size);
CVNSYS_API int32_t CvnSdOSResourcesGet(CvnSdStatus* st, uint32_t size, CvnSdOSResources* record);
CVNSYS_API int32_t CvnSdOSInfoGet(CvnSdStatus* st, CvnSdOSInfo* out);
CVNSYS_API int32_t CvnSdCPUInfoGet(CvnSdStatus* st, CvnSdCPUInfo* out);
CVNSYS_API int32_t CvnSdPhysMemInfoGet(CvnSdStatus* st, CvnSdPhysMemInfo* out);
CVNSYS_API int32_t CvnSdAvailVirtMemGet(CvnSdStatus* st, uint32_t* out_bytes);
CVNSYS_API int32_t CvnSdSwapInfoGet(CvnSdStatus* st, CvnSdSwapInfo* out);
CVNSYS_API int32_t CvnSdDrivesGet(CvnSdStatus* st, CvnSdDrives* out);
/* 1131006 for a drive number 0 or above 32 or no drive of that letter;
 * 1131009 when the space query fails (the record keeps number, letter and
 * "Unknown"). */
CVNSYS_API int32_t CvnSdDriveInfoGet(CvnSdStatus* st, uint32_t drive, CvnSdDriveInfo* out);
/* Writes "X:\" (4 bytes with the NUL) for the letter at *letter. */
CVNSYS_API int32_t CvnSdDriveRootPathGet(CvnSdStatus* st, const char* letter, char* out);
/* The system directory; size 0 writes nothing and succeeds; a buffer too
 * small for the path gives 1131011 and an empty text. */
CVNSYS_API int32_t CvnSdHomePathGet(CvnSdStatus* st, uint32_t size, char* buffer);

#endif
