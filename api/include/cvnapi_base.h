/* Client API (cvnapi): what every export family has in common. The export
 * macro, the message numbers of group 1030 that the library returns and
 * reports, the API version, the pending codes, and the packed records that
 * cross the boundary: init record, instance record, context record.
 * Usable from C and C++. */
#ifndef CVNAPI_BASE_H
#define CVNAPI_BASE_H

#include <stddef.h>
#include <stdint.h>

#include "cvnsession.h"

#if defined(CVNAPI_BUILDING)
#define CVNAPI_EXPORT __attribute__((visibility("default")))
#else
#define CVNAPI_EXPORT
#endif

#ifdef __cplusplus
#define CVNAPI_EXTERN_C extern "C"
#else
#define CVNAPI_EXTERN_C
#endif

#define CVNAPI_API CVNAPI_EXTERN_C CVNAPI_EXPORT

/* The version of the interface this library implements; callers written for
 * a later one are refused. */
#define CVNAPI_VERSION 0x50200u

/* Message numbers of group 1030 (0 is success). */
enum CvnApiStatusCode {
    CVNAPI_OK = 0,
    CVNAPI_BAD_INSTANCE = 1030000,         /* NULL or ended instance handle; no message */
    CVNAPI_BAD_CONTEXT = 1030001,          /* NULL or ended context handle; no message */
    CVNAPI_CONTEXT_BUSY = 1030002,         /* the context is in another exchange; level 6 */
    CVNAPI_TOO_BIG = 1030005,              /* above the maximum buffer size; level 4 */
    CVNAPI_NO_FREE_CONTEXT = 1030006,      /* the context table is full; level 4 */
    CVNAPI_NO_INIT_RECORD = 1030007,       /* CvnInit without init record; no message */
    CVNAPI_MISSING_ARG = 1030008,          /* required argument missing; level 4 */
    CVNAPI_NAME_TOO_LONG = 1030009,        /* name longer than its limit; level 4 */
    CVNAPI_NAME_BLANK = 1030010,           /* blank in an application, database or file name */
    CVNAPI_NAME_BAD_CHAR = 1030011,        /* control or forbidden character in such a name */
    CVNAPI_NOT_PRIVILEGED = 1030012,       /* call reserved to privileged instances; level 6 */
    CVNAPI_LOCAL_CONTEXT = 1030013,        /* call not allowed on a local context; level 6 */
    CVNAPI_BAD_OBJECT_TYPE = 1030014,      /* object type 0 or out of range; level 4 */
    CVNAPI_SEVERAL_OBJECT_TYPES = 1030015, /* several object types where one is required */
    CVNAPI_NOT_LOCAL = 1030016,            /* a server context where a local one is required */
    CVNAPI_CLIENT_ID_FILE = 1030018,       /* client id file cannot be created or written */
    CVNAPI_BAD_VERSION = 1030019,          /* API version above CVNAPI_VERSION; no message */
    CVNAPI_NO_MSGDB_PATH = 1030020,        /* no message database path; no message */
    CVNAPI_PASSWORD_TOO_LONG = 1030021,    /* password longer than a login can send; level 4 */
    CVNAPI_LOCALE_START = 1030723,         /* the locale library does not start */
    CVNAPI_LOCALE_SET = 1030724,           /* the locale cannot be set */
    CVNAPI_LOCALE_HANDLE = 1030725,        /* no locale handle */
    /* Partitions (level 4). */
    CVNAPI_PART_KIND_MASK_ZERO = 1030700,   /* partition kind mask 0 */
    CVNAPI_PART_KIND_MASK_BIG = 1030701,    /* kind mask 8 or more; arg: the mask */
    CVNAPI_PART_SECOND_MASK_ZERO = 1030702, /* second mask 0 */
    CVNAPI_PART_SECOND_MASK_BIG = 1030703,  /* second mask 4 or more; arg: the mask */
    CVNAPI_PART_BAD_COUNT = 1030704,        /* replication entry count; arg: the count */
    CVNAPI_PART_MISSING = 1030705,          /* missing entry, string or definition; arg: function */
    CVNAPI_PART_BAD_PLACE = 1030706,        /* definition place not 0 or 1; arg: the place */
    CVNAPI_PART_BAD_FILE = 1030709,         /* definition file handle 0 or below; arg: function */
    CVNAPI_PART_THIRD_MASK_ZERO = 1030710,  /* third mask 0 */
    CVNAPI_PART_THIRD_MASK_BIG = 1030711,   /* third mask 4 or more; arg: the mask */
    /* Application and database administration. */
    CVNAPI_NOT_SUPPORTED = 1030106,    /* the call is not supported (its name); level 4 */
    CVNAPI_LOCAL_APP_EXISTS = 1030207, /* local application already exists (application) */
    CVNAPI_LOCAL_DB_EXISTS = 1030210,  /* local database already exists (application, database) */
    CVNAPI_LOCAL_APP_RENAME = 1030300, /* local application cannot be renamed (old, new) */
    CVNAPI_LOCAL_DB_RENAME = 1030301,  /* local database cannot be renamed (old, new) */
    CVNAPI_OUTLINE_WRITE = 1030302,    /* the empty outline file cannot be written */
    /* The local object store; level 4 unless said. */
    CVNAPI_LOCAL_FILE_OPEN = 1030100,    /* local file cannot be opened (name) */
    CVNAPI_COPY_SOURCE = 1030200,        /* copy source cannot be opened (path) */
    CVNAPI_LOCAL_WRITE = 1030201,        /* destination or new object file (path) */
    CVNAPI_LOCAL_DELETE = 1030202,       /* local object cannot be deleted (path) */
    CVNAPI_LOCAL_RENAME = 1030203,       /* local object cannot be renamed (old name) */
    CVNAPI_CLIENT_DIR_CREATE = 1030204,  /* client folder cannot be created (path) */
    CVNAPI_CLIENT_DIR_MISSING = 1030205, /* client folder missing (path) */
    CVNAPI_APP_DIR_CREATE = 1030206,     /* application folder cannot be created */
    CVNAPI_APP_DIR_MISSING = 1030208,    /* application folder missing */
    CVNAPI_DB_DIR_CREATE = 1030209,      /* database folder cannot be created */
    CVNAPI_DB_DIR_MISSING = 1030211,     /* database folder missing */
    CVNAPI_NO_LOCAL_OBJECT = 1030212,    /* local object does not exist; no message */
    CVNAPI_LOG_WRITE = 1030213,          /* log destination cannot be written (path) */
    /* Substitution variable names, checked before any connection; level 4. */
    CVNAPI_VAR_NAME_EMPTY = 1030531,    /* empty variable name */
    CVNAPI_VAR_NAME_TOO_LONG = 1030532, /* name of 81 characters or more */
    CVNAPI_VAR_NAME_BAD_CHAR = 1030533, /* neither letter, digit nor "_" */

    /* Group 1021: the local ODBC road of the SQL calls (cvnapi_odbc.h).
     * Level in brackets; those of level 4 end a call with their number. */
    CVNAPI_ODBC_CONNECTED = 1021000,      /* (2) local connection made */
    CVNAPI_ODBC_CONNECT_FAILED = 1021001, /* (4) local connect failed */
    CVNAPI_ODBC_DISCONNECTED = 1021002,   /* (2) local connection closed */
    CVNAPI_ODBC_TEXT_SERVER = 1021003,    /* (2) connection text names a server */
    CVNAPI_ODBC_TEXT_NO_SERVER = 1021004, /* (2) connection text without a server */
    CVNAPI_ODBC_TEXT_FAILED = 1021005,    /* (2) connection text cannot be built */
    CVNAPI_ODBC_SQL_TEXT = 1021006,       /* (2) SQL text about to run */
    CVNAPI_ODBC_SQL_MEMORY = 1021007,     /* (2) no memory for the SQL text */
    CVNAPI_ODBC_RECORD_MEMORY = 1021008,  /* (2) no memory for a connection record */
    CVNAPI_ODBC_BIND_MEMORY = 1021010,    /* (4) no memory to bind the result columns */
    CVNAPI_ODBC_ROW = 1021012,            /* (1) row text */
    CVNAPI_ODBC_STATE = 1021013,          /* (2) ODBC state and text */
    CVNAPI_ODBC_NATIVE = 1021014,         /* (2) ODBC native error number */
    CVNAPI_ODBC_QUERY_FAILED = 1021015,   /* (4) query failed */
    CVNAPI_ODBC_QUERY_RAN = 1021016,      /* (2) query ran */
    CVNAPI_ODBC_NO_CONNECTION = 1021017,  /* (4) no local connection with that handle */
    CVNAPI_ODBC_NO_DRIVER = 1021020,      /* (2) data source without a driver entry */
    CVNAPI_ODBC_LIST_FAILED = 1021024,    /* (4) data source listing failed */
    CVNAPI_ODBC_TABLES_FAILED = 1021027,  /* (4) table listing failed */
    CVNAPI_ODBC_COLUMNS_FAILED = 1021028, /* (4) column listing failed */
    CVNAPI_ODBC_NO_TABLES = 1021030,      /* (2) no tables */
    CVNAPI_ODBC_NO_COLUMNS = 1021031,     /* (2) no columns */
    CVNAPI_ODBC_NO_TABLE = 1021034,       /* (4) no table given */
    CVNAPI_ODBC_WIDTH_CUT = 1021035,      /* (2) column width cut to 512 */
    CVNAPI_ODBC_VALUE_TOO_LONG = 1021036, /* (2) connection value too long */
    /* Annexed cell objects (cvnapi_annex.h); level 4 unless said. */
    CVNAPI_ANX_FILE_TOO_BIG = 1030712,  /* file above the application's limit (KB) */
    CVNAPI_ANX_MEMBER_COUNT = 1030713,  /* member count 0 or above the maximum */
    CVNAPI_ANX_STORAGE_FLAGS = 1030714, /* storage flags neither 1 nor 0x10 */
    CVNAPI_ANX_MODE = 1030715,          /* update or get mode out of range or unfit */
    CVNAPI_ANX_KIND = 1030717,          /* kind other than note, file or URL */
    CVNAPI_ANX_NOTE_MODE = 1030718,     /* a note is only replaced whole (mode 2) */
    CVNAPI_ANX_FILE_STORAGE = 1030719,  /* a file attached with storage flags 1 */
    CVNAPI_ANX_NOTE_EMPTY = 1030720,    /* a note without text */
    CVNAPI_ANX_URL_MODE = 1030721,      /* URL with storage flags or mode other than 1 / 2 */
    CVNAPI_ANX_URL_EMPTY = 1030722,     /* a URL without text */
    CVNAPI_ANX_REFUSED = 1140002,       /* the server refused an attach; no message */
    CVNAPI_ANX_NOT_FOUND = 1140003,     /* no descriptor came back; no message */
    CVNAPI_ANX_LIST_SHORT = 1140010,    /* a list element is missing; no message */

    /* Outline change files (level 4). */
    CVNAPI_OTLCHG_ARG_MISSING = 1030707, /* args: the parameter's word, its position */
    CVNAPI_OTLCHG_NO_FILES = 1030708     /* file name count 0; arg: its position */
};

/* Pending codes: why a context keeps its connection open between calls. A
 * call that requires code N also accepts an idle context. */
enum CvnPendingCode {
    CVN_PENDING_IDLE = 0,
    CVN_PENDING_STREAM = 1,  /* request stream open: more strings may be sent */
    CVN_PENDING_STRINGS = 2, /* result strings pending */
    CVN_PENDING_PROCESS = 3, /* server process running */
    CVN_PENDING_TABLE = 4,   /* table transfer */
    CVN_PENDING_STOPPED = 5, /* retrieval stopped by the retrieval callback */
    CVN_PENDING_ANY = 98     /* check argument only: any state is accepted */
};

/* Init record, 46 bytes with 4-byte pointers, byte-packed; caller-owned,
 * CvnInit copies what it needs. On a 64-bit host each of the eight pointer
 * fields is 4 bytes wider.
 *   off size field
 *     0    4 API version the caller was written for (at most CVNAPI_VERSION)
 *     4    4 user context: first argument of every message callback call
 *     8    2 maximum contexts: 0 or 256 and above mean 255
 *    10    4 maximum buffer size for CvnAlloc/CvnRealloc; 0: no limit
 *    14  ptr local path (NULL or empty: PEVRAPATH, else "\pevra32\client\")
 *    18  ptr message database file (NULL or empty: PEVRAMSGPATH, else
 *            PEVRAPATH\bin\corvane.mdb when it exists, else the copy
 *            installed with the libraries in <prefix>/share/corvane)
 *    22  ptr allocate callback   } NULL: the built-in allocator
 *    26  ptr reallocate callback }
 *    30  ptr free callback       }
 *    34  ptr message callback (NULL: the default message callback)
 *    38  ptr help file path (NULL or empty: PEVRAPATH\bin\cvnapiw.hlp)
 *    42  ptr reserved: NULL, or the Basic binding's caller identification */
#pragma pack(push, 1)
typedef struct CvnInitRec {
    uint32_t api_version;
    uint32_t user_context;
    uint16_t max_contexts;
    uint32_t max_buffer_size;
    const char* local_path;
    const char* message_db_path;
    CvnAllocFunc alloc_fn;
    CvnReallocFunc realloc_fn;
    CvnFreeFunc free_fn;
    CvnMessageFunc message_fn;
    const char* help_file;
    const void* reserved;
} CvnInitRec;

/* Instance record, 63 bytes with 4-byte pointers, byte-packed; the instance
 * handle points to it. The Basic binding keeps its message stack in the
 * three fields after reserved2.
 *   off size field
 *     0    8 reserved, zero
 *     8  ptr context table: max_contexts pointers, NULL for a free slot
 *    12  ptr session block template, copied into every context
 *    16    2 instance id: (random AND 0x7E00) OR live count; 0x100 privileged
 *    18   18 reserved, zero
 *    36    4 maximum buffer size (0xFFFFFFFF: no limit)
 *    40    2 maximum contexts (1 to 255)
 *    42  ptr local path, ending in "\"
 *    46  ptr help file path (may be empty)
 *    50    1 reserved, zero
 *    51  ptr Basic binding: message stack
 *    55    2 Basic binding: messages on the stack
 *    57    2 Basic binding: stack capacity
 *    59    4 locale handle of the multi-byte locale library */
typedef struct CvnContextRec CvnContextRec;
typedef struct CvnInstanceRec {
    uint8_t reserved0[8];
    CvnContextRec** contexts;
    CvnSessionBlock* session_template;
    uint16_t instance_id;
    uint8_t reserved1[18];
    uint32_t max_buffer_size;
    uint16_t max_contexts;
    char* local_path;
    char* help_file;
    uint8_t reserved2;
    void* message_stack;
    uint16_t message_count;
    uint16_t message_capacity;
    uint32_t locale_handle;
} CvnInstanceRec;

/* Context record, 36 bytes with 4-byte pointers, byte-packed; the context
 * handle points to it. The outline API reads the session block and the
 * login key.
 *   off size field
 *     0  ptr owning instance record
 *     4  ptr the context's own session block
 *     8    2 context id: (random AND 0x7E00) OR privileged bit OR slot index
 *    10    1 local flag: 1 for a local context, 0 for a login
 *    11    4 login key from the agent
 *    15    6 server version, three u16 (0 until known)
 *    21    2 access level to the active database
 *    23    2 pending code (CVN_PENDING_*)
 *    25    2 request code of the open calculation stream
 *    27    1 output flag of the open report stream
 *    28    4 reserved
 *    32    4 locale handle (copy of the session block's) */
struct CvnContextRec {
    CvnInstanceRec* instance;
    CvnSessionBlock* session;
    uint16_t context_id;
    uint8_t local;
    uint32_t login_key;
    uint16_t version[3];
    uint16_t access_level;
    uint16_t pending;
    uint16_t calc_request;
    uint8_t output_flag;
    uint8_t reserved[4];
    uint32_t locale_handle;
};
#pragma pack(pop)

/* The instance and context handles. */
typedef CvnInstanceRec* CVN_HINSTANCE;
typedef CvnContextRec* CVN_HCTX;

#ifdef __cplusplus
#define CVNAPI_PTR_EXTRA (sizeof(void*) - 4)
static_assert(sizeof(CvnInitRec) == 46 + 8 * CVNAPI_PTR_EXTRA, "init record is 46 bytes plus pointers");
static_assert(offsetof(CvnInitRec, local_path) == 14, "init record layout");
static_assert(offsetof(CvnInstanceRec, instance_id) == 16 + 2 * CVNAPI_PTR_EXTRA, "instance record layout");
static_assert(offsetof(CvnInstanceRec, max_buffer_size) == 36 + 2 * CVNAPI_PTR_EXTRA,
              "instance record layout");
static_assert(offsetof(CvnInstanceRec, message_stack) == 51 + 4 * CVNAPI_PTR_EXTRA, "instance record layout");
static_assert(sizeof(CvnInstanceRec) == 63 + 5 * CVNAPI_PTR_EXTRA,
              "instance record is 63 bytes plus pointers");
static_assert(offsetof(CvnContextRec, context_id) == 8 + 2 * CVNAPI_PTR_EXTRA, "context record layout");
static_assert(offsetof(CvnContextRec, login_key) == 11 + 2 * CVNAPI_PTR_EXTRA, "context record layout");
static_assert(offsetof(CvnContextRec, pending) == 23 + 2 * CVNAPI_PTR_EXTRA, "context record layout");
static_assert(sizeof(CvnContextRec) == 36 + 2 * CVNAPI_PTR_EXTRA, "context record is 36 bytes plus pointers");
#endif

#endif
