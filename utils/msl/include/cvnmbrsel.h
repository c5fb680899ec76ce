/* Member selection (cvnmbrsel): per-dimension member selection rules of one
 * database outline, kept in a member selection object and reached through
 * the flat msl functions. Rules travel in two record forms: the array form
 * msl_data_t and the linked form msl_data5_t.
 *
 * Every function returns a 32-bit status: 0 success, 33 a dimension name or
 * index the outline lacks, 2 a null or unknown handle or a missing argument,
 * 1 input that cannot be held (a text longer than its field) or an object
 * that cannot be made; client API and outline API statuses pass through
 * unchanged. Of a flag marked (byte) only the low byte counts. Blocks handed
 * back come from the allocator of the client API instance given to
 * mslCreate: node chains are freed with mslFreeSelection, everything else
 * with CvnFree. Usable from C and C++. */
#ifndef CVNMBRSEL_H
#define CVNMBRSEL_H

#include <stdint.h>

#include "cvnapi_base.h"

#if defined(CVNMBRSEL_BUILDING)
#define CVNMBRSEL_EXPORT __attribute__((visibility("default")))
#else
#define CVNMBRSEL_EXPORT
#endif

#ifdef __cplusplus
#define CVNMBRSEL_API extern "C" CVNMBRSEL_EXPORT
#else
#define CVNMBRSEL_API CVNMBRSEL_EXPORT
#endif

/* Statuses of the library itself. */
enum MslStatus {
    MSL_OK = 0,
    MSL_FAILURE = 1,        /* cannot be made or held (memory, a text too long);
                               of the selection files: no definition or name, a
                               wrong record, a read that failed or ended early */
    MSL_BAD_ARGUMENT = 2,   /* null or unknown handle, missing argument */
    MSL_FILE_FAILED = 2,    /* a selection file cannot be opened or created */
    MSL_NO_TEMP_NAME = 3,   /* no temporary file name can be made */
    MSL_NO_FILE_RECORD = 4, /* no open selection file record */
    MSL_NO_DIMENSION = 33   /* the outline has no such dimension */
};

/* Rule types of a selection condition. */
enum MslRuleType {
    MSL_RULE_MEMBER = 1,       /* the named member (head) */
    MSL_RULE_GENERATION = 2,   /* the members of the named generation */
    MSL_RULE_LEVEL = 3,        /* the members of the named level */
    MSL_RULE_RELATIONSHIP = 4, /* a relationship to the named member (head) */
    MSL_RULE_PATTERN = 5,      /* names matching the text (sub-item) */
    MSL_RULE_ATTRIBUTE = 6,    /* members carrying the named attribute (sub-item) */
    MSL_RULE_DTS = 7,          /* dynamic-time-series member (head) */
    MSL_RULE_LATEST = 8        /* latest period of a type-7 head (sub-item) */
};

/* Relationship values of rule type 4. */
enum MslRelationship {
    MSL_REL_CHILDREN = 1,
    MSL_REL_MEMBER_AND_CHILDREN = 2,
    MSL_REL_DESCENDANTS = 3,
    MSL_REL_MEMBER_AND_DESCENDANTS = 4
};

/* Link codes of an item in its condition. */
enum MslLinkCode {
    MSL_LINK_HEAD = 1,  /* head of a condition */
    MSL_LINK_FIRST = 2, /* first sub-item */
    MSL_LINK_AND = 3,   /* later sub-item joined by AND */
    MSL_LINK_OR = 4     /* later sub-item joined by OR */
};

/* Longest member, dimension or rule text (the 81-byte fields hold it and a
 * NUL) and longest alias table name. */
#define MSL_NAME_MAX 80
#define MSL_ALIAS_TABLE_MAX 30

#pragma pack(push, 1)

/* Array element of the version-4 interface, 93 bytes. A head element is
 * followed directly by the elements of its sub-items; link codes, NOT flags
 * and parentheses have no place in this form.
 *   off size field
 *     0   81 text, NUL-terminated
 *    81    4 rule type
 *    85    4 relationship value (rule type 4)
 *    89    4 number of following elements of this condition (heads; 0 in
 *            sub-item elements) */
typedef struct msl_data_t {
    char text[81];
    uint32_t type;
    uint32_t value;
    uint32_t count;
} msl_data_t;

/* Node of the version-5 interface, 112 bytes with 4-byte pointers. A chain
 * is handed over by its first node, the first condition's head; the heads
 * are linked by next_condition, each head's sub-items by next_item.
 *   off size field
 *     0    4 rule type
 *     4   81 text, NUL-terminated
 *    85  ptr relationship value (rule type 4; else NULL)
 *    89    2 link code
 *    91    1 NOT flag
 *    92    4 opening parentheses
 *    96    4 closing parentheses
 *   100  ptr next item of the same condition
 *   104  ptr next condition (heads only)
 *   108  ptr previous: the previous head for a head, the previous node of
 *            its chain for a sub-item */
typedef struct msl_data5_t {
    uint32_t type;
    char text[81];
    uint32_t* value;
    uint16_t link;
    uint8_t not_flag;
    uint32_t open_parens;
    uint32_t close_parens;
    struct msl_data5_t* next_item;
    struct msl_data5_t* next_condition;
    struct msl_data5_t* previous;
} msl_data5_t;

/* An open selection file, 268 bytes: the file (a file descriptor of the
 * system layer), the mode (0 opened for reading, 1 created for writing),
 * the lock flag (of the open; 0 for writing) and the path of the file: the
 * client file itself or the temporary file that holds a copy of a server
 * object.
 *   off size field
 *     0    4 file
 *     4    4 mode
 *     8    4 lock flag
 *    12  256 path, NUL-terminated */
typedef struct msl_selobj_t {
    uint32_t file;
    uint32_t mode;
    uint32_t lock;
    char path[256];
} msl_selobj_t;

/* A selection object definition, 313 bytes with a 4-byte pointer, filled
 * by the caller. With an application or a database it names a selection
 * object of the client API (on the server, or in the local object store for
 * a local context); with both empty it names a file by its path. Two
 * definitions are the same when all their bytes are.
 *   off size field
 *     0  ptr context handle of the client API calls
 *     4    4 object type (not read: selection objects are type 0x4000000)
 *     8   31 server name (not read)
 *    39    9 application
 *    48    9 database
 *    57  256 object name, or the path of a client file */
typedef struct cvn_objdefex_t {
    CVN_HCTX context;
    uint32_t type;
    char server[31];
    char application[9];
    char database[9];
    char name[256];
} cvn_objdefex_t;

#pragma pack(pop)

/* Object type of selection objects. */
#define MSL_SELECTION_OBJECT 0x4000000u

/* The member selection handle. */
typedef struct MslObject* MSL_HANDLE;

/* Creates a member selection object for the instance and reads the outline
 * of the context's active database (a NULL context reads nothing). *handle
 * is NULL first; it receives the object even when the outline read fails,
 * whose status is then returned (destroy the object all the same). 1 when
 * the object cannot be made (*handle stays NULL); 2 for a NULL handle
 * argument. */
CVNMBRSEL_API int32_t mslCreate(CVN_HINSTANCE instance, CVN_HCTX context, MSL_HANDLE* handle);
/* Destroys the object with its outline and rules; a NULL or unknown handle
 * is ignored. 0. */
CVNMBRSEL_API int32_t mslDestroy(MSL_HANDLE handle);

/* Runs the member selection dialog for the parent window: dialog 102
 * (multiple selection) or 104 below version 5, 103 or 105 from 5 on, with
 * F1 help while it runs. *result receives the dialog's end code: 1 OK
 * (the edits are kept), anything else (also -1, a dialog that could not be
 * made) leaves every dimension's rules and options, and in single
 * selection the selected member, as they were before. 0; 2 for an unknown
 * handle. */
CVNMBRSEL_API int32_t mslDisplayDialog(MSL_HANDLE handle, void* parent, uint32_t version, int32_t* result);

/* ---- Settings (each 0 unless said) ---- */

CVNMBRSEL_API int32_t mslSetVersion(MSL_HANDLE handle, uint32_t version);
/* Default and active dimension := name, current dimension := it; 33 when
 * the outline has no dimension of exactly that name. */
CVNMBRSEL_API int32_t mslSetDefaultDim(MSL_HANDLE handle, const char* dimension);
/* ORs the bits into the disallowed display modes (1 member names, 2
 * generation names, 4 level names, 8 dynamic time series) or subsets. */
CVNMBRSEL_API int32_t mslDisallowMode(MSL_HANDLE handle, uint32_t bits);
CVNMBRSEL_API int32_t mslDisallowSubset(MSL_HANDLE handle, uint32_t bits);
CVNMBRSEL_API int32_t mslSetSSMode(MSL_HANDLE handle, int32_t flag);         /* (byte) */
CVNMBRSEL_API int32_t mslSetChangeDims(MSL_HANDLE handle, int32_t flag);     /* (byte) */
CVNMBRSEL_API int32_t mslSetMultipleSelect(MSL_HANDLE handle, int32_t flag); /* (byte) */
/* Display mode the dialogs start in: 0 member names, 1 generation names, 2
 * level names, 3 dynamic time series. */
CVNMBRSEL_API int32_t mslSetStartMode(MSL_HANDLE handle, uint32_t mode);
CVNMBRSEL_API int32_t mslSetSSAcross(MSL_HANDLE handle, int32_t flag); /* (byte) */
CVNMBRSEL_API int32_t mslSetSSInsert(MSL_HANDLE handle, int32_t flag); /* (byte) */
CVNMBRSEL_API int32_t mslGetSSAcross(MSL_HANDLE handle, uint8_t* flag);
CVNMBRSEL_API int32_t mslGetSSInsert(MSL_HANDLE handle, uint8_t* flag);
CVNMBRSEL_API int32_t mslGetNumDimensions(MSL_HANDLE handle, uint32_t* count);
/* Copies the active dimension name (at most 80 bytes and a NUL) when the
 * buffer is given. */
CVNMBRSEL_API int32_t mslGetActiveDim(MSL_HANDLE handle, char* name);
/* Copies the name of the dimension at the 0-based index; 33 past the last
 * dimension, 2 for a NULL buffer. */
CVNMBRSEL_API int32_t mslGetDimension(MSL_HANDLE handle, uint32_t index, char* name);
/* The global value and every dimension's. A table name longer than 30
 * bytes gives 1 and changes nothing. */
CVNMBRSEL_API int32_t mslSetAliasTable(MSL_HANDLE handle, const char* table);
CVNMBRSEL_API int32_t mslSetUseAliases(MSL_HANDLE handle, int32_t flag);     /* (byte) */
CVNMBRSEL_API int32_t mslSetSuppressShared(MSL_HANDLE handle, int32_t flag); /* (byte) */
/* The current dimension's value, the global one when there is no current
 * dimension. */
CVNMBRSEL_API int32_t mslGetAliasTable(MSL_HANDLE handle, char* table);
CVNMBRSEL_API int32_t mslGetUseAliases(MSL_HANDLE handle, uint8_t* flag);
CVNMBRSEL_API int32_t mslGetSuppressShared(MSL_HANDLE handle, uint8_t* flag);
/* Copies the selected member when it is not empty and the buffer given. */
CVNMBRSEL_API int32_t mslGetSelectedMember(MSL_HANDLE handle, char* name);
/* 1 for a name longer than 80 bytes (nothing changes). */
CVNMBRSEL_API int32_t mslSetSelectedMember(MSL_HANDLE handle, const char* name);
CVNMBRSEL_API int32_t mslSetSavePrompt(MSL_HANDLE handle, int32_t flag);
CVNMBRSEL_API int32_t mslSetNot(MSL_HANDLE handle, int32_t flag);
/* 1 for a name longer than 80 bytes (nothing changes). */
CVNMBRSEL_API int32_t mslSetLatestDTSMbr(MSL_HANDLE handle, const char* member);

/* ---- Rules (each 33 for a dimension the outline lacks) ---- */

/* Appends one member rule per name to the dimension's rules; a name longer
 * than 80 bytes gives 1 and appends none. */
CVNMBRSEL_API int32_t mslSetListFromDim(MSL_HANDLE handle, const char* dimension, const char* const* names,
                                        uint32_t count);
/* Replaces the dimension's rules by the chain (NULL: no rules). A text
 * without a NUL in its 81 bytes or a rule-type-4 node without a value gives
 * 1 and leaves the rules unchanged. */
CVNMBRSEL_API int32_t mslSetSelectionFromDim(MSL_HANDLE handle, const char* dimension,
                                             const msl_data5_t* first);
/* A new chain copied from the dimension's rules into *first (NULL for no
 * rules); the allocator's status on failure, *first then unchanged and
 * nothing left allocated. */
CVNMBRSEL_API int32_t mslGetSelectionFromDim(MSL_HANDLE handle, const char* dimension, msl_data5_t** first);
/* Frees a chain of mslGetSelectionFromDim: every node and value block. 0. */
CVNMBRSEL_API int32_t mslFreeSelection(MSL_HANDLE handle, msl_data5_t* first);

/* ---- Output (each 33 for a dimension the outline lacks) ---- */

/* The members the dimension's rules stand for, from a report run on the
 * server: *names receives an array of *count names (NULL and 0 for a
 * dimension without rules, and nothing is sent). The array and each name
 * are freed with CvnFree; a name whose copy could not be allocated is
 * NULL. A failed read of the report's output gives its status with the
 * names read before it; more lines than 2^30 - 1, or an array that cannot
 * grow, give 1 with the names read before. */
CVNMBRSEL_API int32_t mslGetListFromDim(MSL_HANDLE handle, const char* dimension, char*** names,
                                        uint32_t* count);
/* The member text of a report script for the dimension's rules,
 * freed with CvnFree. */
CVNMBRSEL_API int32_t mslGetReportSpecFromDim(MSL_HANDLE handle, const char* dimension, char** text);
/* The member set of a calculation script for the dimension's rules, freed
 * with CvnFree. */
CVNMBRSEL_API int32_t mslGetCalcScriptFromDim(MSL_HANDLE handle, const char* dimension, char** text);

/* ---- Selection data blocks ---- */

/* Reads the selection data block at the file's current position (a file
 * descriptor of the system layer) and leaves the file after it. A block of
 * another dimension (names compared exactly) or of another version is
 * skipped: 0 and *first NULL. Otherwise *first receives the block's chain
 * (NULL for an empty one), freed with mslFreeSelection. A record of the
 * wrong length, an unterminated text, or a file that ends inside the block
 * gives 1; the allocator's status when a node cannot be made. On a failure
 * *first keeps the nodes read before it, linked, for mslFreeSelection. */
CVNMBRSEL_API int32_t mslReadSelRecord(int32_t file, MSL_HANDLE handle, const char* dimension,
                                       msl_data5_t** first);
/* Writes a selection data block for the chain (NULL: no rules) at the
 * file's current position and leaves the file after it. `dimension` is an
 * 81-byte buffer. A chain whose first node is not a head, a text without a
 * NUL in its field or a relationship node without a value gives 1, and only
 * the block's header is written, with block length 0 (read back as no
 * chain). 1 for a dimension name without a NUL in its 81 bytes (nothing
 * written) or a failed write. */
CVNMBRSEL_API int32_t mslWriteSelRecord(int32_t file, MSL_HANDLE handle, const char* dimension,
                                        const msl_data5_t* first);

#ifdef __cplusplus
static_assert(sizeof(msl_data_t) == 93, "msl_data_t is 93 bytes");
static_assert(sizeof(msl_data5_t) == 112 + 4 * (sizeof(void*) - 4), "msl_data5_t is 112 bytes plus pointers");
static_assert(sizeof(msl_selobj_t) == 268, "msl_selobj_t is 268 bytes");
static_assert(sizeof(cvn_objdefex_t) == 313 + (sizeof(void*) - 4),
              "cvn_objdefex_t is 313 bytes plus a pointer");
#endif

#endif
