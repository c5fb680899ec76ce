/* Add-in hook interface (cvnaddin): installing and removing add-in hooks
 * on behalf of the add-in manager and any other caller, and the persistent
 * hook list in [ADDINS] of Corvane.ini. The hook record is the layer's
 * CslHookRecord (cvnsheet_records.h). Every export has an ordinal;
 * importers bind through slxOrdinalEntry. Usable from C and C++. */
#ifndef CVNADDIN_H
#define CVNADDIN_H

#include <stdint.h>

#include "cvnapi_odbc.h"
#include "cvnsheet.h"
#include "cvnsheet_records.h"

#if defined(CVNADDIN_BUILDING)
#define CVNADDIN_EXPORT __attribute__((visibility("default")))
#else
#define CVNADDIN_EXPORT
#endif
#ifdef __cplusplus
#define CVNADDIN_API extern "C" CVNADDIN_EXPORT
#else
#define CVNADDIN_API CVNADDIN_EXPORT
#endif

/* Hook result codes. Codes -9 to -11 are never produced here: an adapter's
 * or a start-up function's result of that value is passed through. Any
 * other non-zero result is an adapter's or start-up function's own. */
#define SLX_OK 0
#define SLX_LIBRARY_FAILED (-1)      /* path missing, refused or not loadable */
#define SLX_NO_NAME (-2)             /* name missing, empty or too long */
#define SLX_NO_MENU (-3)             /* menu text missing, empty or too long */
#define SLX_NO_CUSTOM (-4)           /* custom function missing or not exported */
#define SLX_NO_STARTUP (-5)          /* start-up function missing or not exported */
#define SLX_NO_TERMINATION (-7)      /* termination function missing or not exported */
#define SLX_NO_MEMORY (-8)           /* a work buffer or the hook record */
#define SLX_DUPLICATE_ADDIN (-9)     /* add-in function already present */
#define SLX_DUPLICATE_CUSTOM (-10)   /* custom function already known to the host */
#define SLX_TARGET_UNSUPPORTED (-11) /* target spreadsheet not supported */
#define SLX_UNKNOWN_HANDLE (-13)     /* the layer's answer for a hook handle it does not hold */
#define SLX_NOTHING_TO_FREE (-17)    /* the freeing services: no array, or no element */
#define SLX_LIST_FULL (-30)          /* ADDIN1 to ADDIN9 all taken */

/* Longest texts: name, menu text, library path and help texts; function
 * names. Longer names, menu texts, paths and function names are refused
 * with their field's code; help texts are cut at a character boundary. */
#define SLX_TEXT_MAX 127
#define SLX_FUNCTION_MAX 63

/* Hook install record: the caller's, read only. Help texts may be NULL or
 * empty; everything else is required. */
#pragma pack(push, 1)
typedef struct SlxInstallRecord {
    const char* name;
    const char* library_path;
    const char* menu_text;
    const char* status_help;
    const char* context_help;
    const char* custom_function;
    const char* startup_function;
    const char* termination_function;
    int32_t persist; /* non-zero: list the hook in [ADDINS] */
    uint16_t target; /* target spreadsheet, stored only */
} SlxInstallRecord;
#pragma pack(pop)

/* Ordinal 2. Checks the record (the library is loaded, after the trust
 * check, only to find the three functions), lists it in the first free key
 * ADDIN1..ADDIN9 with the persist flag, and hands a new hook record to the
 * layer's hook host on its most recently started instance. Returns 0 or a
 * hook result code; a refused hook leaves no key, no loaded library and no
 * record behind. With the persist flag a comma in the name, menu text,
 * path or a function name is refused with that field's code; in a help
 * text it is listed as a blank (the hook record keeps it). */
CVNADDIN_API int32_t SLXInstall(const SlxInstallRecord* install);

/* Ordinal 3. Removes the hook through the layer (termination function,
 * command withdrawn, record freed), then erases the first key of [ADDINS]
 * whose name field equals the hook's name (case kept), whatever the
 * layer's result. Returns the layer's result; -3 for an unknown instance
 * and -13 for a handle the instance does not hold, both with nothing done. */
CVNADDIN_API int32_t SLXRemove(uint16_t number, CslHookRecord* hook);

/* ---- hook services --------------------------------------------------------
 * What a hook library calls the layer through. Each forwards to one layer
 * export, arguments in its order and its result unchanged (-3 for an
 * unknown instance, -4 for an unconnected sheet on the SQL services, a
 * client API message number for an SQL failure). Arrays of texts are
 * CSLAlloc blocks of counted texts (a length byte, the text, a NUL). */

/* Ordinal 4. The members that define the data cell of the host's current
 * selection (both ranges come from the adapter's getSelection). Free the
 * result with SLXDataFree. */
CVNADDIN_API int32_t SLXDataPoint(uint16_t number, const char* sheet, int32_t flag, uint16_t* count,
                                  unsigned char*** members);
/* Ordinal 5. The members related to member by kind 1 to 9; free the
 * result with SLXDataFree (its count fits 16 bits). */
CVNADDIN_API int32_t SLXMemberInfo(uint16_t number, const char* sheet, const char* member, int32_t flag,
                                   uint16_t kind, int32_t* count, unsigned char*** members);
/* Ordinal 6. Frees the elements from the last to the first with CSLFree,
 * then the array; -17 for a NULL array or count 0 (nothing freed). The
 * instance is not used. */
CVNADDIN_API int32_t SLXDataFree(uint16_t number, uint16_t count, unsigned char** members);
/* Ordinal 7. The active sheet's name (the adapter's getActiveSheetName). */
CVNADDIN_API int32_t SLXGetSheetName(uint16_t number, char* buffer, int32_t size);
/* Ordinal 8. A new workbook (flag 0: an existing file of that name is
 * refused with -21). */
CVNADDIN_API int32_t SLXCreateSheet(uint16_t number, const char* name, int32_t flag);
/* Ordinal 9. Clears the sheet (the adapter's clearSheet). */
CVNADDIN_API int32_t SLXClearSheet(uint16_t number, const char* sheet);
/* Ordinal 10. Writes the table to the range {first row, first column,
 * rows, columns}, each widened without sign (the adapter's writeRange). */
CVNADDIN_API int32_t SLXPutData(uint16_t number, const char* sheet, uint16_t first_row, uint16_t first_column,
                                uint16_t rows, uint16_t columns, CslCellTable table);
/* Ordinals 11 to 15: an SQL connection on the sheet's login (where 0: the
 * client's own access, else the server's), its query (mode 1 waits, 2
 * leaves it to the layer's poll timer, 3 returns; others -25, nothing
 * sent), its rows into the caller's array of at least max_rows addresses
 * (free the texts with SLXSQLDataFree), and whether the query has ended. */
CVNADDIN_API int32_t SLXSQLConnect(uint16_t number, uint8_t where, const char* sheet,
                                   CvnSqlConnectRec* record, int16_t* connection);
CVNADDIN_API int32_t SLXSQLDisconnect(uint16_t number, uint8_t where, int32_t connection, const char* sheet);
CVNADDIN_API int32_t SLXSQLExec(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                                CvnSqlConnectRec* record, uint16_t mode);
CVNADDIN_API int32_t SLXSQLGetRows(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                                   int32_t max_rows, char** rows, int16_t* received);
CVNADDIN_API int32_t SLXSQLDataReady(uint16_t number, uint8_t where, int32_t unused, const char* sheet,
                                     int32_t* ready);
/* Ordinal 16. Frees the row texts from the first to the last with CSLFree;
 * the array is the caller's and stays. 0 also for count 0; -17 for a NULL
 * array with a count above 0 (nothing freed). The instance is not used. */
CVNADDIN_API int32_t SLXSQLDataFree(uint16_t number, char** rows, uint16_t count);
/* Ordinal 17. Runs the hook's menu command (the adapter's runAddinCommand
 * with its menu position); -13 for a handle the instance does not hold. */
CVNADDIN_API int32_t SLXCallAddin(uint16_t number, CslHookRecord* hook);
/* Ordinals 20 to 24: data sources, one data source, databases, tables and
 * columns, as the client API lists them (its blocks, freed as it says). */
CVNADDIN_API int32_t SLXSQLListDsn(uint16_t number, uint8_t where, const char* sheet, CvnDsnInfo** list,
                                   uint16_t* count);
CVNADDIN_API int32_t SLXSQLGetDsn(uint16_t number, uint8_t where, const char* sheet, const CvnDsnInfo* source,
                                  CvnDsnInfo** list, uint16_t* count);
CVNADDIN_API int32_t SLXSQLDatabases(uint16_t number, const char* sheet, CvnSqlConnectRec* record,
                                     char** names, uint16_t* count);
CVNADDIN_API int32_t SLXSQLTables(uint16_t number, uint8_t where, const char* sheet, CvnSqlConnectRec* record,
                                  CvnSqlTable** list, uint16_t* count);
CVNADDIN_API int32_t SLXSQLColumns(uint16_t number, uint8_t where, const char* sheet,
                                   CvnSqlConnectRec* record, CvnSqlColumn** list, uint16_t* count);
/* Ordinal 25. The host's limits and file extension. */
CVNADDIN_API int32_t SLXGetSSInfo(uint16_t number, CslSheetInfo* info);
/* Ordinals 26 and 27: one column's description (columns from 1), and the
 * number of columns with the server's second answer (qualify the titles
 * with their table names). */
CVNADDIN_API int32_t SLXGetSQLColumnDesc(uint16_t number, uint8_t where, int32_t connection,
                                         const char* sheet, int32_t column, CvnSqlColumn* description);
CVNADDIN_API int32_t SLXGetNumSQLColumns(uint16_t number, uint8_t where, int32_t connection,
                                         const char* sheet, int16_t* columns, uint8_t* multi_table);

/* ---- the add-in manager -------------------------------------------------- */

/* Ordinal 18. The add-in manager's dialog procedure (window, message and
 * its two parameters of the window system); non-zero for a message it
 * handled. The initialisation's parameter is the help file path (kept
 * while the dialog runs), or NULL for a refresh of the list. */
CVNADDIN_API intptr_t cbAddinManager(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* Ordinal 19. Runs the add-in manager modally over the template
 * "ADD_IN_DLG" of module (the window system's module), owned by the
 * active window, with help from help_path. 0 once it ran; -14 when the
 * template is missing or the dialog cannot be made. */
CVNADDIN_API int32_t AddinManager(void* module, const char* help_path);

/* The entry of an ordinal of this library, NULL for any other. */
CVNADDIN_API const CslOrdinalEntry* slxOrdinalEntry(uint16_t ordinal);

#endif
