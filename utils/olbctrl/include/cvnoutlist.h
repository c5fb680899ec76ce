/* Outline list control (cvnoutlist): the window class "CvnOutlineListbox",
 * a list box showing the outline of a server database through a query
 * outline, as a tree with expand and collapse marks (mode 0), as the
 * generation names (1), the level names (2) or the enabled dynamic time
 * series members (3) of its dimensions. Hosts drive it with the private
 * messages below and hear from it through the registered message
 * "CvnOlbNotify", posted to the parent. The class is registered when the
 * library is loaded; the exports below do nothing and exist so that a host
 * that names one loads the library. */
#ifndef CVNOUTLIST_H
#define CVNOUTLIST_H

#include <stdint.h>

#include "cvnapi_base.h"

#if defined(CVNOUTLIST_BUILDING)
#define CVNOUTLIST_EXPORT __attribute__((visibility("default")))
#else
#define CVNOUTLIST_EXPORT
#endif

#ifdef __cplusplus
#define CVNOUTLIST_API extern "C" CVNOUTLIST_EXPORT
#else
#define CVNOUTLIST_API CVNOUTLIST_EXPORT
#endif

#define CVN_OUTLIST_CLASS "CvnOutlineListbox"
#define CVN_OLB_NOTIFY_MESSAGE "CvnOlbNotify"

/* Private messages (WM_USER + 201 to + 221). */
#define OLB_SETUP 1225u          /* lParam CvnOlbSetup* */
#define OLB_SETROOT 1226u        /* lParam dimension name or NULL (all) */
#define OLB_SETMODE 1227u        /* lParam mode 0-3 */
#define OLB_SETALIASES 1228u     /* lParam flag */
#define OLB_SETALIASTABLE 1229u  /* lParam table name or NULL ("Default") */
#define OLB_GETCOUNT 1230u       /* number of lines */
#define OLB_GETMEMBERCOUNT 1231u /* members counted on the server (mode 0) */
#define OLB_GETSELCOUNT 1232u    /* selected count */
#define OLB_GETITEMTEXT 1233u    /* wParam line, lParam 81-byte buffer */
#define OLB_GETSELNAMES 1234u    /* wParam maximum (0 none), lParam array of 81-byte buffers */
#define OLB_DESELECT 1235u       /* lParam line */
#define OLB_CLEARSEL 1236u
#define OLB_GETMEMBERINFO 1237u /* lParam line: a member information record (CvnFree) */
#define OLB_RESERVED 1238u      /* no effect */
#define OLB_GETSELHANDLES 1239u /* wParam maximum, lParam array of member handles */
#define OLB_GETOUTLINE 1240u    /* lParam CVN_HOUTLINE* */
#define OLB_SELECTMATCH 1241u   /* wParam 0: lParam a name; else lParam CvnOlbDimSelection* */
#define OLB_GETSELECTIONS 1242u /* lParam array of CvnOlbDimSelection */
#define OLB_GETROOTCOUNT 1243u  /* number of dimensions */
#define OLB_SELECTNAME 1244u    /* lParam name (mode 3) */
#define OLB_EXPAND 1245u        /* lParam line, or -1 every selected line */

/* Notification codes, the high word of the notification's wParam (the low
 * word is the control's identifier). */
#define OLBN_SELCHANGE 200u    /* lParam the line */
#define OLBN_DBLCLK 201u       /* lParam the line */
#define OLBN_EXPANDFAILED 202u /* lParam the control window */

/* Display modes. */
#define OLB_MODE_TREE 0u
#define OLB_MODE_GENERATIONS 1u
#define OLB_MODE_LEVELS 2u
#define OLB_MODE_DTS 3u

#pragma pack(push, 1)
/* Setup record: eight fields, 32 bytes with 4-byte pointers. */
typedef struct CvnOlbSetup {
    CVN_HCTX context;
    CVN_HINSTANCE instance; /* frees the records the control reads */
    const char* root;       /* root dimension; NULL: all dimensions */
    uint32_t mode;          /* 0-3 */
    uint32_t use_aliases;
    const char* alias_table; /* at most 30 characters; NULL: "Default" */
    uint32_t multiple;       /* restore selections with the multiple-selection calls */
    uint32_t indent;         /* indent tree lines by generation */
} CvnOlbSetup;

/* Dimension selection record, 89 bytes:
 *   off size field
 *     0   81 dimension name, zero-terminated
 *    81    4 number of selected members
 *    85    4 global memory handle of the selection name block, 0 when none
 * The block holds entries of a length byte and that many characters,
 * closed by a zero byte; the receiver frees it with GlobalFree. */
typedef struct CvnOlbDimSelection {
    char dimension[81];
    uint32_t count;
    uint32_t block;
} CvnOlbDimSelection;
#pragma pack(pop)

CVNOUTLIST_API void olbInitialize(void);
CVNOUTLIST_API int32_t olbInfo(void);
CVNOUTLIST_API uint16_t olbFlags(void);
CVNOUTLIST_API intptr_t olbDlgProc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

#ifdef __cplusplus
static_assert(sizeof(CvnOlbDimSelection) == 89, "dimension selection record is 89 bytes");
#endif

#endif
