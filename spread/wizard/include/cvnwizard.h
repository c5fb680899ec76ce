/* Retrieval wizard (cvnwizard): leads a user through the steps that build a
 * retrieval query, keeps queries in query files and wizard objects, and
 * writes the query's report script. Usable from C and C++. */
#ifndef CVNWIZARD_H
#define CVNWIZARD_H

#include <stdint.h>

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

/* A block of `size` bytes from the wizard's own heap, or NULL; freed with
 * CvnDataWizardFreeMem only. */
CVNWIZARD_API void* CvnDataWizardAllocMem(uint32_t size);
/* Frees a block from CvnDataWizardAllocMem; NULL is ignored. */
CVNWIZARD_API void CvnDataWizardFreeMem(void* block);

#endif
