/* The spreadsheet host's callback library (libxlcall32): the value records
 * that cross between the host and an add-in, the function numbers the
 * add-in asks for, the return codes, and the two call entries (ordinals 2
 * and 3) through which an add-in reaches the host. C-compatible: add-ins
 * and hook libraries include it as they are.
 *
 * Value records hold native pointers, so they never cross a file or a
 * wire; only the area record is a packed byte layout. */
#ifndef CVN_EXCEL_XLCALL_H
#define CVN_EXCEL_XLCALL_H

#include <stdint.h>

#if defined(XLCALL32_BUILDING)
#define XLCALL32_EXPORT __attribute__((visibility("default")))
#else
#define XLCALL32_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- value kinds (the 16-bit kind word of a value record) ---- */
enum {
    XLK_NUM = 1,       /* double */
    XLK_STR = 2,       /* pointer to a counted string: length byte, at most 255 bytes */
    XLK_BOOL = 4,      /* 16-bit 0 or 1 */
    XLK_REF = 8,       /* area list pointer and 32-bit sheet id */
    XLK_ERR = 16,      /* 16-bit error code */
    XLK_MULTI = 64,    /* array: pointer, 16-bit rows, 16-bit columns, row-major */
    XLK_MISSING = 128, /* an argument left out */
    XLK_NIL = 256,     /* empty */
    XLK_SREF = 1024,   /* one area of the active sheet, inline */
    XLK_INT = 2048     /* 16-bit integer */
};

/* ---- error codes of XLK_ERR values ---- */
enum {
    XLE_NULL = 0,   /* #NULL! */
    XLE_VALUE = 15, /* #VALUE! */
    XLE_NUM = 36,   /* #NUM! */
    XLE_NA = 42,    /* #N/A */
    /* The host's own codes for the errors its evaluator makes. */
    XLE_DIV0 = 50, /* #DIV/0! */
    XLE_REF = 51,  /* #REF!: a reference off the sheet or a calculation cycle */
    XLE_NAME = 52  /* #NAME?: a formula the host cannot evaluate */
};

/* ---- return codes of the call entries ---- */
enum {
    XLR_OK = 0,
    XLR_FAILED = 32,   /* the host refused or could not do it */
    XLR_UNCALCED = 64, /* a referenced cell is not yet calculated */
    /* The host's own codes for calls it cannot take at all. */
    XLR_UNKNOWN_FN = 256, /* no such function number */
    XLR_BAD_COUNT = 512,  /* argument count outside what the function takes */
    XLR_BAD_ARG = 1024    /* a malformed argument record */
};

/* ---- function numbers ---- */
/* Flags added to a plain number. */
#define XLN_COMMAND 0x8000
#define XLN_SPECIAL 0x4000
#define XLN_ENGLISH 0x2000

/* Special calls. */
enum {
    XLS_FREE = 0x4000,
    XLS_COERCE = 0x4002,
    XLS_SET = 0x4003,
    XLS_SHEET_ID = 0x4004,
    XLS_SHEET_NAME = 0x4005,
    XLS_ABORT = 0x4006,
    XLS_MAIN_WINDOW = 0x4008,
    XLS_MODULE_NAME = 0x4009
};

/* Functions. */
enum {
    XLF_ROW = 8,
    XLF_COLUMN = 9,
    XLF_ERROR = 84,
    XLF_ECHO = 87,
    XLF_SET_NAME = 88,
    XLF_ACTIVE_CELL = 94,
    XLF_SELECTION = 95,
    XLF_GET_FORMULA = 106,
    XLF_GET_NAME = 107,
    XLF_REGISTER = 149,
    XLF_ADD_MENU = 152,
    XLF_ADD_COMMAND = 153,
    XLF_CHECK_COMMAND = 155,
    XLF_DELETE_MENU = 158,
    XLF_DELETE_COMMAND = 159,
    XLF_GET_BAR = 182,
    XLF_GET_CELL = 185,
    XLF_GET_WORKSPACE = 186,
    XLF_GET_WINDOW = 187,
    XLF_GET_DOCUMENT = 188,
    XLF_UNREGISTER = 201,
    XLF_REGISTER_ID = 267
};

/* Commands (the number already carries XLN_COMMAND). */
enum {
    XLC_SAVE = XLN_COMMAND | 4,
    XLC_SAVE_AS = XLN_COMMAND | 5,
    XLC_PAGE_SETUP = XLN_COMMAND | 7,
    XLC_PRINT = XLN_COMMAND | 8,
    XLC_CLOSE = XLN_COMMAND | 16,
    XLC_CALCULATION = XLN_COMMAND | 32,
    XLC_BORDER = XLN_COMMAND | 45,
    XLC_COLUMN_WIDTH = XLN_COMMAND | 47,
    XLC_COPY = XLN_COMMAND | 50,
    XLC_PASTE = XLN_COMMAND | 51,
    XLC_PASTE_SPECIAL = XLN_COMMAND | 53,
    XLC_EDIT_DELETE = XLN_COMMAND | 54,
    XLC_INSERT = XLN_COMMAND | 55,
    XLC_DEFINE_NAME = XLN_COMMAND | 61,
    XLC_FORMULA_FIND = XLN_COMMAND | 64,
    XLC_SELECT_LAST_CELL = XLN_COMMAND | 65,
    XLC_PATTERNS = XLN_COMMAND | 84,
    XLC_WORKSPACE = XLN_COMMAND | 95,
    XLC_FORMULA = XLN_COMMAND | 96,
    XLC_ACTIVATE = XLN_COMMAND | 103,
    XLC_SELECT = XLN_COMMAND | 109,
    XLC_NEW = XLN_COMMAND | 119,
    XLC_CANCEL_COPY = XLN_COMMAND | 120,
    XLC_MESSAGE = XLN_COMMAND | 122,
    XLC_FORMAT_FONT = XLN_COMMAND | 150,
    XLC_ERROR = XLN_COMMAND | 165,
    XLC_WORKBOOK_MOVE = XLN_COMMAND | 282,
    XLC_WORKBOOK_INSERT = XLN_COMMAND | 354,
    XLC_WORKBOOK_NAME = XLN_COMMAND | 386
};

/* ---- records ---- */

#pragma pack(push, 1)
/* One area, 6 bytes:
 *   off size field
 *     0    2 first row (0-based)
 *     2    2 last row
 *     4    1 first column (0-based)
 *     5    1 last column */
typedef struct XlArea {
    uint16_t first_row;
    uint16_t last_row;
    uint8_t first_col;
    uint8_t last_col;
} XlArea;

/* An area list: a 16-bit count and that many areas (declared with one). */
typedef struct XlAreaList {
    uint16_t count;
    XlArea areas[1];
} XlAreaList;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(XlArea) == 6, "area record is 6 bytes");
static_assert(sizeof(XlAreaList) == 8, "area list with one area is 8 bytes");
#else
_Static_assert(sizeof(XlArea) == 6, "area record is 6 bytes");
_Static_assert(sizeof(XlAreaList) == 8, "area list with one area is 8 bytes");
#endif

/* A value record: a native-width value part and the 16-bit kind. */
typedef struct XlValue {
    union {
        double num;         /* XLK_NUM */
        unsigned char* str; /* XLK_STR: counted string */
        uint16_t boolean;   /* XLK_BOOL */
        uint16_t err;       /* XLK_ERR */
        int16_t w;          /* XLK_INT */
        struct {
            uint16_t count; /* always 1 */
            XlArea area;
        } sref; /* XLK_SREF */
        struct {
            XlAreaList* areas;
            int32_t sheet_id;
        } ref; /* XLK_REF */
        struct {
            struct XlValue* items;
            uint16_t rows;
            uint16_t columns;
        } array; /* XLK_MULTI */
    } val;
    uint16_t kind;
} XlValue;

/* ---- the call entries ---- */

/* Ordinal 2: function number, result record (may be null), argument count,
 * then that many XlValue* arguments. */
XLCALL32_EXPORT int XlCallHost(int fn, XlValue* result, int count, ...);
/* Ordinal 3: the same with an array of argument pointers. */
XLCALL32_EXPORT int XlCallHostV(int fn, XlValue* result, int count, XlValue* const* args);

/* What the host installs to answer the calls; null removes it. Without a
 * dispatcher both entries answer XLR_FAILED. Answers the previous one. */
typedef int (*XlDispatcher)(int fn, XlValue* result, int count, XlValue* const* args);
XLCALL32_EXPORT XlDispatcher XlCallSetDispatcher(XlDispatcher dispatcher);

/* The ordinal table: the entry's address and name for an ordinal, null
 * for an ordinal the library does not have. */
XLCALL32_EXPORT void* XlCallOrdinal(int ordinal, const char** name);

/* The most arguments a call may carry. */
#define XLCALL_MAX_ARGS 64

#ifdef __cplusplus
}
#endif

#endif /* CVN_EXCEL_XLCALL_H */
