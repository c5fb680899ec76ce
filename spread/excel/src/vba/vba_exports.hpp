// The add-in's exports for VBA modules, which declare them with their plain
// names and call them directly: the menu family runs the menu's command
// procedures, dialogs included; the value family mirrors the macro
// functions with VARIANT arguments (16 bytes each, by value) and integer
// or VARIANT results, calling the layer with the macro flag (no dialogs).
//
// Every export first looks up the instance entry of the process; without
// one it answers its no-instance result at once (usually -3) and never
// calls the host. Text results are BSTRs the caller owns; list results
// are arrays of BSTRs (type 0x2008) it gives back through the free exports
// or clears itself; errors are the texts "#N/A", "#VALUE!" and "#NUM!".
#pragma once

#include <cstdint>

#include "cvn/ole/ole.hpp"
#include "cvnexcel.h"

// ---- value family: the layer's status or a reader's (-15, -21, -23) ----
CVNEXCEL_API int32_t CvnVRetrieve(VARIANT sheet, VARIANT range, VARIANT lock);
CVNEXCEL_API int32_t CvnVKeepOnly(VARIANT sheet, VARIANT range, VARIANT selection);
CVNEXCEL_API int32_t CvnVRemoveOnly(VARIANT sheet, VARIANT range, VARIANT selection);
CVNEXCEL_API int32_t CvnVZoomIn(VARIANT sheet, VARIANT range, VARIANT selection, VARIANT level,
                                VARIANT across);
CVNEXCEL_API int32_t CvnVZoomOut(VARIANT sheet, VARIANT range, VARIANT selection);
CVNEXCEL_API int32_t CvnVPivot(VARIANT sheet, VARIANT range, VARIANT start, VARIANT end);
CVNEXCEL_API int32_t CvnVRedizAroz(VARIANT sheet);
CVNEXCEL_API int32_t CvnVCascade(VARIANT sheet, VARIANT range, VARIANT selection, VARIANT path,
                                 VARIANT prefix, VARIANT suffix, VARIANT level, VARIANT open, VARIANT copy,
                                 VARIANT overwrite, VARIANT list_file);
CVNEXCEL_API int32_t CvnVUnlock(VARIANT sheet);
CVNEXCEL_API int32_t CvnVSendData(VARIANT sheet, VARIANT range);
CVNEXCEL_API int32_t CvnVCalculate(VARIANT sheet, VARIANT calc_script, VARIANT synchronous);
CVNEXCEL_API int32_t CvnVCancelCalc(VARIANT sheet);
CVNEXCEL_API int32_t CvnVConnect(VARIANT sheet, VARIANT user, VARIANT password, VARIANT server,
                                 VARIANT application, VARIANT database);
CVNEXCEL_API int32_t CvnVDisconnect(VARIANT sheet);
// The layer takes the texts as sheet, server, user, password, new password.
CVNEXCEL_API int32_t CvnVLoginSetPassword(VARIANT sheet, VARIANT new_password, VARIANT password,
                                          VARIANT server, VARIANT user);
// The sheet's client-API context handle (pointer-wide), 0 on any failure.
CVNEXCEL_API intptr_t CvnVGetHctxFromSheet(VARIANT sheet);
// The layer's status; 0 without instance.
CVNEXCEL_API int32_t CvnVRestoreLastConnection(VARIANT sheet);
// The currency setting as a BSTR, or the status as a 32-bit integer.
CVNEXCEL_API VARIANT CvnVGetCurrency(VARIANT sheet);
CVNEXCEL_API int32_t CvnVSetCurrency(VARIANT sheet, VARIANT currency);
// The value at the members of a one-dimensional array of VARIANTs passed
// by reference (at most twenty): a double, a BSTR, the integer 0 or an
// empty VARIANT; "#N/A" for an unusable array or a layer code, "#VALUE!"
// for a refused name or a server message.
CVNEXCEL_API VARIANT CvnVCell(VARIANT sheet, SAFEARRAY** members);
// Global option item 1 to 11: item 5 a 32-bit integer, the others
// Booleans (item 9 inverted); "#NUM!" for another item or a layer failure.
CVNEXCEL_API VARIANT CvnVGetGlobalOption(int32_t item);
CVNEXCEL_API int32_t CvnVSetGlobalOption(int32_t item, VARIANT option);
// Sheet option item 1 to 28 but 20: a 32-bit integer, a Boolean or a BSTR;
// "#NUM!" for another item or a layer failure; empty for a refused sheet
// or item argument.
CVNEXCEL_API VARIANT CvnVGetSheetOption(VARIANT sheet, VARIANT item);
// The focus is on the sheet window during the change; -38 for a change the
// sheet's options refuse.
CVNEXCEL_API int32_t CvnVSetSheetOption(VARIANT sheet, VARIANT item, VARIANT option);
// One attribute (1 to 10) of a cell style (type 0 with a dimension name, 1
// to 11 without).
CVNEXCEL_API VARIANT CvnVGetStyle(VARIANT sheet, VARIANT style_type, VARIANT dim_name, int32_t item);
CVNEXCEL_API int32_t CvnVSetStyle(VARIANT sheet, VARIANT style_type, VARIANT dim_name, int32_t item,
                                  VARIANT option);
// The members related to a member (action 1 to 9) or behind one data cell,
// as an array of BSTRs; an integer VARIANT for a failure or an empty list.
CVNEXCEL_API VARIANT CvnVGetMemberInfo(VARIANT sheet, VARIANT member, VARIANT action, VARIANT aliases);
CVNEXCEL_API VARIANT CvnVGetDataPoint(VARIANT sheet, VARIANT cell, VARIANT range, VARIANT aliases);
// Clear an array the list exports handed out: 0, or -15 when the VARIANT
// holds no array of BSTRs (or the pointer is null).
CVNEXCEL_API int32_t CvnVFreeMemberInfo(VARIANT* list);
CVNEXCEL_API int32_t CvnVFreeDataPoint(VARIANT* list);
// Puts the add-in's menu on the worksheet menu bar (non-zero) or takes it
// off: the menu step's result (-31 there already, -30 not there).
CVNEXCEL_API int32_t CvnVSetMenu(int32_t set_menu);
