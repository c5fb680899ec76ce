/* ss32d25: a stand-in of the outside spreadsheet grid control library whose
 * grid (window class "va32Spread25") the retrieval wizard shows its sample
 * of data columns in. The control is registered when the library is loaded
 * (and again after every reset of the window system). Importers bind its
 * entries by ordinal and one by its decorated name: every entry is
 * exported under a plain name, and the library's export table (ordinal,
 * export name, entry) is kept in code with lookups by ordinal (Ss25Ordinal)
 * and by export name (Ss25Export), as an importer resolves them.
 *
 *   ordinal  export name              entry
 *      -     _SSSetBackColorStyle@8   SSSetBackColorStyle (by name only)
 *    2718    Ss25SetCellType          cell type of one cell
 *    2900    Ss25SetColWidth          column width in characters
 *    3001    Ss25SetData              text of one cell
 *    3118    Ss25SetMaxCols           number of columns
 *    3120    Ss25SetMaxRows           number of rows
 *    3203    Ss25SetStaticTextType    fills a static-text cell type record
 *    3511    Ss25SetBoolProperty      a boolean property by index
 *    3905    Ss25GetMaxTextColWidth   width the column's longest text needs
 *    3950    Ss25SetReadOnly          the whole grid read-only or not
 *
 * Meanings this stand-in gives where its importer fixes only the ordinals:
 * - Columns and rows are numbered from 1. A grid starts with 0 rows and 0
 *   columns; lowering either count drops the cells beyond it.
 * - Back-colour style: a number the grid keeps and shows (1: the cells take
 *   the window's background colour).
 * - 3950 with 1: the user can neither type into nor select cells.
 * - 3511 boolean properties by index 0 to 31, all 0 at the start: 3 "redraw
 *   after each change" (an importer turns it off while filling), 4 "the
 *   user may resize columns", 15 "column headers show the column numbers".
 *   Other indexes are kept and shown but mean nothing.
 * - 3203 cell type style: bit 4 centres the text across the cell, bit 8
 *   centres it top to bottom (12: both).
 * - Column widths are in characters, 8 for a column never sized. 3905
 *   answers the number of characters (not bytes) of the column's longest
 *   text, 0 for a column without text; so an importer that adds 2 to it
 *   gets a column two characters wider than its text.
 * Every setter answers 1, or 0 (changing nothing) for a window that is not
 * a grid, a cell or column outside the grid, or a null record. */
#ifndef SS32D25_H
#define SS32D25_H

#include <stdint.h>

#if defined(SS32D25_BUILDING)
#define SS32D25_API extern "C" __attribute__((visibility("default")))
#elif defined(__cplusplus)
#define SS32D25_API extern "C"
#else
#define SS32D25_API
#endif

#define SS32D25_GRID_CLASS "va32Spread25"

/* Cell type record, 8 bytes: kind (0 edit, 1 static text), style. */
#pragma pack(push, 1)
typedef struct Ss25CellType {
    int32_t kind;
    int32_t style;
} Ss25CellType;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(Ss25CellType) == 8, "cell type record is 8 bytes");
#endif

#define SS25_CELL_EDIT 0
#define SS25_CELL_STATIC_TEXT 1

/* The entries, and their types as importers call them. */
typedef int32_t (*Ss25SetBackColorStyleFn)(void* grid, uint16_t style);
typedef int32_t (*Ss25SetReadOnlyFn)(void* grid, int32_t on);
typedef int32_t (*Ss25SetBoolPropertyFn)(void* grid, int32_t index, int32_t value);
typedef Ss25CellType* (*Ss25SetStaticTextTypeFn)(Ss25CellType* type, int32_t style);
typedef int32_t (*Ss25SetCountFn)(void* grid, int32_t count);
typedef int32_t (*Ss25SetCellTypeFn)(void* grid, int32_t column, int32_t row, const Ss25CellType* type);
typedef int32_t (*Ss25SetDataFn)(void* grid, int32_t column, int32_t row, const char* text);
typedef int32_t (*Ss25GetMaxTextColWidthFn)(void* grid, int32_t column, double* width);
typedef int32_t (*Ss25SetColWidthFn)(void* grid, int32_t column, double width);

SS32D25_API int32_t SSSetBackColorStyle(void* grid, uint16_t style);
SS32D25_API int32_t Ss25SetReadOnly(void* grid, int32_t on);
SS32D25_API int32_t Ss25SetBoolProperty(void* grid, int32_t index, int32_t value);
/* Fills *type as a static-text cell of that style; answers type. */
SS32D25_API Ss25CellType* Ss25SetStaticTextType(Ss25CellType* type, int32_t style);
SS32D25_API int32_t Ss25SetMaxRows(void* grid, int32_t rows);
SS32D25_API int32_t Ss25SetMaxCols(void* grid, int32_t columns);
SS32D25_API int32_t Ss25SetCellType(void* grid, int32_t column, int32_t row, const Ss25CellType* type);
/* The text is copied; null empties the cell. */
SS32D25_API int32_t Ss25SetData(void* grid, int32_t column, int32_t row, const char* text);
SS32D25_API int32_t Ss25GetMaxTextColWidth(void* grid, int32_t column, double* width);
/* Widths below 0 are refused. */
SS32D25_API int32_t Ss25SetColWidth(void* grid, int32_t column, double width);

/* ---- The export table ---- */
/* The entry of an ordinal; NULL for an ordinal the library does not have. */
SS32D25_API void* Ss25Ordinal(int32_t ordinal);
/* The entry of an export name ("_SSSetBackColorStyle@8", "Ss25SetData" ...),
 * compared exactly; NULL for a name the table does not have. */
SS32D25_API void* Ss25Export(const char* name);
/* The table's entries in order: ordinal (0 for one exported by name only)
 * and export name. 0 for an index outside the table. */
SS32D25_API int32_t Ss25ExportCount(void);
SS32D25_API int32_t Ss25ExportAt(int32_t index, int32_t* ordinal, const char** name);

/* ---- The grid's model, read-only, for tests ---- */
/* -1 for a window that is not a grid. */
SS32D25_API int32_t Ss25GetRows(void* grid);
SS32D25_API int32_t Ss25GetCols(void* grid);
SS32D25_API int32_t Ss25GetBackColorStyle(void* grid);
SS32D25_API int32_t Ss25GetReadOnly(void* grid);
/* The property's value; -1 for an index outside 0 to 31. */
SS32D25_API int32_t Ss25GetBoolProperty(void* grid, int32_t index);
/* The cell's type into *type (edit, style 0 for a cell never typed); 0 for
 * a cell outside the grid. */
SS32D25_API int32_t Ss25GetCellType(void* grid, int32_t column, int32_t row, Ss25CellType* type);
/* Copies the cell's text (cut at size - 1 bytes, NUL-terminated when size >
 * 0) and answers its whole length in bytes; -1 for a cell outside the grid. */
SS32D25_API int32_t Ss25GetCellText(void* grid, int32_t column, int32_t row, char* buffer, int32_t size);
/* The column's width in characters; -1 for a column outside the grid. */
SS32D25_API double Ss25GetColWidth(void* grid, int32_t column);
/* The grid as text, copied as Ss25GetCellText copies; -1 for a window that
 * is not a grid. Lines (each ended by "\n"):
 *   rows R, columns C, back-colour style S, read-only 0|1
 *   properties i=v ...           (the indexes ever set, ascending)
 *   widths w1 w2 ... wC          (shortest decimal form)
 *   row r: kind/style "text" | ...   (kind "edit" or "static"), per row */
SS32D25_API int32_t Ss25Dump(void* grid, char* buffer, int32_t size);

#endif
