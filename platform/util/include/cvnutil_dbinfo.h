/* Utility layer (cvnutil): the database info and database statistics
 * records of a server's application process, file information entries for
 * the exception log and unique temporary file names.
 *
 * The host program (a server's application process) describes its state to
 * nxGetDbInfo through its host records (cvnutil_host.h); it owns them and
 * must keep them stable during the call. */
#ifndef CVNUTIL_DBINFO_H
#define CVNUTIL_DBINFO_H

#include <stddef.h>

#include "cvnsys_file.h"
#include "cvnsys_proc.h"
#include "cvnsys_sync.h"
#include "cvnutil_base.h"

/* Database info record (kind 56), 678 bytes, byte-packed:
 *   off size field
 *     0    9 application name
 *     9    9 database name
 *    18    2 database type (0 normal, 1 currency)
 *    20    2 status (2 loaded)
 *    22    2 users connected
 *    24    2 blocks locked
 *    26    4 number of dimensions
 *    30    2 data status
 *    32   81 currency country dimension member
 *   113   81 currency time dimension member
 *   194   81 currency category dimension member
 *   275   81 currency type dimension member
 *   356   81 currency partition member
 *   437    4 elapsed database time in seconds
 *   441    4 data cache size
 *   445    4 index cache size
 *   449    4 index page size
 *   453  225 three request entries (CvnUtilDbRequest) */
#define NXUTIL_DBINFO_NAME_SIZE 9
#define NXUTIL_DBINFO_MEMBER_SIZE 81
#define NXUTIL_DBINFO_REQUEST_SIZE 75
#define NXUTIL_DBINFO_REQUESTS 3
#pragma pack(push, 1)
/* Request entry of the database info record, 75 bytes:
 *   off size field
 *     0    4 request type: 0 data load, 1 calculation, 2 outline update
 *     4   31 user name
 *    35   18 start time (local-time record)
 *    53   18 end time (local-time record; calendar time 0xFFFFFFFF pending)
 *    71    4 request flags: 0x2 customised rather than default calculation */
typedef struct CvnUtilDbRequest {
    uint32_t type;
    char user[31];
    CvnSdLocalTime start;
    CvnSdLocalTime end;
    uint32_t flags;
} CvnUtilDbRequest;

typedef struct CvnUtilDbInfo {
    char app_name[NXUTIL_DBINFO_NAME_SIZE];
    char db_name[NXUTIL_DBINFO_NAME_SIZE];
    uint16_t db_type;
    uint16_t status;
    uint16_t users_connected;
    uint16_t blocks_locked;
    uint32_t dimension_count;
    uint16_t data_status;
    char country_member[NXUTIL_DBINFO_MEMBER_SIZE];
    char time_member[NXUTIL_DBINFO_MEMBER_SIZE];
    char category_member[NXUTIL_DBINFO_MEMBER_SIZE];
    char type_member[NXUTIL_DBINFO_MEMBER_SIZE];
    char partition_member[NXUTIL_DBINFO_MEMBER_SIZE];
    uint32_t elapsed_seconds;
    uint32_t data_cache_size;
    uint32_t index_cache_size;
    uint32_t index_page_size;
    CvnUtilDbRequest requests[NXUTIL_DBINFO_REQUESTS];
} CvnUtilDbInfo;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnUtilDbRequest) == NXUTIL_DBINFO_REQUEST_SIZE, "database request entry is 75 bytes");
static_assert(offsetof(CvnUtilDbInfo, elapsed_seconds) == 437, "elapsed database time at 437");
static_assert(offsetof(CvnUtilDbInfo, requests) == 453, "request entries start at 453");
static_assert(sizeof(CvnUtilDbInfo) == 678, "database info record is 678 bytes");
#endif

struct CvnHostRequestContext;

/* Turns a currency member identifier into its name (NULL when unknown). */
typedef const char* (*CvnUtilMemberLookup)(const struct CvnHostRequestContext* context,
                                           const uint32_t* identifier);

/* Fills the database info record of the context's database (a
 * CvnHostRequestContext). Fills nothing when the context, its application
 * state or database, the record or the lookup
 * function is missing. */
CVNUTIL_API void nxGetDbInfo(const struct CvnHostRequestContext* context, CvnUtilDbInfo* record,
                             CvnUtilMemberLookup lookup);

/* Database statistics record (kind 57), 158 + 91 x n bytes, byte-packed:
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
 *   158  91n dimension entries: name 81, u16 kind (1 sparse, other dense),
 *            u32 declared size, u32 actual size */
#pragma pack(push, 1)
typedef struct CvnUtilDimStats {
    char name[81];
    uint16_t kind;
    uint32_t declared_size;
    uint32_t actual_size;
} CvnUtilDimStats;
typedef struct CvnUtilDbStats {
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
    CvnUtilDimStats dimensions[1]; /* n entries follow in the record */
} CvnUtilDbStats;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnUtilDimStats) == 91, "dimension statistics entry is 91 bytes");
static_assert(offsetof(CvnUtilDbStats, total_blocks) == 78, "total blocks at 78");
static_assert(offsetof(CvnUtilDbStats, block_density) == 134, "average block density at 134");
static_assert(offsetof(CvnUtilDbStats, dimensions) == 158, "dimension entries start at 158");
#endif

/* File information entry (kind 76), 159 bytes, byte-packed:
 *   off size field
 *     0   18 not written here (two names of 9 bytes)
 *    18    4 file kind (1 data, 2 index; bit 0 set: a data file)
 *    22    4 file status bits (CVNSD_FST_*: 0x8 not found, 0x2 open), ORed in
 *    26  121 path (at most 120 characters)
 *   147    4 file size in bytes (written when the file could be queried)
 *   151    4 number of this entry, from 1
 *   155    4 number of entries in the list */
#pragma pack(push, 1)
typedef struct CvnUtilFileInfo {
    uint8_t reserved[18];
    uint32_t kind;
    uint32_t status_bits;
    char path[121];
    uint32_t size;
    uint32_t number;
    uint32_t count;
} CvnUtilFileInfo;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnUtilFileInfo) == 159, "file information entry is 159 bytes");
static_assert(offsetof(CvnUtilFileInfo, size) == 147, "file size at 147");
#endif

/* Longest path nxGetTmpName writes, its NUL included. */
#define NXUTIL_TMP_NAME_MAX 256

/* Makes and reserves a free temporary file name under the product
 * directory: %PEVRAPATH%[\app\<application>[\<database>]]\CVNnnnnn.TMP.
 * The file is created empty (exclusively, so no two callers get the same
 * name); the caller uses and removes it. The semaphore (*semaphore) guards
 * the process's name counter and is waited for without limit. Writes at
 * most NXUTIL_TMP_NAME_MAX bytes into path. 0, or -1 when no name was
 * found, the directory cannot take the file, the handle variable holds 0,
 * or semaphore or path is NULL. */
CVNUTIL_API int32_t nxGetTmpName(CvnSdHandle* semaphore, const char* app, const char* db, char* path);

#endif
