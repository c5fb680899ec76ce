/* Spreadsheet layer (cvnsheet): what every export family and every
 * neighbour library has in common. The export macro, the interface version
 * and build string, the layer's status codes, the operation flags, the cell
 * type codes, the table request and answer record codes, the command codes,
 * the retrieval option bits, the hidden-name kinds, the option items and
 * the help contexts. Usable from C and C++. */
#ifndef CVNSHEET_BASE_H
#define CVNSHEET_BASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(CVNSHEET_BUILDING)
#define CVNSHEET_EXPORT __attribute__((visibility("default")))
#else
#define CVNSHEET_EXPORT
#endif

#ifdef __cplusplus
#define CVNSHEET_EXTERN_C extern "C"
#else
#define CVNSHEET_EXTERN_C
#endif

#define CVNSHEET_API CVNSHEET_EXTERN_C CVNSHEET_EXPORT

/* The interface version cslVersion reports; adapters refuse any other. */
#define CSL_INTERFACE_VERSION 401
/* The build string of the suite. */
#define CSL_BUILD_STRING "5.0.2 Patch13 (10/05/00)"
/* The layer's file as the loader sees it: its SONAME, the name an
 * installation of the run-time libraries alone holds. The add-in loads the
 * layer by this name, and the layer finds its own module (string table,
 * message database folder) by it. */
#define CSL_MODULE_FILE "libcvnsheet.so.5"

/* Status codes of the layer's operations. Positive values are client-API
 * message numbers passed through unchanged. */
enum CslStatus {
    CSL_OK = 0,
    CSL_NO_GLOBAL_STATE = -1,       /* cslInit before CSLLibMain built the global state */
    CSL_UNKNOWN_INSTANCE_TERM = -2, /* cslTerminate: no instance has that number */
    CSL_UNKNOWN_INSTANCE = -3,      /* every operation's lookup */
    CSL_NOT_CONNECTED = -4,         /* sheet not connected and may not connect */
    CSL_BAD_ANSWER = -6,            /* table answer malformed or without header */
    CSL_FORMULA_CELL = -7,          /* free-form hand-off: a no-access or unset cell */
    CSL_NOTHING_TO_RESTORE = -8,    /* cslRedizAroz without undo copy */
    CSL_USER_BREAK = -9,            /* interrupted by the user */
    CSL_REDIZAROZ_OFF = -12,        /* RedizAroz switched off */
    CSL_NO_MEMORY = -13,            /* out of memory */
    CSL_DIALOG_FAILED = -14,        /* a dialog (or the login dialog) failed; a neighbour is missing */
    CSL_BAD_ITEM = -15,             /* unknown option item or missing argument */
    CSL_CALC_RUNNING = -16,         /* a calculation runs for the sheet */
    CSL_SQL_RUNNING = -17,          /* an SQL query runs for the sheet */
    CSL_PRESERVE_FORMULAS = -18,    /* refused in preserve-formulas mode */
    CSL_NO_SHEET_RECORD = -19,      /* sheet record not found */
    CSL_SHEET_NOT_FOUND = -20,      /* the adapter does not know the sheet */
    CSL_BAD_FILE_NAME = -21,        /* bad file name */
    CSL_NO_CALC = -22,              /* no calculation is running */
    CSL_OTHER_APPLICATION = -25,    /* sheet activated inside another application */
    CSL_NO_FREE_INSTANCE = -33,     /* all 65535 instance numbers in use */
    CSL_FREE_FORM = -35,            /* refused in free-form mode */
    CSL_DISCONNECT_BUSY = 3001      /* another sheet disconnect is in progress */
};

/* Operation flags: the last argument of the layer's operations. */
#define CSL_OP_RETRIEVE 0x1u
#define CSL_OP_RETRIEVE_LOCK 0x2u
#define CSL_OP_LOCK_ONLY 0x4u
#define CSL_OP_RANGE_GIVEN 0x8u /* answers are clipped to the range */
#define CSL_OP_USED_RANGE 0x10u
#define CSL_OP_ZOOM_ACROSS 0x80u
#define CSL_OP_DOUBLE_CLICK 0x100u
#define CSL_OP_MACRO 0x1000u /* from a macro or script: no dialogs, no break check */
#define CSL_OP_QUIET 0x4000u /* quiet call: no login dialog, no break check */

/* Adapter modes. */
#define CSL_MODE_INTERACTIVE 0
#define CSL_MODE_NO_UI 1

/* Cell type codes of a table cell. */
enum CslCellType {
    CSL_CELL_NONE = 0,         /* a cell the answer did not fill */
    CSL_CELL_STRING = 1,       /* counted string, owned */
    CSL_CELL_NUMBER = 3,       /* double */
    CSL_CELL_EMPTY_STRING = 4, /* text cell without characters */
    CSL_CELL_EMPTY = 6,
    CSL_CELL_MISSING = 7, /* missing label */
    CSL_CELL_ZERO = 8,
    CSL_CELL_NOACCESS = 9,   /* no-access label */
    CSL_CELL_MEMBER = 10,    /* member name (no-UI answers), counted string, owned */
    CSL_CELL_GRID_TEXT = 11, /* text set by a grid API caller, counted string, owned */
    CSL_CELL_F_ZERO = 12,    /* the same with a formula: value block, owned */
    CSL_CELL_F_NUMBER = 13,  /* value block starting with the double */
    CSL_CELL_F_ONLY = 14,    /* formula only */
    CSL_CELL_F_STRING = 15,  /* value block starting with the counted string */
    CSL_CELL_F_MISSING = 16,
    CSL_CELL_F_NOACCESS = 17
};

/* Record types of the table request. */
enum CslRequestRecord {
    CSL_REQ_HEADER = 20050,
    CSL_REQ_COMMAND = 3,
    CSL_REQ_RANGES = 4,
    CSL_REQ_OPTIONS = 5,
    CSL_REQ_STRINGS = 8,
    CSL_REQ_SKIP = 9,
    CSL_REQ_ZEROS = 10,
    CSL_REQ_MISSING = 11,
    CSL_REQ_CURRENCY = 14,
    CSL_REQ_NUMBERS = 16,
    CSL_REQ_NOACCESS = 22,
    CSL_REQ_CASCADE_MEMBERS = 25,
    CSL_REQ_LINK_FLAG = 48,
    CSL_REQ_LINK_KIND = 49,
    CSL_REQ_NAME_BLOCK = 51,
    CSL_REQ_NOTE = 52,
    CSL_REQ_FILE = 53,
    CSL_REQ_URL = 54,
    CSL_REQ_LATEST = 80
};

/* Record types of the table answer that are not cell records. */
enum CslAnswerRecord {
    CSL_ANS_HEADER = 20050,
    CSL_ANS_COMMAND = 3,
    CSL_ANS_DIMENSIONS = 17,
    CSL_ANS_INSTRUCTION_COUNT = 33
};

/* Command codes (first word of the command record). */
enum CslCommand {
    CSL_CMD_RETRIEVE = 16,
    CSL_CMD_RETRIEVE_LOCK = 17,
    CSL_CMD_LOCK = 18,
    CSL_CMD_UPDATE = 32,
    CSL_CMD_ZOOM_IN = 48, /* 48 to 54: zoom in at a zoom level */
    CSL_CMD_ZOOM_OUT = 64,
    CSL_CMD_PIVOT = 80,
    CSL_CMD_CASCADE = 105,
    CSL_CMD_KEEP_ONLY = 112,
    CSL_CMD_REMOVE_ONLY = 113,
    CSL_CMD_CELL_VALUE = 128,
    CSL_CMD_DATA_POINT = 144,
    CSL_CMD_MEMBER_INFO = 160,
    CSL_CMD_DRILL = 176,
    CSL_CMD_DRILL_CUBE = 177,
    CSL_CMD_ATTACH = 178,
    CSL_CMD_DELETE_OBJECTS = 180
};

/* Retrieval option bits (first word of the options record). */
#define CSL_RET_SUPPRESS_MISSING 0x1u
#define CSL_RET_SUPPRESS_ZERO 0x2u
#define CSL_RET_SUPPRESS_UNDERSCORE 0x4u
#define CSL_RET_INDENT_SUBITEMS 0x80u
#define CSL_RET_INDENT_TOTALS 0x100u
#define CSL_RET_ALIASES 0x200u
#define CSL_RET_REPEAT_LABELS 0x800u
#define CSL_RET_NAME_AND_ALIAS 0x1000u
#define CSL_RET_DATALESS 0x2000u
#define CSL_RET_FIRST_OPTION 0x4000u
#define CSL_RET_SECOND_OPTION 0x8000u

/* Kinds of readNamedValue and writeNamedValue. Kinds 1 and 2 hand the
 * adapter the double-click and right-mouse global options in the value
 * argument itself ((intptr_t)value), with sheet and name NULL. For kinds 3,
 * 4 and 5 readNamedValue gets a cleared buffer of 257 bytes: an alias table
 * name longer than 50 bytes or a latest-period member longer than 31 is
 * not used (the layer refuses it with 1030009, quoting it, and keeps what
 * it held), never cut. */
enum CslNameKind {
    CSL_NAME_OPTIONS = 0,      /* CvnOptions: the sheet-options string (buffer 128 bytes) */
    CSL_NAME_DOUBLE_CLICK = 1, /* writeNamedValue only */
    CSL_NAME_RIGHT_MOUSE = 2,  /* writeNamedValue only */
    CSL_NAME_CURRENCY = 3,     /* CvnCurrency (buffer 257 bytes) */
    CSL_NAME_ALIAS_TABLE = 4,  /* CvnAliasTable (buffer 257 bytes; the name at most 50) */
    CSL_NAME_LATEST = 5        /* CvnLatest (buffer 257 bytes; the name at most 31) */
};

/* Global option items of cslGetGlobalOption (all i32 but item 5, i16). */
enum CslGlobalItem {
    CSL_GOPT_RIGHT_MOUSE = 1,
    CSL_GOPT_DOUBLE_CLICK = 2,
    CSL_GOPT_REDIZAROZ = 3,
    CSL_GOPT_MEMBER_SELECT = 4, /* always 0 */
    CSL_GOPT_MESSAGE_LEVEL = 5,
    CSL_GOPT_DISPLAY_UNKNOWNS = 6,
    CSL_GOPT_ROUTE_MESSAGES = 7,
    CSL_GOPT_PURGE_LOG = 8,
    CSL_GOPT_RETRIEVE_DBLCLK = 9,
    CSL_GOPT_SAVE_PROMPT = 10,
    CSL_GOPT_DATALESS_NAV = 11
};

/* Sheet option items of cslGetSheetOption: 1, 5, 29, 30 are i16; 9, 14,
 * 19, 28 texts (51 bytes always suffice); item 20 does not exist; the rest
 * i32 flags. */
enum CslSheetItem {
    CSL_SOPT_ZOOM_LEVEL = 1, /* the drill level */
    CSL_SOPT_INCLUDE_SELECTION = 2,
    CSL_SOPT_WITHIN_GROUP = 3,
    CSL_SOPT_REMOVE_UNSELECTED = 4,
    CSL_SOPT_INDENT = 5,
    CSL_SOPT_SUPPRESS_MISSING = 6,
    CSL_SOPT_SUPPRESS_ZERO = 7,
    CSL_SOPT_SUPPRESS_UNDERSCORE = 8,
    CSL_SOPT_MISSING_LABEL = 9,
    CSL_SOPT_UPDATE_MODE = 10,
    CSL_SOPT_PRESERVE_RETRIEVE = 11,
    CSL_SOPT_ADJUST_COLUMNS = 12,
    CSL_SOPT_USE_ALIASES = 13,
    CSL_SOPT_ALIAS_TABLE = 14,
    CSL_SOPT_TEMPLATE = 15,
    CSL_SOPT_FREE_FORM = 16,
    CSL_SOPT_SORT_ROWS = 17,
    CSL_SOPT_USE_STYLES = 18,
    CSL_SOPT_NOACCESS_LABEL = 19,
    CSL_SOPT_PRESERVE_KEEP = 21,
    CSL_SOPT_PRESERVE_ZOOM = 22,
    CSL_SOPT_FORMULA_FILL = 23,
    CSL_SOPT_NAME_AND_ALIAS = 24,
    CSL_SOPT_REPEAT_LABELS = 25,
    CSL_SOPT_WIZARD_OPTIONS = 26,
    CSL_SOPT_LATEST_ON = 27,
    CSL_SOPT_LATEST_MEMBER = 28,
    CSL_SOPT_CARRIED_1 = 29,
    CSL_SOPT_CARRIED_2 = 30
};

/* Message levels the layer passes with its messages; 99 asks a yes/no
 * question (answers 6 yes, 7 no). */
#define CSL_LEVEL_QUESTION 99

/* Help contexts of the layer's dialogs in the adapter's help file. */
#define CSL_HELP_CURRENCY 50003
#define CSL_HELP_DISCONNECT 50004
#define CSL_HELP_CALCULATION 50007

#endif
