/* cvnanx: cell-attached (annexed) objects: the browse, attach and edit
 * dialogs over a cube's cells and the "OCTOGRID" grid control they use. */
#ifndef CVNANX_H
#define CVNANX_H

#include <stdint.h>

#include "cvnapi_base.h"
#include "cvnsheet_records.h"

#if defined(CVNANX_BUILDING)
#define CVNANX_EXPORT __attribute__((visibility("default")))
#else
#define CVNANX_EXPORT
#endif

#ifdef __cplusplus
#define CVNANX_API extern "C" CVNANX_EXPORT
#else
#define CVNANX_API CVNANX_EXPORT
#endif

/* Browse exports (ordinals 1 and 2; anxOrdinalEntry answers every export). ranges: two consecutive range
 * records; a single cell is 1 x 1 followed by 0 x 0. flags bit 2 allows
 * the full dialog mode. On return *action is 0 (nothing), 1 (drill into
 * the partition of *chosen), 2 (a new object: *chosen is a new entry the
 * caller owns, its blocks allocated through the context's API instance)
 * or 7 (show the drill-through report of *chosen); for 1 and 7 *chosen
 * points into the caller's entries. Returns 0, 1001023 when memory ran
 * out, or the client API's error when the context cannot be read. */
CVNANX_API int32_t anxBrowserRtnRequest(CVN_HCTX context, CslLinkEntry** chosen, CslLinkEntry* entries,
                                        uint16_t count, CslRange* ranges, uint16_t* action,
                                        uint16_t member_count, char** members, int32_t flags);
/* As anxBrowserRtnRequest; a new object is stored through the callback
 * record's create-link function and listed (no action); with no callback
 * record it is handed back as by anxBrowserRtnRequest. */
CVNANX_API int32_t anxObjectManager(CVN_HCTX context, CslLinkEntry** chosen, CslLinkEntry* entries,
                                    uint16_t count, CslRange* ranges, uint16_t* action, int32_t member_count,
                                    char** members, int32_t flags, CslAnxCallbackRecord* callback);

/* The object manager by date and user (ordinal 3): the annexed objects of
 * the context's database previewed or purged by their last change and
 * user. Needs database designer access (else a message and 0). instance
 * is not used (the context's active login gives it). Returns 0, or the
 * client API's error when the context cannot be read. */
CVNANX_API int32_t anxObjectManagerByCriteria(CVN_HCTX context, CVN_HINSTANCE instance);

/* The export table: an ordinal's name and address; NULL for an ordinal
 * the library does not export. */
typedef struct CvnAnxOrdinalEntry {
    uint16_t ordinal;
    const char* name;
    void (*address)(void);
} CvnAnxOrdinalEntry;
CVNANX_API const CvnAnxOrdinalEntry* anxOrdinalEntry(uint16_t ordinal);

#endif /* CVNANX_H */
