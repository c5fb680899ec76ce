/* Data-load library (cvnshare): object files and temporary names, the
 * status numbers of group 1090, and the lists a dimension build hands back.
 * Rules files: cvnshare_rules.h.
 *
 * Every call takes the caller's session block first (except nxShrTmpnam and
 * nxShrStripQuotes); every block the library hands out comes from that
 * block's allocate function and goes back through its free function.
 * Records are byte-packed with native pointers, since callers of the client
 * API build and read them. Usable from C and C++. */
#ifndef CVNSHARE_H
#define CVNSHARE_H

#include <stddef.h>
#include <stdint.h>

#include "cvnnet_records.h"
#include "cvnsession.h"

#if defined(CVNSHARE_BUILDING)
#define CVNSHARE_EXPORT __attribute__((visibility("default")))
#else
#define CVNSHARE_EXPORT
#endif

#ifdef __cplusplus
#define CVNSHARE_EXTERN_C extern "C"
#else
#define CVNSHARE_EXTERN_C
#endif

#define CVNSHARE_API CVNSHARE_EXTERN_C CVNSHARE_EXPORT

/* Message numbers of group 1090 (0 is success). */
enum CvnShrStatusCode {
    CVNSHR_NO_TEMP_NAME = 1090000, /* no free temporary name */
    CVNSHR_BAD_FIELD = 1090001,    /* a dimension build field is not valid */
    CVNSHR_NO_DIMENSION = 1090002, /* with the dimension name */
    CVNSHR_COLUMN_NO_DIMENSION = 1090003,
    CVNSHR_CANNOT_OPEN_FILE = 1090004,  /* with the path */
    CVNSHR_CANNOT_READ_START = 1090005, /* with the path */
    CVNSHR_NOT_OBJECT_FILE = 1090006,   /* with the path */
    CVNSHR_NO_PARENT = 1090007,         /* with the parent name */
    CVNSHR_BAD_HEADER_FIELD = 1090008,
    CVNSHR_SS_PASSWORD = 1090009,   /* with the file name */
    CVNSHR_SS_UNREADABLE = 1090010, /* with the file name and the kind's name */
    CVNSHR_ERROR_FILE = 1090011,    /* with the path */
    CVNSHR_RULES_FILE = 1090012,    /* with the rules file path */
    CVNSHR_OPEN_SOURCE_FAILED = 1090013,
    CVNSHR_BUILD_MEMORY = 1090014,
    CVNSHR_BUILD_FAILED = 1090015,
    CVNSHR_DUPLEVEL_FIELD = 1090016,
    CVNSHR_GEN_FIELD = 1090017,
    CVNSHR_OUTLINE_DIMS = 1090018,
    CVNSHR_RULE_DIMS = 1090019, /* also: a rule that cannot be written */
    CVNSHR_BUILD_HEADER = 1090020,
    CVNSHR_FIELD_DIMS = 1090021,
    CVNSHR_NO_BUILD_FIELDS = 1090022,
    CVNSHR_RULE_VERSION = 1090030 /* rule header version too new */
};

/* File types of the object header the library reads. */
#define CVNSHR_FILE_TYPE_OUTLINE 300
#define CVNSHR_FILE_TYPE_RULES 900

/* Answer of a read that finds the file ended before the bytes it needs,
 * and of a stored length beyond what its field or buffer takes. */
#define CVNSHR_SHORT_FILE 61 /* ENODATA */
#define CVNSHR_BAD_LENGTH 84 /* EILSEQ */

/* The longest path nxShrTmpnam writes, its NUL included. */
#define CVNSHR_TMPNAM_MAX 260

/* ---- Object files ----
 * An object file starts with "QZTM1", a NUL and the bytes 1 and 1, then the
 * object header record {u16 100, u16 1, u32 length, u16 file type, four
 * names as {u16 length, bytes}, 4-byte value}, then opcode records
 * {u16 opcode, u16 version, u32 length, data}, all little-endian. */

/* Opens path for reading and checks its first eight bytes. *file is the
 * descriptor whenever the open itself succeeded (the caller closes it), -1
 * otherwise. 0; 1090004 (cannot open), 1090005 (the eight bytes cannot be
 * read) or 1090006 (not an object file), each reported at level 4 with the
 * path through the session's message callback. */
CVNSHARE_API int32_t nxShrOpenFile(CvnSessionBlock* session, int32_t* file, const char* path);

/* Reads the object header. 1 when its file type is not expected_type
 * (nothing after the type is read); else the four names and the value
 * into *header (each name NUL-terminated in its field). A read failure
 * gives the run time's error number, a file that ends early
 * CVNSHR_SHORT_FILE, a name longer than its field CVNSHR_BAD_LENGTH. */
CVNSHARE_API int32_t nxShrReadHeader(CvnSessionBlock* session, int32_t file, uint16_t expected_type,
                                     CvnObjectHeader* header);

/* Reads the next opcode record head: 0 or as nxShrReadBuffer. */
CVNSHARE_API int32_t nxShrReadOpcode(CvnSessionBlock* session, int32_t file, uint16_t* opcode,
                                     uint16_t* version, uint32_t* length);

/* Move count bytes in chunks of at most 32760 bytes, one run-time call a
 * chunk, going on after what each call moved. 0 when every byte moved; a
 * failed call gives the run time's error number, a call that moves nothing
 * CVNSHR_SHORT_FILE (the end of the file) or the error number it left. */
CVNSHARE_API int32_t nxShrReadBuffer(CvnSessionBlock* session, int32_t file, void* buffer, uint32_t count);
CVNSHARE_API int32_t nxShrWriteBuffer(CvnSessionBlock* session, int32_t file, const void* buffer,
                                      uint32_t count);

/* Closes the file: 1 closed, 0 the close failed. */
CVNSHARE_API int32_t nxShrCloseFile(CvnSessionBlock* session, int32_t file);

/* Reserves a free temporary file name CVN%.5d.TMP (0 to 99998) in TEMP,
 * else under PEVRAPATH (cut to 249 bytes), else in the root folder, and
 * writes its full path into path (CVNSHR_TMPNAM_MAX bytes). The name's file
 * is created, empty and owner-only, so nobody else can take it; the caller
 * writes over it or removes it. 0; 1090000 when no name is free, the folder
 * cannot take the file or the path is longer than the buffer (no message).
 * path is emptied first. */
CVNSHARE_API int32_t nxShrTmpnam(char* path);

/* ---- Dimension build results ---- */

#pragma pack(push, 1)

/* A member a build needed and did not find; each name once. */
typedef struct CvnShrMbrUnknown {
    struct CvnShrMbrUnknown* next;
    char* name;
} CvnShrMbrUnknown;

/* Member transaction kinds and their detail records. */
enum CvnShrTransKind {
    CVNSHR_TRANS_ADD = 1,
    CVNSHR_TRANS_ALIAS = 3,
    CVNSHR_TRANS_PROPERTIES = 5,
    CVNSHR_TRANS_FORMULA = 6,
    CVNSHR_TRANS_UDA = 7,
    CVNSHR_TRANS_CURRENCY_NAME = 8,
    CVNSHR_TRANS_CURRENCY_CATEGORY = 9,
    CVNSHR_TRANS_MOVE = 10
};

/* Flags of an add. */
#define CVNSHR_ADD_OPERATOR5 0x20u
#define CVNSHR_ADD_SHARED 0x10000u

typedef struct CvnShrTransAdd { /* kind 1 */
    char* name;
    char* parent;
    uint32_t dimension;
    uint32_t flags;
    void* spare; /* NULL; freed when set */
} CvnShrTransAdd;

typedef struct CvnShrTransAlias { /* kind 3 */
    char* alias;
    char* name;
    char* parent; /* or NULL */
    uint32_t dimension;
} CvnShrTransAlias;

typedef struct CvnShrTransProperties { /* kind 5 */
    char* name;
    char* parent; /* or NULL */
    uint32_t properties;
} CvnShrTransProperties;

typedef struct CvnShrTransText { /* kinds 6 to 9: formula, attribute, currency name or category */
    char* name;
    char* parent; /* or NULL */
    char* text;
} CvnShrTransText;

typedef struct CvnShrTransMove { /* kind 10 */
    char* name;
    char* new_parent;
    uint32_t dimension;
} CvnShrTransMove;

typedef struct CvnShrMbrTrans {
    struct CvnShrMbrTrans* next;
    uint16_t kind;
    void* detail; /* one of the records above by kind, or NULL */
} CvnShrMbrTrans;

/* Reasons of a member error node. */
enum CvnShrMbrErrReason {
    CVNSHR_ERR_WRONG_DIM_COLUMN = 3301,
    CVNSHR_ERR_WRONG_GEN_COLUMN = 3302,
    CVNSHR_ERR_NOT_FOUND = 3303,
    CVNSHR_ERR_NO_ACCESS = 3304,
    CVNSHR_ERR_NAME_SYNTAX = 3305,
    CVNSHR_ERR_BAD_NUMBER = 3333,
    CVNSHR_ERR_EMPTY_COLUMNS = 3334,
    CVNSHR_ERR_TWO_MEMBERS = 3335,
    CVNSHR_ERR_HEADER_DIMENSION = 3337
};

typedef struct CvnShrMbrErr {
    struct CvnShrMbrErr* next;
    uint16_t reason;
    char* name;   /* or NULL */
    char* record; /* or NULL */
} CvnShrMbrErr;

#pragma pack(pop)

/* Each frees every node in order with what it owns (see the records),
 * through the session's free function; NULL answers 0 and calls nothing.
 * 0, or the first failing free's status, at which the walk stops. */
CVNSHARE_API int32_t nxShrFreeMbrUnknown(CvnSessionBlock* session, CvnShrMbrUnknown* list);
CVNSHARE_API int32_t nxShrFreeMbrTrans(CvnSessionBlock* session, CvnShrMbrTrans* list);
CVNSHARE_API int32_t nxShrFreeMbrErr(CvnSessionBlock* session, CvnShrMbrErr* list);

#ifdef __cplusplus
static_assert(sizeof(void*) != 4 || sizeof(CvnShrMbrErr) == 14, "member error node is 14 bytes");
#endif

#endif
