/* Client API (cvnapi): the outline queries that the outline library asks of
 * the active application's service. otlGetSrvOutlineInfo reads the outline's
 * settings and alias table names (request 11601), otlGetSrvMbrs runs a
 * member query and hands back every matching member with its texts,
 * aliases, attributes and generation and level names (11603, or 11600 for
 * callers below API 0x50000), otlGetSrvDimAttributes lists the attribute
 * names of a dimension (11602). Every query needs an idle server context and
 * talks to the context's active application and database; the application
 * and database arguments are checked as names only. */
#ifndef CVNAPI_OUTLINE_QUERY_H
#define CVNAPI_OUTLINE_QUERY_H

#include "cvnapi_base.h"
#include "cvnnet_records.h"

#pragma pack(push, 1)

/* Generation or level name node, 11 bytes with 4-byte pointers.
 *   off size field
 *     0  ptr name text (NULL for an empty name)
 *     4    1 kind: 1 generation name, 0 level name
 *     5    2 generation or level number
 *     7  ptr next node, NULL after the last */
typedef struct CvnLevelNameNode {
    char* name;
    uint8_t kind;
    uint16_t number;
    struct CvnLevelNameNode* next;
} CvnLevelNameNode;

/* One alias table position of a member entry: the alias text and the first
 * alias combination node (first text: the combination's alias, second: its
 * member combination), each NULL when there is none. */
typedef struct CvnSrvAliasSlot {
    char* alias;
    CvnMemberPair* combinations;
} CvnSrvAliasSlot;

#define CVN_SRV_ALIAS_SLOTS 10

/* Member entry of otlGetSrvMbrs, 582 bytes with 4-byte pointers (wider on
 * 64-bit by the width of its 25 pointers).
 *   off size field
 *     0  444 member information record; from a caller below API 0x50000
 *            the 184-byte form as received, member text and child count 0
 *   444  ptr formula (NULL for none)
 *   448  ptr last formula (NULL for none)
 *   452    4 zero
 *   456   80 ten alias slots, one per alias table position
 *   536  ptr first attribute node (text, next), NULL for none
 *   540  ptr first generation or level name node, NULL for none
 *   544   34 zero
 *   578  ptr next member entry, NULL after the last
 * Every text and list is a block of the session's allocator; each list is
 * one block of its nodes, linked in order. */
typedef struct CvnSrvMember {
    CvnMemberInfo info;
    char* formula;
    char* last_formula;
    uint32_t reserved452;
    CvnSrvAliasSlot aliases[CVN_SRV_ALIAS_SLOTS];
    CvnNameNode* attributes;
    CvnLevelNameNode* level_names;
    uint8_t reserved544[34];
    struct CvnSrvMember* next;
} CvnSrvMember;

/* Member entries come in blocks of this many; the last block holds the
 * remainder. */
#define CVN_SRV_MEMBER_BLOCK 111

/* The caller's member query record, 20 bytes with 4-byte pointers: the
 * predicate of otlGetSrvDimAttributes. Query type and options pass to the
 * server unchanged; option bit CVN_QUERY_COUNTS_ONLY asks for the counts
 * alone. Each text may be NULL; one longer than 80 bytes is never cut:
 * otlGetSrvDimAttributes refuses it with 1030009 at level 4, quoting it,
 * and sends nothing. */
typedef struct CvnMemberQueryRec {
    uint32_t query_type;
    uint32_t options;
    const char* dimension;
    const char* arg1;
    const char* arg2;
} CvnMemberQueryRec;

#define CVN_QUERY_COUNTS_ONLY 0x8u

/* Member query counts, 16 bytes: first index and maximum count (in), the
 * server's first number (its total) and the count returned (out). */
typedef struct CvnMemberQueryCounts {
    uint32_t first_index;
    uint32_t max_count;
    uint32_t total;
    uint32_t returned;
} CvnMemberQueryCounts;

#pragma pack(pop)

/* A dimension attribute name takes one slot of this many bytes (80
 * characters and the NUL). */
#define CVN_ATTRIBUTE_NAME_SIZE 81

/* Reads the outline information record (CvnOutlineInfo, 37 + 31 x n bytes
 * for n alias tables) into *info, a block of the session's allocator that
 * otlFreeSrvOutlineInfo frees. Answers 0; the context check's refusal;
 * 1030008 to 1030011 for a bad application (argument 2) or database (3)
 * name or a missing info (4); the transport's or server's status, *info
 * then NULL. */
CVNAPI_API int32_t otlGetSrvOutlineInfo(CVN_HCTX context, const char* application, const char* database,
                                        CvnOutlineInfo** info);

/* Frees a record of otlGetSrvOutlineInfo (NULL is accepted). Answers the
 * context check's status; the record is freed only when it passes. */
CVNAPI_API int32_t otlFreeSrvOutlineInfo(CVN_HCTX context, CvnOutlineInfo* info);

/* Runs the member query `query` (the 348-byte kind-81 record; its last two
 * result words are written here: the server's first number into the word at
 * 340, the member count into the word at 344) and hands back in *first the
 * first member entry of the chain, NULL when the count is 0. Answers 0; the
 * context check's refusal; 1030008 to 1030011 for a bad application (2) or
 * database (3) name, a missing query (4) or first (5); the transport's or
 * server's status; the allocator's status; 1040004 when the reply ends
 * before the members it announced. A member with more than ten alias slots
 * keeps the first ten; the rest are read and dropped. On failure *first
 * still holds the members read so far (or NULL): free it with
 * otlFreeSrvMbrs in every case. */
CVNAPI_API int32_t otlGetSrvMbrs(CVN_HCTX context, const char* application, const char* database,
                                 CvnMemberQuery* query, CvnSrvMember** first);

/* Frees a chain of otlGetSrvMbrs: the texts and lists of its first `count`
 * entries (fewer when the chain is shorter), then every block of entries.
 * first may be NULL; the chain's links must be as otlGetSrvMbrs left them.
 * Answers the context check's status; nothing is freed when it fails. */
CVNAPI_API int32_t otlFreeSrvMbrs(CVN_HCTX context, uint32_t count, CvnSrvMember* first);

/* Lists the attribute names of a dimension: the server's first number and
 * the name count go to counts->total and counts->returned; unless the query
 * has option bit CVN_QUERY_COUNTS_ONLY, *names receives count x 81 bytes,
 * one NUL-terminated name per slot (a longer name the server sends is cut
 * to 80 bytes), a block
 * that the caller frees with CvnFree; NULL for no names. Answers 0; the
 * context check's refusal; 1030008 for a missing query (2), counts (3) or
 * names (4); 1030009 for a query text over 80 bytes (nothing sent); the
 * transport's, server's or allocator's status; 1040004 when
 * the reply ends before the names it announced; *names is NULL after every
 * failure. */
CVNAPI_API int32_t otlGetSrvDimAttributes(CVN_HCTX context, const CvnMemberQueryRec* query,
                                          CvnMemberQueryCounts* counts, char** names);

#ifdef __cplusplus
static_assert(sizeof(CvnLevelNameNode) == 11 + 2 * CVNAPI_PTR_EXTRA, "level name node is 11 bytes");
static_assert(sizeof(CvnSrvAliasSlot) == 8 + 2 * CVNAPI_PTR_EXTRA, "alias slot is 8 bytes");
static_assert(offsetof(CvnSrvMember, formula) == 444, "member entry layout");
static_assert(offsetof(CvnSrvMember, aliases) == 456 + 2 * CVNAPI_PTR_EXTRA, "member entry layout");
static_assert(offsetof(CvnSrvMember, attributes) == 536 + 22 * CVNAPI_PTR_EXTRA, "member entry layout");
static_assert(offsetof(CvnSrvMember, next) == 578 + 24 * CVNAPI_PTR_EXTRA, "member entry layout");
static_assert(sizeof(CvnSrvMember) == 582 + 25 * CVNAPI_PTR_EXTRA, "member entry is 582 bytes");
static_assert(sizeof(CvnMemberQueryRec) == 20 + 3 * CVNAPI_PTR_EXTRA, "member query record is 20 bytes");
static_assert(sizeof(CvnMemberQueryCounts) == 16, "member query counts are 16 bytes");
#endif

#endif
