/* Data-load library (cvnshare): the spreadsheet file reader. A worksheet
 * file on the client serves as a source of text records, one row of the
 * sheet per read, cells separated by tabs, exactly as a line of a text data
 * file would be.
 *
 * Kinds read: Excel 3.0 and 4.0 worksheets (flat BIFF3 and BIFF4 files) and
 * Lotus 1-2-3 WK1, WK3 and WK4 worksheets. A file of no spreadsheet kind
 * opens with kind 0 and the caller reads it as text.
 *
 * Use: zero-fill a CvnShrSheetState, set its file handle to -1, open it
 * with nxShrOpenSS; when the kind is not 0, read rows with
 * nxShrReadSSRecord (32000-byte buffer) while the end flag is clear; close
 * it with nxShrCloseSS in every case. Every buffer comes from the session
 * block's allocator. Usable from C and C++. */
#ifndef CVNSHARE_SHEET_H
#define CVNSHARE_SHEET_H

#include <stdint.h>

#include "cvnshare.h"

/* Kinds of source. */
enum CvnShrSheetKind {
    CVNSHR_SHEET_NONE = 0, /* not a spreadsheet, or not determined */
    CVNSHR_SHEET_EXCEL3 = 1,
    CVNSHR_SHEET_EXCEL4 = 2,
    CVNSHR_SHEET_EXCEL5 = 3, /* BIFF5 and BIFF8 workbooks in a compound document */
    CVNSHR_SHEET_WK1 = 4,
    CVNSHR_SHEET_WK3 = 5,
    CVNSHR_SHEET_WK4 = 6
};

/* The size of the record buffer a read needs, and of the longest row text
 * (its line feed and NUL included). */
#define CVNSHR_SHEET_RECORD_MAX 32000

/* The longest file name the state holds (a longer one does not open). */
#define CVNSHR_SHEET_NAME_MAX 120

#pragma pack(push, 1)

/* The row-block index of a BIFF sheet: stream positions of its row blocks. */
typedef struct CvnShrSheetBlocks {
    uint32_t* positions;
    uint16_t current; /* entry being read */
    uint16_t count;
} CvnShrSheetBlocks;

/* One entry of a workbook's shared-string index. */
typedef struct CvnShrSheetString {
    uint32_t position; /* stream position of the string */
    uint32_t skip;     /* option bytes after its length */
    uint8_t crosses;   /* the string runs over a continuation */
} CvnShrSheetString;

/* The reader state: caller-owned, zero-filled before the open with the
 * file handle -1. The fields up to continue_positions are the record that
 * callers of the client API share (178 bytes with 4-byte pointers); the
 * fields after it are the reader's own. */
typedef struct CvnShrSheetState {
    char file_name[CVNSHR_SHEET_NAME_MAX + 1];
    int32_t file;  /* descriptor of a flat file; -1 none */
    void* storage; /* compound document objects (workbooks) */
    void* stream;
    void* enumerator;
    uint8_t biff8;             /* the workbook stream has BIFF8 layouts */
    uint16_t end;              /* set at the end of the data and by 1090010 */
    uint16_t current_row;      /* rows returned from the current sheet */
    uint16_t next_row;         /* row of the first cell not yet returned */
    char* work;                /* work buffer: one record body or cell text */
    uint16_t kind;             /* CvnShrSheetKind */
    CvnShrSheetBlocks* blocks; /* BIFF row-block index */
    uint32_t stream_start;
    uint32_t next_sheet;    /* workbooks: position after the sheet's directory record */
    uint32_t strings_start; /* workbooks: position of the first shared string */
    CvnShrSheetString* strings;
    uint32_t continue_count;
    uint32_t* continue_positions;
    /* The reader's own fields. */
    uint8_t opened;        /* file holds a descriptor this reader opened */
    uint16_t work_size;    /* bytes of the work buffer */
    uint16_t code_page;    /* BIFF CODEPAGE record's value; 0 Windows-1252 */
    void* converter;       /* text converter of the code page, made on first use */
    uint8_t initialized;   /* the structured-storage pair is open */
    uint32_t string_count; /* entries of the shared-string index */
} CvnShrSheetState;

#pragma pack(pop)

/* Opens file_name (at most CVNSHR_SHEET_NAME_MAX bytes) and recognises its
 * kind. 0 with kind 0: not a spreadsheet (the file is closed again); 0 with
 * kind 1 to 6: ready for the first row. 1090004 (the name) when the file
 * cannot be opened or the name is too long; 1090009 (the name) for a
 * password-protected file; 1090010 (the name, then the kind's name, "Unable
 * To Determine" when the kind is not known) for a file that cannot be read
 * as its kind, with the end flag set. Each failure is reported at level 4
 * through the session block's message callback. */
CVNSHARE_API int32_t nxShrOpenSS(CvnSessionBlock* session, const char* file_name, CvnShrSheetState* state);

/* Writes the next row's text, NUL-terminated, into record
 * (CVNSHR_SHEET_RECORD_MAX bytes): its cells from column 0 to the last cell,
 * each followed by a tab, the last tab replaced by a line feed; a lone line
 * feed for a row without cells. Numbers "%.15f" (WK1 integer cells "%d"),
 * texts in double quotes (bare when they begin with "#MI" in any letter
 * case), texts of spaces only, blank cells, boolean and error cells empty.
 * Texts are UTF-8. With the end flag set: an empty string and 0. 0, 1090009
 * (a Lotus password record) or 1090010 (damaged data, a row longer than the
 * buffer, a text that cannot be converted, rows out of order); each failure
 * sets the end flag. */
CVNSHARE_API int32_t nxShrReadSSRecord(CvnSessionBlock* session, char* record, CvnShrSheetState* state);

/* Releases what the state holds: closes the file only when this reader
 * opened it (the handle is -1 afterwards) and frees every buffer. A second
 * close does nothing. 0, or the first failing free's status. */
CVNSHARE_API int32_t nxShrCloseSS(CvnSessionBlock* session, CvnShrSheetState* state);

#ifdef __cplusplus
static_assert(sizeof(void*) != 4 || sizeof(CvnShrSheetState) == 178 + 14,
              "the shared part of the reader state is 178 bytes");
static_assert(sizeof(CvnShrSheetString) == 9, "shared-string index entries are 9 bytes");
#endif

#endif
