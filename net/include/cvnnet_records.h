/* Transport (cvnnet): the API records that travel as record items, as the
 * byte-packed structs callers hand to and get back from the transport.
 * Each record is drawn with its offsets, widths and the item type that
 * carries each field on the wire. Character fields hold NUL-terminated text
 * within their width. Fields whose meaning the client never interprets are
 * named by their width and offset (word50: the 16-bit word at offset 50).
 * Records with entry arrays are declared with room for one entry; a record
 * of n entries is that many entries long (its size is given with it).
 * Times are the system layer's local-time record (CvnSdLocalTime, 18 bytes),
 * which travels as one type-6 item and seven type-4 items.
 * Usable from C and C++. */
#ifndef CVNNET_RECORDS_H
#define CVNNET_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "cvnnet_base.h"
#include "cvnsys_machine.h"
#include "cvnsys_proc.h"
#include "cvnutil_config.h"
#include "cvnutil_dbinfo.h"
#include "cvnutil_env.h"
#include "cvnutil_stats.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record kinds of the records below. */
enum CvnRecordKind {
    CVN_REC_USER_INFO = 51,
    CVN_REC_OBJECT_INFO = 52,
    CVN_REC_GLOBAL_STATE = 53,
    CVN_REC_APP_INFO = 54,
    CVN_REC_APP_STATE = 55,
    CVN_REC_DB_INFO = 56,
    CVN_REC_DB_STATS = 57,
    CVN_REC_DB_STATE = 58,
    CVN_REC_PROCESS_STATE = 59,
    CVN_REC_APP_ACCESS = 60,
    CVN_REC_DB_ACCESS = 61,
    CVN_REC_LOCK_INFO = 62,
    CVN_REC_APP_DB = 63,
    CVN_REC_CURRENCY_RATE_INFO = 64,
    CVN_REC_SERVER_MEMBER_INFO = 65,
    CVN_REC_DSN_INFO = 66,
    CVN_REC_SQL_TABLE = 67,
    CVN_REC_SQL_COLUMN = 68,
    CVN_REC_OS_RESOURCES = 69,
    CVN_REC_SYS_CFG = 70,
    CVN_REC_APP_CFG = 71,
    CVN_REC_REQ_ACTIVITY = 73,
    CVN_REC_DIM_INFO = 74,
    CVN_REC_APP_INFO_EX = 75,
    CVN_REC_FILE_INFO = 76,
    CVN_REC_CONFIG_VALUES = 77,
    CVN_REC_SM_STATS_ENTRY = 78,
    CVN_REC_SM_STATS_SUMMARY = 79, /* the record is a CvnSdLocalTime */
    CVN_REC_DB_STATUS = 80,
    CVN_REC_MEMBER_QUERY = 81,
    CVN_REC_OUTLINE_INFO = 82,
    CVN_REC_MEMBER_INFO = 83,
    CVN_REC_PARTITION_INFO = 84,
    CVN_REC_PACKED_ANNEX = 85,
    CVN_REC_PACKED_CELL_ADDRESS = 86,
    CVN_REC_ANNEX = 88,
    CVN_REC_CELL_ADDRESS = 89,
    CVN_REC_MEMBER_INFO_EX = 90
};

/* The API versions a caller gives in its init record; they pick the layout
 * variants of some records. */
enum CvnApiVersion { CVN_API_40 = 0x40000, CVN_API_50 = 0x50000, CVN_API_501 = 0x50100 };

#pragma pack(push, 1)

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

/* The OS resources record (kind 69) is the system layer's CvnSdOSResources
 * (cvnsys_machine.h): its fields travel in order, the local time as items
 * 6 and 4 x 7, text as item 10, every number as item 6. */

/* The system and application config records (kinds 70 and 71) are the
 * utility layer's NxSysCfg and NxAppCfg (cvnutil_config.h), with their
 * environment entries (NxEnvEntry) and module information entries
 * (NxModuleInfo). On the wire: version words item 4, texts item 10, times
 * items 6 and 4 x 7, counts and the host area's word item 6, an
 * environment entry's default flag item 9, a module entry's marker and use
 * count item 5. The three environment entries of kind 70 always travel. */

/* The request activity record (kind 73) and its request status entries
 * are the utility layer's CvnReqActivity and CvnReqStatusEntry
 * (cvnutil_stats.h); the config values record (kind 77) is its
 * CvnUtilConfigValues (cvnutil_env.h). On the wire: texts item 10, times
 * items 6 and 4 x 7, a request code item 4, a thread id item 5, the
 * per-minute figures item 8, counts item 6. */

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

/* ---- Application and database records ---- */

/* Object info record (kind 52), 89 bytes. Below API 0x50100 the object type
 * travels as a type-4 item holding its low 16 bits.
 *   off size item field
 *     0    9  10  object name
 *     9    4   6  object type bit (4 below API 5.0.1)
 *    13    9  10  application name
 *    22    9  10  database name
 *    31    4   6  object size in bytes
 *    35    1   9  flag35
 *    36   31  10  name31_36
 *    67    4   6  dword67
 *    71   18 6,4x7 time stamp */
typedef struct CvnObjectInfo {
    char name[9];
    uint32_t type;
    char application[9];
    char database[9];
    uint32_t size;
    uint8_t flag35;
    char name31_36[31];
    uint32_t dword67;
    CvnSdLocalTime stamp;
} CvnObjectInfo;

/* Application info record (kind 54): 50 + 9 x n bytes, 59 when n < 2;
 * declared 50 + 9 x n.
 *   off size item field
 *     0    9  10  application name
 *     9   31  10  name31_9
 *    40    2   4  word40        42 2 4 word42
 *    44    4   6  dword44
 *    48    2   4  database count n
 *    50   9n  10  database names, 9 bytes each */
typedef struct CvnAppInfo {
    char application[9];
    char name31_9[31];
    uint16_t word40;
    uint16_t word42;
    uint32_t dword44;
    uint16_t db_count;
    char databases[1][9];
} CvnAppInfo;

/* Application state record (kind 55), 96 bytes. The last field travels from
 * API 5.0 on (received from above API 0x40000; 0 otherwise).
 *   off size item field
 *     0   80  10  description
 *    80    1   9  flag80        81 1 9 flag81
 *    82    2   4  word82
 *    84    1   9  flag84 .. 87 1 9 flag87
 *    88    4   6  dword88
 *    92    4   6  size limit in KB of files attached as annexed objects, 0 none */
typedef struct CvnAppState {
    char description[80];
    uint8_t flag80;
    uint8_t flag81;
    uint16_t word82;
    uint8_t flag84;
    uint8_t flag85;
    uint8_t flag86;
    uint8_t flag87;
    uint32_t dword88;
    uint32_t attach_limit_kb;
} CvnAppState;

/* The database info record (kind 56) with its request entries and the
 * database statistics record (kind 57) with its dimension entries are the
 * utility layer's CvnUtilDbInfo, CvnUtilDbRequest, CvnUtilDbStats and
 * CvnUtilDimStats (cvnutil_dbinfo.h). On the wire: names item 10, 16-bit
 * fields item 4, 32-bit fields item 6, times items 6 and 4 x 7, doubles
 * item 8; the three request entries always travel. A statistics record is
 * declared 249 + 91 x n; the received record is the size field's value
 * (the declared size + 100) bytes long, never less than its fields. */

/* Database state entry, 270 bytes: text 256 (item 10), an 8-byte number
 * (item 8), u16 (item 4), u32 (item 6). */
typedef struct CvnDbStateEntry {
    char text[256];
    double number;
    uint16_t word;
    uint32_t dword;
} CvnDbStateEntry;

/* Database state record (kind 58): 228 + 270 x n bytes, 498 when n < 2;
 * 199 bytes (up to flag198) for callers of API 0x40000, which declare 199.
 * The API 5.0 part is sent from API 0x50000 on and read for every caller
 * but 0x40000.
 *   off size item field
 *     0   80  10  description
 *    80    1   9  flag80        81 1 9 flag81
 *    82    2   4  word82
 *    84    2      not carried
 *    86    4   6  dword86       90 4 6 dword90
 *    94    1   9  flag94 .. 97 1 9 flag97
 *    98    9  10  linked currency database (empty: none)
 *   107   81  10  name81_107
 *   188    2   4  word188
 *   190    4   6  dword190     194 4 6 dword194
 *   198    1   9  flag198
 *   199    2   4  word199      (API 5.0)
 *   201    4   6  dword201     205 4 6 dword205   (API 5.0)
 *   209    2   4  word209      (API 5.0)
 *   211    1   9  flag211      (API 5.0)
 *   212    4   5  int212       (API 5.0)
 *   216    4   6  dword216     220 4 6 dword220   (API 5.0)
 *   224    4   6  entry count n (API 5.0)
 *   228  270n     entries      (API 5.0) */
typedef struct CvnDbState {
    char description[80];
    uint8_t flag80;
    uint8_t flag81;
    uint16_t word82;
    uint8_t gap84[2];
    uint32_t dword86;
    uint32_t dword90;
    uint8_t flag94;
    uint8_t flag95;
    uint8_t flag96;
    uint8_t flag97;
    char currency_db[9];
    char name81_107[81];
    uint16_t word188;
    uint32_t dword190;
    uint32_t dword194;
    uint8_t flag198;
    uint16_t word199;
    uint32_t dword201;
    uint32_t dword205;
    uint16_t word209;
    uint8_t flag211;
    int32_t int212;
    uint32_t dword216;
    uint32_t dword220;
    uint32_t entry_count;
    CvnDbStateEntry entries[1];
} CvnDbState;
#define CVN_DB_STATE_SIZE_40 199

/* Application database pair (kind 63), 18 bytes: application name 9 and
 * database name 9 (item 10 each). */
typedef struct CvnAppDb {
    char application[9];
    char database[9];
} CvnAppDb;

/* Extended application info record (kind 75), 48 bytes: application name 9
 * (item 10), name31_9 (item 10), word40 and word42 (item 4), dword44
 * (item 6). */
typedef struct CvnAppInfoEx {
    char application[9];
    char name31_9[31];
    uint16_t word40;
    uint16_t word42;
    uint32_t dword44;
} CvnAppInfoEx;

/* The file info record (kind 76) is the utility layer's CvnUtilFileInfo
 * (cvnutil_dbinfo.h); its two leading 9-byte names travel as item 10 each,
 * its path as item 10, its numbers as item 6. */

/* Storage statistics entry record (kind 78), 298 bytes: word0 (item 4),
 * text 288 (item 10), an 8-byte number (item 8). The summary record (kind
 * 79) is a CvnSdLocalTime. */
typedef struct CvnSMStatsEntry {
    uint16_t word0;
    char text[288];
    double number;
} CvnSMStatsEntry;

/* Database status record (kind 80), 22 bytes: application name 9, database
 * name 9 (item 10), word18 and word20 (item 4). */
typedef struct CvnDbStatus {
    char application[9];
    char database[9];
    uint16_t word18;
    uint16_t word20;
} CvnDbStatus;

/* ---- Member, outline, partition and annexed object records ---- */

/* Currency rate info record (kind 64), 405 bytes: five member names of 81
 * bytes (item 10), always five. */
typedef struct CvnCurrencyRateInfo {
    char members[5][81];
} CvnCurrencyRateInfo;

/* Server member info record (kind 65), 666 bytes.
 *   off size item field
 *     0   81  10  member name
 *    81    4   6  dword81
 *    85   81  10  name81_85
 *   166    4   6  dword166
 *   170    2   4  word170
 *   172    2   3  short172     174 2 3 short174   176 2 3 short176
 *   178    2   4  word178
 *   180    1   9  flag180
 *   181   81  10  name81_181
 *   262   80  10  text80_262
 *   342   81  10  name81_342   423 name81_423   504 name81_504   585 name81_585 */
typedef struct CvnServerMemberInfo {
    char name[81];
    uint32_t dword81;
    char name81_85[81];
    uint32_t dword166;
    uint16_t word170;
    int16_t short172;
    int16_t short174;
    int16_t short176;
    uint16_t word178;
    uint8_t flag180;
    char name81_181[81];
    char text80_262[80];
    char name81_342[81];
    char name81_423[81];
    char name81_504[81];
    char name81_585[81];
} CvnServerMemberInfo;

/* Dimension info record (kind 74), 177 bytes: dimension name 81 (item 10),
 * dword81 (6), word85 (4), word87 (4), dword89 (6), dword93 (6), text80_97
 * (10). */
typedef struct CvnDimInfo {
    char name[81];
    uint32_t dword81;
    uint16_t word85;
    uint16_t word87;
    uint32_t dword89;
    uint32_t dword93;
    char text80_97[80];
} CvnDimInfo;

/* Server member query (kind 81), 348 bytes, declared 348.
 *   off size item field
 *     0   81  10  member name
 *    81    4   6  query type     85 4 6 query options
 *    89   81  10  dimension name
 *   170   81  10  first text argument   251 81 10 second text argument
 *   332    4   6  first member query count   336 4 6 second
 *   340    8      not carried */
typedef struct CvnMemberQuery {
    char member[81];
    uint32_t query_type;
    uint32_t options;
    char dimension[81];
    char arg1[81];
    char arg2[81];
    uint32_t count1;
    uint32_t count2;
    uint8_t gap340[8];
} CvnMemberQuery;

/* Outline information record (kind 82): 37 + 31 x n bytes as received;
 * the sender declares 316.
 *   off size item field
 *     0    1   9  case-sensitive flag
 *     1    2   4  outline type: 0 normal, 1 currency
 *     3    1   9  automatic dense/sparse flag
 *     4    2   4  alias table count n
 *     6  31n  10  alias table names, 31 bytes each */
typedef struct CvnOutlineInfo {
    uint8_t case_sensitive;
    uint16_t outline_type;
    uint8_t auto_dense_sparse;
    uint16_t alias_count;
    char alias_tables[1][31];
} CvnOutlineInfo;

/* Member information record (kind 83): the 184-byte short form, which is
 * also the head of every outline item, and the 444-byte long form (short
 * form, member note, child count) for callers of API 0x50000 and later.
 *   off size item field
 *     0   81  10  member name
 *    81    2   4  level: 0 for a leaf, else 1 + the highest child level
 *    83    2   4  generation: 0 the root, 1 a dimension, +1 per step down
 *    85    2   4  consolidation operator: 0 + 1 - 2 * 3 / 4 % 5 ~
 *    87    1   9  flag of property code "T"
 *    88    1   9  flag of property code "E" (accounts members)
 *    89    2   9  currency conversion code 0 to 2; its high byte does not
 *                 travel
 *    91   81  10  currency field: currency name (country dimension) or
 *                 currency category (accounts dimension)
 *   172    2   4  time-balance code: 0 none, 1 first, 2 last, 3 average
 *   174    2   4  skip code: 0 none, 1 missing, 2 zeros, 3 both
 *   176    2   4  storage kind: 0 normal, 1 never shared, 2 label only,
 *                 3 shared, 4 dynamic calc and store, 5 dynamic calc
 *   178    2   4  dimensions: 0 dense, 1 sparse
 *   180    2   4  dimensions: type 0 none, 1 accounts, 2 time, 3 country,
 *                 4 currency type, 5 currency partition
 *   182    2   4  dimensions: category 0 to 11
 *   184  256  10  long form: member note, empty for none
 *   440    4   6  long form: number of children */
typedef struct CvnMemberInfoShort {
    char name[81];
    uint16_t level;
    uint16_t generation;
    uint16_t consolidation;
    uint8_t flag_t;
    uint8_t flag_e;
    uint16_t currency_conversion;
    char currency[81];
    uint16_t time_balance;
    uint16_t skip;
    uint16_t storage;
    uint16_t dense_sparse;
    uint16_t dimension_type;
    uint16_t dimension_category;
} CvnMemberInfoShort;

typedef struct CvnMemberInfo {
    CvnMemberInfoShort head;
    char note[256];
    uint32_t child_count;
} CvnMemberInfo;
#define CVN_MEMBER_INFO_SIZE_40 184

/* Partition info record (kind 84), 69 bytes.
 *   off size item field
 *     0    2   4  word0    2 2 4 word2    4 2 4 word4
 *     6   31  10  name31_6
 *    37    9  10  application name   46 9 10 database name
 *    55    4   6  dword55  59 4 6 dword59
 *    63    1   9  flag63   64 1 9 flag64
 *    65    4   6  dword65 */
typedef struct CvnPartitionInfo {
    uint16_t word0;
    uint16_t word2;
    uint16_t word4;
    char name31_6[31];
    char application[9];
    char database[9];
    uint32_t dword55;
    uint32_t dword59;
    uint8_t flag63;
    uint8_t flag64;
    uint32_t dword65;
} CvnPartitionInfo;

/* Annexed cell address (kind 89), 32 bytes with two gaps that do not
 * travel; declared 24; a received record is the size field's value (124
 * from a sender of this layout) bytes long, at least 32.
 *   off size item field
 *     0    8   8  first cell coordinate
 *     8    8   8  second cell coordinate
 *    16    4   6  object identifier part
 *    20    4      not carried
 *    24    4   5  object number
 *    28    4      not carried
 * Wire order: 16, 0, 8, 24. */
typedef struct CvnCellAddress {
    double coord0;
    double coord1;
    uint32_t object_part;
    uint8_t gap20[4];
    int32_t number;
    uint8_t gap28[4];
} CvnCellAddress;

/* Packed annexed cell address (kind 86), 24 bytes in wire order: object
 * identifier part at 0 (item 6), coordinates at 4 and 12 (item 8), object
 * number at 20 (item 5). Declared 24; received like kind 89. */
typedef struct CvnPackedCellAddress {
    uint32_t object_part;
    double coord0;
    double coord1;
    int32_t number;
} CvnPackedCellAddress;

/* Text area of an annexed object descriptor, 600 bytes: a cell note (object
 * kind 0) fills it as one text of at most 599 characters and travels as one
 * string item; every other kind holds a text of 512 bytes and a description
 * of 80, sent as two string items, the last 8 bytes unused. */
typedef union CvnAnnexText {
    char note[600];
    struct CvnAnnexTextParts {
        char text[512];
        char description[80];
        uint8_t unused[8];
    } parts;
} CvnAnnexText;

/* Annexed object descriptor (kind 88), 685 bytes; declared 677; a received
 * record is the size field's value (777 from a sender of this layout) bytes
 * long, at least 685.
 *   off size item field
 *     0    4   6  object identifier
 *     4    2   4  annexed object kind (0: cell note)
 *     6    2   4  storage flags
 *     8   32      annexed cell address (its wire order: 24, 8, 16, 32)
 *    40   31  10  user who created or last changed the object
 *    71    4   6  modification time (calendar seconds)
 *    75    2   4  attribute word
 *    77    4   6  member count of the cell address
 *    81    4   6  member names reference: a client address the peer
 *                 cannot use; always sent as 0
 *    85  600  10  text area
 * Wire order: 0, 4, 6, the cell address, 40, 71, 75, 77, 81, text items. */
typedef struct CvnAnnex {
    uint32_t id;
    uint16_t kind;
    uint16_t storage_flags;
    CvnCellAddress address;
    char user[31];
    uint32_t modified;
    uint16_t attributes;
    uint32_t member_count;
    uint32_t member_names;
    CvnAnnexText text;
} CvnAnnex;

/* Packed annexed object descriptor (kind 85), 677 bytes, declared 677: the
 * items of kind 88 in the same order, packed: id 0, kind 4, storage flags 6,
 * object identifier part 8, coordinates 12 and 20, object number 28, user
 * 32, modification time 63, attribute word 67, member count 69, member names
 * reference 73 (sent as 0), text area 77. Received like kind 88. */
typedef struct CvnPackedAnnex {
    uint32_t id;
    uint16_t kind;
    uint16_t storage_flags;
    uint32_t object_part;
    double coord0;
    double coord1;
    int32_t number;
    char user[31];
    uint32_t modified;
    uint16_t attributes;
    uint32_t member_count;
    uint32_t member_names;
    CvnAnnexText text;
} CvnPackedAnnex;

/* Pair node of a member-list group of the extended member information
 * record: two strings and the next node. */
typedef struct CvnMemberPair {
    char* first;
    char* second;
    struct CvnMemberPair* next;
} CvnMemberPair;

/* Name list node of the extended member information record. */
typedef struct CvnNameNode {
    char* name;
    struct CvnNameNode* next;
} CvnNameNode;

/* Member-list group slot: the group name and its first pair node. */
typedef struct CvnMemberGroup {
    char* name;
    CvnMemberPair* pairs;
} CvnMemberGroup;

/* Field selectors of the extended member information record. A selector
 * with bit 31 clear is present when its bits meet mask A, one with bit 31
 * set when its low 31 bits meet mask B. */
#define CVN_MBX_MASK_B_BIT 0x80000000u

/* Extended member information record (kind 90): 635 bytes where a pointer
 * takes 4 bytes (offsets below); holds native pointers, so it is larger on
 * 64-bit. Every field travels only when its selector is present in the
 * masks; a NULL string pointer travels as an empty string. The receiver
 * allocates every string and node through the session's allocator; the
 * caller owns and frees them with the record.
 *   off size item selector     field
 *     0   81  10  0x1          member name
 *    81    2   4  0x2          level      83 0x4 generation   85 0x8 property word
 *    87    1   9  0x10         property byte  88 0x20   89 0x40
 *    90    1                   not carried
 *    91   81  10  0x80         currency conversion member name
 *   172   12   4  0x100..0x2000 six property words
 *   184  256  10  0x4000       member text
 *   440    4   6  0x8001       child count (mask A bit 0 or bit 15)
 *   444    4  10  0x2000000    string   448 0x4000000   452 0x8000000
 *   456    4   6  0x80000      member-list group count g (at most 10)
 *   460   40   6  0x80000      pair count of each group
 *   500   80  10  0x80000      per group: name, first pair node
 *   580    4   6  0x1000000    name list count c
 *   584    4  10  0x1000000    first name list node
 *   588    4   6  0x20000000   dword588
 *   592    2                   not carried
 *   594    4   6  0x40000      dword594   598 0x10000 dword598
 *   602    4  10  0x100000     string   606 0x200000  610 0x400000  614 0x800000
 *   618    4  10  0x20000      string
 *   622    4   6  always       mask A     626 mask B
 *   630    4   6  0x80000001   dword630
 *   634    1   9  0x40000000   flag634 */
typedef struct CvnMemberInfoEx {
    CvnMemberInfo info;
    char* str444;
    char* str448;
    char* str452;
    uint32_t group_count;
    uint32_t pair_counts[10];
    CvnMemberGroup groups[10];
    uint32_t name_count;
    CvnNameNode* names;
    uint32_t dword588;
    uint16_t gap592;
    uint32_t dword594;
    uint32_t dword598;
    char* str602;
    char* str606;
    char* str610;
    char* str614;
    char* str618;
    uint32_t mask_a;
    uint32_t mask_b;
    uint32_t dword630;
    uint8_t flag634;
} CvnMemberInfoEx;
#define CVN_MEMBER_INFO_EX_GROUPS 10

/* ---- Object files ---- */

/* Object header block of the opcode file container (outline, rules and
 * partition files), 84 bytes; the client API's container calls and the
 * data-load library's object file reader fill it from a file's header.
 * Each name is NUL-terminated within its field.
 *   off size field
 *     0   31 server name
 *    31    9 application name
 *    40    9 database name
 *    49   31 user name
 *    80    4 header value, carried unchanged */
typedef struct CvnObjectHeader {
    char server[31];
    char application[9];
    char database[9];
    char user[31];
    uint32_t header_value;
} CvnObjectHeader;

#pragma pack(pop)

#ifdef __cplusplus
}  // extern "C"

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
static_assert(sizeof(CvnDsnInfo) == 199, "data source record is 199 bytes");
static_assert(sizeof(CvnSqlTable) == 389, "SQL table record is 389 bytes");
static_assert(sizeof(CvnSqlColumn) == 657, "SQL column record is 657 bytes");
static_assert(sizeof(CvnObjectInfo) == 89, "object info record is 89 bytes");
static_assert(offsetof(CvnAppInfo, databases) == 50, "database names start at 50");
static_assert(sizeof(CvnAppInfo) == 59, "application info record with one name is 59 bytes");
static_assert(sizeof(CvnAppState) == 96, "application state record is 96 bytes");
static_assert(sizeof(CvnDbStateEntry) == 270, "database state entry is 270 bytes");
static_assert(offsetof(CvnDbState, word199) == CVN_DB_STATE_SIZE_40,
              "the API 4.0 database state ends at 199");
static_assert(offsetof(CvnDbState, entries) == 228, "database state entries start at 228");
static_assert(sizeof(CvnDbState) == 498, "database state record with one entry is 498 bytes");
static_assert(sizeof(CvnAppDb) == 18, "application database pair is 18 bytes");
static_assert(sizeof(CvnAppInfoEx) == 48, "extended application info record is 48 bytes");
static_assert(sizeof(CvnSMStatsEntry) == 298, "storage statistics entry is 298 bytes");
static_assert(sizeof(CvnDbStatus) == 22, "database status record is 22 bytes");
static_assert(sizeof(CvnCurrencyRateInfo) == 405, "currency rate info record is 405 bytes");
static_assert(sizeof(CvnServerMemberInfo) == 666, "server member info record is 666 bytes");
static_assert(sizeof(CvnDimInfo) == 177, "dimension info record is 177 bytes");
static_assert(sizeof(CvnMemberQuery) == 348, "server member query is 348 bytes");
static_assert(offsetof(CvnOutlineInfo, alias_tables) == 6, "alias table names start at 6");
static_assert(sizeof(CvnMemberInfo) == 444, "member information record is 444 bytes");
static_assert(sizeof(CvnMemberInfoShort) == CVN_MEMBER_INFO_SIZE_40, "the short member record is 184 bytes");
static_assert(offsetof(CvnMemberInfoShort, currency) == 91, "member information record layout");
static_assert(offsetof(CvnMemberInfoShort, time_balance) == 172, "member information record layout");
static_assert(offsetof(CvnMemberInfo, note) == CVN_MEMBER_INFO_SIZE_40, "the API 4.0 member record ends");
static_assert(sizeof(CvnPartitionInfo) == 69, "partition info record is 69 bytes");
static_assert(sizeof(CvnObjectHeader) == 84, "object header block is 84 bytes");
static_assert(sizeof(CvnCellAddress) == 32, "annexed cell address is 32 bytes");
static_assert(sizeof(CvnPackedCellAddress) == 24, "packed annexed cell address is 24 bytes");
static_assert(sizeof(CvnAnnexText) == 600, "annexed object text area is 600 bytes");
static_assert(offsetof(CvnAnnex, text) == 85, "the text area starts at 85");
static_assert(sizeof(CvnAnnex) == 685, "annexed object descriptor is 685 bytes");
static_assert(offsetof(CvnPackedAnnex, text) == 77, "the packed text area starts at 77");
static_assert(sizeof(CvnPackedAnnex) == 677, "packed annexed object descriptor is 677 bytes");
static_assert(sizeof(void*) != 4 || sizeof(CvnMemberInfoEx) == 635,
              "extended member information record is 635 bytes with 4-byte pointers");
#endif

#endif
