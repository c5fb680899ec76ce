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
 * writes it to CORVANE.INI: 0. Cancel or any other end changes nothing: 1,
 * also when the style set cannot be copied, for a block without its two
 * option records and for a sheet that cannot run (nothing is shown then). */
CVNSHEETUI_API int32_t suiOptionsDialog(CslOptionsDialogRecord* block, CVN_HINSTANCE instance, void* parent);

/* Ordinal 102. The cascade property sheet (modal over parent) over the
 * layer's cascade record and its list of member nodes, opening on the
 * destination page. A level chosen for a member changes its node at once,
 * also when the sheet is then cancelled. OK writes the pages into the
 * record (the caller's pointer after the workbook name and its cascade
 * level stay): 0. Any other end: 1. */
CVNSHEETUI_API int32_t suiCascadeDialog(CslCascadeRecord* record, CslCascadeMember* first, void* parent);

/* Ordinal 103. The cell's linked objects, one line per entry of the array
 * of count entries; OK stores the address of the chosen entry through
 * result: 0. Cancel, a dialog that cannot run, or no entries at all: 1,
 * result untouched. */
CVNSHEETUI_API int32_t suiLinkedObjDialog(CslLinkEntry** result, CslLinkEntry* entries, uint16_t count,
                                          void* parent);

/* Ordinal 104. The login to a linked region: the user types the user name
 * and password for the server, application and database of the entry's
 * linked partition record. OK grows the record's user and password blocks
 * (CSLRealloc) and copies both: 0. Cancel: 1. -14 for an entry that is not
 * a linked partition, a dialog that cannot run, any other end, or a block
 * that cannot be grown (then neither field changes). */
CVNSHEETUI_API int32_t suiLRegLoginDlg(CslLinkEntry* entry, void* parent);

/* The entry of an ordinal (101 to 104), NULL for any other; the address is
 * NULL for an ordinal whose export is not part of this build. */
CVNSHEETUI_API const CslOrdinalEntry* suiOrdinalEntry(uint16_t ordinal);

#endif
