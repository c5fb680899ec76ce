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

#endif /* CVNSQLX_H */
