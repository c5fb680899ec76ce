/* cvnlotusole: runs 1-2-3 macro commands through the workbook automation
 * object, for the 1-2-3 add-in's mouse gestures and printing. The one own
 * export is OleRunCvn123Macro; beside it the library carries the three
 * in-process server entry points of a shared automation library. */
#ifndef CVNLOTUSOLE_H
#define CVNLOTUSOLE_H

#include <stdint.h>

/* The automation types' class and interface identifier, declared by the
 * automation header; here it is named only, so that this header stands
 * alone. */
struct GUID;

#if defined(CVNLOTUSOLE_BUILDING)
#define CVNLOTUSOLE_API __attribute__((visibility("default")))
#else
#define CVNLOTUSOLE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Macro codes of OleRunCvn123Macro:
 *   0        bind the active workbook to the frame with the keyboard focus
 *   1 to 5   run "{SubCvnZoomIn}", "{SubCvnZoomOut}", "{SubCvnPivot}",
 *            "{SubCvnZoomAcross}" or "{SubCvnPrintActiveDoc}"
 *   6 to 13  nothing to do
 *   other    (14 and above, as 32 bits) a 1-2-3 document frame's window
 *            handle: forget that frame. */
/* 0 on success or when there is nothing to do; -1 when codes 1 to 5 reach
 * no workbook automation object or a call fails. Never shows a message. */
CVNLOTUSOLE_API int32_t OleRunCvn123Macro(int32_t code);

/* The in-process server entry points (status codes of the automation
 * types). The library serves no class: DllGetClassObject answers "class
 * not registered", DllRegisterServer succeeds with nothing to register,
 * DllCanUnloadNow answers 1 ("not now") while the library holds a workbook
 * reference, else 0. */
CVNLOTUSOLE_API int32_t DllCanUnloadNow(void);
CVNLOTUSOLE_API int32_t DllGetClassObject(const struct GUID* clsid, const struct GUID* iid, void** out);
CVNLOTUSOLE_API int32_t DllRegisterServer(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CVNLOTUSOLE_H */
