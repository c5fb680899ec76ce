/* Retrieval wizard (cvnwizard): leads a user through the steps that build a
 * retrieval query, keeps queries in query files and wizard objects, and
 * writes the query's report script. Usable from C and C++. */
#ifndef CVNWIZARD_H
#define CVNWIZARD_H

#include <stdint.h>

#include "cvnapi_base.h"

#if defined(CVNWIZARD_BUILDING)
#define CVNWIZARD_EXPORT __attribute__((visibility("default")))
#else
#define CVNWIZARD_EXPORT
#endif

#ifdef __cplusplus
#define CVNWIZARD_API extern "C" CVNWIZARD_EXPORT
#else
#define CVNWIZARD_API CVNWIZARD_EXPORT
#endif

/* Object type of wizard queries (".wiz") and of report scripts (".rep"). */
#define CVNWIZARD_QUERY_OBJECT 0x10000u
#define CVNWIZARD_REPORT_OBJECT 4u

/* A query the first step offers to open: application, database and object
 * name of a query object on the login's server. The first two words are
 * not read. */
typedef struct CvnWizardQuery {
    uint32_t unused0;
    uint32_t unused1;
    const char* application;
    const char* database;
    const char* name;
} CvnWizardQuery;

/* The spreadsheet layer's output record (cvnsheet_records.h): the text
 * buffer the script is appended to, its capacity and the destination flags
 * (16 current sheet, 32 new sheet, 48 new workbook). */
struct CslWizardOutput;

/* Leads the user through the five steps that build a retrieval query on
 * the login `context` (its active application and database), with dialogs
 * owned by `parent`. `query` (or NULL) is offered to open at the first
 * step; `alias_table` (or NULL) is the alias table of dimensions without
 * options; `state` is the layer's wizard state record (NULL: a zeroed one);
 * `reserved` is not read; `memory_file` (or NULL) is a memory file of the
 * window framework whose query is loaded for a new query and which gets the
 * finished query. On 0 the script is appended to the output's text and its
 * flags name the destination. 1: cancelled, no active login, the panel
 * window class could not be registered, a run is already going on, or the
 * finished query's script could not be made (it would not fit behind the
 * output's text, or the query names what a script cannot quote; a message
 * has told the user), with the output's text and flags left as they were;
 * else the member selection library's failure. */
CVNWIZARD_API int32_t CvnDataWizard(CVN_HCTX context, void* parent, const void* query,
                                    const char* alias_table, void* state, int32_t reserved,
                                    struct CslWizardOutput* output, void* memory_file);

/* A block of `size` bytes from the wizard's own heap, or NULL; freed with
 * CvnDataWizardFreeMem only. */
CVNWIZARD_API void* CvnDataWizardAllocMem(uint32_t size);
/* Frees a block from CvnDataWizardAllocMem; NULL is ignored. */
CVNWIZARD_API void CvnDataWizardFreeMem(void* block);

#endif
