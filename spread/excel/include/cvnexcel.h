/* The spreadsheet host's add-in (cvnexcel): the entry points the host calls
 * by name when it loads, opens and closes the add-in, and the message hook
 * exports. The value records are those of the host's callback library; here
 * they are only named. Usable from C and C++. */
#ifndef CVNEXCEL_H
#define CVNEXCEL_H

#include <stdint.h>

#if defined(CVNEXCEL_BUILDING)
#define CVNEXCEL_EXPORT __attribute__((visibility("default")))
#else
#define CVNEXCEL_EXPORT
#endif

#ifdef __cplusplus
#define CVNEXCEL_API extern "C" CVNEXCEL_EXPORT
#else
#define CVNEXCEL_API CVNEXCEL_EXPORT
#endif

struct XlValue;

/* Opens the add-in: locale, layer check, procedures, menu, hook and layer
 * instance. 1 when ready, 0 when a step stopped it (what was done before
 * stays in the host). */
CVNEXCEL_API int32_t xlAutoOpen(void);
/* Closes it: names, menu, hook and layer instance removed. Always 1; does
 * nothing without an earlier successful open. */
CVNEXCEL_API int32_t xlAutoClose(void);
/* Both do nothing and answer 1. */
CVNEXCEL_API int32_t xlAutoAdd(void);
CVNEXCEL_API int32_t xlAutoRemove(void);
/* Action 1 (as any number) gives the add-in's title as a text record; any
 * other action the #VALUE! error record. The record is the add-in's own and
 * stays valid until the next call. */
CVNEXCEL_API struct XlValue* xlAddInManagerInfo(struct XlValue* action);

/* The message hook exports (decorated names _HookExcelWindowEx@8 and
 * _UnhookExcelWindowEx@4): install the gesture hook for the host's main
 * window and version character, answering the hook handle; remove it. */
CVNEXCEL_API void* HookExcelWindowEx(void* main_window, int32_t version_char);
CVNEXCEL_API int32_t UnhookExcelWindowEx(int32_t unused);

#endif
