/* Member list control (cvnmbrlist): the window class "cVNMbrList", an
 * owner-drawn list box showing a tree of members that its parent owns.
 * Each line carries one item value of the parent; for a line's text,
 * indentation and mark the control asks the parent with the registered
 * message "cVNMemberSelect". The class is registered when the library is
 * loaded; the exports below do nothing and exist so that a host that names
 * one loads the library. */
#ifndef CVNMBRLIST_H
#define CVNMBRLIST_H

#include <stdint.h>

#if defined(CVNMBRLIST_BUILDING)
#define CVNMBRLIST_EXPORT __attribute__((visibility("default")))
#else
#define CVNMBRLIST_EXPORT
#endif

#ifdef __cplusplus
#define CVNMBRLIST_API extern "C" CVNMBRLIST_EXPORT
#else
#define CVNMBRLIST_API CVNMBRLIST_EXPORT
#endif

#define CVN_MBRLIST_CLASS "cVNMbrList"
#define CVN_MEMBER_SELECT_MESSAGE "cVNMemberSelect"

/* Private messages (WM_USER + 101 to + 103). */
#define MLB_INSERTITEM 1125u  /* wParam position (-1 the end), lParam item value: the new line or -1 */
#define MLB_DELETEITEM 1126u  /* wParam line: the remaining count or -1 */
#define MLB_GETITEMDATA 1127u /* wParam line: the item value or -1 */

/* Notification codes (high word of WM_COMMAND's wParam) of a double-click
 * on a mark; lParam is the line. */
#define MLBN_EXPAND 100u
#define MLBN_COLLAPSE 101u

/* Mark kinds the parent answers. */
#define MLB_MARK_COLLAPSE 2 /* children shown */
#define MLB_MARK_EXPAND 3   /* children not shown */

#pragma pack(push, 1)
/* Member list query record, the lParam of "cVNMemberSelect" (wParam: the
 * line): four fields, 16 bytes with 4-byte pointers. The control zero-fills
 * it and sets the control window; the parent sets the rest. */
typedef struct CvnMlbQuery {
    void* control;    /* the control window */
    int32_t indent;   /* indentation in vertical scroll bar widths (above 0) */
    int32_t mark;     /* MLB_MARK_COLLAPSE, MLB_MARK_EXPAND, or no mark */
    const char* text; /* the line's text; NULL: nothing drawn, width 0 */
} CvnMlbQuery;
#pragma pack(pop)

CVNMBRLIST_API void mlbInitialize(void);
CVNMBRLIST_API int32_t mlbInfo(void);
CVNMBRLIST_API uint16_t mlbFlags(void);
CVNMBRLIST_API intptr_t mlbDlgProc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

#endif
