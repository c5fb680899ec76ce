/* Template-mode queries (cvnv2compat): the spreadsheet layer hands a sheet
 * in free-form mode over as tab-separated text; this library rewrites it
 * into a report script, runs it on the sheet's connection and gives the
 * answer back as tab-delimited text, or sends the sheet's data cells as an
 * update. One call at a time per process. Usable from C and C++. */
#ifndef CVNV2COMPAT_H
#define CVNV2COMPAT_H

#include <stdint.h>

#include "cvnapi_base.h"
#include "cvnsheet_records.h"

#if defined(CVNV2COMPAT_BUILDING)
#define CVNV2COMPAT_EXPORT __attribute__((visibility("default")))
#else
#define CVNV2COMPAT_EXPORT
#endif

#ifdef __cplusplus
#define CVNV2COMPAT_EXTERN_C extern "C"
#else
#define CVNV2COMPAT_EXTERN_C
#endif

#define CVNV2COMPAT_API CVNV2COMPAT_EXTERN_C CVNV2COMPAT_EXPORT

/* Operation codes. */
#define V2X_RETRIEVE 1
#define V2X_ZOOM_IN 2
#define V2X_ZOOM_ACROSS 3
#define V2X_KEEP_ONLY 4
#define V2X_REMOVE_ONLY 5
#define V2X_SEND 6
#define V2X_PIVOT 7
#define V2X_RETRIEVE_LOCK 8
#define V2X_LOCK_ONLY 9
#define V2X_ZOOM_OUT 10

/* Results besides 0 and the client API's message numbers. */
#define V2X_NOTHING_TO_WRITE 1
#define V2X_REFUSED (-1)
#define V2X_SAME_POINT (-9)
#define V2X_NO_MEMORY (-13)

/* Runs one operation (ordinal 1).
 *   sheet      the sheet's connection record: its context handle runs the
 *              script; read only
 *   instance   the client API instance that frees the answer strings
 *   text       the sheet text: cells separated by tabs, rows ended by CR LF
 *   range      the sheet range; its first row and column are taken as 0
 *              during the call and restored before it returns
 *   origin     the data origin (first data cell, its third field 1 when the
 *              sheet has row-member headers); on return it is the answer's
 *              range: the range's first row and column, then the answer's
 *              row and column counts (0 when nothing is answered)
 *   selection  the selected cells, may be NULL
 *   options    the sheet options record; read only
 *   condition  report words put before the script's final "0", or NULL
 *   code       the operation (V2X_*)
 *   remove, remove_count  the member names of a remove only
 *   answer     receives the answer text (from CSLHAlloc, freed by the
 *              caller with CSLHFree) or NULL
 * Returns 0 with an answer, 1 when there is nothing to write back (send,
 * lock only), -1 for a refused operation, -9 when the two points of a pivot
 * are the same cell, -13 when the answer cannot be stored, or the client
 * API's message number. */
CVNV2COMPAT_API int32_t PerformV2XQuery(CslSheetConnection* sheet, CVN_HINSTANCE instance, const char* text,
                                        CslRange* range, CslRange* origin, void* selection,
                                        CslSheetOptions* options, const char* condition, uint16_t code,
                                        char** remove, int32_t remove_count, char** answer);

#endif
