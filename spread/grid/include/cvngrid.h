/* Grid API (cvngrid): spreadsheet operations on grids of rows for programs
 * without a spreadsheet. A grid API instance hosts one instance of the
 * spreadsheet layer as an adapter without user interface; each grid is a
 * sheet of that layer instance.
 *
 * Calling order: CvnGSetPath (optional), CvnGInit, CvnGNewGrid,
 * CvnGConnect, operations, CvnGDisconnect, CvnGDestroyGrid, CvnGTerm.
 * Every export returns 0 or a grid error code (CvnGStatus); a few pass a
 * layer or client API number through, as stated. Codes raised by the
 * argument checks are also reported through the grid message callback.
 * An instance and its grids serve one thread at a time. Usable from C and
 * C++. */
#ifndef CVNGRID_H
#define CVNGRID_H

#include <stddef.h>
#include <stdint.h>

#include "cvnapi_base.h"
#include "cvnsheet_records.h"

#if defined(CVNGRID_BUILDING)
#define CVNGRID_EXPORT __attribute__((visibility("default")))
#else
#define CVNGRID_EXPORT
#endif

#ifdef __cplusplus
#define CVNGRID_EXTERN_C extern "C"
#else
#define CVNGRID_EXTERN_C
#endif

#define CVNGRID_API CVNGRID_EXTERN_C CVNGRID_EXPORT

/* The interface version CvnGVersion reports; the highest an init record may
 * ask for. */
#define CVNG_VERSION 0x40000u
/* Limits of an init record. */
#define CVNG_MAX_ROWS_LIMIT 0x3FFFFFFFu
#define CVNG_MAX_COLUMNS_LIMIT 0x12492492u
/* Longest installation path CvnGSetPath accepts. */
#define CVNG_MAX_PATH_LENGTH 121

/* Grid error codes. */
enum CvnGStatus {
    CVNG_OK = 0,
    CVNG_NOT_CONNECTED = 1100002,     /* a Begin on a grid that is not connected */
    CVNG_BAD_INSTANCE = 1100003,      /* invalid grid instance handle (no message) */
    CVNG_BAD_GRID = 1100004,          /* invalid grid handle (no message) */
    CVNG_INIT_FAILED = 1100005,       /* CvnGInit: record, layer instance or global options */
    CVNG_NEW_GRID_FAILED = 1100007,   /* CvnGNewGrid: no memory or the options refused */
    CVNG_BAD_VERSION = 1100008,       /* CvnGInit: version above CVNG_VERSION */
    CVNG_NO_API_INSTANCE = 1100009,   /* CvnGGetAPIInstance: no client API instance */
    CVNG_NO_API_CONTEXT = 1100010,    /* CvnGGetAPIContext: no client API context */
    CVNG_BAD_FLAGS = 1100011,         /* flags outside the values allowed (text 3022) */
    CVNG_BAD_RANGE = 1100012,         /* a range or window outside the limits */
    CVNG_BAD_CELL = 1100013,          /* a text cell without text, a data point outside the rows */
    CVNG_BAD_LIMITS = 1100014,        /* CvnGInit: maximum rows or columns too large */
    CVNG_NULL_ARGUMENT = 1100015,     /* a required pointer is NULL (text 3006) */
    CVNG_NOT_ONE_CELL = 1100016,      /* a range that must be one cell is not */
    CVNG_NO_RANGES = 1100017,         /* no ranges given */
    CVNG_BAD_ACTION = 1100018,        /* member information kind outside 1 to 9 */
    CVNG_BAD_OPTION = 1100019,        /* a grid option number that is not defined */
    CVNG_BAD_STATE = 1100020,         /* a call out of the operation's order */
    CVNG_NO_MEMORY = 1100021,         /* memory cannot be had (text 3007) */
    CVNG_BAD_ROW = 1100022,           /* data point row above the maximum rows */
    CVNG_BAD_COLUMN = 1100023,        /* data point column above the maximum columns */
    CVNG_TOO_MANY_MEMBERS = 1100024,  /* CvnGCell: more than 20 member names */
    CVNG_BAD_LAYER_VERSION = 1100025, /* CvnGInit: the layer is not version 401 */
    CVNG_ROWS_BACKWARDS = 1100026,    /* rows behind those already sent or delivered */
    CVNG_LAYER_FAILED = 1100027,      /* a layer operation failed; CvnGSetPath: path too long */
    CVNG_OPTIONS_REFUSED = 1100028,   /* CvnGSetGridOption: the layer refused the option */
    CVNG_BAD_OPTION_VALUE = 1100029,  /* option value out of range */
    CVNG_EMPTY_ARGUMENT = 1100030,    /* a required text is empty (text 3024) */
    CVNG_BAD_LINK_NUMBER = 1100031,   /* link number 0 or above the link count */
    CVNG_NO_LINK = 1100032,           /* no link table, or no link at that number */
    CVNG_BAD_LINK_KIND = 1100033,     /* a link of a kind the call does not handle */
    CVNG_GC_INIT_FAILED = 1100034,    /* CvnGInit: the multi-byte library did not start */
    CVNG_GC_LOCALE_FAILED = 1100035,  /* CvnGInit: its locale cannot be set */
    CVNG_NO_DRILL_THROUGH = 1100036   /* drill-through handle 0 */
};

/* Flags of CvnGConnect. */
#define CVNG_CONNECT_DIALOG 0u /* the layer may ask for missing login texts */
#define CVNG_CONNECT_QUIET 1u  /* all five texts given, never a dialog */

/* Sizes of the texts CvnGConnect with CVNG_CONNECT_DIALOG writes back into
 * the caller's buffers (NUL included): a buffer given must hold this many
 * bytes whenever the connection made differs from the text it holds. */
#define CVNG_USER_SIZE 31
#define CVNG_PASSWORD_SIZE 101
#define CVNG_SERVER_SIZE 31
#define CVNG_APPLICATION_SIZE 9
#define CVNG_DATABASE_SIZE 9

/* Grid option numbers (CvnGSetGridOption, CvnGGetGridOption). Numbers 13,
 * 16, 17 and those outside 1 to 23 are not defined. */
enum CvnGOption {
    CVNG_OPT_DRILL_LEVEL = 1, /* 16-bit, 1 to 9 */
    CVNG_OPT_INCLUDE_SELECTION = 2,
    CVNG_OPT_WITHIN_GROUP = 3,
    CVNG_OPT_REMOVE_UNSELECTED = 4,
    CVNG_OPT_INDENT = 5, /* 16-bit, 1 to 3 */
    CVNG_OPT_SUPPRESS_MISSING = 6,
    CVNG_OPT_SUPPRESS_ZERO = 7,
    CVNG_OPT_SUPPRESS_UNDERSCORE = 8,
    CVNG_OPT_UPDATE_MODE = 9,
    CVNG_OPT_USE_ALIASES = 10,
    CVNG_OPT_ALIAS_TABLE = 11, /* text, at most 30 characters */
    CVNG_OPT_USER_VALUE = 12,  /* 32-bit, kept for the caller */
    CVNG_OPT_NAME_AND_ALIAS = 14,
    CVNG_OPT_REPEAT_LABELS = 15,
    CVNG_OPT_LATEST_ON = 18,
    CVNG_OPT_LATEST_MEMBER = 19, /* text, at most 31 bytes (the layer's limit) */
    CVNG_OPT_PERSISTENT_CONNECTION = 20,
    CVNG_OPT_FIRST_RETRIEVAL_OPTION = 21,
    CVNG_OPT_SECOND_RETRIEVAL_OPTION = 22,
    CVNG_OPT_DATALESS_NAV = 23
};

/* The grid message callback: (user data of the init record, message
 * number, level, header text, message text). It receives the grid API's
 * own reports (level 4, the same text as header and body) and the layer's
 * messages. An answer of 0 means handled; a non-zero answer to a grid API
 * report shows the text in a task-modal message box. */
typedef int32_t (*CvnGMessageFn)(int32_t user_data, int32_t number, int32_t level, const char* header,
                                 const char* text);

/* Grid init record, read only by CvnGInit (20 bytes in the 32-bit layout;
 * the callback is native here). */
#pragma pack(push, 1)
typedef struct CvnGInitRec {
    uint32_t version;      /* at most CVNG_VERSION */
    uint32_t max_rows;     /* at most CVNG_MAX_ROWS_LIMIT */
    uint32_t max_columns;  /* at most CVNG_MAX_COLUMNS_LIMIT */
    CvnGMessageFn message; /* may be NULL: reports then go nowhere */
    uint32_t user_data;    /* first argument of the callback (the same 32 bits) */
} CvnGInitRec;
#pragma pack(pop)

/* Opaque handles. A handle that names no live instance or grid gives
 * CVNG_BAD_INSTANCE or CVNG_BAD_GRID and is never read. */
typedef struct CvnGInstanceTag* CVNG_HINSTANCE;
typedef struct CvnGGridTag* CVNG_HGRID;

/* ---- instances ------------------------------------------------------------ */

/* Sets PEVRAPATH for the process and passes the path to the client API's
 * CvnSetPath. May be called before CvnGInit. Returns 0; 1100027 for a path
 * longer than 121 characters (nothing changed); 1100015 for NULL; else the
 * failure of setting the variable or of CvnSetPath, unchanged. */
CVNGRID_API int32_t CvnGSetPath(const char* path);

/* Starts the multi-byte library and its locale, checks the layer and the
 * init record, and starts a layer instance without user interface with the
 * layer's global options set for a program. Writes the instance handle.
 * Returns 0; 1100034, 1100035, 1100025, 1100008, 1100014 (the start-up
 * checks); 1100005 when the layer instance or its options cannot be had;
 * 1100015 for a NULL argument. On failure *instance is left and nothing
 * stays behind but the multi-byte library's start. */
CVNGRID_API int32_t CvnGInit(const CvnGInitRec* init, CVNG_HINSTANCE* instance);

/* Destroys every grid of the instance (as CvnGDestroyGrid), ends the layer
 * instance and the multi-byte library's start, and frees the instance; its
 * handle and its grids' handles are invalid afterwards. 0 or 1100003. */
CVNGRID_API int32_t CvnGTerm(CVNG_HINSTANCE instance);

/* Writes CVNG_VERSION. 0, or 1100015 for NULL. */
CVNGRID_API int32_t CvnGVersion(uint32_t* version);

/* The instance's client API instance handle. 0; 1100003; 1100009 when the
 * layer has none; 1100015 for a NULL output. */
CVNGRID_API int32_t CvnGGetAPIInstance(CVNG_HINSTANCE instance, CVN_HINSTANCE* api_instance);

/* ---- grids ------------------------------------------------------------------ */

/* A new unconnected grid of the instance with the default options written
 * to the layer. 0; 1100003; 1100007 (no memory, or the layer refused the
 * options; nothing is kept); 1100015 for a NULL output. */
CVNGRID_API int32_t CvnGNewGrid(CVNG_HINSTANCE instance, CVNG_HGRID* grid);

/* Ends the grid's operation (everything it holds is freed), disconnects a
 * connected grid (logging out) and frees the grid; its handle is invalid
 * afterwards. 0 or 1100004. */
CVNGRID_API int32_t CvnGDestroyGrid(CVNG_HGRID grid);

/* ---- connections -------------------------------------------------------------- */

/* Connects the grid to server, application and database as user.
 * flags CVNG_CONNECT_QUIET: all five texts must be given (NULL: 1100015,
 * empty: 1100030, naming the position, 2 for the server to 6 for the
 * database) and no dialog opens. flags CVNG_CONNECT_DIALOG: texts may be
 * NULL or empty and the layer may ask for them in its login dialog; after a
 * login each text given that differs from the connection made (names
 * without regard to ASCII case) is overwritten with it, so such a buffer
 * must hold CVNG_*_SIZE bytes.
 * Returns 0, 1100004, 1100011 (other flags), 1100015, 1100030, the layer's
 * 1051090 and 1051093 as they are, and 1100027 for any other failure. */
CVNGRID_API int32_t CvnGConnect(CVNG_HGRID grid, char* server, char* user, char* password, char* application,
                                char* database, uint32_t flags);

/* Disconnects the grid (logging out). flags must be 0. 0, 1100004,
 * 1100011, 1100027 (the layer refused; also for a grid not connected). */
CVNGRID_API int32_t CvnGDisconnect(CVNG_HGRID grid, uint32_t flags);

/* The client API context of the grid's connection. 0; 1100004; 1100010
 * when the grid has none; 1100015 for a NULL output. */
CVNGRID_API int32_t CvnGGetAPIContext(CVNG_HGRID grid, CVN_HCTX* context);

/* Logs in as user with password and sets the new password on the server.
 * server, user and password, when NULL or empty, are the grid's own
 * connection's. 0, 1100004, 1100027. */
CVNGRID_API int32_t CvnGLoginSetPass(CVNG_HGRID grid, const char* server, const char* user,
                                     const char* password, const char* new_password);

/* ---- grid options ------------------------------------------------------------ */

/* Sets a grid option (CvnGOption): value is the number, or for options 11
 * and 19 a text pointer cast to intptr_t (at most 30 and 31 bytes; never
 * cut: an alias table over 30 or a latest-period member over 79 bytes is
 * refused with 1100029, a member of 32 to 79 bytes by the layer, which
 * reports 1030009 quoting it, with 1100028).
 * Switches are kept as 0 or 1. Options 1 to 19 (but 12) go to the layer's
 * sheet options, 20 to 23 to its global options, 12 is only kept. Returns
 * 0; 1100004; 1100019 (number not defined, text 3018); 1100029 (drill level
 * outside 1 to 9, indent outside 1 to 3, a text too long; text 3023 naming
 * the option); 1100015 for a NULL text; 1100028 when the layer refuses a
 * sheet option; the layer's result for a global option. The grid keeps the
 * value only when the layer took it; a refused value changes nothing. */
CVNGRID_API int32_t CvnGSetGridOption(CVNG_HGRID grid, uint32_t option, intptr_t value);

/* Writes what the grid keeps of an option: an int16_t for options 1 and 5,
 * an int32_t for option 12, the address of the grid's own text (const
 * char*, valid while the grid lives; not a copy) for 11 and 19, one byte 0
 * or 1 for the switches. Returns 0; 1100004; 1100019; 1100015 for NULL. */
CVNGRID_API int32_t CvnGGetGridOption(CVNG_HGRID grid, uint32_t option, void* value);

/* ---- the operation cycle ----------------------------------------------------
 * Begin an operation, send the grid's rows in blocks (CvnGSendRows), run it
 * (CvnGPerformOperation), ask the size of the answer (CvnGGetResults), read
 * it in forward windows (CvnGGetRows, each window the caller's, freed with
 * CvnGFreeRows), then end or cancel. Ranges are {first row, first column,
 * rows, columns} in the grid's cells; a range within the limits lies inside
 * the instance's maximum rows and columns and has at least one row and one
 * column. A Begin checks its arguments (1100011 flags, 1100017 no ranges,
 * 1100012 ranges past the limits, 1100016 a range that must be one cell,
 * 1100015 a NULL text), then that the grid is connected (1100002), discards
 * an unfinished operation and stores its own; a refused Begin changes
 * nothing. Calls out of order give 1100020. Each code is reported through
 * the message callback; a failed layer call gives 1100027 after the
 * layer's own messages. */

/* Retrieve flags. */
#define CVNG_RETRIEVE 0u
#define CVNG_RETRIEVE_LOCK 1u
#define CVNG_LOCK_ONLY 2u
/* Zoom flags: a level 0 to 9 (0, 8 and 9: the sheet's level), with zoom
 * across (CVNG_ZOOM_ACROSS) or not. */
#define CVNG_ZOOM_ACROSS 0x100u
#define CVNG_ZOOM_PLAIN 0x80u
/* Report and conditional operations: keep the layer's answer as it is. */
#define CVNG_KEEP_ANSWER 0x1000u
/* Update flags. */
#define CVNG_UPDATE_LOCK_FIRST 1u

/* flags: CVNG_RETRIEVE, CVNG_RETRIEVE_LOCK or CVNG_LOCK_ONLY. */
CVNGRID_API int32_t CvnGBeginRetrieve(CVNG_HGRID grid, uint32_t flags);
/* The retrieve flags, with CVNG_KEEP_ANSWER or not; condition copied. */
CVNGRID_API int32_t CvnGBeginConditionalRetrieve(CVNG_HGRID grid, const char* condition, uint32_t flags);
/* Zooms in on the members in the count ranges. */
CVNGRID_API int32_t CvnGBeginZoomIn(CVNG_HGRID grid, uint32_t count, const CslRange* ranges, uint32_t flags);
/* One range of one cell; flags only CVNG_KEEP_ANSWER, 0x80 and 0x100. */
CVNGRID_API int32_t CvnGBeginConditionalZoomIn(CVNG_HGRID grid, const CslRange* range, const char* condition,
                                               uint32_t flags);
/* Zoom out, keep only and remove only of the members in the ranges; flags 0. */
CVNGRID_API int32_t CvnGBeginZoomOut(CVNG_HGRID grid, uint32_t count, const CslRange* ranges, uint32_t flags);
CVNGRID_API int32_t CvnGBeginKeepOnly(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                      uint32_t flags);
CVNGRID_API int32_t CvnGBeginRemoveOnly(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                        uint32_t flags);
/* Sends the rows' data to the database; flags 0, or CVNG_UPDATE_LOCK_FIRST. */
CVNGRID_API int32_t CvnGBeginUpdate(CVNG_HGRID grid, uint32_t flags);
/* Moves the member in the one-cell range cell to target (one cell, or NULL
 * to pivot in place); flags 0. */
CVNGRID_API int32_t CvnGBeginPivot(CVNG_HGRID grid, const CslRange* cell, const CslRange* target,
                                   uint32_t flags);
/* A report script, or a report file (option: 0 a server object, else a
 * client file), written into the grid; flags 0 or CVNG_KEEP_ANSWER. */
CVNGRID_API int32_t CvnGBeginReport(CVNG_HGRID grid, const char* script, uint32_t flags);
CVNGRID_API int32_t CvnGBeginReportFile(CVNG_HGRID grid, const char* name, uint8_t option, uint32_t flags);
/* Locks the data blocks of the rows; flags 0. */
CVNGRID_API int32_t CvnGBeginLock(CVNG_HGRID grid, uint32_t flags);
/* The members of the data cell at row and column (at most the maximum rows
 * (1100022) and columns (1100023)); flags 0. */
CVNGRID_API int32_t CvnGBeginDataPoint(CVNG_HGRID grid, uint32_t row, uint32_t column, uint32_t flags);

/* Adds a block of rows (its cells copied; the caller keeps its table). The
 * block must start at or below the row after the rows sent so far
 * (1100026); gaps are empty rows, and the buffer widens to the columns of
 * every block. 1100020 before a Begin or after the perform; 1100013 for a
 * text cell without a text; 1100021 for memory. */
CVNGRID_API int32_t CvnGSendRows(CVNG_HGRID grid, const CslRange* range, CslCellTable rows);
/* Runs the operation through the layer; flags 0. 1100020 when nothing is
 * begun, the operation is not built in this version, or its rows are
 * missing; 1100027 when the layer call failed. */
CVNGRID_API int32_t CvnGPerformOperation(CVNG_HGRID grid, uint32_t flags);
/* The range of the answer, and has_rows 1. 1100020 before the perform, or
 * for an operation that returns no rows (update, lock, data point). */
CVNGRID_API int32_t CvnGGetResults(CVNG_HGRID grid, uint32_t flags, CslRange* range, int16_t* has_rows);
/* A copy of the part of the answer inside requested: *range is that part,
 * *rows a new table the caller frees with CvnGFreeRows. Windows go
 * forward: a window may start at the last row of the one before, not
 * above it (1100026). 1100012 when the requested rows or columns miss the
 * answer. */
CVNGRID_API int32_t CvnGGetRows(CVNG_HGRID grid, uint32_t flags, const CslRange* requested, CslRange* range,
                                CslCellTable* rows);
/* Frees a table CvnGGetRows gave; NULL rows are accepted. */
CVNGRID_API int32_t CvnGFreeRows(CVNG_HGRID grid, const CslRange* range, CslCellTable rows);
/* Frees everything the operation holds; the grid is ended (end) or idle
 * (cancel). flags 0. Ending twice is fine. */
CVNGRID_API int32_t CvnGEndOperation(CVNG_HGRID grid, uint32_t flags);
CVNGRID_API int32_t CvnGCancelOperation(CVNG_HGRID grid, uint32_t flags);

/* The member names of a data point (CvnGBeginDataPoint, performed): count
 * NUL-terminated texts of the layer's allocator, and has_names 1; the
 * caller frees them with CvnGFreeMemberInfo. 1100020 for another operation
 * (text 3013) or before the perform. */
CVNGRID_API int32_t CvnGGetDataPointResults(CVNG_HGRID grid, uint32_t* count, char*** names,
                                            int16_t* has_names);

/* ---- calls outside the cycle --------------------------------------------------- */

/* Releases the data blocks the grid's login holds; flags 0. 1100027 when
 * the layer fails. */
CVNGRID_API int32_t CvnGUnlock(CVNG_HGRID grid, uint32_t flags);
/* The value of the cell the count member names (at most 20, 1100024)
 * define. Every name of the count must be given (1100015). 1100027 when
 * the layer fails. */
CVNGRID_API int32_t CvnGCell(CVNG_HGRID grid, uint32_t count, const char* const* names, CslCell* cell);
/* Member information of kind 1 to 9 (1100018) about member (1100015 when
 * NULL): count NUL-terminated texts, freed with CvnGFreeMemberInfo.
 * 1100027 when the layer fails. */
CVNGRID_API int32_t CvnGGetMemberInfo(CVNG_HGRID grid, const char* member, uint16_t kind, uint8_t flag,
                                      uint32_t* count, char*** names);
/* Frees the first count texts and, when count is not 0, the array. */
CVNGRID_API int32_t CvnGFreeMemberInfo(CVNG_HGRID grid, uint32_t count, char** names);

/* ---- cell links and annexed cell objects ---------------------------------
 * A drill or link operation (CvnGBeginDrillOrLink, rows of the cell sent,
 * performed) keeps the links of the cell as the grid's link table, numbered
 * from 1. The table survives the end or cancel of the operation; a new drill
 * or link replaces it; a drill or link, create or delete-all Begin over an
 * operation not yet ended or cancelled, an update, and a drill across on a
 * link that is not a linked partition drop it. */

/* Link kinds. */
#define CVNG_LINK_PARTITION 1u
#define CVNG_LINK_NOTE 2u
#define CVNG_LINK_FILE 3u
#define CVNG_LINK_URL 4u
#define CVNG_LINK_DRILL_THROUGH 5u

/* The layer's "not a linked partition" answer of CvnGBeginDrillAcross. */
#define CVNG_NOT_A_PARTITION (-35)

#pragma pack(push, 1)
/* One link of a cell as CvnGGetCellLinkResults hands it out (94 bytes in the
 * 32-bit layout; the member-name pointer is native here). members: for kinds
 * 1 to 4 a copy of the names of the members that define the data cell, else
 * NULL. */
typedef struct CvnGCellLinkResult {
    uint32_t number;
    uint16_t kind;
    char description[80]; /* partition: its first text; note: "Popis buňky";
                             file or URL: its description; report: empty */
    char** members;
    uint32_t member_count;
} CvnGCellLinkResult;

/* The caller's annexed object description (637 bytes): create, update and
 * describe. */
typedef struct CvnGAnnexedObject {
    uint16_t kind;          /* CVNG_LINK_NOTE, _FILE or _URL */
    char creator[31];       /* user name; written by CvnGGetLRODesc */
    uint32_t object_number; /* the server's number of the object */
    union {
        char note[600]; /* kind 2 */
        struct {
            char name[512]; /* kind 3: file name; kind 4: URL */
            char description[80];
        } file;
    } text;
} CvnGAnnexedObject;

/* What CvnGGetLinkedPartitionDesc writes (181 bytes): the linked
 * partition's texts but its first. */
typedef struct CvnGPartitionDesc {
    char area[31];
    char application[9];
    char database[9];
    char user[31];
    char password[101];
} CvnGPartitionDesc;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CvnGCellLinkResult) == 90 + sizeof(char**), "cell link result layout");
static_assert(sizeof(CvnGAnnexedObject) == 637, "annexed object description is 637 bytes");
static_assert(sizeof(CvnGPartitionDesc) == 181, "partition description is 181 bytes");
#else
_Static_assert(sizeof(CvnGCellLinkResult) == 90 + sizeof(char**), "cell link result layout");
_Static_assert(sizeof(CvnGAnnexedObject) == 637, "annexed object description is 637 bytes");
_Static_assert(sizeof(CvnGPartitionDesc) == 181, "partition description is 181 bytes");
#endif

/* Begins a drill or link on the cell of the first range (count ranges);
 * flags 0 or 1. Performed, it finds the cell's links; without links the
 * cell zooms as a double-click does. */
CVNGRID_API int32_t CvnGBeginDrillOrLink(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                         uint32_t flags);
/* After a performed drill or link: *reserved 0, *count links, *entries a
 * new array (NULL for no links) the caller frees with
 * CvnGFreeCellLinkResults, *range the answer's range when rows came with
 * the links (range may be NULL), *has_links 1. 1100020 for another
 * operation (text 3027) or before the perform (text 3011); -13 when memory
 * cannot be had (nothing handed out). */
CVNGRID_API int32_t CvnGGetCellLinkResults(CVNG_HGRID grid, uint8_t* reserved, uint32_t* count,
                                           CvnGCellLinkResult** entries, CslRange* range, int16_t* has_links);
/* Frees an array CvnGGetCellLinkResults handed out, with the names it
 * holds; an array the grid did not hand out (or NULL) is left alone. 0. */
CVNGRID_API int32_t CvnGFreeCellLinkResults(CVNG_HGRID grid, CvnGCellLinkResult* entries);
/* The description of link number (1 to the link count): 1100020 without a
 * link table (text 3028); 1100031 for a number outside. The partition
 * description is given only for a linked partition (1100033). */
CVNGRID_API int32_t CvnGGetLinkedPartitionDesc(CVNG_HGRID grid, uint32_t number, CvnGPartitionDesc* desc);
CVNGRID_API int32_t CvnGGetLROPartitionDesc(CVNG_HGRID grid, uint32_t number, CvnGPartitionDesc* desc);
/* The link's kind; for a note, file or URL also its creator, number and
 * texts. */
CVNGRID_API int32_t CvnGGetLRODesc(CVNG_HGRID grid, uint32_t number, CvnGAnnexedObject* desc);
/* Fetches the object of a note, file or URL link into the local file. The
 * layer's result; 1100002; 1100031; 1100032; 1100033 for other kinds.
 * reserved is not read. */
CVNGRID_API int32_t CvnGGetLRO(CVNG_HGRID grid, uint32_t number, const char* file, uint32_t reserved);
/* Begins attaching the note, file or URL the description gives (its
 * creator is the grid's user) to the cell of the first range; flags 0 or
 * 1. 1100033 for another kind. */
CVNGRID_API int32_t CvnGBeginCreateLRO(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                       const CvnGAnnexedObject* desc, uint32_t flags);
/* Replaces the texts of the object of link number with the description's;
 * the link table is dropped. 0; 1100002; 1100027; 1100031; 1100032;
 * 1100033. */
CVNGRID_API int32_t CvnGUpdateLRO(CVNG_HGRID grid, uint32_t number, const CvnGAnnexedObject* desc);
/* Begins deleting every object attached to the cells of the ranges. */
CVNGRID_API int32_t CvnGBeginDeleteLROs(CVNG_HGRID grid, uint32_t count, const CslRange* ranges);
/* Deletes the object of link number. 0; 1100002; 1100027; 1100031;
 * 1100032. */
CVNGRID_API int32_t CvnGDeleteLRO(CVNG_HGRID grid, uint32_t number);
/* Begins a drill across the linked partition of link number into target
 * (a connected grid of the same instance): performed, the target holds the
 * linked database's values, ready for CvnGGetRows. flags 0 or 1. 1100004
 * for either handle; 1100032 without a link table; 1100031 for the number;
 * CVNG_NOT_A_PARTITION (the link table dropped) for another kind. */
CVNGRID_API int32_t CvnGBeginDrillAcross(CVNG_HGRID grid, CVNG_HGRID target, uint32_t number, uint32_t count,
                                         const CslRange* ranges, uint32_t flags);

/* ---- the drill-through bridge ----------------------------------------------
 * The drill-through reports of a cell's drill-through link, read through
 * the drill-through client (cvndtapi.h): after a drill or link,
 * CvnGDTRequestDrillThrough; optionally CvnGDTGetInfo and CvnGDTSetInfo;
 * CvnGDTConnect; CvnGDTListReports; CvnGDTExecuteReport; CvnGDTGetHeader;
 * CvnGDTGetData until it gives no cells; CvnGDTEndDrillThrough. The
 * client's numbers (900001 to 900018, the service's and the transport's)
 * come back unchanged, and nothing goes to the grid message callback. The
 * arrays handed out are the layer's allocations (CSLAlloc), freed by the
 * caller with CSLFree. */

/* The drill-through client's handle (CVNDT_HANDLE of cvndtapi.h). */
typedef struct CvnDTContext* CVNG_HDRILL;
/* The client's login information record (CvnDTInfo of cvndtapi.h). */
struct CvnDTInfo;

#pragma pack(push, 1)
/* A report of the report list (97 bytes). */
typedef struct CvnGDTReport {
    int32_t id;
    char name[81]; /* at most 80 characters */
    int32_t customisable;
    int32_t opaque1; /* returned to the service unchanged */
    int32_t opaque2;
} CvnGDTReport;

/* A column of the executed report (170 bytes). */
typedef struct CvnGDTColumn {
    int32_t index; /* position in the report, from 0 */
    char table[81];
    char column[81];
    uint32_t kind; /* 8 numeric, 10 character, 11 other */
} CvnGDTColumn;

/* A cell of a block of rows (264 bytes). */
typedef struct CvnGDTCell {
    int32_t row; /* from 1 across the blocks of one report */
    int32_t column;
    char text[256];
} CvnGDTCell;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CvnGDTReport) == 97, "drill-through report record is 97 bytes");
static_assert(sizeof(CvnGDTColumn) == 170, "drill-through column record is 170 bytes");
static_assert(sizeof(CvnGDTCell) == 264, "drill-through data cell is 264 bytes");
#else
_Static_assert(sizeof(CvnGDTReport) == 97, "drill-through report record is 97 bytes");
_Static_assert(sizeof(CvnGDTColumn) == 170, "drill-through column record is 170 bytes");
_Static_assert(sizeof(CvnGDTCell) == 264, "drill-through data cell is 264 bytes");
#endif

/* Opens a drill-through context for the first drill-through link of the
 * grid's link table and hands it the link's member strings and connection
 * string. *handle is 0 first; it stays 0 when no link of the table is a
 * usable drill-through link (result 0). The grid's operation state is 6
 * afterwards. 1100004; 1100015 for a NULL handle; 1100021 without a link
 * table; the client's failures (a failing hand-over is returned with the
 * handle already given: end it with CvnGDTEndDrillThrough). reserved1 and
 * reserved2 are not read. */
CVNGRID_API int32_t CvnGDTRequestDrillThrough(CVNG_HGRID grid, int32_t reserved1, int32_t reserved2,
                                              CVNG_HDRILL* handle);
/* The client's calls, arguments passed unchanged. */
CVNGRID_API int32_t CvnGDTConnect(CVNG_HDRILL handle);
CVNGRID_API int32_t CvnGDTGetInfo(CVNG_HDRILL handle, struct CvnDTInfo* info);
CVNGRID_API int32_t CvnGDTSetInfo(CVNG_HDRILL handle, const struct CvnDTInfo* info);
CVNGRID_API int32_t CvnGDTExecuteReport(CVNG_HDRILL handle, int32_t index);
CVNGRID_API int32_t CvnGDTEndDrillThrough(CVNG_HDRILL handle);
/* The report list, the executed report's columns, and its next block of
 * rows (rows x columns cells, row by row): a new array and its count (NULL
 * and 0 when there is nothing). 1100036 for handle 0 (nothing written);
 * 1100015 for a NULL output; 1100021 when memory cannot be had (array NULL,
 * count 0); the client's failures (array NULL, count 0). */
CVNGRID_API int32_t CvnGDTListReports(CVNG_HDRILL handle, CvnGDTReport** reports, int32_t* count);
CVNGRID_API int32_t CvnGDTGetHeader(CVNG_HDRILL handle, CvnGDTColumn** columns, int32_t* count);
CVNGRID_API int32_t CvnGDTGetData(CVNG_HDRILL handle, CvnGDTCell** cells, int32_t* count);

/* ---- ordinals ------------------------------------------------------------------ */

/* One entry of the library's ordinal table: every export of the grid API
 * with its ordinal (2 to 51 and 54 to 62). address is NULL for an export
 * this build does not carry. */
typedef struct CvnGOrdinalEntry {
    uint16_t ordinal;
    const char* name;
    void (*address)(void);
} CvnGOrdinalEntry;

/* The entry of an ordinal; NULL for an ordinal the table does not have. */
CVNGRID_API const CvnGOrdinalEntry* cvngOrdinalEntry(uint16_t ordinal);

#endif
