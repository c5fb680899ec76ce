/* Transport (cvnnet): the API records that travel as record items, as the
 * byte-packed structs callers hand to and get back from the transport.
 * Each record is drawn with its offsets, widths and the item type that
 * carries each field on the wire. Character fields hold NUL-terminated text
 * within their width. Fields whose meaning the client never interprets are
 * named by their width and offset (word50: the 16-bit word at offset 50).
 * Records with entry arrays are declared with room for one entry; a record
 * of n entries is that many entries long (its size is given with it).
 * Usable from C and C++. */
#ifndef CVNNET_RECORDS_H
#define CVNNET_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "cvnnet_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record kinds of the records below. */
enum CvnRecordKind {
    CVN_REC_USER_INFO = 51,
    CVN_REC_GLOBAL_STATE = 53,
    CVN_REC_PROCESS_STATE = 59,
    CVN_REC_APP_ACCESS = 60,
    CVN_REC_DB_ACCESS = 61,
    CVN_REC_LOCK_INFO = 62,
    CVN_REC_DSN_INFO = 66,
    CVN_REC_SQL_TABLE = 67,
    CVN_REC_SQL_COLUMN = 68,
    CVN_REC_OS_RESOURCES = 69,
    CVN_REC_SYS_CFG = 70,
    CVN_REC_APP_CFG = 71,
    CVN_REC_REQ_ACTIVITY = 73,
    CVN_REC_CONFIG_VALUES = 77
};

/* The API versions a caller gives in its init record; they pick the layout
 * variants of some records. */
enum CvnApiVersion { CVN_API_40 = 0x40000, CVN_API_50 = 0x50000, CVN_API_501 = 0x50100 };

#pragma pack(push, 1)

/* Local-time record, 18 bytes; travels as one type-6 item and seven type-4
 * items.
 *   off size field
 *     0    4 calendar time (seconds since 1970-01-01 UTC)
 *     4    2 seconds        6 2 minutes      8 2 hours
 *    10    2 day of month  12 2 month from 0 14 2 years since 1900
 *    16    2 weekday from Sunday = 0 */
typedef struct CvnRecLocalTime {
    uint32_t time;
    uint16_t sec;
    uint16_t min;
    uint16_t hour;
    uint16_t mday;
    uint16_t mon;
    uint16_t year;
    uint16_t wday;
} CvnRecLocalTime;

/* ---- Security and access records ---- */

/* User info record (kind 51), 234 bytes; users and groups share it. For a
 * caller of API version exactly 0x40000 only the first 72 bytes exist (up to
 * dword68); the transport then declares 74 bytes on send and returns a
 * 72-byte record.
 *   off size item field
 *     0   31  10  user or group name
 *    31    9  10  name9_31
 *    40    9  10  name9_40
 *    49    1   9  flag49
 *    50    2   4  word50        52 2 4 word52   54 2 4 word54   56 2 4 word56
 *    58    4   6  dword58       62 4 6 dword62
 *    66    2   4  word66
 *    68    4   6  dword68
 *    72   80  10  text72  (API 5.0 and later)
 *   152   80  10  text152 (API 5.0 and later)
 *   232    1   9  flag232 (API 5.0 and later)
 *   233    1   9  flag233 (API 5.0 and later) */
typedef struct CvnUserInfo {
    char name[31];
    char name9_31[9];
    char name9_40[9];
    uint8_t flag49;
    uint16_t word50;
    uint16_t word52;
    uint16_t word54;
    uint16_t word56;
    uint32_t dword58;
    uint32_t dword62;
    uint16_t word66;
    uint32_t dword68;
    char text72[80];
    char text152[80];
    uint8_t flag232;
    uint8_t flag233;
} CvnUserInfo;
#define CVN_USER_INFO_SIZE_40 72

/* Application access record (kind 60), 44 bytes.
 *   off size item field
 *     0   31  10  user name
 *    31    9  10  application name
 *    40    2   4  access word
 *    42    2   4  access word */
typedef struct CvnAppAccess {
    char user[31];
    char application[9];
    uint16_t access40;
    uint16_t access42;
} CvnAppAccess;

/* Database access record (kind 61), 84 bytes.
 *   off size item field
 *     0   31  10  user name
 *    31    9  10  application name
 *    40    9  10  database name
 *    49    2   4  access word
 *    51    2   4  access word
 *    53   31  10  filter name */
typedef struct CvnDbAccess {
    char user[31];
    char application[9];
    char database[9];
    uint16_t access49;
    uint16_t access51;
    char filter[31];
} CvnDbAccess;

/* Lock info record (kind 62), 41 bytes.
 *   off size item field
 *     0   31  10  user name
 *    31    2   4  word31
 *    33    4   6  dword33
 *    37    4   6  dword37 */
typedef struct CvnLockInfo {
    char user[31];
    uint16_t word31;
    uint32_t dword33;
    uint32_t dword37;
} CvnLockInfo;

/* ---- Server and system records ---- */

/* Server global state record (kind 53), 25 bytes; 17 bytes (up to dword13)
 * for callers of an API version below 0x50000. Declared size 25 either way.
 *   off size item field
 *     0    1   9  flag0          1 1 9 flag1
 *     2    2   4  word2          4 2 4 word4
 *     6    1   9  flag6
 *     7    2   4  word7
 *     9    4   6  dword9        13 4 6 dword13
 *    17    2   4  word17 .. 23 2 4 word23 (API 5.0 and later) */
typedef struct CvnGlobalState {
    uint8_t flag0;
    uint8_t flag1;
    uint16_t word2;
    uint16_t word4;
    uint8_t flag6;
    uint16_t word7;
    uint32_t dword9;
    uint32_t dword13;
    uint16_t word17;
    uint16_t word19;
    uint16_t word21;
    uint16_t word23;
} CvnGlobalState;
#define CVN_GLOBAL_STATE_SIZE_40 17

/* Process state record (kind 59), 14 bytes.
 *   off size item field
 *     0    2   4  word0
 *     2    2   4  running: 0 once the server process has ended
 *     4    2   4  word4
 *     6    4   6  dword6
 *    10    4   7  value10 */
typedef struct CvnProcessState {
    uint16_t word0;
    uint16_t running;
    uint16_t word4;
    uint32_t dword6;
    uint32_t value10;
} CvnProcessState;

/* Drive entry of the OS resources record, 384 bytes.
 *   off size item field
 *     0    4   6  drive number
 *     4  121  10  drive name
 *   125  121  10  volume label
 *   246    4   6  drive type code
 *   250   61  10  drive type
 *   311   61  10  file system
 *   372    4   6  total space in KB   376 4 6 used   380 4 6 free */
typedef struct CvnDriveEntry {
    uint32_t number;
    char name[121];
    char label[121];
    uint32_t type_code;
    char type[61];
    char file_system[61];
    uint32_t total_kb;
    uint32_t used_kb;
    uint32_t free_kb;
} CvnDriveEntry;

/* OS resources record (kind 69): 509 + 384 x n bytes, 893 when n < 2.
 *   off size item field
 *     0   61  10  operating system name
 *    61   61  10  operating system version
 *   122   18 6,4x7 system date and time
 *   140    4   6  elapsed operating system time in seconds
 *   144    4   6  processor count
 *   148    4   6  processor type code
 *   152   61  10  processor name
 *   213    4   6  total physical memory in bytes   217 used   221 free
 *   225    4   6  swap flags
 *   229  256  10  swap file names
 *   485    4   6  total swap space in KB           489 used   493 free
 *   497    4   6  drive count n
 *   501    4   6  current drive
 *   505    4   6  drive mask (bit 0 drive A)
 *   509  384n     drive entries */
typedef struct CvnOSResources {
    char os_name[61];
    char os_version[61];
    CvnRecLocalTime now;
    uint32_t elapsed;
    uint32_t processor_count;
    uint32_t processor_type;
    char processor_name[61];
    uint32_t mem_total;
    uint32_t mem_used;
    uint32_t mem_free;
    uint32_t swap_flags;
    char swap_files[256];
    uint32_t swap_total_kb;
    uint32_t swap_used_kb;
    uint32_t swap_free_kb;
    uint32_t drive_count;
    uint32_t current_drive;
    uint32_t drive_mask;
    CvnDriveEntry drives[1];
} CvnOSResources;

/* Environment variable entry of the system config record, 123 bytes: name
 * 61 (item 10), value 61 (item 10), flag byte set when the value is the
 * default (item 9). */
typedef struct CvnEnvVarEntry {
    char name[61];
    char value[61];
    uint8_t is_default;
} CvnEnvVarEntry;

/* Module entry of the system and application config records, 238 bytes.
 *   off size item field
 *     0  121  10  module path
 *   121    2   4  version: major   123 minor   125 release   127 module number
 *   129  101  10  version text
 *   230    4   5  module marker address
 *   234    4   5  module use count */
typedef struct CvnModuleEntry {
    char path[121];
    uint16_t major;
    uint16_t minor;
    uint16_t release;
    uint16_t module_number;
    char text[101];
    int32_t marker;
    int32_t use_count;
} CvnModuleEntry;

/* System config record (kind 70): 573 + 238 x n bytes, 811 when n < 2.
 *   off size item field
 *     0    2   4  server version: major   2 minor   4 release
 *     6    2   4  module number of the version record
 *     8  101  10  server description
 *   109   18 6,4x7 current time
 *   127    4   6  elapsed server process time in seconds
 *   131    4   6  first word of the host area
 *   135   61  10  network type text
 *   196    4   6  environment variable entries in use
 *   200  369      three environment variable entries, always three
 *   569    4   6  module count n
 *   573  238n     module entries */
typedef struct CvnSysCfg {
    uint16_t major;
    uint16_t minor;
    uint16_t release;
    uint16_t module_number;
    char description[101];
    CvnRecLocalTime now;
    uint32_t elapsed;
    uint32_t host_word;
    char network_type[61];
    uint32_t env_count;
    CvnEnvVarEntry env[3];
    uint32_t module_count;
    CvnModuleEntry modules[1];
} CvnSysCfg;

/* Application config record (kind 71): 66 + 238 x n bytes, 304 when n < 2.
 *   off size item field
 *     0   31  10  server name
 *    31    9  10  application name
 *    40   18 6,4x7 current time
 *    58    4   6  elapsed application time in seconds
 *    62    4   6  module count n
 *    66  238n     module entries */
typedef struct CvnAppCfg {
    char server[31];
    char application[9];
    CvnRecLocalTime now;
    uint32_t elapsed;
    uint32_t module_count;
    CvnModuleEntry modules[1];
} CvnAppCfg;

/* Request status entry of the request activity record, 143 bytes.
 *   off size item field
 *     0    9  10  database name
 *     9   31  10  user name
 *    40   61  10  request name
 *   101    2   4  request code
 *   103    4   5  thread id
 *   107   18 6,4x7 start time
 *   125   18 6,4x7 end time (calendar time 0xFFFFFFFF while pending) */
typedef struct CvnReqStatusEntry {
    char database[9];
    char user[31];
    char request[61];
    uint16_t request_code;
    int32_t thread_id;
    CvnRecLocalTime start;
    CvnRecLocalTime end;
} CvnReqStatusEntry;

/* Request activity record (kind 73): 110 + 143 x n bytes, 253 when n < 2.
 *   off size item field
 *     0   31  10  server name
 *    31    9  10  application name
 *    40   18 6,4x7 time of the snapshot
 *    58    4   6  total request threads
 *    62    4   6  available request threads
 *    66    4   6  total requests
 *    70    4   6  requests in the last minute
 *    74    8   8  minimum requests per minute
 *    82    8   8  maximum requests per minute
 *    90    8   8  average requests
 *    98    8   8  weighted average
 *   106    4   6  entry count n
 *   110  143n     request status entries */
typedef struct CvnReqActivity {
    char server[31];
    char application[9];
    CvnRecLocalTime snapshot;
    uint32_t threads_total;
    uint32_t threads_available;
    uint32_t requests_total;
    uint32_t requests_last_minute;
    double min_per_minute;
    double max_per_minute;
    double average;
    double weighted_average;
    uint32_t entry_count;
    CvnReqStatusEntry entries[1];
} CvnReqActivity;

/* Configuration value entry, 287 bytes: key name 31 (item 10), value 256
 * (item 10). */
typedef struct CvnConfigValueEntry {
    char key[31];
    char value[256];
} CvnConfigValueEntry;

/* Config values record (kind 77): 4 + 287 x n bytes, 291 when n < 2: u32
 * count n (item 6), then the entries. */
typedef struct CvnConfigValues {
    uint32_t count;
    CvnConfigValueEntry entries[1];
} CvnConfigValues;

/* ---- SQL and data source records ---- */

/* Data source record (kind 66), 199 bytes.
 *   off size item field
 *     0   33  10  data source name
 *    33    2   4  word33
 *    35  129  10  data source description
 *   164   33  10  name33_164
 *   197    2   4  word197 */
typedef struct CvnDsnInfo {
    char dsn[33];
    uint16_t word33;
    char description[129];
    char name33_164[33];
    uint16_t word197;
} CvnDsnInfo;

/* SQL table record (kind 67), 389 bytes.
 *   off size item field
 *     0  129  10  table qualifier
 *   129  129  10  table owner
 *   258  129  10  table name
 *   387    2   4  table type code */
typedef struct CvnSqlTable {
    char qualifier[129];
    char owner[129];
    char name[129];
    uint16_t type;
} CvnSqlTable;

/* SQL column record (kind 68), 657 bytes.
 *   off size item field
 *     0  129  10  table qualifier
 *   129  129  10  table owner
 *   258  129  10  table name
 *   387  129  10  column name
 *   516    2   4  data type
 *   518    2   4  length
 *   520    2   4  word520
 *   522  129  10  type name
 *   651    2   4  precision
 *   653    2   4  scale
 *   655    2   4  radix */
typedef struct CvnSqlColumn {
    char qualifier[129];
    char owner[129];
    char table[129];
    char column[129];
    uint16_t data_type;
    uint16_t length;
    uint16_t word520;
    char type_name[129];
    uint16_t precision;
    uint16_t scale;
    uint16_t radix;
} CvnSqlColumn;

#pragma pack(pop)

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(CvnRecLocalTime) == 18, "local-time record is 18 bytes");
static_assert(sizeof(CvnUserInfo) == 234, "user info record is 234 bytes");
static_assert(offsetof(CvnUserInfo, text72) == CVN_USER_INFO_SIZE_40,
              "the API 4.0 user info record ends at 72");
static_assert(sizeof(CvnAppAccess) == 44, "application access record is 44 bytes");
static_assert(sizeof(CvnDbAccess) == 84, "database access record is 84 bytes");
static_assert(sizeof(CvnLockInfo) == 41, "lock info record is 41 bytes");
static_assert(sizeof(CvnGlobalState) == 25, "server global state record is 25 bytes");
static_assert(offsetof(CvnGlobalState, word17) == CVN_GLOBAL_STATE_SIZE_40,
              "the API 4.0 global state ends at 17");
static_assert(sizeof(CvnProcessState) == 14, "process state record is 14 bytes");
static_assert(sizeof(CvnDriveEntry) == 384, "drive entry is 384 bytes");
static_assert(offsetof(CvnOSResources, drives) == 509, "drive entries start at 509");
static_assert(sizeof(CvnOSResources) == 893, "OS resources record with one drive is 893 bytes");
static_assert(sizeof(CvnEnvVarEntry) == 123, "environment variable entry is 123 bytes");
static_assert(sizeof(CvnModuleEntry) == 238, "module entry is 238 bytes");
static_assert(offsetof(CvnSysCfg, env) == 200, "environment entries start at 200");
static_assert(offsetof(CvnSysCfg, modules) == 573, "module entries start at 573");
static_assert(sizeof(CvnSysCfg) == 811, "system config record with one module is 811 bytes");
static_assert(offsetof(CvnAppCfg, modules) == 66, "module entries start at 66");
static_assert(sizeof(CvnAppCfg) == 304, "application config record with one module is 304 bytes");
static_assert(sizeof(CvnReqStatusEntry) == 143, "request status entry is 143 bytes");
static_assert(offsetof(CvnReqActivity, entries) == 110, "request entries start at 110");
static_assert(sizeof(CvnReqActivity) == 253, "request activity record with one entry is 253 bytes");
static_assert(sizeof(CvnConfigValueEntry) == 287, "config value entry is 287 bytes");
static_assert(sizeof(CvnConfigValues) == 291, "config values record with one entry is 291 bytes");
static_assert(sizeof(CvnDsnInfo) == 199, "data source record is 199 bytes");
static_assert(sizeof(CvnSqlTable) == 389, "SQL table record is 389 bytes");
static_assert(sizeof(CvnSqlColumn) == 657, "SQL column record is 657 bytes");
#endif

#endif
