/* Drill-through client (cvndtapi): reads reports of the drill-through
 * service for a data cell's drill-through link. A program makes a report
 * context, hands it the link's connection string and the cell's member
 * strings, connects, executes one report and reads its columns, the
 * distinct values of a column and its rows in blocks.
 *
 * Results are 32-bit numbers: 0 success; a number of CvnDTStatus; a status
 * of the drill-through service; or a transport message number. The records
 * below are byte-packed and hold no pointers; their sizes are fixed.
 * Usable from C and C++. */
#ifndef CVNDTAPI_H
#define CVNDTAPI_H

#include <stdint.h>

#if defined(CVNDTAPI_BUILDING)
#define CVNDTAPI_EXPORT __attribute__((visibility("default")))
#else
#define CVNDTAPI_EXPORT
#endif

#ifdef __cplusplus
#define CVNDTAPI_API extern "C" CVNDTAPI_EXPORT
#else
#define CVNDTAPI_API CVNDTAPI_EXPORT
#endif

/* The number space of the drill-through libraries (900001 to 900018); the
 * session library uses the numbers marked "session" for its own failures. */
enum CvnDTStatus {
    CVNDT_FIRST = 900001,
    CVNDT_NULL_ARGUMENT = 900001,   /* an argument is null, or no context could be made */
    CVNDT_NO_MEMORY = 900002,       /* session: no memory for a result buffer */
    CVNDT_UNEXPECTED = 900004,      /* an unexpected failure inside a function */
    CVNDT_NO_ERROR_RECORD = 900005, /* a failure whose error record cannot be made */
    CVNDT_NOT_ALLOWED = 900007,     /* not allowed in the context's state, or inconsistent input */
    CVNDT_BAD_INDEX = 900008,       /* an index out of range, a missing entry or member string */
    CVNDT_CANCELLED = 900010,       /* session: the user cancelled */
    CVNDT_NO_DATA_SOURCE = 900011,  /* session: the login information names no data source */
    CVNDT_NO_REPORTS = 900012,      /* session: no reports for the data cell */
    CVNDT_EMPTY_SERVICE = 900014,   /* the service connection text is empty */
    CVNDT_LOGIN_FAILED = 900015,    /* the login to the service failed */
    CVNDT_NO_COLUMNS = 900018,      /* session: the executed report has no columns */
    CVNDT_LAST = 900018
};

/* A reply of the service that brings more than the client holds for one
 * reply is refused with one of these numbers of the transport's group; the
 * message database gives each a text that names the limit passed, and that
 * text is the failure's text. */
enum CvnDTReplyRefusal {
    CVNDT_REPLY_CELLS = 1040019,       /* a data block of more cells */
    CVNDT_REPLY_VALUES = 1040020,      /* more filter values of one column */
    CVNDT_REPLY_VALUE_BYTES = 1040021, /* more bytes of filter values */
    CVNDT_REPLY_ENTRIES = 1040022,     /* more report entries */
    CVNDT_REPLY_COLUMNS = 1040023      /* more column descriptors */
};

/* Widths of the records' text fields, terminating byte included. */
enum CvnDTWidths {
    CVNDT_NAME_LEN = 31,        /* host, data source, user, password */
    CVNDT_REPORT_NAME_LEN = 81, /* report name: at most 80 characters */
    CVNDT_COLUMN_NAME_LEN = 81, /* table and column names */
    CVNDT_CONDITION_LEN = 255,  /* filter condition (ended by the byte behind it) */
    CVNDT_CELL_TEXT_LEN = 256   /* cell text: at most 255 characters */
};

/* Prompt flags of the info record. */
enum CvnDTPrompt {
    CVNDT_PROMPT_SERVICE_HOST = 1, /* the service host is to be asked for */
    CVNDT_PROMPT_SOURCE_LOGIN = 2  /* the data-source user and password are to be asked for */
};

/* Data kinds of a column info. */
enum CvnDTKind { CVNDT_KIND_NUMERIC = 8, CVNDT_KIND_CHARACTER = 10, CVNDT_KIND_OTHER = 11 };

#pragma pack(push, 1)

/* Login information, 126 bytes:
 *   off size field
 *     0   31 service host name
 *    31   31 data-source name
 *    62   31 data-source user
 *    93   31 data-source password (never filled when the context hands it out)
 *   124    2 prompt flags (CvnDTPrompt) */
typedef struct CvnDTInfo {
    char host[CVNDT_NAME_LEN];
    char source[CVNDT_NAME_LEN];
    char user[CVNDT_NAME_LEN];
    char password[CVNDT_NAME_LEN];
    uint16_t prompt;
} CvnDTInfo;

/* Report entry, 97 bytes:
 *   off size field
 *     0    4 report id
 *     4   81 report name, at most 80 characters
 *    85    4 customisation flag: non-zero when the report may be customised
 *    89    4 opaque, returned to the service unchanged
 *    93    4 opaque, returned to the service unchanged */
typedef struct CvnDTReport {
    int32_t id;
    char name[CVNDT_REPORT_NAME_LEN];
    int32_t customisable;
    int32_t opaque1;
    int32_t opaque2;
} CvnDTReport;

/* Column info, 437 bytes, one per column of the executed report. The
 * fields marked (caller) may be changed before the first data block:
 *   off size field
 *     0    4 column index: position of the column in the report, from 0
 *     4    4 display order (caller): 1-based output position; 0 or less hidden
 *     8   81 table name
 *    89   81 column name
 *   170    2 data kind (CvnDTKind)
 *   172    4 sort position (caller): 1-based; 0 not sorted
 *   176    4 sort direction (caller): 1 ascending, 2 descending
 *   180    1 filter-only flag (caller): 1 sends a hidden column for its condition
 *   181  255 filter condition (caller)
 *   436    1 always 0: ends a condition of 255 characters */
typedef struct CvnDTColumnInfo {
    int32_t index;
    int32_t display_order;
    char table[CVNDT_COLUMN_NAME_LEN];
    char column[CVNDT_COLUMN_NAME_LEN];
    int16_t kind;
    int32_t sort_position;
    int32_t sort_direction;
    uint8_t filter_only;
    char condition[CVNDT_CONDITION_LEN];
    uint8_t condition_end;
} CvnDTColumnInfo;

/* Data cell, 264 bytes: row (from 1 across the blocks of one report),
 * column (from 0), text of at most 255 characters. */
typedef struct CvnDTDataCell {
    int32_t row;
    int32_t column;
    char text[CVNDT_CELL_TEXT_LEN];
} CvnDTDataCell;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CvnDTInfo) == 126, "info record is 126 bytes");
static_assert(sizeof(CvnDTReport) == 97, "report entry is 97 bytes");
static_assert(sizeof(CvnDTColumnInfo) == 437, "column info is 437 bytes");
static_assert(sizeof(CvnDTDataCell) == 264, "data cell is 264 bytes");
#else
_Static_assert(sizeof(CvnDTInfo) == 126, "info record is 126 bytes");
_Static_assert(sizeof(CvnDTReport) == 97, "report entry is 97 bytes");
_Static_assert(sizeof(CvnDTColumnInfo) == 437, "column info is 437 bytes");
_Static_assert(sizeof(CvnDTDataCell) == 264, "data cell is 264 bytes");
#endif

/* The handle of a report context. */
typedef struct CvnDTContext* CVNDT_HANDLE;

/* Every function takes the handle first (but CvnDTAPIInit, which makes it);
 * a null handle, or one that is not a live context, gives 900001 and
 * nothing else happens. A failure is recorded in the context's last-error
 * record (CvnDTAPIGetError) and returned. What a function hands out belongs
 * to the context: report entries and column infos live until the next
 * CvnDTAPIConnect, CvnDTAPIClose or CvnDTAPIExit; data cells until the next
 * CvnDTAPIGetData; filter values until the next CvnDTAPIGetFilterData (and
 * both until CvnDTAPIClose or CvnDTAPIExit). The caller frees nothing.
 * Ordinals in brackets. */

/* [1] Closes the report and the login; the last-error record stays. 0. */
CVNDTAPI_API int32_t CvnDTAPIClose(CVNDT_HANDLE handle);
/* [2] Logs in to the service and reads the report list. */
CVNDTAPI_API int32_t CvnDTAPIConnect(CVNDT_HANDLE handle);
/* [3] Selects report `index` of the list and reads its columns. */
CVNDTAPI_API int32_t CvnDTAPIExecuteReport(CVNDT_HANDLE handle, int32_t index);
/* [4] Closes (when a connection is set) and destroys the context. 0. */
CVNDTAPI_API int32_t CvnDTAPIExit(CVNDT_HANDLE handle);
/* [5] The column infos of the executed report. */
CVNDTAPI_API int32_t CvnDTAPIGetColumns(CVNDT_HANDLE handle, CvnDTColumnInfo*** infos, int32_t* count);
/* [6] The next block of rows (none at the end of the report). */
CVNDTAPI_API int32_t CvnDTAPIGetData(CVNDT_HANDLE handle, CvnDTDataCell*** cells, int32_t* rows,
                                     int32_t* columns);
/* [7] The last-error record: the number and the text cut to size - 1. 0. */
CVNDTAPI_API int32_t CvnDTAPIGetError(CVNDT_HANDLE handle, int32_t* number, char* text, int32_t size);
/* [8] The next block of distinct values of one column. */
CVNDTAPI_API int32_t CvnDTAPIGetFilterData(CVNDT_HANDLE handle, const CvnDTColumnInfo* info, char*** values,
                                           int32_t* count);
/* [9] The login information (unchanged before CvnDTAPISetConnection). 0. */
CVNDTAPI_API int32_t CvnDTAPIGetInfo(CVNDT_HANDLE handle, CvnDTInfo* info);
/* [10] The report list of the last CvnDTAPIConnect. */
CVNDTAPI_API int32_t CvnDTAPIGetReports(CVNDT_HANDLE handle, CvnDTReport*** reports, int32_t* count);
/* [11] Makes a report context; `reserved` is ignored. 0 or 900001. */
CVNDTAPI_API int32_t CvnDTAPIInit(int32_t reserved, CVNDT_HANDLE* handle);
/* [12] Takes a link's connection string and the data cell's member strings
 * (appended to those already held). */
CVNDTAPI_API int32_t CvnDTAPISetConnection(CVNDT_HANDLE handle, const char* const* members, int32_t count,
                                           const char* connection);
/* [13] Replaces the login information as the prompt flags allow. */
CVNDTAPI_API int32_t CvnDTAPISetInfo(CVNDT_HANDLE handle, const CvnDTInfo* info);

/* The export table: an ordinal's name and address; NULL for an ordinal
 * outside 1 to 13. */
typedef struct CvnDTOrdinalEntry {
    uint16_t ordinal;
    const char* name;
    void (*address)(void);
} CvnDTOrdinalEntry;
CVNDTAPI_API const CvnDTOrdinalEntry* CvnDTAPIOrdinalEntry(uint16_t ordinal);

#endif
