/* Client API (cvnapi): rules files, member error lists and data loads.
 *
 * The rule calls hand the data-load library's rule functions to outside
 * programs under a context handle: each checks the context (idle, a local
 * one allowed) under its own name ("CvnWriteRule" ...), then calls the
 * library with the context's session block and the other arguments as they
 * stand, and answers its status. The rule, field and list records are the
 * library's (cvnshare_rules.h, cvnshare_apply.h, cvnshare.h).
 *
 * The loads make the server load data with or without a rules file: from
 * a client file (streamed), a data object stored on the server (named) or
 * an SQL source (the rules file's query, run by the server with the user
 * and password given). Rules on a local context are first put on the
 * server as a temporary rules object (type 0x8) in the calling context's
 * active application and database, which is removed again after the
 * server's answer. Rejected records come back as a member error list
 * (CvnShrMbrErr nodes from the context's allocator), freed with
 * CvnFreeMbrErr and written as an error file with cVNWriteMbrErr. */
#ifndef CVNAPI_LOAD_H
#define CVNAPI_LOAD_H

#include "cvnapi_base.h"
#include "cvnshare.h"
#include "cvnshare_apply.h"
#include "cvnshare_rules.h"

/* Object definition record, 20 bytes with 4-byte pointers, byte-packed: the
 * context that holds the object (a server context or a local one), the
 * object type (one bit) and the object's application, database and name.
 * For a local context without an application the name is a file path. */
#pragma pack(push, 1)
typedef struct CvnObjectDef {
    CVN_HCTX context;
    uint32_t type;
    const char* application;
    const char* database;
    const char* object;
} CvnObjectDef;
#pragma pack(pop)

/* SQL login record, 8 bytes with 4-byte pointers, byte-packed: the user
 * and password of an SQL data source; either may be NULL (sent empty). */
#pragma pack(push, 1)
typedef struct CvnSqlLogin {
    const char* user;
    const char* password;
} CvnSqlLogin;
#pragma pack(pop)

/* ---- Rules and lists: the data-load library under a context ---- */
CVNAPI_API int32_t cVNWriteRule(CVN_HCTX context, int32_t file, const CvnShrRule* rule);
CVNAPI_API int32_t cVNReadRule(CVN_HCTX context, int32_t file, CvnShrRule** rule, uint16_t version);
CVNAPI_API int32_t cVNApplyRule(CVN_HCTX context, CvnShrField** head, const CvnShrRule* rule);
CVNAPI_API int32_t cVNReplaceSubString(CVN_HCTX context, CvnShrField* field, const CvnShrPayReplace* item);
CVNAPI_API int32_t cVNReplaceWholeWord(CVN_HCTX context, CvnShrField* field, const CvnShrPayReplace* item);
CVNAPI_API int32_t cVNFreeRule(CVN_HCTX context, CvnShrRule* rule);
CVNAPI_API int32_t cVNParseDBHeader(CVN_HCTX context, const char* text, CvnShrHeaderField* field);
CVNAPI_API int32_t cVNApplyDelim(CVN_HCTX context, const char* record, CvnShrField** head, uint16_t width,
                                 uint8_t delimiter, uint16_t* count, uint16_t rule_field_count);
CVNAPI_API int32_t cVNFreeMbrTrans(CVN_HCTX context, CvnShrMbrTrans* list);
CVNAPI_API int32_t cVNFreeMbrUnknown(CVN_HCTX context, CvnShrMbrUnknown* list);
CVNAPI_API int32_t CvnFreeMbrErr(CVN_HCTX context, CvnShrMbrErr* list);

/* Writes a member error list as a text file: appended to (append nonzero)
 * or replacing what the file held; created owner read and write. Each node
 * gives its reason's line ("\\ " ... LF; a reason without a line writes
 * none), then, when it has a record text, the text and two LFs. A NULL
 * member name stands as an empty one. A file that cannot be opened answers
 * the system layer's status; a failed or short write reports 1030213 with
 * the path, stops and answers 1030213. */
CVNAPI_API int32_t cVNWriteMbrErr(CVN_HCTX context, const char* path, const CvnShrMbrErr* list,
                                  uint8_t append);

/* ---- Dimension build on the client ---- */

/* Builds dimensions into the client outline file at outline_path from the
 * rules object and the data object. Rules on a local context are read from
 * their store path; rules on a server are copied to a temporary file,
 * removed again whatever happens. The data: with sql (an SQL login record)
 * the rules file's SQL source, read through the data context's active
 * application with sql's user and password; else a client file on a local
 * data context (its path gets the extension of its type when it has no
 * dot: 0x100 ".xls", 0x200 ".wk1", 0x400 ".wk3", 0x8000 ".wk4", else
 * ".txt"; a spreadsheet is read row by row, any other file as text); else
 * the data file stored on the server. The outline, the build and *unknown
 * (the members the build needed and did not find, freed with
 * cVNFreeMbrUnknown on the data context; NULL when none) use the data
 * context's session block. The outline file is written, unverified, only
 * when the build succeeded: a failed build leaves it as it was. error_path
 * (NULL: none) receives the rejected records. A data file that cannot be
 * opened ends the call with the spreadsheet reader's status (1090004)
 * before the outline is opened; a server record longer than 32,767 bytes
 * fails the build with 1030005. The first failure is the answer. The
 * outline engine (libcvnoutshr, installed beside this library) is loaded
 * by the call itself when the program has not loaded it; only when it
 * cannot be loaded does the call answer 1030106 (not supported). Argument
 * positions: outline_path 2, rules 3, data 4. */
CVNAPI_API int32_t cVNScanObject(CVN_HCTX context, const char* outline_path, const CvnObjectDef* rules,
                                 const CvnObjectDef* data, CvnShrMbrUnknown** unknown, const char* error_path,
                                 const CvnSqlLogin* sql);

/* ---- Loads ---- */

/* Loads data (11022). rules NULL: the data goes as an update (CvnUpdateFile
 * with store 1, unlock 0) and *errors is not touched. With rules: the data
 * is the client's file (a local data context: a spreadsheet row by row,
 * else text in 1000-byte portions), the server's stored data object, or,
 * with sql, the rules file's SQL source. A data name without a dot gets
 * the extension of its type: 0x100 ".xls", 0x200 ".wk1", 0x400 ".wk3",
 * 0x8000 ".wk4", else ".txt". Rejected records are appended to *errors
 * (which may hold a list already) in the order they came. Rules on a
 * server without an application: 1030303; data on a server without an
 * application and without sql: 1030304. Argument positions: data 3,
 * errors 4. */
CVNAPI_API int32_t CvnImport(CVN_HCTX context, const CvnObjectDef* rules, const CvnObjectDef* data,
                             CvnShrMbrErr** errors, const CvnSqlLogin* sql, uint16_t option);

/* Opens a data-load stream (10710) on a server context: the three flags go
 * to the server as they stand; rules may be NULL. The records follow with
 * CvnSendString or cVNSendLinkedList; CvnEndDataload ends the stream. A
 * failure leaves the context idle and any temporary rules object removed. */
CVNAPI_API int32_t CvnBeginDataload(CVN_HCTX context, uint8_t first, uint8_t second, uint8_t third,
                                    const CvnObjectDef* rules);

/* Ends the stream and reads its answer. When rejected records come back,
 * *errors is set to a new list of them (a list it held is not appended to,
 * and stays the caller's); without rejects *errors is left as it was.
 * errors may be NULL only when nothing is rejected (else 1030008, argument
 * 2). The context ends idle with its connection closed, and the stream's
 * temporary rules object is removed whatever happened. */
CVNAPI_API int32_t CvnEndDataload(CVN_HCTX context, CvnShrMbrErr** errors);

/* ---- Dimension builds on the server ---- */

/* Builds dimensions of the active database from a data source with a rules
 * file (11050; CvnBuildDimFile 11051). Client rules are put on the server
 * as a temporary rules object and removed after the answer; server rules
 * are named by the last component of their name without a final extension
 * of up to three characters. The data: the client's file (a spreadsheet row
 * by row up to its first empty row, else the file in 4095-byte portions),
 * the server's data path, or with sql the rules file's SQL source. The
 * rules name (with ".rul" when it has no dot), the data name (with its
 * type's extension) and the error path (with ".err") are checked as file
 * names (argument 5). The server's error text is written to the error file
 * (NULL or "": none): appended to, or with CvnBuildDimFile's overwrite flag
 * replacing it; an error file left empty is removed. A file that cannot be
 * opened reports 1030100, one that cannot be written 1030213 (each with the
 * path); that is the answer when the build itself succeeded. A transport
 * failure leaves the file untouched. Argument positions: rules 2, data 3. */
CVNAPI_API int32_t CvnBuildDimension(CVN_HCTX context, const CvnObjectDef* rules, const CvnObjectDef* data,
                                     const CvnSqlLogin* sql, const char* error_path);
CVNAPI_API int32_t CvnBuildDimFile(CVN_HCTX context, const CvnObjectDef* rules, const CvnObjectDef* data,
                                   const CvnSqlLogin* sql, const char* error_path, uint8_t overwrite);

/* Asks the agent to prepare the context's active application and database
 * for a dimension build (11037). */
CVNAPI_API int32_t CvnBuildDimStart(CVN_HCTX context);

#endif
