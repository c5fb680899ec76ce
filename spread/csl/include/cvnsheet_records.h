/* Spreadsheet layer (cvnsheet): the packed records that cross library
 * boundaries. Adapters, the option and style dialogs, the style store, the
 * free-form retrieval, the add-in hook interface, the object and
 * drill-through dialogs and the grid API read them at these offsets.
 *
 * The offsets in the tables are those of the 32-bit layout. On a 64-bit
 * host every pointer, handle and callback field is native (8 bytes), so a
 * field behind one sits 4 bytes further per pointer before it; the field
 * order never changes. Records without a pointer keep their exact size
 * (checked below). Usable from C and C++. */
#ifndef CVNSHEET_RECORDS_H
#define CVNSHEET_RECORDS_H

#include "cvnapi_base.h"
#include "cvnsheet_base.h"

#pragma pack(push, 1)

/* Range record, 16 bytes: first row, first column, number of rows, number
 * of columns, in the adapter's sheet coordinates. An array of them ends at
 * the first record with 0 rows. */
typedef struct CslRange {
    int32_t first_row;
    int32_t first_column;
    int32_t rows;
    int32_t columns;
} CslRange;

/* Cell style record, 52 bytes (32-bit layout), made by the style store
 * (cvnclues) with CSLAlloc and hung on table cells; freed with the cell
 * table, never by an adapter.
 *   off size field
 *     0  ptr font name (C string) or NULL
 *     4    4 reserved
 *     8    4 font height in tenths of a point (read unsigned; 0 none)
 *    12    4 bold        16 italic     20 underline   24 strike-out
 *    28    4 reserved
 *    32    2 text colour index (host palette)
 *    34    6 reserved
 *    40    4 background colour index (0 none)
 *    44    4 border flag (thin cell borders when non-zero)
 *    48    4 reserved */
typedef struct CslCellStyle {
    char* font_name;
    int32_t reserved4;
    uint32_t font_height;
    int32_t bold;
    int32_t italic;
    int32_t underline;
    int32_t strike_out;
    int32_t reserved28;
    uint16_t text_colour;
    uint8_t reserved34[6];
    int32_t background_colour;
    int32_t border;
    int32_t reserved48;
} CslCellStyle;

/* Table cell, 14 bytes (32-bit layout).
 *   off size field
 *     0  ptr cell style record (interactive adapter with styles; owned by
 *            the cell, NULL when none), or in no-interface mode the cell
 *            attribute flags as an integer of pointer width
 *     4    8 value: an IEEE double, or a pointer to a counted string (one
 *            length byte, the text, a NUL) or to a value block
 *    12    2 cell type code (CslCellType) */
typedef union CslCellHead {
    CslCellStyle* style;
    uintptr_t attributes;
} CslCellHead;
typedef union CslCellValue {
    double number;
    unsigned char* counted; /* counted string (types 1, 10, 11) */
    void* block;            /* value block (types 12 to 17) */
} CslCellValue;
typedef struct CslCell {
    CslCellHead head;
    CslCellValue value;
    uint16_t type;
} CslCell;

/* A cell table: one row pointer per row of its range, each row an array of
 * table cells (CSLAlloc2Dim; CSLFreeSSInfo or CSLFree2Dim). */
typedef CslCell** CslCellTable;

/* Layout instruction, 26 bytes: what preserve-formulas mode asks writeRange
 * to insert or delete. Kinds 1 to 8. */
typedef struct CslLayoutInstruction {
    int32_t first_row;
    int32_t first_column;
    int32_t rows;
    int32_t columns;
    int32_t position;
    int32_t count;
    uint16_t kind;
} CslLayoutInstruction;

/* ---- adapter callbacks -------------------------------------------------- */
/* Every callback returns 0 for success, else a status the layer passes up. */
typedef int32_t (*CslReadRangeFn)(const char* sheet, CslRange* range, CslCellTable* table, char** labels,
                                  int32_t with_formulas, int32_t flag);
typedef int32_t (*CslWriteRangeFn)(const char* sheet, CslRange* range, CslCellTable table,
                                   const char* missing_label, const char* noaccess_label, int32_t mode,
                                   int32_t use_styles, int32_t adjust_columns, int32_t count,
                                   CslLayoutInstruction** instructions);
typedef int32_t (*CslReadNamedValueFn)(const char* sheet, int32_t kind, const char* name, char* buffer);
typedef int32_t (*CslWriteNamedValueFn)(const char* sheet, int32_t kind, const char* name, const char* value);
typedef int32_t (*CslShowPivotFeedbackFn)(const char* sheet, CslRange* range, CslRange* start_cell,
                                          const char* missing_label, const char* noaccess_label);
typedef int32_t (*CslInsertCellsFn)(int32_t direction, CslRange* range);
typedef int32_t (*CslSelectRangeFn)(CslRange* range);
typedef int32_t (*CslNewSheetFn)(const char* file_name, const char* source_sheet, int32_t flags);
typedef int32_t (*CslSaveOrCloseWorkbookFn)(const char* name, int32_t close);
struct CslHookRecord;
typedef int32_t (*CslInstallAddinFunctionFn)(struct CslHookRecord* hook, int32_t remove);
typedef int32_t (*CslGetActiveSheetNameFn)(char* buffer, int32_t size);
typedef int32_t (*CslClearSheetFn)(const char* sheet);
typedef int32_t (*CslGetSelectionFn)(const char* sheet, CslRange* range, int32_t current);
typedef int32_t (*CslRunAddinCommandFn)(int32_t menu_position);
typedef int32_t (*CslCheckUserBreakFn)(const char* sheet, int32_t* pressed);
typedef int32_t (*CslSetStatusTextFn)(const char* text);
typedef int32_t (*CslSetScreenUpdatingFn)(int32_t on, int32_t* previous);
typedef int32_t (*CslDisplayMessageFn)(int32_t user_data, int32_t number, int32_t level, const char* context,
                                       const char* text);
typedef int32_t (*CslMoveSheetFn)(const char* sheet, const char* other_sheet, int32_t after,
                                  int32_t position);
typedef int32_t (*CslRenameSheetFn)(const char* old_name, const char* new_name);
typedef int32_t (*CslPrintSheetFn)(const char* sheet);
typedef int32_t (*CslSetPageHeaderFooterFn)(const char* header, const char* footer);
typedef int32_t (*CslSetNavigationCheckFn)(int32_t on);

/* The adapter callback table: 23 slots in this order (offsets 0 to 88). */
typedef struct CslCallbacks {
    CslReadRangeFn readRange;
    CslWriteRangeFn writeRange;
    CslReadNamedValueFn readNamedValue;
    CslWriteNamedValueFn writeNamedValue;
    CslShowPivotFeedbackFn showPivotFeedback;
    CslInsertCellsFn insertCells;
    CslSelectRangeFn selectRange;
    CslNewSheetFn newSheet;
    CslSaveOrCloseWorkbookFn saveOrCloseWorkbook;
    CslInstallAddinFunctionFn installAddinFunction;
    CslGetActiveSheetNameFn getActiveSheetName;
    CslClearSheetFn clearSheet;
    CslGetSelectionFn getSelection;
    CslRunAddinCommandFn runAddinCommand;
    CslCheckUserBreakFn checkUserBreak;
    CslSetStatusTextFn setStatusText;
    CslSetScreenUpdatingFn setScreenUpdating;
    CslDisplayMessageFn displayMessage; /* may be NULL */
    CslMoveSheetFn moveSheet;
    CslRenameSheetFn renameSheet;
    CslPrintSheetFn printSheet;
    CslSetPageHeaderFooterFn setPageHeaderFooter;
    CslSetNavigationCheckFn setNavigationCheck;
} CslCallbacks;

/* Adapter init record, 388 bytes (32-bit layout); the adapter allocates it
 * with CSLAlloc, fills it, passes it to cslInit and frees it afterwards.
 *   off size field
 *     0   92 callback table
 *    92  256 help file path
 *   348    4 reserved        352 4 reserved
 *   356    4 maxRows         360 4 maxColumns
 *   364    4 file extension without the period ("xls", "123", "")
 *   368    4 useCtl3d (copied; the look is always built in here)
 *   372    4 reserved
 *   376    2 adapterMode (CSL_MODE_*)
 *   378    4 messageUserData (first argument of displayMessage)
 *   382    4 reserved (ignored)
 *   386    2 hostVersion */
typedef struct CslInitRecord {
    CslCallbacks callbacks;
    char helpFilePath[256];
    int32_t reserved348;
    int32_t reserved352;
    int32_t maxRows;
    int32_t maxColumns;
    char fileExtension[4];
    int32_t useCtl3d;
    int32_t reserved372;
    int16_t adapterMode;
    int32_t messageUserData;
    int32_t reserved382;
    int16_t hostVersion;
} CslInitRecord;

/* ---- options ---------------------------------------------------------- */

/* Global options record, 74 bytes (32-bit layout), inside the global state;
 * the options dialog reads and writes it through a pointer.
 *   off size field                         profile key, default
 *     0    4 double-click                  DoubleClick, 1
 *     4    4 right mouse                   RightMouse, 1
 *     8    4 RedizAroz                     RedizAroz, 1
 *    12    4 member select                 -, 0 (never set)
 *    16    4 display unknowns              DisplayUnknowns, 1
 *    20    4 unknown-members answer        -, 1
 *    24    2 message level                 ErrorLevel, 2
 *    26    2 message threshold             derived from the level
 *    28    4 route messages                RouteMessages, 0
 *    32    4 purge log                     PurgeLogOnInit, 1
 *    36    4 display banner                DisplayBanner, 1
 *    40    4 reserved
 *    44    4 retrieve on double-click      RetrieveOnDblClk, 0
 *    48    4 save prompt                   MemSelSaveMsg, 0
 *    52    4 dataless navigation           DatalessNav, 0
 *    56    4 persistent connection         -, 0
 *    60    4 first retrieval option        -, 1
 *    64    4 second retrieval option       -, 1
 *    68    2 dialog result
 *    70  ptr dialog instance (instance context) */
struct CslInstance;
typedef struct CslGlobalOptions {
    int32_t double_click;
    int32_t right_mouse;
    int32_t redizaroz;
    int32_t member_select;
    int32_t display_unknowns;
    int32_t unknown_answer;
    int16_t message_level;
    int16_t message_threshold;
    int32_t route_messages;
    int32_t purge_log;
    int32_t display_banner;
    int32_t reserved40;
    int32_t retrieve_dblclk;
    int32_t save_prompt;
    int32_t dataless_nav;
    int32_t persistent_connection;
    int32_t first_retrieval_option;
    int32_t second_retrieval_option;
    int16_t dialog_result;
    struct CslInstance* dialog_instance;
} CslGlobalOptions;

/* Sheet options record, 696 bytes (32-bit layout), the decoded sheet-options
 * string (items of cslGetSheetOption in brackets).
 *   off size field                      off size field
 *     0    1 version letter             247    2 indentation (5)
 *     1    2 zoom level (1)             249    4 preserve formulas on retrieval (11)
 *     3    4 include selection (2)      253    4 sort rows (17)
 *     7    4 within selected group (3)  257    4 preserve formulas on zoom (22)
 *    11    4 remove unselected (4)      261    4 preserve on keep/remove only (21)
 *    15    4 template retrieval (15)    265    4 member names and aliases (24)
 *    19    4 free-form mode (16)        269    4 repeat member labels (25)
 *    23    4 suppress #Missing (6)      273    4 wizard uses sheet options (26)
 *    27    4 suppress zero (7)          277    4 formula fill (23)
 *    31    4 suppress underscores (8)   281    4 latest-period member on (27)
 *    35    4 adjust columns (12)        285    2 carried setting (29)
 *    39    4 use styles (18)            287    2 carried setting (30)
 *    43   49 missing label (9)          289  257 currency setting
 *    92   49 previous missing label     546   53 connection caption
 *   141   49 no-access label (19)       599   51 alias table (14)
 *   190   49 previous no-access label   650   32 latest-period member (28)
 *   239    4 update mode (10)           682    4 reserved flag
 *   243    4 use aliases (13)           686    4 reserved flag
 *                                       690    2 dialog result
 *                                       692  ptr owning instance context */
typedef struct CslSheetOptions {
    char version;
    int16_t zoom_level;
    int32_t include_selection;
    int32_t within_group;
    int32_t remove_unselected;
    int32_t template_retrieval;
    int32_t free_form;
    int32_t suppress_missing;
    int32_t suppress_zero;
    int32_t suppress_underscore;
    int32_t adjust_columns;
    int32_t use_styles;
    char missing_label[49];
    char prev_missing_label[49];
    char noaccess_label[49];
    char prev_noaccess_label[49];
    int32_t update_mode;
    int32_t use_aliases;
    int16_t indent;
    int32_t preserve_retrieve;
    int32_t sort_rows;
    int32_t preserve_zoom;
    int32_t preserve_keep;
    int32_t name_and_alias;
    int32_t repeat_labels;
    int32_t wizard_options;
    int32_t formula_fill;
    int32_t latest_on;
    int16_t carried1;
    int16_t carried2;
    char currency[257];
    char caption[53];
    char alias_table[51];
    char latest_member[32];
    int32_t reserved27;
    int32_t reserved28;
    int16_t dialog_result;
    struct CslInstance* owner;
} CslSheetOptions;

/* Sheet options change record (cslSetSheetOptions): 29 pointers, NULL
 * leaves the option as it is. Flags point to i32, the marked ones to i16,
 * texts to C strings. */
typedef struct CslSheetOptionsChange {
    const int16_t* zoom_level;
    const int32_t* include_selection;
    const int32_t* within_group;
    const int32_t* remove_unselected;
    const int32_t* template_retrieval;
    const int32_t* free_form;
    const int32_t* suppress_missing;
    const int32_t* suppress_zero;
    const int32_t* suppress_underscore;
    const int32_t* adjust_columns;
    const int32_t* sort_rows;
    const char* missing_label;
    const int32_t* update_mode;
    const int32_t* use_aliases;
    const int16_t* indent;
    const int32_t* preserve_retrieve;
    const char* alias_table;
    const int32_t* use_styles;
    const char* noaccess_label;
    const int16_t* carried1;
    const int16_t* carried2;
    const int32_t* preserve_keep;
    const int32_t* preserve_zoom;
    const int32_t* name_and_alias;
    const int32_t* repeat_labels;
    const int32_t* wizard_options;
    const int32_t* formula_fill;
    const int32_t* latest_on;
    const char* latest_member;
} CslSheetOptionsChange;

/* Global options change record (cslSetGlobalOptions): 15 pointers, NULL
 * leaves the option as it is; the two unused entries are never read. */
typedef struct CslGlobalOptionsChange {
    const int32_t* double_click;
    const int32_t* retrieve_dblclk;
    const int32_t* right_mouse;
    const int32_t* redizaroz;
    const void* unused4;
    const int16_t* message_level;
    const int32_t* route_messages;
    const int32_t* purge_log;
    const int32_t* display_unknowns;
    const int32_t* save_prompt;
    const int32_t* dataless_nav;
    const void* unused11;
    const int32_t* persistent_connection;
    const int32_t* first_retrieval_option;
    const int32_t* second_retrieval_option;
} CslGlobalOptionsChange;

/* ---- instances and sheets ---------------------------------------------- */

struct CslSheetConnection;
struct CslDatabaseRecord;
struct CslRequestBuilder;

/* Instance context, 416 bytes (32-bit layout), one per layer instance.
 *   off size field                      off size field
 *     0   92 callback table copy        380    4 maxRows
 *    92    2 reserved                   384    4 maxColumns
 *    94  ptr client-API instance        388    4 reserved (init 372)
 *    98  ptr last connected sheet       392  ptr database records, newest first
 *   102  ptr first sheet record         396  ptr next instance context
 *   106    2 instance number            400    4 status text shown
 *   108  ptr first hook record          404    2 adapterMode
 *   112  256 help file path             406    4 messageUserData
 *   368    4 file extension             410  ptr table request builder
 *   372    4 reserved (init 348)        414    2 hostVersion
 *   376    4 reserved (init 352) */
typedef struct CslInstance {
    CslCallbacks callbacks;
    int16_t reserved92;
    CVN_HINSTANCE api_instance;
    struct CslSheetConnection* last_sheet;
    struct CslSheetConnection* first_sheet;
    uint16_t number;
    struct CslHookRecord* first_hook;
    char help_file[256];
    char file_extension[4];
    int32_t reserved372;
    int32_t reserved376;
    int32_t maxRows;
    int32_t maxColumns;
    int32_t reserved388;
    struct CslDatabaseRecord* databases;
    struct CslInstance* next;
    int32_t status_text_shown;
    int16_t adapterMode;
    int32_t messageUserData;
    struct CslRequestBuilder* builder;
    int16_t hostVersion;
} CslInstance;

/* Database record, 65 bytes (32-bit layout), shared by the connected
 * sheets of one server, application and database in an instance.
 *   off size field
 *     0   31 server    31 9 application    40 9 database
 *    49    4 number of sheet records pointing to it
 *    53  ptr style set (the style store's: vicReadStyles / vicFreeStyles)
 *    57  ptr currency outline cache
 *    61  ptr next database record */
typedef struct CslDatabaseRecord {
    char server[31];
    char application[9];
    char database[9];
    int32_t users;
    void* styles;
    void* currency_cache;
    struct CslDatabaseRecord* next;
} CslDatabaseRecord;

/* One entry of a sheet's dimension list, 87 bytes (32-bit layout). */
typedef struct CslDimensionEntry {
    uint8_t kind;
    uint8_t unused;
    char name[81];
    void* style_entry;
} CslDimensionEntry;

#define CSL_MAX_DIMENSIONS 32

/* Sheet connection record, 4015 bytes (32-bit layout).
 *   off size field                      off size field
 *     0  256 sheet name                 491    2 access level
 *   256  ptr context handle             493    4 client settings word
 *   260   31 server                     497  ptr database record
 *   291    9 application                501  ptr currency outline cache
 *   300    9 database                   505  ptr owner (instance context)
 *   309   31 user                       509    2 dimension count (<= 32)
 *   340  101 password (memory only)     511 2784 dimension list (32 x 87)
 *   441  ptr undo copy (cell table)    3295   16 reserved
 *   445   16 undo range                3311  ptr calculation dialog window
 *   461    4 undo range given (0x8)    3315  696 sheet options record
 *   465   16 pivot range               4011  ptr next sheet record
 *   481    4 connected
 *   485    2 asynchronous state (0 idle, 1 calculation, 2 SQL, 3 cell reuse)
 *   487    4 timer */
typedef struct CslSheetConnection {
    char sheet[256];
    CVN_HCTX context;
    char server[31];
    char application[9];
    char database[9];
    char user[31];
    char password[101];
    CslCellTable undo;
    CslRange undo_range;
    int32_t undo_range_given;
    CslRange pivot_range;
    int32_t connected;
    int16_t async_state;
    uint32_t timer;
    uint16_t access_level;
    uint32_t client_settings;
    CslDatabaseRecord* database_record;
    void* currency_cache;
    CslInstance* owner;
    int16_t dimension_count;
    CslDimensionEntry dimensions[CSL_MAX_DIMENSIONS];
    int32_t reserved3295[4];
    void* calc_dialog;
    CslSheetOptions options;
    struct CslSheetConnection* next;
} CslSheetConnection;

/* ---- dialogs and neighbours -------------------------------------------- */

/* Options dialog record (suiOptionsDialog): five fields of pointer width. */
typedef struct CslOptionsDialogRecord {
    CVN_HCTX context; /* NULL when the sheet is not connected */
    CslSheetOptions* sheet_options;
    CslGlobalOptions* global_options;
    CslDatabaseRecord* database;
    CslInstance* instance;
} CslOptionsDialogRecord;

/* Cascade record, 352 bytes (32-bit layout); cvnsheetui's cascade dialog
 * reads and changes it.
 *   off size field                       off size field
 *     0  129 destination folder          326    4 overwrite
 *   129    9 prefix                      330    4 copy formatting
 *   138    9 suffix                      334    4 contents file
 *   147   81 header                      338    4 suppress missing rows
 *   228   81 footer                      342    2 level (1 to 7)
 *   309    9 workbook name               344    2 destination (1, 2, 3)
 *   318  ptr block freed with CSLFree    346  ptr instance context
 *   322    4 close                       350    2 result (-9 dialog failed) */
typedef struct CslCascadeRecord {
    char folder[129];
    char prefix[9];
    char suffix[9];
    char header[81];
    char footer[81];
    char workbook[9];
    void* block;
    int32_t close;
    int32_t overwrite;
    int32_t copy_formatting;
    int32_t contents_file;
    int32_t suppress_missing;
    int16_t level;
    int16_t destination;
    CslInstance* instance;
    int16_t result;
} CslCascadeRecord;

/* Cascade member entry, 16 bytes (32-bit layout), chained. */
typedef struct CslCascadeMember {
    char* name;
    int32_t level_code; /* 0 to 6 */
    CslRange* cell;
    struct CslCascadeMember* next;
} CslCascadeMember;

/* Link kinds of a cell link entry. */
enum CslLinkKind {
    CSL_LINK_PARTITION = 1,
    CSL_LINK_NOTE = 2,
    CSL_LINK_FILE = 3,
    CSL_LINK_URL = 4,
    CSL_LINK_DRILL_THROUGH = 5
};

/* Cell link entry, 10 bytes (32-bit layout): kind, the 32-byte cell
 * address block (24-byte cell address and two i32; all zero for a
 * drill-through report), the record of the kind. */
typedef struct CslLinkEntry {
    uint16_t kind;
    uint8_t* address_block;
    void* record;
} CslLinkEntry;

/* Linked partition record, 32 bytes (32-bit layout). */
typedef struct CslLinkPartition {
    char* server;
    char* unused;
    char* application;
    char* database;
    char* user;
    char* password;
    int32_t value88;
    char** members;
} CslLinkPartition;

/* Cell note record, 645 bytes (32-bit layout). */
typedef struct CslLinkNote {
    int32_t header0;
    int16_t header4;
    char note[600];
    char creator[31];
    int32_t value88;
    char** members;
} CslLinkNote;

/* File and URL record, 637 bytes (32-bit layout). */
typedef struct CslLinkFile {
    int32_t header0;
    int16_t header4;
    char path[512];
    char description[80];
    char creator[31];
    int32_t value88;
    char** members;
} CslLinkFile;

/* Drill-through report record, 647 bytes (32-bit layout):
 *   off size field                      off size field
 *     0    4 modification time (0)      627    4 flags (1)
 *     4  512 description (report text)  631  ptr member names (the cell's)
 *   516   80 service                    635    4 member-context count
 *   596   31 server (creator)           639  ptr member-context strings
 *                                       643  ptr connection string */
typedef struct CslLinkDrillThrough {
    int32_t zero0;
    char description[512];
    char service[80];
    char server[31];
    int32_t one;
    char** members;
    int32_t context_count;
    char** context_strings;
    char* connection;
} CslLinkDrillThrough;

/* Annexed object callback record, 24 bytes (32-bit layout). */
typedef int32_t (*CslAnxCreateLinkFn)(uint16_t instance, const char* sheet, CslRange* grid, CslRange* cell,
                                      int32_t flags, CslLinkEntry* entry, CslCellTable* table);
typedef struct CslAnxCallbackRecord {
    uint16_t instance;
    const char* sheet;
    CslRange* grid;
    CslRange* cell;
    uint16_t zero;
    CslAnxCreateLinkFn create_link;
    CslCellTable* table;
} CslAnxCallbackRecord;

/* Hook record, 848 bytes (32-bit layout), of one installed add-in hook.
 *   off size field                     off size field
 *     0  128 add-in name               704    2 target spreadsheet number
 *   128  128 menu text                 706   64 start-up function name
 *   256   64 custom function name      770   64 termination function name
 *   320  128 library path              834    4 installed flag
 *   448  128 status-bar help           838    2 menu position
 *   576  128 context help              840  ptr library handle
 *                                      844  ptr next hook */
typedef struct CslHookRecord {
    char name[128];
    char menu_text[128];
    char custom_function[64];
    char library_path[128];
    char status_help[128];
    char context_help[128];
    uint16_t target;
    char startup_function[64];
    char termination_function[64];
    int32_t installed;
    uint16_t menu_position;
    void* library;
    struct CslHookRecord* next;
} CslHookRecord;

/* Sheet information record, 12 bytes (cslGetSSInfo). */
typedef struct CslSheetInfo {
    int32_t maxRows;
    int32_t maxColumns;
    char fileExtension[4];
} CslSheetInfo;

/* Drill-through output cell, 266 bytes (brvShowDTData); the length byte
 * and the text form a counted string. */
typedef struct CslDrillCell {
    int32_t row; /* 0 the header row, else from 1 */
    int32_t column;
    uint16_t kind; /* 8 number, 10 text */
    uint8_t length;
    char text[255];
} CslDrillCell;

/* Wizard output record: the text buffer (65000 bytes from CSLHAlloc), its
 * capacity in bytes and the destination flags (16 current sheet, 32 new
 * sheet, 48 new workbook). */
typedef struct CslWizardOutput {
    char* text;
    uint32_t capacity;
    uint16_t destination;
} CslWizardOutput;

#pragma pack(pop)

#ifdef __cplusplus
#define CSL_PTR_EXTRA (sizeof(void*) - 4)
static_assert(sizeof(CslRange) == 16, "range record is 16 bytes");
static_assert(sizeof(CslLayoutInstruction) == 26, "layout instruction is 26 bytes");
static_assert(sizeof(CslSheetInfo) == 12, "sheet information record is 12 bytes");
static_assert(sizeof(CslDrillCell) == 266, "drill-through cell is 266 bytes");
static_assert(sizeof(CslWizardOutput) == 10 + CSL_PTR_EXTRA, "wizard output record layout");
static_assert(offsetof(CslWizardOutput, destination) == 8 + CSL_PTR_EXTRA, "wizard output record layout");
static_assert(sizeof(CslCell) == 14 + CSL_PTR_EXTRA, "table cell layout");
static_assert(sizeof(CslCellStyle) == 52 + CSL_PTR_EXTRA, "cell style record layout");
static_assert(offsetof(CslCellStyle, text_colour) == 32 + CSL_PTR_EXTRA, "cell style record layout");
static_assert(sizeof(CslInitRecord) == 388 + 23 * CSL_PTR_EXTRA, "adapter init record layout");
static_assert(offsetof(CslInitRecord, adapterMode) == 376 + 23 * CSL_PTR_EXTRA, "adapter init record layout");
static_assert(sizeof(CslGlobalOptions) == 74 + CSL_PTR_EXTRA, "global options record layout");
static_assert(offsetof(CslGlobalOptions, message_level) == 24, "global options record layout");
static_assert(sizeof(CslSheetOptions) == 696 + CSL_PTR_EXTRA, "sheet options record layout");
static_assert(offsetof(CslSheetOptions, currency) == 289, "sheet options record layout");
static_assert(offsetof(CslSheetOptions, latest_member) == 650, "sheet options record layout");
static_assert(sizeof(CslInstance) == 416 + 30 * CSL_PTR_EXTRA, "instance context layout");
static_assert(offsetof(CslInstance, help_file) == 112 + 27 * CSL_PTR_EXTRA, "instance context layout");
static_assert(sizeof(CslDatabaseRecord) == 65 + 3 * CSL_PTR_EXTRA, "database record layout");
static_assert(sizeof(CslDimensionEntry) == 87 + CSL_PTR_EXTRA, "dimension entry layout");
static_assert(offsetof(CslSheetConnection, undo) == 441 + CSL_PTR_EXTRA, "sheet connection record layout");
static_assert(offsetof(CslSheetConnection, database_record) == 497 + 2 * CSL_PTR_EXTRA,
              "sheet connection record layout");
static_assert(sizeof(CslSheetConnection) == 4015 + (6 + 32 + 2) * CSL_PTR_EXTRA,
              "sheet connection record layout");
static_assert(sizeof(CslCascadeRecord) == 352 + 2 * CSL_PTR_EXTRA, "cascade record layout");
static_assert(sizeof(CslCascadeMember) == 16 + 3 * CSL_PTR_EXTRA, "cascade member entry layout");
static_assert(sizeof(CslLinkEntry) == 10 + 2 * CSL_PTR_EXTRA, "cell link entry layout");
static_assert(sizeof(CslLinkPartition) == 32 + 7 * CSL_PTR_EXTRA, "linked partition record layout");
static_assert(sizeof(CslLinkNote) == 645 + CSL_PTR_EXTRA, "cell note record layout");
static_assert(sizeof(CslLinkFile) == 637 + CSL_PTR_EXTRA, "file record layout");
static_assert(sizeof(CslLinkDrillThrough) == 647 + 3 * CSL_PTR_EXTRA, "drill-through record layout");
static_assert(offsetof(CslLinkDrillThrough, members) == 631, "drill-through record layout");
static_assert(offsetof(CslLinkDrillThrough, context_count) == 635 + CSL_PTR_EXTRA,
              "drill-through record layout");
static_assert(sizeof(CslAnxCallbackRecord) == 24 + 5 * CSL_PTR_EXTRA,
              "annexed object callback record layout");
static_assert(sizeof(CslHookRecord) == 848 + 2 * CSL_PTR_EXTRA, "hook record layout");
#endif

#endif
