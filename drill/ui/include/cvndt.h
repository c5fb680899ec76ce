/* Drill-through dialog library (cvndt): turns a data cell's drill-through
 * link into report rows through the drill-through client (cvndtapi.h): a
 * session logs in (asking for a login when the link says so), lets the user
 * choose a report and customise it in the wizard, and hands out the
 * report's column records, header cells and rows block by block.
 *
 * Results are 32-bit numbers: 0 success, else a number of CvnDTStatus
 * (cvndtapi.h) or of the drill-through client. Usable from C and C++. */
#ifndef CVNDT_H
#define CVNDT_H

#include <stddef.h>
#include <stdint.h>

#include "cvndtapi.h"

#if defined(CVNDT_BUILDING)
#define CVNDT_EXPORT __attribute__((visibility("default")))
#else
#define CVNDT_EXPORT
#endif

#ifdef __cplusplus
#define CVNDT_API extern "C" CVNDT_EXPORT
#else
#define CVNDT_API CVNDT_EXPORT
#endif

#pragma pack(push, 1)

/* Column record, 168 bytes, one per displayed column in display order:
 *   off size field
 *     0    4 display order, from 1
 *     4   81 table name
 *    85   81 column name
 *   166    2 data kind (CvnDTKind) */
typedef struct CvnDTColumn {
    int32_t display_order;
    char table[CVNDT_COLUMN_NAME_LEN];
    char column[CVNDT_COLUMN_NAME_LEN];
    int16_t kind;
} CvnDTColumn;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CvnDTColumn) == 168, "column record is 168 bytes");
static_assert(offsetof(CvnDTColumn, table) == 4 && offsetof(CvnDTColumn, column) == 85 &&
                  offsetof(CvnDTColumn, kind) == 166,
              "column record offsets");
#else
_Static_assert(sizeof(CvnDTColumn) == 168, "column record is 168 bytes");
_Static_assert(offsetof(CvnDTColumn, table) == 4 && offsetof(CvnDTColumn, column) == 85 &&
                   offsetof(CvnDTColumn, kind) == 166,
               "column record offsets");
#endif

/* Data and header cells are CvnDTDataCell (cvndtapi.h): a data cell's row
 * from 1 within its block and column from 0; a header cell's row 0 and
 * column its display order. */

/* The handle of a drill-through session. */
typedef struct CvnDTSession* CVNDT_SESSION;

/* Buffers handed out belong to the session: each call of the same function
 * frees the one of its previous call, and CvnDTExit frees them all. Every
 * out argument is required. Ordinals in brackets. */

/* [1] Closes the report and the login; 0 for a null session. */
CVNDT_API int32_t CvnDTClose(CVNDT_SESSION session);
/* [2] Frees the buffers, ends the report context, destroys the session; 0. */
CVNDT_API int32_t CvnDTExit(CVNDT_SESSION session);
/* [3] The next block of rows: rows x columns cells (none at the end). */
CVNDT_API int32_t CvnDTGetData(CVNDT_SESSION session, CvnDTDataCell** cells, int32_t* count);
/* [4] One header cell per displayed column, in display order. */
CVNDT_API int32_t CvnDTGetHeader(CVNDT_SESSION session, CvnDTDataCell** cells, int32_t* count);
/* [5] One column record per displayed column, in display order. */
CVNDT_API int32_t CvnDTGetHeaderInfo(CVNDT_SESSION session, CvnDTColumn** columns, int32_t* count);
/* [6] Makes a session (`reserved` goes to CvnDTAPIInit). */
CVNDT_API int32_t CvnDTInit(int32_t reserved, CVNDT_SESSION* session);
/* [7] Logs in with the link's connection string and the cell's member
 * strings, lets the user choose (and customise) a report and executes it. */
CVNDT_API int32_t CvnDTOpen(CVNDT_SESSION session, int32_t count, const char* const* members,
                            const char* connection);

/* The export table: an ordinal's name and address; NULL outside 1 to 7. */
CVNDT_API const CvnDTOrdinalEntry* CvnDTSessionOrdinalEntry(uint16_t ordinal);

#endif
