/* Spreadsheet layer (cvnsheet): the exports adapters and neighbour
 * libraries call. Every export also has an ordinal; importers bind through
 * cslOrdinalEntry. Status codes, flags and codes: cvnsheet_base.h; records:
 * cvnsheet_records.h.
 *
 * Calling order for an adapter: CSLLibMain, cslVersion (must give 401),
 * cslGetLocalData (must give a non-NULL address), cslInit; then operations
 * with the instance number; cslTerminate last. Usable from C and C++. */
#ifndef CVNSHEET_H
#define CVNSHEET_H

#include "cvnsheet_base.h"
#include "cvnsheet_records.h"

/* ---- start-up (global state) -------------------------------------------- */

/* Builds the layer's global state the first time in a process (global
 * options from corvane.ini, message database and log paths); later calls do
 * nothing, even when corvane.ini has changed. Always returns 1. */
CVNSHEET_API int32_t CSLLibMain(void);

/* Writes CSL_INTERFACE_VERSION (401) into *version (ignored when NULL);
 * returns 0. */
CVNSHEET_API int32_t cslVersion(int32_t* version);

/* Writes the address of the global state into *data, NULL before
 * CSLLibMain built it (or when building it failed); returns 0. Callers only
 * test the address for NULL. */
CVNSHEET_API int32_t cslGetLocalData(void** data);

/* ---- instances ---------------------------------------------------------- */

/* Starts a layer instance from the adapter init record (read, not kept)
 * with its own client-API instance, and writes its number. Interactive mode
 * hands the double-click and right-mouse options to writeNamedValue (kinds 1
 * and 2) and the dataless-navigation option to setNavigationCheck, and
 * rewrites the global option keys of corvane.ini; these callbacks run under
 * the instance-list lock and must not call back into the layer.
 * Returns 0; -1 before CSLLibMain; -13 no memory; -33 no free number; the
 * error of CvnInit. On failure no instance is kept and *number is left. */
CVNSHEET_API int32_t cslInit(const CslInitRecord* init, uint16_t* number);

/* Ends the instance: logs out its connected sheets, ends its client-API
 * instance and frees it. Returns 0 or -2 for an unknown number. */
CVNSHEET_API int32_t cslTerminate(uint16_t number);

/* ---- memory services ---------------------------------------------------- */
/* Every block the layer and the libraries using its allocator hand out
 * comes from CSLAlloc and is freed with CSLFree by whoever receives it. */

/* *block = NULL first; size <= 0 returns 0 with NULL; else a zero-filled
 * block: 0, or -13 with NULL when memory is exhausted. */
CVNSHEET_API int32_t CSLAlloc(int32_t size, void** block);
/* size <= 0 returns 0 and leaves the block; a NULL *block is allocated as
 * by CSLAlloc; else resized (new bytes not cleared): 0, or -13 with the old
 * block unchanged and still the caller's. */
CVNSHEET_API int32_t CSLRealloc(int32_t size, void** block);
/* Frees a block; NULL accepted; returns 0. */
CVNSHEET_API int32_t CSLFree(void* block);
/* The same three for buffers that other libraries grow. */
CVNSHEET_API int32_t CSLHAlloc(int32_t size, void** block);
CVNSHEET_API int32_t CSLHRealloc(int32_t size, void** block);
CVNSHEET_API int32_t CSLHFree(void* block);

/* A cell table of rows x columns zero-filled cells: the row pointer array
 * and one block per row. 0 rows (or columns <= 0) give 0 and a NULL table;
 * on any failure everything made so far is freed, *table is NULL and -13
 * returned. */
CVNSHEET_API int32_t CSLAlloc2Dim(uint32_t rows, int32_t columns, CslCellTable* table);

/* Frees the first (end - first) row entries of the table that are not NULL
 * (setting each to NULL), then the row array. Note: the rows freed are
 * always rows 0 to end - first - 1, not first to end - 1; callers pass
 * first 0. A NULL table returns 0 at once. Returns 0. */
CVNSHEET_API int32_t CSLFree2Dim(uint32_t first, uint32_t end, CslCellTable table);

/* Frees a table with the cells' values: for the range's rows and columns
 * (from the table's first row and column) the block of every cell of type 1
 * or 10 to 17 (value set NULL) and, unless flags holds 0x4000, the cell's
 * style record (through the style store's vicFreeCellStyle); then every row
 * and the row array. A NULL table returns 0 at once. Returns 0. */
CVNSHEET_API int32_t CSLFreeSSInfo(CslCellTable table, const CslRange* range, uint32_t flags);

/* ---- global options ------------------------------------------------------ */

/* Writes global option item 1 to 11 (CslGlobalItem) into *value: i32, item
 * 5 as i16. Returns 0, -3 unknown instance, -15 other items or NULL value. */
CVNSHEET_API int32_t cslGetGlobalOption(uint16_t number, uint16_t item, void* value);

/* Applies every non-NULL entry of the change record to the global options,
 * then saves them (interactive mode: writeNamedValue kinds 1 and 2, the
 * profile keys, setNavigationCheck; no-interface mode: nothing). Returns 0,
 * -3 unknown instance, -15 for a NULL record. */
CVNSHEET_API int32_t cslSetGlobalOptions(uint16_t number, const CslGlobalOptionsChange* change);

/* ---- sheet options ------------------------------------------------------ */

/* Version of a sheet-options text: 5, 4, 3, 1 (not an options string) or 0
 * (an unrecognised text of 21 characters or more, read as version 5).
 * NULL gives 1. */
CVNSHEET_API int32_t cslGetSheetOptionsVer(const char* text);

/* Runs the operation prologue without auto-connect for the sheet and hands
 * out the instance context and the sheet connection record (set whenever
 * they exist). Returns 0, -3, -4 (not connected) or -13. */
CVNSHEET_API int32_t cslGetInfo(uint16_t number, const char* sheet, CslInstance** instance,
                                CslSheetConnection** record);

/* Decodes the sheet's options afresh from the workbook and writes the item
 * (CslSheetItem): 1, 5, 29, 30 as i16; 9, 14, 19, 28 as texts (51 bytes
 * suffice; a name in the workbook too long for the options is not used,
 * see CslNameKind); the others as i32. flags are not used. An unconnected sheet is
 * accepted. Returns 0, -15 for items outside 1 to 30, item 20 or a NULL
 * value, or the prologue's error. */
CVNSHEET_API int32_t cslGetSheetOption(uint16_t number, const char* sheet, uint16_t item, void* value,
                                       int32_t flags);

/* Applies every non-NULL entry of the change record to the sheet's options
 * (an empty alias table is stored as "Default" and applied at once on a
 * connected sheet; template retrieval on also sets free-form mode on) and
 * saves them to the workbook (and, interactive, the profile). An alias
 * table name longer than 50 bytes or a latest-period member longer than 31
 * is never cut: the whole change is refused with 1030009 at level 4
 * through the instance's message callback, quoting the name, and nothing
 * changes. The missing and no-access labels keep at most 48 bytes (a
 * longer label is cut at a character boundary). flags are not used.
 * Returns 0, -15 for a NULL record, 1030009, or the prologue's error. */
CVNSHEET_API int32_t cslSetSheetOptions(uint16_t number, const char* sheet,
                                        const CslSheetOptionsChange* change, int32_t flags);

/* ---- messages and strings ------------------------------------------------ */

/* The message callback of every layer instance (handed to CvnInit), also
 * called directly by adapters and neighbour libraries. user_context is the
 * instance number (0: no instance). The message is offered to the
 * instance's displayMessage callback (an answer of 0 ends it there); else
 * appended to messages.log when RouteMessages is on, dropped below the
 * message threshold (4 in no-UI mode), and shown in a message box captioned
 * by its level. Server message 1020019 (an unknown member) becomes a yes/no
 * question whether to show further ones in this operation. A transport
 * error (1040002 to 1042021), or 1013095 when all the instance's sheets log
 * in as one user, first disconnects every sheet of the instance without
 * logging out. Returns 0. */
CVNSHEET_API int32_t CSLErrorFunc(uint32_t user_context, uint32_t number, uint16_t level, const char* context,
                                  const char* text);

/* The layer's message box: owner window (the window system's, may be
 * NULL), text, caption and style (MB_* bits). Returns the button pressed,
 * 0 when the box could not be shown. */
CVNSHEET_API int32_t CSLMessageBox(void* owner, const char* text, const char* caption, uint32_t style);

/* A module's resources (its string table); the layer's own is the module of
 * CSL_MODULE_FILE. */
typedef struct CslModuleTag* CSL_HMODULE;

/* Loads string base + number of the module's string table into buffer
 * (size bytes, NUL included; the text is cut at a character boundary).
 * Returns the number of bytes copied, 0 when there is no such string, the
 * module is NULL or size is 0. */
CVNSHEET_API int32_t LoadResString(CSL_HMODULE module, uint16_t base, uint16_t number, char* buffer,
                                   uint16_t size);

/* The string (at most 255 bytes) in a block from CSLAlloc of its length
 * plus one, which the caller frees with CSLFree; NULL when memory is
 * exhausted. A missing string gives an empty text. */
CVNSHEET_API char* LoadResStringAlloc(CSL_HMODULE module, uint16_t base, uint16_t number);

/* Item 1 copies the name of the hidden sheet-options name ("CvnOptions",
 * at most 255 bytes and a NUL) into buffer; other items leave it alone.
 * Returns 0. */
CVNSHEET_API int32_t cslGetCslResourceStr(uint16_t item, char* buffer);

/* ---- ordinals ------------------------------------------------------------ */

/* One entry of the layer's ordinal table. address is NULL for an ordinal
 * whose export is not part of this build. */
typedef struct CslOrdinalEntry {
    uint16_t ordinal;
    const char* name;
    void (*address)(void);
} CslOrdinalEntry;

/* The entry of an ordinal (2 to 112), NULL for an unused ordinal (1, 17,
 * 31, 89) or one out of range. */
CVNSHEET_API const CslOrdinalEntry* cslOrdinalEntry(uint16_t ordinal);

/* Connection operations. */

/* Connects the sheet (its record made when missing) to a server database
 * through the client API's automatic login: the texts (each may be NULL)
 * go into the sheet's record (password, NULL empty; server and user, NULL
 * keeps the stored one; application and database, NULL empty); with
 * CSL_OP_QUIET the login dialog never opens. A text longer than the record
 * keeps (a password over 100 bytes, a server or user name over 30, an
 * application or database name over 8) is never cut into it: it is
 * refused whole in the client API's words (1030021, or 1030009 quoting the
 * name whole), nothing is sent, and the record and the sheet's connection
 * stay as they were: a sheet that was not connected stays unconnected, one
 * that was stays connected where it was. On success the sheet is the instance's last connected
 * sheet, its alias table is applied and the server's client settings word
 * kept.
 * Returns 0, 1 when the user cancelled the login dialog (the stored server,
 * application, database and user are put back), -3, -13, -14 when the
 * dialog failed, or the client API's message number. */
CVNSHEET_API int32_t cslConnect(uint16_t number, const char* sheet, const char* user, const char* password,
                                const char* server, const char* application, const char* database,
                                uint32_t flags);

/* For a connected sheet copies its user (31 bytes), password (101), server
 * (31), application (9) and database (9) into the buffers given (each may be
 * NULL). Returns 0 (also for an unconnected sheet, whose buffers stay
 * untouched), -3 or -13. */
CVNSHEET_API int32_t cslGetConnectInfo(uint16_t number, const char* sheet, char* user, char* password,
                                       char* server, char* application, char* database);

/* The sheet's context handle (NULL when the sheet is not connected or the
 * prologue fails); returns the prologue's status (-4 unconnected). */
CVNSHEET_API int32_t cslGetHctxFromSheet(uint16_t number, const char* sheet, CVN_HCTX* context);

/* The instance's client-API instance handle (NULL when no instance has the
 * number); always 0. */
CVNSHEET_API int32_t cslGetInstFromSS(uint16_t number, CVN_HINSTANCE* instance);

/* The client API's cVNSetLocale: its result (0 and 10 are success). */
CVNSHEET_API int32_t cslSetLocale(void);

/* Frees the sheet's undo copy (the cell table the operations that replace a
 * sheet's contents keep) and forgets it. Returns 0 (also for an unconnected
 * sheet), -3 or -13. */
CVNSHEET_API int32_t cslClearUndoBuffer(uint16_t number, const char* sheet);

/* With CSL_OP_MACRO or CSL_OP_QUIET disconnects the sheet without
 * questions: logs out, frees its undo copy and its record. Returns 0, -3,
 * -4 when the sheet has no record or no connection, -16 (a calculation) or
 * -17 (an SQL query) runs for the sheet (a message says so; the connection
 * stays), or 3001 while another disconnect runs in the process. Without
 * either flag the disconnect dialog lists the instance's connected sheets
 * for the user to disconnect (the sheet argument is not used) and 0 is
 * returned, -14 when the dialog cannot be shown. */
CVNSHEET_API int32_t cslDisconnect(uint16_t number, const char* sheet, uint32_t flags);

/* Makes a connected sheet the instance's last connected sheet (its options
 * read afresh from the workbook), the one other sheets connect like.
 * Returns 0, -3, -4 for an unconnected sheet, -13. */
CVNSHEET_API int32_t cslRestoreLastConnection(uint16_t number, const char* sheet);

/* Undoes the last change of the sheet's contents: writes the undo copy back
 * into its range (write mode 2) with screen updating off. In interactive
 * mode, unless the copy was made for a range the caller gave, the cells of
 * range (the sheet's current data range; may be NULL) to the right of and
 * below the restored range are emptied. The copy is forgotten. Returns 0;
 * the prologue's error (-4 for an unconnected sheet), -12 RedizAroz off, -8
 * no copy (each with a message at level 4); -13. */
CVNSHEET_API int32_t cslRedizAroz(uint16_t number, const char* sheet, const CslRange* range, uint32_t flags);

/* Logs in with the old password and sets the new one. server, user and
 * old_password, when NULL or empty, come from the sheet's record. The
 * texts go to the client API whole: a server or user name over 30 bytes
 * (1030009) and a new password over 100 (1030021) are refused there and
 * nothing is sent. On
 * success the stored password of every sheet record of that server and user
 * (any instance) becomes the new one, and the login ends at once. Returns
 * 0, -3, -13, -15 (no new password, or an argument neither given nor
 * stored; nothing is sent) or the client API's result. */
CVNSHEET_API int32_t cslLoginSetPassword(uint16_t number, const char* sheet, const char* server,
                                         const char* user, const char* old_password,
                                         const char* new_password);

/* Reserved entries: no library calls them; they do nothing and return 0. */
CVNSHEET_API int32_t cbStartup(void);
CVNSHEET_API int32_t cbCascade(void);
CVNSHEET_API int32_t cbOptions(void);
CVNSHEET_API int32_t cbGlobOptions(void);
CVNSHEET_API int32_t cbRunCalc(void);
CVNSHEET_API int32_t cbCurrency(void);
CVNSHEET_API int32_t cbDisconnect(void);
CVNSHEET_API int32_t CheckAsyncOperation(void);
CVNSHEET_API int32_t DummyFunc(void);
CVNSHEET_API int32_t cbMemFormula(void);

/* ---- cascade ------------------------------------------------------------ */

/* Repeats the retrieval of the grid range for every member named by the
 * string cells of the selection (a list of ranges ended by one of 0 rows)
 * and writes each result: as a workbook file of its own, as a sheet of one
 * new workbook or as a printout, with a list file of the results when
 * asked. With CSL_OP_MACRO the arguments give the settings (folder, prefix
 * and suffix, NULL for empty; flags 0x200 overwrite existing files, 0x400
 * copy formatting, 0x800 close each workbook; level 1 to 7; contents
 * non-zero for the list file); otherwise the cascade dialog asks for them.
 * Flag 0x100 writes the results without adjusting the columns. Returns 0
 * when every result was written, 1 when the server sent none, -9 when
 * interrupted or cancelled (also when the user keeps an existing file and
 * cancels the choice of another), -14 when the dialog fails, -25 for a
 * sheet activated inside another application, else the status of the
 * prologue, of an adapter callback or the client API's message number. */
CVNSHEET_API int32_t cslCascadeEx(uint16_t number, const char* sheet, const CslRange* grid,
                                  const CslRange* selection, const char* folder, const char* prefix,
                                  const char* suffix, int32_t flags, uint16_t level, int32_t contents);

/* The older form: separate workbook files only (the dialog's destination is
 * not read), no member list sent from a macro call, the sheet's own
 * suppress-missing-rows setting. Results as cslCascadeEx. */
CVNSHEET_API int32_t cslCascade(uint16_t number, const char* sheet, const CslRange* grid,
                                const CslRange* selection, const char* folder, const char* prefix,
                                const char* suffix, int32_t flags, uint16_t level, int32_t contents);

/* ---- calculation --------------------------------------------------------- */

/* Runs a calculation of the sheet's database on the server (the sheet is
 * connected like the last connected sheet when it is not). script names a
 * calculation script object of the sheet's application and database;
 * "[Default]" (any letter case) is the default calculation; NULL shows the
 * calculation dialog, where the user picks one. With async non-zero the
 * call returns once the calculation started and the process poll timer
 * (1500 ms, then every 4000 ms) reports its end with a message; else it
 * returns when the server has finished. Returns 0 (also when the user
 * cancelled the dialog), the prologue's error, -14 when the dialog cannot
 * be shown, or the client API's message number (a calculation that could
 * not start, a script list or database state the dialog could not read, a
 * poll of the synchronous wait that failed). */
CVNSHEET_API int32_t cslCalculate(uint16_t number, const char* sheet, const char* script, int32_t async,
                                  uint32_t flags);

/* Stops the sheet's asynchronous calculation: its poll timer and the server
 * process. Returns the client API's result of the cancel, -22 when no
 * calculation runs for the sheet (an SQL query does not count), or the
 * prologue's error (-4 for an unconnected sheet). */
CVNSHEET_API int32_t cslCancelCalc(uint16_t number, const char* sheet, uint32_t flags);

/* ---- worksheet-function services --------------------------------------- */

/* The data value at the members named (up to twenty; the list ends at the
 * first NULL) of the connected sheet's database, into *cell: a string value
 * is a counted string from CSLAlloc that the caller frees with CSLFree.
 * *missing_label and *noaccess_label point into the sheet's record (valid
 * while it lives; never freed by the caller). With FastCvnCell on, the
 * connection stays open for the next call until 1000 to 2000 ms after the
 * last one. Returns 0, -1 when the server sent no answer, -3, -4 (nothing
 * sent), -13 or the client API's message number; any failure ends the
 * open connection. */
CVNSHEET_API int32_t cslCell(uint16_t number, const char* sheet, CslCell* cell, char** missing_label,
                             char** noaccess_label, const char* m1, const char* m2, const char* m3,
                             const char* m4, const char* m5, const char* m6, const char* m7, const char* m8,
                             const char* m9, const char* m10, const char* m11, const char* m12,
                             const char* m13, const char* m14, const char* m15, const char* m16,
                             const char* m17, const char* m18, const char* m19, const char* m20);

/* The members in a relationship to the member of a connected sheet's
 * database: action 1 next level, 2 all levels, 3 bottom level, 4 siblings,
 * 5 same level, 6 same generation, 7 formulas, 8 and 9 the server's further
 * relationships; aliases non-zero asks for alias names. *members gets an
 * array of *count counted strings; the caller frees each and the array
 * with CSLFree. Returns 0, -18 for another action (nothing sent), -3, -4,
 * -6, -13 (the texts already made are in the array, counted) or the client
 * API's message number. */
CVNSHEET_API int32_t cslMemberInfo(uint16_t number, const char* sheet, const char* member, int32_t aliases,
                                   uint16_t action, int32_t* count, unsigned char*** members);

/* The member names that define the data cell at cell (NULL: the sheet's
 * selection) in the grid (NULL: the sheet's used range), as cslMemberInfo
 * hands them back (at most 65535). The sheet is connected like the last
 * connected sheet when it is not. Returns 0, -3, -6, -13 (as cslMemberInfo),
 * an adapter callback's status or the client API's message number. */
CVNSHEET_API int32_t cslDataPoint(uint16_t number, const char* sheet, int32_t aliases, const CslRange* cell,
                                  const CslRange* grid, uint16_t* count, unsigned char*** members);

/* ---- SQL pass-through for add-ins ---------------------------------------- */
/* Each call finds the sheet's connection (never connecting it: -4 for an
 * unconnected sheet; -3 unknown instance; -13) and forwards to the client
 * API's SQL call of the same name on the sheet's context, whose result it
 * returns; where non-zero uses the server's SQL interface, 0 the client's
 * ODBC access. Lists and rows are freed as the client API prescribes. */
struct CvnSqlConnectRec;
struct CvnDsnInfo;
struct CvnSqlTable;
struct CvnSqlColumn;
CVNSHEET_API int32_t SSSQLConnect(uint16_t number, uint8_t where, const char* sheet,
                                  struct CvnSqlConnectRec* record, int16_t* connection);
CVNSHEET_API int32_t SSSQLDisconnect(uint16_t number, uint8_t where, int32_t connection, const char* sheet);
/* Runs the query; mode 1 waits for its end, 2 returns and lets the process
 * poll timer report the end (message "Dotaz SQL je dokončen."), 3 returns
 * for the caller to ask SSSQLDataReady. -25 for another mode (nothing
 * sent). */
CVNSHEET_API int32_t SSSQLExec(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                               struct CvnSqlConnectRec* record, uint16_t mode);
CVNSHEET_API int32_t SSSQLGetRows(uint16_t number, uint8_t where, uint16_t connection, const char* sheet,
                                  int32_t max_rows, char** rows, int16_t* received);
/* *ready: 1 once the query's server process has ended, else 0. */
CVNSHEET_API int32_t SSSQLDataReady(uint16_t number, uint8_t where, int32_t unused, const char* sheet,
                                    int32_t* ready);
CVNSHEET_API int32_t SSSQLListDsn(uint16_t number, uint8_t where, const char* sheet, struct CvnDsnInfo** list,
                                  uint16_t* count);
CVNSHEET_API int32_t SSSQLGetDsn(uint16_t number, uint8_t where, const char* sheet,
                                 const struct CvnDsnInfo* source, struct CvnDsnInfo** list, uint16_t* count);
CVNSHEET_API int32_t SSSQLDatabases(uint16_t number, const char* sheet, struct CvnSqlConnectRec* record,
                                    char** names, uint16_t* count);
CVNSHEET_API int32_t SSSQLTables(uint16_t number, uint8_t where, const char* sheet,
                                 struct CvnSqlConnectRec* record, struct CvnSqlTable** list, uint16_t* count);
CVNSHEET_API int32_t SSSQLColumns(uint16_t number, uint8_t where, const char* sheet,
                                  struct CvnSqlConnectRec* record, struct CvnSqlColumn** list,
                                  uint16_t* count);
CVNSHEET_API int32_t SSGetNumSQLColumns(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                                        int16_t* columns, uint8_t* multi_table);
CVNSHEET_API int32_t SSGetSQLColumnDesc(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                                        int32_t column, struct CvnSqlColumn* description);

/* ---- table answers --------------------------------------------------- */

/* Adjusts the positions of a preserve-formulas answer's layout
 * instructions for each other, in order: an insertion (kinds 1, 5 rows; 2,
 * 6 columns) moves the later instructions of its direction at or after its
 * position forward by count x rows (or columns); a deletion (kinds 3, 7;
 * 4, 8) moves them back by as much, never before its position nor below 0.
 * Other kinds change nothing. A NULL array or a NULL entry ends the walk.
 * Returns 0. */
CVNSHEET_API int32_t cslAdjustRangeForDIPs(CslLayoutInstruction** instructions, uint16_t count);

/* ---- retrieve, send, lock and unlock ------------------------------------ */

/* Fills the range with the server's data and member names (CSL_OP_RETRIEVE),
 * retrieves and locks the data blocks (CSL_OP_RETRIEVE_LOCK) or only locks
 * them (CSL_OP_LOCK_ONLY: message 18, the sheet stays as it was). With
 * CSL_OP_RANGE_GIVEN the answer is clipped to the range and the rest of it
 * emptied. With the RedizAroz option on (and a user interface) the cells
 * read become the sheet's undo copy. A sheet in free-form mode goes to the
 * free-form query. Returns 0, -9 user break, -6 malformed answer, -13, a
 * layer status of the prologue or the client API's message number. */
CVNSHEET_API int32_t cslRetrieve(uint16_t number, const char* sheet, const CslRange* range, uint32_t flags);

/* The retrieval of the grid API: always through the free-form query, with
 * the condition text (report-script words put before the script's final
 * "0"; NULL for none), which is borrowed for the call and handed on to the
 * free-form query as it is; no table request is sent. Results as
 * cslRetrieve. */
CVNSHEET_API int32_t cslConditionalRetrieve(uint16_t number, const char* sheet, const CslRange* range,
                                            const char* condition, uint32_t flags);

/* Sends the range's data cells to the database (message 19 when done).
 * Returns 0, -9, -13, a prologue status or the client API's number. */
CVNSHEET_API int32_t cslUpdate(uint16_t number, const char* sheet, const CslRange* range, uint32_t flags);

/* Releases the data blocks the sheet's login holds (message 24). Returns 0,
 * a prologue status or the client API's number. */
CVNSHEET_API int32_t cslUnlock(uint16_t number, const char* sheet, uint32_t flags);

/* ---- reports into the sheet --------------------------------------------- */

/* Runs the report script on the sheet's database and writes its output
 * from A1: to the sheet (destination 16; and always without user
 * interface), to a new sheet (32) or a new workbook (any other). The output
 * is cut to the adapter's maxRows and maxColumns; on the given sheet the
 * rest of the range is blanked. With the sheet's wizard option (item 26) on,
 * an interactive adapter and a sheet not in free-form mode, the output's
 * cells are retrieved again as a grid (CSL_OP_RETRIEVE, _RETRIEVE_LOCK or
 * _LOCK_ONLY choose the command; lock only shows message 18 and writes
 * nothing). Returns 0, a prologue status, -13, the follow-up's status or the
 * client API's message number (nothing is written then). */
CVNSHEET_API int32_t cslBeginReport(uint16_t number, const char* sheet, const CslRange* range,
                                    const char* script, uint16_t destination, uint32_t flags);
/* Runs a report script object of the sheet's database (local 0) or a
 * client file read through a local context (local non-zero) and writes the
 * whole output (not cut to the adapter's maxima) to the sheet from A1,
 * blanking the rest of the range. Results as cslBeginReport. */
CVNSHEET_API int32_t cslBeginReportFile(uint16_t number, const char* sheet, const CslRange* range,
                                        const char* name, uint8_t local, uint32_t flags);
/* Runs the retrieval wizard with the sheet's alias table ("Default" when
 * none) and frees the lists it leaves; when the wizard finishes (0) its
 * report runs as cslBeginReport to the wizard's destination. Returns the
 * wizard's result when it did not finish, else cslBeginReport's. */
CVNSHEET_API int32_t cslWizard(uint16_t number, const char* sheet, const CslRange* range, uint32_t flags);

/* ---- navigation ---------------------------------------------------------- */

/* Zoom in on the selected members of the grid range. zoom: a level 1 to 7
 * (0: the sheet's zoom level) with 0x80 zoom across and 0x100 double-click.
 * The selection list ends with a range of 0 rows. Returns 0, -9, -13, -6,
 * a prologue status or the client API's number. */
CVNSHEET_API int32_t cslZoomIn(uint16_t number, const char* sheet, const CslRange* range,
                               const CslRange* selection, uint16_t zoom, uint32_t flags);

/* The zoom in of the grid API: always through the free-form query with the
 * condition text (NULL for none, borrowed as cslConditionalRetrieve's);
 * -18 (message 20) in preserve-formulas mode outside free-form mode. */
CVNSHEET_API int32_t cslConditionalZoomIn(uint16_t number, const char* sheet, const CslRange* range,
                                          const CslRange* selection, uint16_t zoom, const char* condition,
                                          uint32_t flags);

/* Zoom out, keep only and remove only of the selected members; results as
 * cslZoomIn. */
CVNSHEET_API int32_t cslZoomOut(uint16_t number, const char* sheet, const CslRange* range,
                                const CslRange* selection, uint32_t flags);
CVNSHEET_API int32_t cslKeepOnly(uint16_t number, const char* sheet, const CslRange* range,
                                 const CslRange* selection, uint32_t flags);
CVNSHEET_API int32_t cslRemoveOnly(uint16_t number, const char* sheet, const CslRange* range,
                                   const CslRange* selection, uint32_t flags);

/* Pivot. After cslPivotStart, the call with the drag's source cell only
 * shows the adapter's pivot feedback; after cslPivotEnd, the call with the
 * target cell pivots, the source going to the server first (the selection
 * list is read, never written). Without either, pivots the selection at
 * once. -18 (message 23) in preserve-formulas mode outside free-form mode;
 * an unconnected sheet (-4) still gets the feedback. */
CVNSHEET_API int32_t cslPivot(uint16_t number, const char* sheet, const CslRange* range,
                              const CslRange* selection, uint32_t flags);
CVNSHEET_API int32_t cslPivotStart(void);
CVNSHEET_API int32_t cslPivotEnd(void);

/* 1 when the name is one of the first count members (exact comparison),
 * else 0. */
CVNSHEET_API int32_t cslIsMbrInRemoveArray(char** members, int32_t count, const char* name);

/* ---- drill, drill-through reports and attached objects ------------------ */

/* The double-click on a cell of the grid (zoom flags: 0x80 zoom across,
 * 0x100 double-click, low bits a zoom level; drill flags bits 0 and 1). A
 * member zooms as cslZoomIn does; a data cell with links opens the object
 * manager, whose action the layer carries out: 1 drill into the chosen
 * linked partition (cslDrillaCube), 2 attach the object it describes
 * (cslANXCreateLink), 7 show the chosen drill-through report on a new
 * sheet. Returns 0 or a status. */
CVNSHEET_API int32_t cslDrill(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                              uint16_t zoom, int32_t flags, uint16_t drill_flags);
/* The request of cslDrill: for a cell with links *has_links 1 and the link
 * entries, their count and the member names (the caller frees every
 * entry's two pointers with what they hold, the array and the names); for
 * another cell the zoom written into the sheet. *table receives the grid's
 * cell table, which the caller frees unless *table_kept says the sheet
 * keeps it as its undo copy. -35 (message 110) with drill flag bit 1 in
 * free-form mode; -9 on a user break. */
CVNSHEET_API int32_t cslBeginDrill(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                                   uint16_t zoom, int32_t flags, uint16_t drill_flags, int16_t* has_links,
                                   uint32_t* link_count, CslLinkEntry** entries, int32_t* member_count,
                                   char*** members, CslCellTable* table, uint8_t* table_kept);
/* Drills into the linked partition of the entry: a new sheet (it keeps the
 * host's name), logged in to the linked region, receives the region's view
 * of the grid and is moved after the source sheet; without user interface
 * the region's cells are written back into the source grid instead.
 * Returns 0, -3, -14, -19 (no record of the source sheet), or a status of
 * the client API (a failed login leaves the new sheet without data). */
CVNSHEET_API int32_t cslDrillaCube(uint16_t number, const char* source, const char* name, CslRange* grid,
                                   CslRange* cell, int32_t flags, CslLinkEntry* entry);
/* Writes drill-through cells to a new sheet of the active workbook: the
 * header row's cells give the columns, every other cell goes under the
 * header whose display order is its column, in its own row; kind 8 cells
 * become numbers. The cells stay the caller's. Returns 0, -9 for no cells,
 * -3 or -13. */
CVNSHEET_API int32_t brvShowDTData(uint16_t number, const char* source, const char* name, int32_t flags,
                                   int32_t count, const CslDrillCell* cells);

/* Objects attached to a data cell, without the object manager. Each call
 * runs the prologue (connecting like the last connected sheet) and, for a
 * sheet in free-form mode, shows its message and returns -35 before any
 * request.
 * cslANXCreateLink attaches the note, file or URL the entry describes
 * (kinds 2 to 4; another kind: -35, nothing sent) to the cell of the grid:
 * the entry's address block receives the server's cell address and its
 * record's first 32 bits the object's identifier; a file entry whose path
 * exists is uploaded as the object's file. *table is the grid's cell table
 * when the caller has it (read and handed back there when NULL); table NULL:
 * read and freed here. Returns 0, -6, -13, -35 or a status of the adapter
 * or the client API. */
CVNSHEET_API int32_t cslANXCreateLink(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                                      int32_t flags, CslLinkEntry* entry, CslCellTable* table);
/* Deletes every object attached to the cell; returns the number the server
 * deleted, or a status. */
CVNSHEET_API int32_t cslANXDeleteLink(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                                      int32_t flags);
/* Deletes, fetches into the local file `path`, or updates (texts of a note,
 * file or URL entry; another kind: -35) the object whose 32-byte cell
 * address block is given; the client API's result. */
CVNSHEET_API int32_t cslANXDeleteLinkID(uint16_t number, const char* sheet, const void* object,
                                        int32_t flags);
CVNSHEET_API int32_t cslANXRetrieve(uint16_t number, const char* sheet, const void* object, const char* path,
                                    int32_t flags);
CVNSHEET_API int32_t cslANXUpdateLink(uint16_t number, const char* sheet, CslLinkEntry* entry, int32_t flags);
/* The same five functions under the names the grid API binds: cslLRO*
 * is cslANX* (create, delete by cell, delete by address, fetch, update). */
CVNSHEET_API int32_t cslLROCreateLink(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                                      int32_t flags, CslLinkEntry* entry, CslCellTable* table);
CVNSHEET_API int32_t cslLRODeleteLink(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                                      int32_t flags);
CVNSHEET_API int32_t cslLRODeleteLinkID(uint16_t number, const char* sheet, const void* object,
                                        int32_t flags);
CVNSHEET_API int32_t cslLRORetrieve(uint16_t number, const char* sheet, const void* object, const char* path,
                                    int32_t flags);
CVNSHEET_API int32_t cslLROUpdateLink(uint16_t number, const char* sheet, CslLinkEntry* entry, int32_t flags);

/* ---- layer dialogs ------------------------------------------------------- */

/* Sets the display-banner global option (1 for non-zero, else 0) for the
 * next interactive cslInit; the profile is not written. Returns 0. */
CVNSHEET_API int32_t cslSetDisplayBanner(int32_t on);

/* The currency setting of the sheet ("category->time->name->type", parts
 * not chosen left out), kept in the hidden name CvnCurrency. With
 * CSL_OP_MACRO the given setting is stored (an unconnected sheet accepted,
 * nothing sent); otherwise the currency dialog offers the members of the
 * sheet database's currency database (string 25 when it has none; string
 * 50 when its outline cannot be read, the setting then unchanged). The three
 * middle arguments are not used. Returns 0 (also when the user cancels),
 * -14 when the dialog cannot be shown (no temporary file either), the
 * prologue's error or the client API's message number. */
CVNSHEET_API int32_t cslCurrency(uint16_t number, const char* sheet, const char* setting, int32_t unused1,
                                 int32_t unused2, int32_t unused3, uint32_t flags);

/* Copies the sheet's currency setting, decoded afresh, into buffer (257
 * bytes). An unconnected sheet is accepted; flags are not used. Returns 0 or
 * the prologue's error. */
CVNSHEET_API int32_t cslGetCurrency(uint16_t number, const char* sheet, char* buffer, uint32_t flags);

/* Runs the options property sheet of the option and style dialog library
 * on the sheet's and the global options; saves both unless the dialog
 * answers 1 or leaves the sheet record's dialog result set. Returns 0, -14
 * when the dialog fails, or the prologue's error (-4 is accepted). */
CVNSHEET_API int32_t cslOptions(uint16_t number, const char* sheet);

/* Member selection from the selected cell: the chosen members are written
 * one a cell from there, across or down, inserting cells first when asked,
 * up to the adapter's last row or column. Returns 0, -9 when the selection
 * failed, -13, -14, the prologue's error or the client API's number. */
CVNSHEET_API int32_t cslMemberSelect(uint16_t number, const char* sheet, const CslRange* cell);

/* One attribute of one style of the sheet database's style set, read or
 * set (and saved) by the style store. The sheet is never connected here:
 * an unconnected sheet answers -4. flags are not used. Returns the style
 * store's result or the prologue's error. */
CVNSHEET_API int32_t cslGetStyle(uint16_t number, const char* sheet, uint16_t kind, const char* dimension,
                                 int32_t attribute, void* value, uint32_t flags);
CVNSHEET_API int32_t cslSetStyle(uint16_t number, const char* sheet, uint16_t kind, const char* dimension,
                                 uint16_t attribute, const char* text, int32_t value1, int32_t value2,
                                 uint32_t flags);

/* ---- add-in hooks and sheet services for add-ins -------------------------- */

/* Installs a hook (a record from CSLAlloc, which the layer owns from a
 * successful call on) on the last instance: loads its library (an absolute
 * path to a regular file owned by the user or root and writable by nobody
 * else), calls its start-up function, announces it through
 * installAddinFunction and chains it. The library stays loaded until the
 * hook is removed. Returns 0, -1 library refused or not loadable, -4 no
 * start-up function, the adapter's error or the start-up function's
 * result (the hook is then withdrawn again and not chained). */
CVNSHEET_API int32_t cslAddCustomFunction(CslHookRecord* hook, int16_t host_version);

/* Calls the hook's termination function, withdraws the hook (unless the
 * host is gone), unchains and frees it. Returns -3 unknown instance, -13
 * for a handle not chained in that instance (nothing read through it), -1,
 * -4 no termination function (the hook stays), else the termination
 * function's result or the adapter's error. */
CVNSHEET_API int32_t cslRemoveCustomFunction(uint16_t number, CslHookRecord* hook, int32_t host_gone,
                                             int16_t host_version);

/* Loads the hooks of the [ADDINS] section for the instance (keys ADDIN1 to
 * ADDIN9); one that fails is reported by message 17. Returns the
 * prologue's result (-4 accepted: the hooks are loaded then too). */
CVNSHEET_API int32_t cslAddCustomFuncs(uint16_t number, const char* sheet);

/* Runs the hook's menu command through the adapter; -3, -13 for a handle
 * not chained in that instance, or the adapter's result. */
CVNSHEET_API int32_t cslCallAddin(uint16_t number, CslHookRecord* hook);

/* The record of a hook handle (the handle is the record): 0, -3 unknown
 * instance, or -13 (nothing written) for a handle not chained in that
 * instance. */
CVNSHEET_API int32_t cslHookInfoFromHookHandles(uint16_t number, CslHookRecord* hook, CslHookRecord** record);

/* The hook of that add-in name (exact comparison) on the first instance,
 * with that instance's number: 0, or -13 with *hook untouched. */
CVNSHEET_API int32_t cslGetHookHandlesFromName(const char* name, int32_t* number, CslHookRecord** hook);

/* A new workbook saved under the name (newSheet with 0x4200). With flag 0
 * an existing file of that name is refused (-21). Returns -3, -21 or the
 * adapter's result. */
CVNSHEET_API int32_t cslCreateSheet(uint16_t number, const char* name, int32_t flag);

/* Writes the cell table into the range of the sheet; -3 or the adapter's
 * result. */
CVNSHEET_API int32_t cslPutData(uint16_t number, const char* sheet, CslRange* range, CslCellTable table);

/* Clears the sheet; -3 or the adapter's result. */
CVNSHEET_API int32_t cslClearSheet(uint16_t number, const char* sheet);

/* The active sheet's name into buffer (size bytes); -3 or the adapter's
 * result. */
CVNSHEET_API int32_t cslGetSheetName(uint16_t number, char* buffer, int32_t size);

/* The host's maximum rows and columns and file extension; -3 or 0. */
CVNSHEET_API int32_t cslGetSSInfo(uint16_t number, CslSheetInfo* info);

#endif
