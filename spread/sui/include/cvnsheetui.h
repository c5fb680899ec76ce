/* Option dialogs of the spreadsheet layer (cvnsheetui): the options
 * property sheet over the sheet options, the global options and the
 * visual-clue styles of the sheet's database. Every export has an ordinal;
 * the layer binds them through suiOrdinalEntry. Usable from C and C++. */
#ifndef CVNSHEETUI_H
#define CVNSHEETUI_H

#include <stdint.h>

#include "cvnapi_base.h"
#include "cvnsheet.h"
#include "cvnsheet_records.h"

#if defined(CVNSHEETUI_BUILDING)
#define CVNSHEETUI_EXPORT __attribute__((visibility("default")))
#else
#define CVNSHEETUI_EXPORT
#endif
#ifdef __cplusplus
#define CVNSHEETUI_API extern "C" CVNSHEETUI_EXPORT
#else
#define CVNSHEETUI_API CVNSHEETUI_EXPORT
#endif

/* Results of the dialogs. */
#define SUI_CONFIRMED 0
#define SUI_CANCELLED 1
#define SUI_NOT_SHOWN (-14) /* the dialog could not run at all */

/* Ordinal 101. The options property sheet (modal over parent) on the
 * records of the options block: Display, Zoom, Mode, Style (only for a
 * connected sheet whose database has dimension styles) and Global pages.
 * OK writes the pages into the sheet and global options records (both
 * keep-unchanged markers 0), makes the alias table active when connected,
 * and puts the edited style set in place of the database record's and
 * writes it to CORVANE.INI: 0. Cancel or any other end changes nothing: 1
 * (also when the style set cannot be copied; nothing is shown then). -14
 * for a block without its two option records or a sheet that cannot run. */
CVNSHEETUI_API int32_t suiOptionsDialog(CslOptionsDialogRecord* block, CVN_HINSTANCE instance, void* parent);

/* The entry of an ordinal (101 to 104), NULL for any other; the address is
 * NULL for an ordinal whose export is not part of this build. */
CVNSHEETUI_API const CslOrdinalEntry* suiOrdinalEntry(uint16_t ordinal);

#endif
