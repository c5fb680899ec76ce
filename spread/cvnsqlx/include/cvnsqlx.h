/* SQL drill-down add-in (cvnsqlx): drills from a data cell of a connected
 * sheet into relational rows, with the SQL query built from profiles kept in
 * the settings file cvnsqlx.ini. */
#ifndef CVNSQLX_H
#define CVNSQLX_H

#if defined(CVNSQLX_BUILDING)
#define CVNSQLX_EXPORT __attribute__((visibility("default")))
#else
#define CVNSQLX_EXPORT
#endif

#ifdef __cplusplus
#define CVNSQLX_API extern "C" CVNSQLX_EXPORT
#else
#define CVNSQLX_API CVNSQLX_EXPORT
#endif

#include <stdint.h>

/* The layer's hook record (cvnsheet_records.h); the add-in only passes it. */
struct CslHookRecord;

/* The add-in hook's start-up function: keeps the instance number for the
 * hook services (hook, the hook record, is not used). The library's start
 * (settings, current profile) runs at the first of these calls. 0. */
CVNSQLX_API int32_t SQLAddinInit(int32_t instance, struct CslHookRecord* hook);

/* The add-in's menu command: one drill from the active cell. 0 whatever
 * happened; failures have shown their message. */
CVNSQLX_API int32_t SQLAddinFunction(void);

/* The termination function: frees the user-exit library when it is loaded
 * (none of the arguments is used). 0. */
CVNSQLX_API int32_t SQLAddinTerm(int32_t instance, struct CslHookRecord* hook, int32_t flag);

#endif /* CVNSQLX_H */
