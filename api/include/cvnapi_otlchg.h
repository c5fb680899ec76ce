/* Client API (cvnapi): outline change files. The server keeps records of
 * changes to a database outline that partitions use to carry outline
 * changes from one database to another. These calls list the change files
 * kept for a partner site, read one as a tree of change records, send such
 * a tree back for the server to apply, apply whole files, purge old change
 * records and reset the change time of a pair of sites.
 *
 * Every call takes a server context with an idle connection first (local
 * contexts are refused with 1030013) and returns 0 or a message number;
 * argument positions in the checks count the context as 1. Requests go to
 * the service of the context's active application.
 *
 * The tree read by CvnPartitionReadOtlChangeFile is built in the context's
 * own change arena and freed as a whole by CvnPartitionFreeOtlChanges on
 * the same context; trees of other contexts are not touched. Its 81-byte
 * text buffers hold at most 80 bytes: a longer text from the server is cut
 * after 80 bytes (at a character boundary) and terminated. */
#ifndef CVNAPI_OTLCHG_H
#define CVNAPI_OTLCHG_H

#include "cvnapi_base.h"

/* Bytes of a text buffer of the tree, terminator included. */
#define CVN_OTLCHG_TEXT_SIZE 81u
/* Entries of a property block. */
#define CVN_OTLCHG_PROPS 11u
/* Flag bits that give a dimension or member change its property blocks. */
#define CVN_OTLCHG_BLOCK_A_FLAGS 0x1Eu
#define CVN_OTLCHG_BLOCK_B_FLAGS 0x09u

#pragma pack(push, 1)

/* Name map, 14 bytes with 4-byte pointers. */
typedef struct CvnOtlChgNameMap {
    uint16_t value;
    char* first;  /* 81-byte buffer */
    char* second; /* 81-byte buffer */
    struct CvnOtlChgNameMap* next;
} CvnOtlChgNameMap;

/* Generation or level name, 12 bytes with 4-byte pointers. */
typedef struct CvnOtlChgGenLevName {
    uint16_t number;
    int16_t value;
    char* name; /* 81-byte buffer */
    struct CvnOtlChgGenLevName* next;
} CvnOtlChgGenLevName;

/* Property block, 55 bytes with 4-byte pointers: texts[i] holds a text
 * exactly when kinds[i] is 2 or 3. */
typedef struct CvnOtlChgProps {
    uint8_t kinds[CVN_OTLCHG_PROPS];
    char* texts[CVN_OTLCHG_PROPS];
} CvnOtlChgProps;

/* Name map list, 6 bytes with 4-byte pointers. */
typedef struct CvnOtlChgNameMapList {
    uint16_t count;
    CvnOtlChgNameMap* first;
} CvnOtlChgNameMapList;

/* Member attribute block, 29 bytes with 4-byte pointers. value1 travels as
 * a u16; text1 and text2 are NULL when the server sent them empty. */
typedef struct CvnOtlChgMbrAttr {
    uint32_t value1;
    int16_t value2;
    int16_t value3;
    char* text1;
    int16_t value4;
    uint16_t value5;
    uint8_t value6;
    char* text2;
    CvnOtlChgNameMapList* maps_a;
    CvnOtlChgNameMapList* maps_b;
} CvnOtlChgMbrAttr;

/* Member change, 45 bytes with 4-byte pointers. extra is sent but never
 * received; reserved is not transferred. */
typedef struct CvnOtlChgMbrChg {
    uint32_t flags;
    char* texts[4]; /* 81-byte buffers */
    uint32_t value;
    CvnOtlChgMbrAttr* attributes;
    uint8_t extra;
    CvnOtlChgProps* props_a; /* flags & CVN_OTLCHG_BLOCK_A_FLAGS */
    CvnOtlChgProps* props_b; /* flags & CVN_OTLCHG_BLOCK_B_FLAGS */
    uint8_t reserved[4];
    struct CvnOtlChgMbrChg* next;
} CvnOtlChgMbrChg;

/* Dimension change, 67 bytes with 4-byte pointers. extra is sent but never
 * received; reserved is not transferred. */
typedef struct CvnOtlChgDimChg {
    uint16_t flags;
    uint16_t value1;
    uint16_t value2;
    uint32_t value3;
    uint32_t value4;
    uint32_t generation_count;
    CvnOtlChgGenLevName* generations;
    uint32_t level_count;
    CvnOtlChgGenLevName* levels;
    char* texts[3]; /* 81-byte buffers */
    uint8_t extra;
    CvnOtlChgProps* props_a; /* flags & CVN_OTLCHG_BLOCK_A_FLAGS */
    CvnOtlChgProps* props_b; /* flags & CVN_OTLCHG_BLOCK_B_FLAGS */
    uint8_t reserved[4];
    uint32_t member_count;
    CvnOtlChgMbrChg* members;
    struct CvnOtlChgDimChg* next;
} CvnOtlChgDimChg;

/* Outline change header, 16 bytes with 4-byte pointers; the caller's. */
typedef struct CvnOtlChgHeader {
    uint32_t dimension_count;
    CvnOtlChgDimChg* dimensions;
    uint32_t name_map_count;
    CvnOtlChgNameMap* name_maps;
} CvnOtlChgHeader;

/* Change query record (CvnPartitionGetOtlChanges). */
typedef struct CvnOtlChgQuery {
    const char* host;
    const char* application;
    const char* database;
    uint16_t kind_mask; /* 1 to 7 */
    uint32_t values[4]; /* sent as given */
} CvnOtlChgQuery;

/* Change file list (out argument of CvnPartitionGetOtlChanges): count
 * names; the array and each name are freed by the caller with CvnFree. */
typedef struct CvnOtlChgFileList {
    uint16_t count;
    char** names;
} CvnOtlChgFileList;

/* Change file request record (CvnPartitionReadOtlChangeFile). */
typedef struct CvnOtlChgFileRequest {
    const char* file_name;
    uint32_t values[4]; /* sent as given */
} CvnOtlChgFileRequest;

/* Change result record (out argument of CvnPartitionReadOtlChangeFile). */
typedef struct CvnOtlChgResult {
    CvnOtlChgHeader* header; /* required: filled with the tree */
    uint32_t value;          /* filled from the answer */
} CvnOtlChgResult;

/* Change apply record (CvnPartitionApplyOtlChangeRecs). */
typedef struct CvnOtlChgApply {
    const char* file_name;
    const CvnOtlChgHeader* header;
    uint32_t value; /* sent first in the change stream */
} CvnOtlChgApply;

/* Change site record (CvnPartitionPurgeOtlChangeFile,
 * CvnPartitionResetOtlChangeTime). */
typedef struct CvnOtlChgSite {
    uint16_t kind_mask;   /* 1 to 7 */
    uint16_t second_mask; /* 1 to 3 */
    const char* host;
    const char* application;
    const char* database;
} CvnOtlChgSite;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CvnOtlChgNameMap) == 14 + 3 * CVNAPI_PTR_EXTRA, "name map is 14 bytes plus pointers");
static_assert(sizeof(CvnOtlChgGenLevName) == 12 + 2 * CVNAPI_PTR_EXTRA,
              "name entry is 12 bytes plus pointers");
static_assert(sizeof(CvnOtlChgProps) == 55 + 11 * CVNAPI_PTR_EXTRA,
              "property block is 55 bytes plus pointers");
static_assert(sizeof(CvnOtlChgNameMapList) == 6 + CVNAPI_PTR_EXTRA,
              "name map list is 6 bytes plus a pointer");
static_assert(sizeof(CvnOtlChgMbrAttr) == 29 + 4 * CVNAPI_PTR_EXTRA,
              "attribute block is 29 bytes plus pointers");
static_assert(sizeof(CvnOtlChgMbrChg) == 45 + 8 * CVNAPI_PTR_EXTRA,
              "member change is 45 bytes plus pointers");
static_assert(sizeof(CvnOtlChgDimChg) == 67 + 9 * CVNAPI_PTR_EXTRA,
              "dimension change is 67 bytes plus pointers");
static_assert(sizeof(CvnOtlChgHeader) == 16 + 2 * CVNAPI_PTR_EXTRA,
              "change header is 16 bytes plus pointers");
#endif

/* The names of the change files kept for a partner site (15711): the real
 * count the server sent and that many names. 1030705 (with the call's name)
 * for a missing host, application or database; 1030700 for a kind mask of
 * 0, 1030701 (with the mask) for 8 or more. On failure *list is 0 and NULL. */
CVNAPI_API int32_t CvnPartitionGetOtlChanges(CVN_HCTX context, const CvnOtlChgQuery* query,
                                             CvnOtlChgFileList* list);

/* Reads a change file (15715) into the context's arena: result->header gets
 * the counts and lists, result->value the file's value. A failed receive
 * leaves what was read in the arena; a failed allocation frees the
 * context's arena before the failure is returned. */
CVNAPI_API int32_t CvnPartitionReadOtlChangeFile(CVN_HCTX context, const CvnOtlChgFileRequest* request,
                                                 CvnOtlChgResult* result);

/* Sends a tree for the server to apply (15716) as a server process: on
 * success the connection stays open under pending code 3 for
 * CvnGetProcessState. A tree whose lists are shorter than their counts is
 * refused with 1030707 ("pOtlChg") before anything is sent. */
CVNAPI_API int32_t CvnPartitionApplyOtlChangeRecs(CVN_HCTX context, const CvnOtlChgApply* apply);

/* Applies whole change files (15713) as a server process, as above.
 * 1030708 for a count of 0; 1030707 ("filename") for a missing name. */
CVNAPI_API int32_t CvnPartitionApplyOtlChangeFile(CVN_HCTX context, uint16_t count, const char* const* names);

/* Purges old change records of a site (15714). */
CVNAPI_API int32_t CvnPartitionPurgeOtlChangeFile(CVN_HCTX context, const CvnOtlChgSite* site,
                                                  uint32_t value);

/* Resets the change time kept for a pair of sites (15717). A kind mask of 0
 * or 8 or more gives 1030701, a second mask of 0 or 4 or more 1030703. */
CVNAPI_API int32_t CvnPartitionResetOtlChangeTime(CVN_HCTX context, const CvnOtlChgSite* first,
                                                  const CvnOtlChgSite* second);

/* Frees the context's change arena: every tree read on this context. An
 * empty arena is not an error. */
CVNAPI_API int32_t CvnPartitionFreeOtlChanges(CVN_HCTX context);

/* Takes `bytes` bytes (rounded up to a multiple of 8), zeroed, from the
 * context's change arena. */
CVNAPI_API int32_t nxOtlChgGetMemory(CVN_HCTX context, uint32_t bytes, void** block);

/* Sends a tree as the change stream of an open request; `value` goes first.
 * Used by CvnPartitionApplyOtlChangeRecs. */
CVNAPI_API int32_t CvnSendChangeRecordsToServer(CVN_HCTX context, const CvnOtlChgHeader* header,
                                                uint32_t value);

#endif
