/* Client API (cvnapi): partitions. The partition definition file (an
 * opcode file of file type 1900) with its in-memory form, the partition
 * definition context, read and written by the nxShrDdb functions; and the
 * partition calls on the server of a context: replication, the partition
 * list, area cell counts, replacing and validating definitions. */
#ifndef CVNAPI_PARTITION_H
#define CVNAPI_PARTITION_H

#include <errno.h>

#include "cvnapi_base.h"
#include "cvnapi_opcode.h"
#include "cvnnet_records.h" /* CvnPartitionInfo: the partition info record (kind 84) */

/* Message numbers of the data-load group that the nxShrDdb functions
 * answer (none of them reports a message itself). */
enum CvnDdbStatusCode {
    CVNDDB_CANNOT_OPEN_DEF_FILE = 1090004,  /* reported by CvnPartitionOpenDefFile, with the path */
    CVNDDB_STRING_TOO_LONG = 1090023,       /* a counted string passes its maximum */
    CVNDDB_BAD_KIND = 1090024,              /* partition kind not 1, 2 or 4 */
    CVNDDB_BAD_AREA_LISTS = 1090025,        /* more area lists than areas, or an area index
                                               at or above the area count */
    CVNDDB_BAD_FORM = 1090026,              /* mapping form not 1 or 2 */
    CVNDDB_CANNOT_OPEN = 1090027,           /* file cannot be opened or is no opcode file */
    CVNDDB_BAD_HEADER = 1090028,            /* header unreadable or not of file type 1900 */
    CVNDDB_CANNOT_CREATE_DEF_FILE = 1090029 /* reported by CvnPartitionNewDefFile, with the path */
};

/* Answer of a read whose password letters are not the file's alphabet (or
 * an odd count of them), or whose record 4510 holds bytes that its sites
 * do not account for. A file that ends early answers CVN_OPCODE_SHORT_FILE. */
#define CVN_PARTITION_BAD_DATA EILSEQ

/* Record opcodes of a partition definition file. */
#define CVN_DDB_OPCODE_BEGIN 4500
#define CVN_DDB_OPCODE_SITES 4510
#define CVN_DDB_OPCODE_END 4950

/* Partition kinds, and the values of a mapping form. */
#define CVN_PARTITION_KIND_1 1
#define CVN_PARTITION_KIND_2 2
#define CVN_PARTITION_KIND_4 4
#define CVN_MAPPING_FORM_1 1
#define CVN_MAPPING_FORM_2 2

/* Object type of a partition definition object on the server. */
#define CVN_OBJ_PARTITION 0x100000u

#pragma pack(push, 1)
/* Name pair list, 12 bytes with 4-byte pointers: count names of the first
 * side and as many of the second, each an allocated string. */
typedef struct CvnNamePairList {
    uint32_t count;
    char** first;
    char** second;
} CvnNamePairList;

/* Site mapping record, 160 bytes with 4-byte pointers.
 *   off size field
 *     0    2 partition kind (1, 2, 4)
 *     2    2 mapping form (1, 2)
 *     4    2 mapping value, carried unchanged (older files: the form)
 *     6   12 member pairs (form 2)
 *    18  ptr area pair lists: one per area of the site (form 2; may be
 *            NULL when no area has pairs)
 *    22    4 kind-1 value (form 2, kind 1)
 *    26    1 flag byte A (form 1, kind 1)
 *    27    1 flag byte B (form 2, kind 1)
 *    28   31 partner user (form 2, kind 2)
 *    59  101 partner password bytes, NUL-terminated (form 2, kind 2) */
typedef struct CvnSiteMapping {
    uint16_t kind;
    uint16_t form;
    uint16_t value;
    CvnNamePairList members;
    CvnNamePairList* area_lists;
    uint32_t kind1_value;
    uint8_t flag_a;
    uint8_t flag_b;
    char partner_user[31];
    char partner_password[101];
} CvnSiteMapping;

/* Partition site record. The password holds up to 100 bytes and a NUL.
 *   off size field
 *     0   31 server        31 9 application   40 9 database   49 31 user
 *    80  101 password bytes
 *   181  ptr site text (allocated string, may be NULL)
 *   185    2 area count
 *   187  ptr area strings (area count allocated strings)
 *   191  160 mapping
 *   351    4 first site value, 355 4 second site value (carried unchanged) */
typedef struct CvnPartitionSite {
    char server[31];
    char application[9];
    char database[9];
    char user[31];
    char password[101];
    char* text;
    uint16_t area_count;
    char** areas;
    CvnSiteMapping mapping;
    uint32_t value1;
    uint32_t value2;
} CvnPartitionSite;

/* Partition definition context: the file's object header block, its sites
 * and the trailing value. It owns everything hung on it; every block comes
 * from the session block's allocator, and nxShrDdbCtxFree (or
 * CvnPartitionFreeDefCtx) gives it all back. A caller that fills sites
 * itself allocates them through the same allocator (CvnAlloc). */
typedef struct CvnPartitionDefCtx {
    CvnObjectHeader header;
    uint16_t site_count;
    CvnPartitionSite* sites;
    uint32_t trailing_value;
} CvnPartitionDefCtx;

/* Replication request record: count entries of three strings each; -1
 * means no entries (none are sent). */
typedef struct CvnReplEntry {
    const char* first;
    const char* second;
    const char* third;
} CvnReplEntry;
typedef struct CvnReplRequest {
    int32_t count;
    uint8_t flag;
    const CvnReplEntry* entries;
} CvnReplRequest;

/* Partition list selector: kind mask 1 to 7 (any of the kinds 1, 2, 4),
 * second and third masks 1 to 3. */
typedef struct CvnPartitionSelector {
    uint16_t kind_mask;
    uint16_t second_mask;
    uint16_t third_mask;
} CvnPartitionSelector;
#define CVN_PARTITION_DEF_LOCAL_FILE 0
#define CVN_PARTITION_DEF_SERVER_OBJECT 1

/* Partition validation request: where the definition is (a local file path
 * or the name of a partition object of the active database), the masks and
 * three strings passed to the server as they stand. */
typedef struct CvnPartitionValidation {
    uint16_t place;
    const char* definition;
    uint16_t kind_mask;
    uint16_t second_mask;
    const char* first;
    const char* second;
    const char* third;
} CvnPartitionValidation;

/* Partition validation entry, 347 bytes, as the server answers it; each
 * text NUL-terminated within its field. */
typedef struct CvnPartitionCheck {
    uint16_t word0;
    uint32_t dword2;
    uint32_t dword6;
    char text[81];
    char detail[256];
} CvnPartitionCheck;

/* The three names that head a new definition file. */
typedef struct CvnPartitionOrigin {
    const char* server;
    const char* application;
    const char* database;
} CvnPartitionOrigin;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CvnNamePairList) == 12 + 2 * CVNAPI_PTR_EXTRA,
              "name pair list is 12 bytes plus pointers");
static_assert(sizeof(CvnSiteMapping) == 160 + 3 * CVNAPI_PTR_EXTRA,
              "site mapping is 160 bytes plus pointers");
static_assert(offsetof(CvnPartitionSite, text) == 181, "site record layout");
static_assert(sizeof(CvnPartitionCheck) == 347, "validation entry is 347 bytes");
static_assert(sizeof(CvnPartitionSelector) == 6, "partition list selector is 6 bytes");
#endif

/* ---- Partition definition files ----
 * Every function takes the session block first (its allocator serves all
 * memory) and answers 0 or a message number; none reports a message. File
 * failures of the opcode container come back as its error numbers. */

/* Creates the file at path (owner read and write only, also when it
 * existed), writes the object header of file type 1900 from the block, an
 * empty definition (records 4500, 4510 with no sites, 4950) and moves back
 * to just behind the header, open for reading and writing. *context gets a
 * new context with a copy of the header and no sites. On failure the file
 * is closed and deleted, *file is -1 and *context NULL. */
CVNAPI_API int32_t nxShrDdbFileNew(CvnSessionBlock* session, const char* path, const CvnObjectHeader* header,
                                   int32_t* file, CvnPartitionDefCtx** context);

/* Opens the file read-only and reads its header (file type 1900) into a new
 * context; the file stands behind the header. 1090027 when it cannot be
 * opened or is no opcode file, 1090028 when the header is unreadable or of
 * another type (the file is then closed); *file -1 and *context NULL on
 * failure. */
CVNAPI_API int32_t nxShrDdbFileOpen(CvnSessionBlock* session, const char* path, int32_t* file,
                                    CvnPartitionDefCtx** context);

/* Reads the sites into the context (which must have none yet). With
 * read_heads set the heads of records 4500 and 4510 are read first and the
 * version of 4510 chooses the mapping layout (above 1: current); else the
 * file stands at the 4510 data and the current layout is read. On failure
 * the whole context is freed: the caller's pointer is no longer valid. */
CVNAPI_API int32_t nxShrDdbFileRead(CvnSessionBlock* session, int32_t file, CvnPartitionDefCtx* context,
                                    uint8_t read_heads);

/* The same, reading every mapping in the older layout. */
CVNAPI_API int32_t nxShrDdbFileReadPreBeta(CvnSessionBlock* session, int32_t file,
                                           CvnPartitionDefCtx* context, uint8_t read_heads);

/* Writes the sites at the file position; with write_heads set inside
 * records 4500, 4510 (version 2, its length patched) and 4950. A failed
 * write leaves the file partly written. */
CVNAPI_API int32_t nxShrDdbFileWrite(CvnSessionBlock* session, int32_t file,
                                     const CvnPartitionDefCtx* context, uint8_t write_heads);

/* Closes the file. */
CVNAPI_API int32_t nxShrDdbFileClose(CvnSessionBlock* session, int32_t file);

/* Frees the context and everything it owns; NULL answers 0. */
CVNAPI_API int32_t nxShrDdbCtxFree(CvnSessionBlock* session, CvnPartitionDefCtx* context);

/* ---- Partitions on the server of a context ----
 * Each call takes an idle context first and answers 0 or a message number;
 * argument positions in the checks count the context as 1. The server calls
 * go to the context's active application. Arrays handed back are freed with
 * CvnFree. */

/* Starts the replication of partition cells to (Put, request 15601) or from
 * (Get, 15602) the partner as a server process: on success the context
 * keeps its connection with pending code CVN_PENDING_PROCESS for
 * CvnGetProcessState. 1030704 for a count of 0 or below other than -1;
 * 1030705 for a missing entry array or string. */
CVNAPI_API int32_t CvnPartitionPutReplCells(CVN_HCTX context, const CvnReplRequest* request);
CVNAPI_API int32_t CvnPartitionGetReplCells(CVN_HCTX context, const CvnReplRequest* request);

/* The partitions of the active database that the selector's masks pick
 * (15607): *count records in *list (0 and NULL when none). 1030700 to
 * 1030703, 1030710 and 1030711 for a mask of 0 or above its range, before
 * anything is sent. */
CVNAPI_API int32_t CvnPartitionGetList(CVN_HCTX context, const CvnPartitionSelector* selector,
                                       uint16_t* count, CvnPartitionInfo** list);

/* The cell count of a partition area (15611): the server's 8 bytes as they
 * stand. */
CVNAPI_API int32_t CvnPartitionGetAreaCellCount(CVN_HCTX context, const char* area, void* cell_count);

/* Validates a definition and a second definition (15609): with place 0
 * both are local files, sent first as temporary partition objects that are
 * unlocked and deleted again whatever the outcome; with place 1 both name
 * partition objects of the active database. *count entries in *entries. */
CVNAPI_API int32_t CvnPartitionValidateDefinition(CVN_HCTX context, const CvnPartitionValidation* request,
                                                  uint32_t* count, CvnPartitionCheck** entries,
                                                  const char* second_definition);

/* Validates the active database's own definitions (15618); the server's
 * answer word goes to *result. */
CVNAPI_API int32_t CvnPartitionValidateLocal(CVN_HCTX context, uint16_t* result);

/* Replaces the active database's partition definitions (15612). */
CVNAPI_API int32_t CvnPartitionReplaceDefFile(CVN_HCTX context);

/* Definition files through the nxShrDdb functions, with the context's
 * checks and messages (local contexts allowed). New: 1090029 with the path
 * when the file cannot be made; open: 1090004 with the path. Read, write
 * and close refuse a file handle of 0 or below with 1030709. Read and
 * write report the data-load group's numbers they get back at level 4 and
 * pass the container's error numbers unreported; a failed read has freed
 * the definition context. */
CVNAPI_API int32_t CvnPartitionNewDefFile(CVN_HCTX context, const char* path,
                                          const CvnPartitionOrigin* origin, int32_t* file,
                                          CvnPartitionDefCtx** definition);
CVNAPI_API int32_t CvnPartitionOpenDefFile(CVN_HCTX context, const char* path, int32_t* file,
                                           CvnPartitionDefCtx** definition);
CVNAPI_API int32_t CvnPartitionReadDefFile(CVN_HCTX context, int32_t file, CvnPartitionDefCtx* definition);
CVNAPI_API int32_t CvnPartitionWriteDefFile(CVN_HCTX context, int32_t file,
                                            const CvnPartitionDefCtx* definition);
CVNAPI_API int32_t CvnPartitionCloseDefFile(CVN_HCTX context, int32_t file);
CVNAPI_API int32_t CvnPartitionFreeDefCtx(CVN_HCTX context, CvnPartitionDefCtx* definition);

#endif
