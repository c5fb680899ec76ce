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

/* The menu's command procedures, called by the host for the add-in's menu
 * items (and by name from the add-in's VBA entry points and gestures). Each
 * takes no argument and answers the layer's result or the add-in's own
 * negative code (-23 selection not usable, -21 no active sheet, -20 sheet
 * information failed, -19 host error, -14 no dialog, -13 no memory, shown
 * as messages); the host ignores it. A refused pre-check (ACTIVATE()
 * answering FALSE) ends a command with 0 and no layer call. */
CVNEXCEL_API int32_t fRetrieve(void);
CVNEXCEL_API int32_t fRetrieveLock(void);
CVNEXCEL_API int32_t fLock(void);
CVNEXCEL_API int32_t fSend(void);
CVNEXCEL_API int32_t fKeepOnly(void);
CVNEXCEL_API int32_t fRemoveOnly(void);
CVNEXCEL_API int32_t fZoomIn(void);
CVNEXCEL_API int32_t fZoomOut(void);
CVNEXCEL_API int32_t fPivot(void);
CVNEXCEL_API int32_t fLinkedObjs(void);
CVNEXCEL_API int32_t fRedizAroz(void);
CVNEXCEL_API int32_t fUnlock(void);
CVNEXCEL_API int32_t fCalculate(void);
CVNEXCEL_API int32_t fConnect(void);
CVNEXCEL_API int32_t fDisconnect(void);
CVNEXCEL_API int32_t fWizard(void);
CVNEXCEL_API int32_t fOptions(void);
CVNEXCEL_API int32_t fMemberSelect(void);
CVNEXCEL_API int32_t fCurrencyReport(void);
CVNEXCEL_API int32_t fCascade(void);
CVNEXCEL_API int32_t fSetDataNav(void);
/* The add-in's help file at its first topic, over the active window: 1 when
 * the help request was made, else 0. */
CVNEXCEL_API int32_t fHelp(void);
/* CvnSetDatalessNav: switches navigation without data (the global option)
 * on or off. -21 without an active sheet, else the layer's status. */
CVNEXCEL_API int32_t mSetDatalessNav(void);

/* The macro functions: each takes value records (a left-out argument is a
 * missing record) and answers the address of its own result record, or
 * NULL while an argument cell is not yet calculated (the host calls again
 * once it is). Results are the layer's status as a number, FALSE when the
 * host's command pre-check refuses, or an error value: the host's codes
 * for arguments of a wrong kind or out of range, -21 without an active
 * sheet, -23 when the selection or active cell is no reference. */
CVNEXCEL_API struct XlValue* mRetrieve(struct XlValue* sheet, struct XlValue* range, struct XlValue* lock);
CVNEXCEL_API struct XlValue* mKeepOnly(struct XlValue* sheet, struct XlValue* range,
                                       struct XlValue* selection);
CVNEXCEL_API struct XlValue* mRemoveOnly(struct XlValue* sheet, struct XlValue* range,
                                         struct XlValue* selection);
CVNEXCEL_API struct XlValue* mZoomIn(struct XlValue* sheet, struct XlValue* range, struct XlValue* selection,
                                     struct XlValue* level, struct XlValue* across);
CVNEXCEL_API struct XlValue* mZoomOut(struct XlValue* sheet, struct XlValue* range,
                                      struct XlValue* selection);
CVNEXCEL_API struct XlValue* mPivot(struct XlValue* sheet, struct XlValue* range, struct XlValue* start,
                                    struct XlValue* end);
CVNEXCEL_API struct XlValue* mRedizAroz(struct XlValue* sheet);
CVNEXCEL_API struct XlValue* mCascade(struct XlValue* sheet, struct XlValue* range, struct XlValue* selection,
                                      struct XlValue* path, struct XlValue* prefix, struct XlValue* suffix,
                                      struct XlValue* level, struct XlValue* open, struct XlValue* copy,
                                      struct XlValue* overwrite, struct XlValue* list_file);
CVNEXCEL_API struct XlValue* mUnlock(struct XlValue* sheet);
CVNEXCEL_API struct XlValue* mSendData(struct XlValue* sheet, struct XlValue* range);
CVNEXCEL_API struct XlValue* mCalculate(struct XlValue* sheet, struct XlValue* script,
                                        struct XlValue* synchronous);
CVNEXCEL_API struct XlValue* mCancelCalc(struct XlValue* sheet);
CVNEXCEL_API struct XlValue* mConnect(struct XlValue* sheet, struct XlValue* user, struct XlValue* password,
                                      struct XlValue* server, struct XlValue* application,
                                      struct XlValue* database);
/* Every failure, an argument's too, comes back as a number. */
CVNEXCEL_API struct XlValue* mDisconnect(struct XlValue* sheet);
/* The sheet's currency setting as a text; a failure as a number. */
CVNEXCEL_API struct XlValue* mGetCurrency(struct XlValue* sheet);
CVNEXCEL_API struct XlValue* mSetCurrency(struct XlValue* sheet, struct XlValue* currency);
/* TRUE puts the add-in's menu on the worksheet menu bar (-31 when it is
 * there), FALSE takes it off (-30 when it is not); -21 without an active
 * sheet. */
CVNEXCEL_API struct XlValue* mSetMenu(struct XlValue* set_menu);

/* The option macro functions. Global options by item 1 to 11 (the message
 * level a number, the others Booleans) and eleven at once; sheet options by
 * item 1 to 30 and seventeen at once. The single-item setters answer every
 * failure as a number; a refused combination is -38. */
CVNEXCEL_API struct XlValue* mGetGlobalOption(struct XlValue* item);
CVNEXCEL_API struct XlValue* mSetGlobalOptions(struct XlValue* rt_mouse, struct XlValue* dbl_click,
                                               struct XlValue* rediz_aroz, struct XlValue* mbr_select,
                                               struct XlValue* mess_level, struct XlValue* disp_unknowns,
                                               struct XlValue* create_log, struct XlValue* purge_log,
                                               struct XlValue* enable_anx,
                                               struct XlValue* display_save_dialog,
                                               struct XlValue* enable_dataless_nav);
CVNEXCEL_API struct XlValue* mSetGlobalOpt(struct XlValue* item, struct XlValue* option);
CVNEXCEL_API struct XlValue* mGetSheetOption(struct XlValue* sheet, struct XlValue* item);
CVNEXCEL_API struct XlValue* mSetSheetOpt(struct XlValue* sheet, struct XlValue* item,
                                          struct XlValue* option);
CVNEXCEL_API struct XlValue* mSetSheetOptions(
    struct XlValue* sheet, struct XlValue* dr_level, struct XlValue* inc_sel, struct XlValue* sel_only,
    struct XlValue* only_mode, struct XlValue* indent, struct XlValue* sup_miss, struct XlValue* sup_zero,
    struct XlValue* sup_under, struct XlValue* miss_alias, struct XlValue* update_mode,
    struct XlValue* pre_forms, struct XlValue* adjust_cols, struct XlValue* auto_sort,
    struct XlValue* aliases, struct XlValue* alias_tab, struct XlValue* temp_retrieve, struct XlValue* v2x);

/* Member names into the worksheet, one a cell down from a one-cell
 * destination: the members related to a member (action 1 to 9), or those
 * that define one data cell of a grid. The layer's status as a number. */
CVNEXCEL_API struct XlValue* mGetMemberInfo(struct XlValue* sheet, struct XlValue* member,
                                            struct XlValue* action, struct XlValue* aliases,
                                            struct XlValue* dest_cell);
CVNEXCEL_API struct XlValue* mGetDataPoint(struct XlValue* sheet, struct XlValue* cell, struct XlValue* range,
                                           struct XlValue* aliases, struct XlValue* dest_cell);
/* One attribute (1 to 10) of a cell style (type 0 with a dimension name, 1
 * to 8 and 11 without), read or set. */
CVNEXCEL_API struct XlValue* mGetStyle(struct XlValue* sheet, struct XlValue* style_type,
                                       struct XlValue* dim_name, struct XlValue* item);
CVNEXCEL_API struct XlValue* mSetStyle(struct XlValue* sheet, struct XlValue* style_type,
                                       struct XlValue* dim_name, struct XlValue* item,
                                       struct XlValue* option);

/* The VBA exports, menu family: each runs the command procedure of the
 * menu item of its name (CvnMenuVRetrieve runs fRetrieve, CvnMenuVCalculation
 * fCalculate, CvnMenuVMemberSelection fMemberSelect, CvnMenuVLinkedObjects
 * fLinkedObjs, CvnMenuVDatalessNav fSetDataNav ...) and answers its result;
 * -3 before the add-in has started in this process. The value family
 * (CvnVRetrieve and thirty more) takes and answers automation VARIANTs and
 * is declared with the automation types, not here. */
CVNEXCEL_API int32_t CvnMenuVRetrieve(void);
CVNEXCEL_API int32_t CvnMenuVKeepOnly(void);
CVNEXCEL_API int32_t CvnMenuVRemoveOnly(void);
CVNEXCEL_API int32_t CvnMenuVZoomIn(void);
CVNEXCEL_API int32_t CvnMenuVZoomOut(void);
CVNEXCEL_API int32_t CvnMenuVPivot(void);
CVNEXCEL_API int32_t CvnMenuVWizard(void);
CVNEXCEL_API int32_t CvnMenuVRedizAroz(void);
CVNEXCEL_API int32_t CvnMenuVOptions(void);
CVNEXCEL_API int32_t CvnMenuVMemberSelection(void);
CVNEXCEL_API int32_t CvnMenuVCurrencyReport(void);
CVNEXCEL_API int32_t CvnMenuVCascade(void);
CVNEXCEL_API int32_t CvnMenuVRetrieveLock(void);
CVNEXCEL_API int32_t CvnMenuVLock(void);
CVNEXCEL_API int32_t CvnMenuVUnlock(void);
CVNEXCEL_API int32_t CvnMenuVSend(void);
CVNEXCEL_API int32_t CvnMenuVCalculation(void);
CVNEXCEL_API int32_t CvnMenuVConnect(void);
CVNEXCEL_API int32_t CvnMenuVDisconnect(void);
CVNEXCEL_API int32_t CvnMenuVLinkedObjects(void);
CVNEXCEL_API int32_t CvnMenuVDatalessNav(void);
/* Always 0 (decorated name _CvnVest@0 in the export table). */
CVNEXCEL_API int32_t CvnVest(void);

/* The worksheet function CvnCell: the value at the members named (up to
 * twenty; the list ends at the first empty argument) through the active
 * sheet's connection. #N/A for a layer failure, #VALUE! for a server
 * message, an empty value for a cell kind it does not show. */
CVNEXCEL_API struct XlValue* mCell(struct XlValue* m1, struct XlValue* m2, struct XlValue* m3,
                                   struct XlValue* m4, struct XlValue* m5, struct XlValue* m6,
                                   struct XlValue* m7, struct XlValue* m8, struct XlValue* m9,
                                   struct XlValue* m10, struct XlValue* m11, struct XlValue* m12,
                                   struct XlValue* m13, struct XlValue* m14, struct XlValue* m15,
                                   struct XlValue* m16, struct XlValue* m17, struct XlValue* m18,
                                   struct XlValue* m19, struct XlValue* m20);

#endif
