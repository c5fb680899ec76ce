/* Drill-through dialog library (cvndt): turns a data cell's drill-through
 * link into report rows through the drill-through client (cvndtapi.h),
 * with the report customisation wizard. Usable from C and C++. */
#ifndef CVNDT_H
#define CVNDT_H

#include "cvndtapi.h"

#if defined(CVNDT_BUILDING)
#define CVNDT_EXPORT __attribute__((visibility("default")))
#else
#define CVNDT_EXPORT
#endif

#endif
