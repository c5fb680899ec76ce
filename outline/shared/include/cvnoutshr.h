/* Outline engine (cvnoutshr): an open outline in memory. One outline data
 * record per outline (the outline handle points at it) and one outline item
 * per member (the member handle), a root item above the dimensions; the
 * records the other libraries share with the engine; the status numbers of
 * group 1060; the exports of the engine's families.
 *
 * Every block of this library (records, items, nodes, texts) comes from the
 * allocator of the session block it is handed and goes back through its free
 * function, so callers free what they receive with the same session. The
 * library writes no messages: every failure is a returned status, 0 or a
 * message number of group 1060, or the allocator's own status unchanged.
 * Usable from C and C++. */
#ifndef CVNOUTSHR_H
#define CVNOUTSHR_H

#include <stddef.h>
#include <stdint.h>

#include "cvnapi_opcode.h"
#include "cvnapi_otl_engine.h"
#include "cvnapi_outline_query.h"
#include "cvnnet_records.h"
#include "cvnsession.h"

#if defined(CVNOUTSHR_BUILDING)
#define CVNOUTSHR_EXPORT __attribute__((visibility("default")))
#else
#define CVNOUTSHR_EXPORT
#endif

#ifdef __cplusplus
#define CVNOUTSHR_EXTERN_C extern "C"
#else
#define CVNOUTSHR_EXTERN_C
#endif

#define CVNOUTSHR_API CVNOUTSHR_EXTERN_C CVNOUTSHR_EXPORT

/* Message numbers of group 1060 (0 is success). */
enum CvnOtlStatusCode {
    CVNOTL_OK = 0,
    CVNOTL_NO_OUTLINE = 1060000,            /* null outline handle */
    CVNOTL_NULL_ARG = 1060001,              /* null pointer argument */
    CVNOTL_BAD_OUTLINE_TYPE = 1060002,      /* outline type other than 0 or 1 */
    CVNOTL_BAD_SORT_TYPE = 1060003,         /* sort type other than 0, 1, 2 */
    CVNOTL_NO_COMPARE = 1060004,            /* sort type 2 without a comparison */
    CVNOTL_TOO_MANY_CHILDREN = 1060005,     /* 16384 or more children to sort */
    CVNOTL_CURRENCY_SOURCE = 1060006,       /* currency outline from a currency outline */
    CVNOTL_NO_ACCOUNTS_DIM = 1060007,       /* no accounts dimension */
    CVNOTL_NO_TIME_DIM = 1060008,           /* no time dimension */
    CVNOTL_NO_COUNTRY_DIM = 1060009,        /* no country dimension */
    CVNOTL_BAD_MEMBER_NAME = 1060010,       /* member name breaks the name rule */
    CVNOTL_BAD_OPERATOR = 1060011,          /* consolidation operator above 5 */
    CVNOTL_BAD_MOVE = 1060013,              /* move refused */
    CVNOTL_NO_DIMENSION = 1060014,          /* the member has no dimension (root) */
    CVNOTL_VERIFY_NAME = 1060015,           /* verification: name rule */
    CVNOTL_DUPLICATE_NAME = 1060016,        /* duplicate member name */
    CVNOTL_VERIFY_CURRENCY = 1060017,       /* verification: currency settings */
    CVNOTL_BAD_ALIAS = 1060018,             /* alias absent, empty or breaking the rule */
    CVNOTL_BAD_COMBO_ALIAS = 1060019,       /* bad alias of an alias combination */
    CVNOTL_BAD_COMBO_TEXT = 1060020,        /* bad member combination text */
    CVNOTL_BAD_DIM_TYPE = 1060021,          /* dimension type refused */
    CVNOTL_TIME_BALANCE = 1060022,          /* time balance needs a time dimension */
    CVNOTL_ALIAS_IN_USE = 1060023,          /* alias used by another member */
    CVNOTL_EMPTY_FORMULA = 1060024,         /* missing or empty formula */
    CVNOTL_VERIFY_MEMBER = 1060025,         /* verification: member check */
    CVNOTL_SHARED_WITHOUT_BASE = 1060026,   /* shared member without its member */
    CVNOTL_LABEL_ONLY_CHILD = 1060028,      /* label-only member without children */
    CVNOTL_VERIFY_TIME_BALANCE = 1060030,   /* verification: time-balance code */
    CVNOTL_VERIFY_SKIP = 1060031,           /* verification: skip code */
    CVNOTL_VERIFY_STORAGE = 1060032,        /* verification: storage kind */
    CVNOTL_VERIFY_DENSE_SPARSE = 1060033,   /* verification: dense/sparse field */
    CVNOTL_VERIFY_CATEGORY = 1060034,       /* verification: dimension category */
    CVNOTL_NO_ALIAS_TABLE = 1060035,        /* no alias table of that name */
    CVNOTL_BAD_ATTRIBUTE = 1060036,         /* user attribute breaks the name rule */
    CVNOTL_NO_ATTRIBUTE = 1060037,          /* no such user attribute */
    CVNOTL_ALIAS_TABLES_FULL = 1060038,     /* ten alias tables already */
    CVNOTL_TABLE_NAME_LENGTH = 1060039,     /* table name empty or over 30 characters */
    CVNOTL_TABLE_NAME_USED = 1060040,       /* table name absent, empty or in use */
    CVNOTL_RENAME_DEFAULT_TABLE = 1060041,  /* the default table cannot be renamed */
    CVNOTL_DELETE_DEFAULT_TABLE = 1060042,  /* the default table cannot be deleted */
    CVNOTL_NOT_OUTLINE_OBJECT = 1060043,    /* object type other than 1 */
    CVNOTL_NO_TEMP_NAME = 1060044,          /* no temporary file name */
    CVNOTL_NOT_OUTLINE_FILE = 1060047,      /* not an outline file */
    CVNOTL_BAD_RESTRUCTURE = 1060048,       /* restructure option outside 1 to 4 */
    CVNOTL_CURRENCY_DIMS = 1060049,         /* currency outline with over 4 dimensions */
    CVNOTL_NAME_IN_USE = 1060051,           /* member name already in use */
    CVNOTL_TOO_MANY_DIMS = 1060052,         /* more than 25 dimensions */
    CVNOTL_NOT_VERIFIED = 1060053,          /* verification errors; not written */
    CVNOTL_NO_GEN_NAME = 1060054,           /* no generation or level name of that number */
    CVNOTL_BAD_GEN_NAME = 1060055,          /* generation or level name breaks the rule */
    CVNOTL_GEN_NAME_USED = 1060056,         /* generation or level name in use */
    CVNOTL_NOT_DIMENSION = 1060057,         /* unknown member or not a dimension */
    CVNOTL_NO_FORMULA_HERE = 1060058,       /* formula on a label-only or shared member */
    CVNOTL_NO_COMBINATION = 1060059,        /* no alias combination with that alias */
    CVNOTL_NUMBER_NAMED = 1060060,          /* that number already has a name */
    CVNOTL_GENERATION_ZERO = 1060061,       /* generation 0 cannot be named */
    CVNOTL_NO_ALIAS = 1060062,              /* no alias in that table */
    CVNOTL_NO_FORMULA = 1060063,            /* the member has no formula */
    CVNOTL_SHARED_ATTRIBUTE = 1060064,      /* user attribute on a shared member */
    CVNOTL_NAME_IS_MEMBER = 1060065,        /* name equals a member name or alias */
    CVNOTL_NAME_IS_GEN_NAME = 1060066,      /* name equals a generation or level name */
    CVNOTL_COPY_ONTO_ITSELF = 1060067,      /* alias table copied onto itself */
    CVNOTL_READ_ONLY = 1060068,             /* operation refused on a read-only outline */
    CVNOTL_BAD_SELECTION = 1060069,         /* name selection above 3 */
    CVNOTL_NOT_DTS_MEMBER = 1060075,        /* not a DTS member name */
    CVNOTL_DYNAMIC_MEMBERS = 1060076,       /* dimension holds dynamic members */
    CVNOTL_DTS_NOT_AT_GENERATION = 1060077, /* DTS member not enabled there */
    CVNOTL_DYNAMIC_DIMENSION = 1060078,     /* dynamic dimension cannot be deleted */
    CVNOTL_COMMENT_TOO_LONG = 1060079,      /* comment over 8192 bytes */
    CVNOTL_FIELD_NOT_AVAILABLE = 1060080    /* field absent from a queried item */
};

/* Sizes of names and tables. */
enum CvnOtlSizes {
    CVN_OTL_NAME_SIZE = 81,        /* member, generation and level names, NUL included */
    CVN_OTL_TABLE_NAME_SIZE = 31,  /* alias table names and DTS aliases, NUL included */
    CVN_OTL_MAX_ALIAS_TABLES = 10, /* alias tables of an outline */
    CVN_OTL_DTS_SLOTS = 8,         /* dynamic-time-series members */
    CVN_OTL_HASH_BUCKETS = 997     /* buckets of the name hash */
};

/* Name of the root item, above the dimensions. */
#define CVN_OTL_ROOT_NAME "Database (undefined)"
/* Name of alias table 0. */
#define CVN_OTL_DEFAULT_TABLE "Default"

/* Generation and level name node kinds (CvnLevelNameNode.kind). */
enum CvnOtlNameKind { CVN_OTL_LEVEL_NAME = 0, CVN_OTL_GEN_NAME = 1 };

#pragma pack(push, 1)

/* Dynamic-time-series slot, 475 bytes, one per DTS member in the fixed
 * order H-T-D, Y-T-D, S-T-D, P-T-D, Q-T-D, M-T-D, W-T-D, D-T-D.
 *   off size field
 *     0    1 enabled flag
 *     1    2 generation of the time dimension it is enabled at; 0 at
 *            creation, 0xFFFF after disabling
 *     3   81 generation name given to that generation on enabling
 *    84   81 member name
 *   165  310 the member's alias in each of the ten alias tables */
typedef struct CvnDtsSlot {
    uint8_t enabled;
    uint16_t generation;
    char generation_name[CVN_OTL_NAME_SIZE];
    char member_name[CVN_OTL_NAME_SIZE];
    char aliases[CVN_OTL_MAX_ALIAS_TABLES][CVN_OTL_TABLE_NAME_SIZE];
} CvnDtsSlot;

/* Generation or level name record of the listings, 83 bytes: the number,
 * then the name (at most 80 bytes and a NUL). */
typedef struct CvnOtlNameRecord {
    uint16_t number;
    char name[CVN_OTL_NAME_SIZE];
} CvnOtlNameRecord;

/* Enabled DTS member record, 83 bytes: the member name ("Q-T-D" ...), then
 * the generation of the time dimension it is enabled at. */
typedef struct CvnOtlDtsRecord {
    char name[CVN_OTL_NAME_SIZE];
    uint16_t generation;
} CvnOtlDtsRecord;

#pragma pack(pop)

struct CvnOtlItem;
struct CvnOtlArena;

/* One entry of the name hash: the item, 0 for its member name or k + 1 for
 * an alias of alias table k (also an alias of one of its combinations in
 * table k), and the text, which is the item's own field (never a copy).
 * Beside them the text's first fourteen bytes with ASCII letters folded,
 * zero-padded, big-endian: bytes 0 to 7 in key_head, 8 and 9 in key_mid,
 * 10 to 13 in key_tail. A search decides on them without reading the text,
 * and a text shorter than fourteen bytes is wholly in them. shared is 1
 * when the item is a shared member (storage kind 3): lookups that pass over
 * shared members read it instead of the item. It is taken when the entry
 * is made and renewed by nxShrOtlSetMemberInfo, so a hashed item's storage
 * kind changes only through that call. */
typedef struct CvnOtlHashEntry {
    struct CvnOtlItem* item;
    uint8_t table;
    uint8_t shared;
    uint16_t key_mid;
    uint32_t key_tail;
    const char* text;
    uint64_t key_head;
} CvnOtlHashEntry;

/* One of the 997 buckets: entries kept in ascending order of their texts
 * compared without case; capacity and count in entries. */
typedef struct CvnOtlHashBucket {
    uint32_t capacity;
    uint32_t count;
    CvnOtlHashEntry* entries;
} CvnOtlHashBucket;

/* Match table of the dimension build: the non-shared members of one
 * dimension sorted by name; dimension NULL marks a free slot. */
typedef struct CvnOtlMatchTable {
    struct CvnOtlItem** members;
    uint32_t count;
    struct CvnOtlItem* dimension;
} CvnOtlMatchTable;

/* Edit kinds of the change log. */
enum CvnOtlEditKind {
    CVN_OTL_EDIT_ADD = 1,
    CVN_OTL_EDIT_DELETE = 2,
    CVN_OTL_EDIT_MOVE = 3,
    CVN_OTL_EDIT_RENAME = 4
};
#define CVN_OTL_EDIT_TEXTS 6

/* Edit record of an outline with change tracking, oldest first. Its texts
 * are copies or NULL; an add uses 4 of them, a delete 2, a move 6, a rename
 * 2 (cvn_otl_edit_texts gives the count). */
typedef struct CvnOtlEdit {
    uint16_t kind;
    uint16_t generation1;
    uint16_t generation2;
    struct CvnOtlEdit* next;
    struct CvnOtlEdit* prev;
    char* texts[CVN_OTL_EDIT_TEXTS];
} CvnOtlEdit;

/* The number of texts an edit record of that kind uses. */
static inline uint16_t cvn_otl_edit_texts(uint16_t kind) {
    switch (kind) {
        case CVN_OTL_EDIT_ADD:
            return 4;
        case CVN_OTL_EDIT_MOVE:
            return 6;
        case CVN_OTL_EDIT_DELETE:
        case CVN_OTL_EDIT_RENAME:
            return 2;
        default:
            return 0;
    }
}

/* Outline data: one open outline. Zeroed at creation. */
typedef struct CvnOtlData {
    CVN_HCTX context;                   /* owning context (cvnoutline's outlines), else NULL */
    CvnSessionBlock* session;           /* allocator, API version, locale */
    struct CvnOtlItem* root;            /* root item, or NULL */
    CvnOtlHashBucket* hash;             /* CVN_OTL_HASH_BUCKETS buckets; an outline read
                                           from a file fills them at its first lookup */
    uint8_t case_sensitive;             /* 1: names compare with case */
    uint8_t reserved17[8];              /* zero */
    uint16_t outline_type;              /* 0 normal, 1 currency */
    uint8_t auto_dense_sparse;          /* the writer first runs the configuration scan */
    uint8_t file_flag2;                 /* second outline flag of the file, carried unchanged */
    CvnOtlMatchTable* match_tables;     /* match tables of the dimension build, or NULL */
    uint16_t match_table_count;         /* slots in match_tables */
    CvnObjectHeader object_header;      /* header of the file read, else zero */
    uint8_t read_only;                  /* query outlines: editing and navigation refused */
    uint16_t alias_table_count;         /* 1 to 10 */
    char** alias_tables;                /* CVN_OTL_MAX_ALIAS_TABLES name pointers; [0] "Default" */
    uint8_t track_changes;              /* edits append edit records */
    CvnOtlEdit* first_edit;             /* change log, oldest first */
    CvnOtlEdit* last_edit;              /* newest edit record */
    uint16_t sort_direction;            /* 0 ascending, 1 descending (built-in sort comparison) */
    uint8_t verified;                   /* set by whole-outline verification, cleared by edits */
    uint16_t dts_enabled_count;         /* enabled DTS members */
    CvnDtsSlot* dts[CVN_OTL_DTS_SLOTS]; /* the eight DTS slots */
    uint8_t reserved172[4];             /* zero */
    struct CvnOtlArena* arena;          /* in memory only: the blocks the outline's items and
                                           hash entries are carved from, or NULL; freed with
                                           the outline */
} CvnOtlData;

/* A neighbour field of an item: the linked item, or in a queried item (one
 * built by the extended member query, queried = 1) the neighbour's name
 * text as the server sent it. */
typedef union CvnOtlLink {
    struct CvnOtlItem* item;
    char* name;
} CvnOtlLink;

/* Outline item: one member, or the root. Zeroed at creation; every text and
 * node it points at belongs to it. Once the item is in the name hash, its
 * storage kind (info.storage) changes only through nxShrOtlSetMemberInfo,
 * which keeps the hash entries' shared flags in step. */
typedef struct CvnOtlItem {
    CvnMemberInfoShort info;                           /* the member's properties as the short record */
    char* note;                                        /* member note (the long record's text), or NULL */
    uint32_t child_count;                              /* children as last given in a long record */
    char* formula;                                     /* formula, or NULL */
    char* last_formula;                                /* last formula, or NULL */
    char* comment;                                     /* extended comment, or NULL */
    CvnSrvAliasSlot aliases[CVN_OTL_MAX_ALIAS_TABLES]; /* per table: alias, first combination */
    CvnNameNode* attributes;                           /* user attributes, insertion order */
    CvnLevelNameNode* names;                           /* dimensions: generation and level names by number */
    uint32_t verify_flags;                             /* flags of the last verification */
    uint32_t file_position;                            /* position of its record in the file being written */
    uint16_t mark;        /* dimension build mark; queried items: a server value */
    int32_t dim_number;   /* file numbering: root -1, dimensions 1, 2, ...; queried: code 0x40000 */
    int32_t member_index; /* file numbering: post-order index; queried: code 0x10000 */
    CvnOtlLink next;      /* next sibling */
    CvnOtlLink prev;      /* previous sibling */
    CvnOtlLink parent;    /* parent (a dimension's is the root) */
    CvnOtlLink child;     /* first child */
    char query_text[CVN_OTL_NAME_SIZE]; /* queried: text of field code 0x20000 */
    uint32_t field_mask1;               /* queried: field codes without the top bit */
    uint32_t field_mask2;               /* queried: field codes with the top bit (low 31 bits) */
    uint32_t query_number;              /* queried: field code 0x80000001 */
    uint8_t query_byte;                 /* queried: field code 0x40000000 */
    uint16_t queried;                   /* 1 in an item of the extended member query */
    struct CvnOtlItem* last_child;      /* in memory only: the last child, kept by every link
                                           operation of this library; NULL without children
                                           and in queried items */
    struct CvnOtlItem* level_holder;    /* in memory only: a child of this item met holding its
                                           level (one below it) by the last unlink that asked, or
                                           NULL; cleared when that child is unlinked, and checked
                                           before it is believed */
} CvnOtlItem;

/* ---- Outline data and items ---- */

/* Allocates zeroed outline data for the session: alias table "Default"
 * (count 1), 997 empty hash buckets, the eight DTS slots (disabled,
 * generation 0, member and generation names filled, aliases empty). No
 * root item. On failure everything built is freed and *outline is NULL. */
CVNOUTSHR_API int32_t otlCreateOutlineData(CvnSessionBlock* session, CvnOtlData** outline);

/* Frees, in this order, the edit records, the root item with every item
 * below it, the alias table names, the DTS slots, the hash buckets, the
 * match tables and the outline data, through the session given (the
 * outline's own when NULL). NULL outline data is accepted. Always 0. */
CVNOUTSHR_API int32_t otlFreeOutlineData(CvnSessionBlock* session, CvnOtlData* outline);

/* otlFreeOutlineData through the outline's own session. Always 0. */
CVNOUTSHR_API int32_t nxShrOtlCloseOutline(CVN_HOUTLINE outline);

/* Creates an outline with its root item "Database (undefined)": the case
 * flag and the automatic dense/sparse flag become 1 when the record's byte
 * is non-zero, the outline type is taken; the record's alias table names
 * are ignored ("Default" only). 1060002 for an outline type other than 0 or
 * 1; 1060001 for a missing argument; nothing remains after a failure. */
CVNOUTSHR_API int32_t nxShrOtlNewOutline(CvnSessionBlock* session, const CvnOutlineInfo* info,
                                         CVN_HOUTLINE* outline);

/* A new outline information record (6 + 31 n bytes for n alias tables,
 * zeroed, then filled) in *info; the caller frees it through the session.
 * 1060000 null outline, 1060001 null info, or the allocator's status. */
CVNOUTSHR_API int32_t nxShrOtlGetOutlineInfo(CVN_HOUTLINE outline, CvnOutlineInfo** info);

/* A new zeroed outline item in *item (NULL after a failure), a block of
 * its own from the session's allocator. The items that the outline reader
 * and nxShrOtlAddMember make are instead carved from the outline's blocks
 * (CvnOtlData.arena) and go back through the outline (delete, close), never
 * through otlFreeItem. */
CVNOUTSHR_API int32_t otlNewItem(CvnSessionBlock* session, CvnOtlItem** item);

/* Frees an item of otlNewItem with its aliases and alias combinations of the first
 * `tables` alias tables, note, formula, last formula, comment, user
 * attributes, generation and level names and, in a queried item, the four
 * neighbour name texts. Neither unlinks the item nor touches the hash.
 * NULL is accepted. Returns 0 or the free function's status. */
CVNOUTSHR_API int32_t otlFreeItem(CvnSessionBlock* session, CvnOtlItem* item, uint16_t tables);

/* Links item as the first child of parent, ahead of existing children,
 * and gives item and everything below it their generations; with
 * adjust_levels non-zero the ancestors' levels are raised. A NULL parent or
 * item does nothing. Always 0. */
CVNOUTSHR_API int32_t otlAddChildItem(CvnOtlItem* parent, CvnOtlItem* item, uint8_t adjust_levels);

/* Links item directly after prev_sibling, under the same parent, with the
 * same generation and level work. A NULL prev_sibling or item does
 * nothing. Always 0. */
CVNOUTSHR_API int32_t otlAddSiblingItem(CvnOtlItem* prev_sibling, CvnOtlItem* item, uint8_t adjust_levels);

/* Appends a user attribute node holding a copy of text to the item's list,
 * without checks. 1060001 for a NULL item, or the allocator's status
 * (nothing added). */
CVNOUTSHR_API int32_t otlAddUserAttribute(CvnSessionBlock* session, CvnOtlItem* item, const char* text);

/* Adds a generation (kind 1) or level (kind 0) name node holding a copy of
 * name to the item's list, after every node of a lower or equal number.
 * 1060001 for a NULL item, or the allocator's status (nothing added). */
CVNOUTSHR_API int32_t otlAddName(CvnSessionBlock* session, CvnOtlItem* item, const char* name,
                                 uint16_t number, uint8_t kind);

/* ---- Navigation ----
 * Each gives NULL in *out when there is no such member. 1060000 for a NULL
 * outline, 1060001 for a NULL member or out argument. */

/* The first dimension (NULL in an outline without a root). 1060068 on a
 * read-only outline. */
CVNOUTSHR_API int32_t nxShrOtlGetFirstMember(CVN_HOUTLINE outline, CVN_HMEMBER* out);
/* The member's first child; 1060068 on a read-only outline. */
CVNOUTSHR_API int32_t nxShrOtlGetChild(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out);
/* The member's parent, NULL for a dimension and the root; 1060068 on a
 * read-only outline. */
CVNOUTSHR_API int32_t nxShrOtlGetParent(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out);
/* The neighbours; 1060068 on a read-only outline. */
CVNOUTSHR_API int32_t nxShrOtlGetNextSibling(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out);
CVNOUTSHR_API int32_t nxShrOtlGetPrevSibling(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out);
/* The last child of the member, or of the root when member is NULL. No
 * read-only check. */
CVNOUTSHR_API int32_t nxShrOtlGetLastChild(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out);
/* The number of dimensions (0 without a root). No read-only check. */
CVNOUTSHR_API int32_t nxShrOtlCountDims(CVN_HOUTLINE outline, uint16_t* count);
/* The member's dimension (itself for a dimension), NULL for the root. The
 * outline handle is not used and may be NULL. */
CVNOUTSHR_API int32_t nxShrOtlFindDim(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out);
/* The largest generation among the leaves of the member, the siblings after
 * it and everything below them (0 for none, and for a NULL member). The
 * outline handle is not used and may be NULL. */
CVNOUTSHR_API int32_t nxShrOtlCountGens(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t* count);

/* ---- Name hash and lookup ---- */

/* Enters the item's name (index 0) and its alias of each alias table k
 * (index k + 1) in the name hash, stopping at the first failure. Alias
 * combinations are entered by the alias calls. Returns 0, 1060001 for a
 * missing argument, or the allocator's status (the entries made so far
 * stay; the caller takes the item out again). */
CVNOUTSHR_API int32_t otlHashAddItem(CvnSessionBlock* session, CvnOtlData* outline, CvnOtlItem* item);

/* The first non-shared member named name under the case rule (aliases are
 * not searched); "Corvane Universe Member" in any case gives the root.
 * NULL (status 0) when there is none. */
CVNOUTSHR_API int32_t nxShrOtlFindMember(CVN_HOUTLINE outline, const char* name, CVN_HMEMBER* out);

/* The member named name whose parent is not the root and is named parent
 * (case rule); shared members count. NULL (status 0) when none. */
CVNOUTSHR_API int32_t nxShrOtlFindMemberParentCombo(CVN_HOUTLINE outline, const char* name,
                                                    const char* parent, CVN_HMEMBER* out);

/* In pre-order: for a non-shared member the first shared member of its
 * name, for a shared one the next such after it; NULL at the end. 1060068
 * on a read-only outline. */
CVNOUTSHR_API int32_t nxShrOtlGetNextSharedMember(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* out);

/* The same from the name hash. Start with *position -1; the result's entry
 * index is stored in *position; call again with *position + 1 for the
 * next. NULL (status 0, *position unchanged) at the end. 1060068 on a
 * read-only outline. */
CVNOUTSHR_API int32_t nxShrOtlGetNextSharedMemberUsingHash(CVN_HOUTLINE outline, const char* name,
                                                           CVN_HMEMBER* out, int32_t* position);

/* For the member named name: the first leaf of the largest generation
 * among it, the siblings after it and everything below them; parent_name
 * (81 bytes) receives that leaf's parent's name, or the leaf's own when it
 * is a dimension, and *generation the leaf's generation. 1 when there is
 * no such member. */
CVNOUTSHR_API int32_t nxShrOtlFindParentLowMbr(CVN_HOUTLINE outline, const char* name, char* parent_name,
                                               uint16_t* generation);

/* ---- Match tables of the dimension build ---- */

/* Builds (or rebuilds) the match table of the member named dimension: it
 * and every non-shared item below it, sorted ascending by name. The first
 * call makes one slot per dimension. 1 for an unknown member or when no
 * slot is free; the allocator's status; 1 when the sort's range stack
 * overflows; else 0. */
CVNOUTSHR_API int32_t nxShrOtlSetMatchDim(CVN_HOUTLINE outline, const char* dimension);

/* Searches the dimension's match table for name: the exact entry, else the
 * one just below it (the first when name sorts before all); the dimension
 * item itself stands for its first child. parent_name (81 bytes) receives
 * that member's parent's name, or the dimension's name when there is none;
 * an empty table leaves it untouched. 1 for an unknown dimension or one
 * without a table. */
CVNOUTSHR_API int32_t nxShrOtlFindMatch(CVN_HOUTLINE outline, const char* name, const char* dimension,
                                        char* parent_name);

/* Frees every match table and the slot array. Always 0. */
CVNOUTSHR_API int32_t nxShrOtlCleanMatch(CVN_HOUTLINE outline);

/* ---- Sibling sort ---- */

/* Reorders the children of parent (the dimensions when NULL): type 0
 * ascending and 1 descending by compareMemberNames (the type is stored in
 * the outline data), 2 by compare(a, b, user). In order: 1060068 read-only,
 * 1060003 a type above 2, 1060004 type 2 without compare, 1060005 for 16384
 * or more children (tree unchanged), the allocator's status (tree
 * unchanged); then 0, or 1 when the sort's range stack overflowed (the
 * children are relinked in any case). Generations and levels are kept. */
CVNOUTSHR_API int32_t nxShrOtlSortChildren(CVN_HOUTLINE outline, CVN_HMEMBER parent, uint16_t type,
                                           CvnOtlCompareFunc compare, void* user);

/* The built-in order (user: the outline): names compared byte by byte when
 * the outline is case-sensitive, else without case; on equal names a
 * shared member first. With the stored sort type 1 the pair is swapped. */
CVNOUTSHR_API int32_t compareMemberNames(CVN_HMEMBER a, CVN_HMEMBER b, void* outline);

/* ---- Verification and outline settings ---- */

/* One entry of the error list of a verification. */
typedef struct CvnOtlVerifyEntry {
    CVN_HMEMBER member;
    uint32_t flags;
} CvnOtlVerifyEntry;

/* The verification flags of one member: mode 0 every check, 1 the checks
 * of the member alone (group A), 2 those among the other members (group
 * B); any other mode, a NULL member or the root give 0. Not stored. */
CVNOUTSHR_API uint32_t otlVerifyItem(CvnSessionBlock* session, CVN_HOUTLINE outline, CVN_HMEMBER member,
                                     uint16_t mode);

/* Verifies first, the siblings after it and everything below them in mode
 * 0, storing each member's flags in its item; 1 when any member got flags. */
CVNOUTSHR_API uint8_t otlVerifyItems(CvnSessionBlock* session, CVN_HOUTLINE outline, CVN_HMEMBER first);

/* The message of the lowest flag that has one (0x1 1060015 ... 0x1000000
 * 1060066); 0 for none (0x1000, 0x4000 and 0x2000000 have none). */
CVNOUTSHR_API int32_t otlVerifyMessage(uint32_t flags);

/* *flags = 0x200000 for a currency outline of more than 4 dimensions, else
 * 0. Returns 0 (1060000, 1060001 for missing arguments). */
CVNOUTSHR_API int32_t otlCheckCurrencyDims(CVN_HOUTLINE outline, uint32_t* flags);

/* Verifies the whole outline. Clears the outputs; 1060068 on a read-only
 * outline. A currency outline of more than 4 dimensions gives *outline_flags
 * 0x200000 and status 0, nothing else checked. Otherwise every member's
 * flags are stored (member checks, then the duplicate scan); the list
 * receives an entry for every member with flags, in pre-order (a block of
 * the session the caller frees), *count their number. The verified flag is
 * set when no member has an error bit (below 0x1000000), else cleared. An
 * allocation failure returns its status with no list, count 0 and the
 * verified flag clear. */
CVNOUTSHR_API int32_t nxShrOtlVerifyOutline(CVN_HOUTLINE outline, uint32_t* outline_flags, uint32_t* count,
                                            CvnOtlVerifyEntry** list);

/* Changes the outline-wide settings from the record (its table names are
 * not used). In order: 1060002 for an outline type other than 0 or 1;
 * 1060068 read-only; turning case sensitivity off when names would then
 * collide: 1060016 (two member names) or 1060023 (an alias involved), the
 * last collision found deciding; to a currency outline: 1060049 with more
 * than 4 dimensions, 1060021 with a currency-partition dimension; to a
 * normal outline: 1060021 with a currency-type dimension. Then the type and
 * both flags (1 for a non-zero byte) are stored and the verified flag is
 * cleared. A refusal changes nothing. */
CVNOUTSHR_API int32_t nxShrOtlSetOutlineInfo(CVN_HOUTLINE outline, const CvnOutlineInfo* info);

/* ---- Alias tables and members' aliases ----
 * A table name is compared without case; an absent or empty table name
 * means table 0 ("Default"). An unknown table name gives 1060035 with
 * nothing changed. Each alias of table k is in the name hash under k + 1. */

/* Appends a table. 1060068 read-only; 1060040 for a name absent, empty or
 * already used; 1060038 with ten tables; 1060039 for a name of more than 30
 * bytes; else 0 with the verified flag cleared. */
CVNOUTSHR_API int32_t nxShrOtlCreateAliasTable(CVN_HOUTLINE outline, const char* name);

/* Renames a table other than table 0: 1060068, 1060035, 1060041 for table
 * 0 (an empty old name included), 1060040, 1060039 as for creation. */
CVNOUTSHR_API int32_t nxShrOtlRenameAliasTable(CVN_HOUTLINE outline, const char* old_name,
                                               const char* new_name);

/* Removes every member's alias and alias combinations of the table (not
 * the DTS members' aliases); the table stays. */
CVNOUTSHR_API int32_t nxShrOtlClearAliasTable(CVN_HOUTLINE outline, const char* name);

/* Deletes a table other than table 0 (1060042): it is cleared, then the
 * later tables move down one position in every member, in the name hash
 * and in the DTS slots, so each alias stays with its table. */
CVNOUTSHR_API int32_t nxShrOtlDeleteAliasTable(CVN_HOUTLINE outline, const char* name);

/* A copy of the member's alias in the table (NULL, status 0, for none).
 * 1060080 for a queried item without field code 0x80000. */
CVNOUTSHR_API int32_t nxShrOtlGetMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                             char** alias);

/* Sets the member's alias of the table. In order: 1060068 read-only;
 * 1060018 for an absent or empty alias; 1060035; unless the alias is the
 * member's own name (case rule), 1060023 when another member, not of the
 * same name, has it as name or as alias of that table. Then the alias is
 * stored and the member is checked in the given mode (0: every member
 * check): a fault of the member unrelated to the
 * alias also refuses it, with that fault's message, and the member keeps
 * its previous alias; flags without a message (warnings) keep the new
 * alias and answer 0. On success the verified flag is cleared. */
CVNOUTSHR_API int32_t nxShrOtlSetMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                             const char* alias, uint16_t mode);

/* Removes the member's alias of the table (its combinations stay; the
 * verified flag is left). 1060068, 1060035, 1060062 when it has none. */
CVNOUTSHR_API int32_t nxShrOtlDeleteMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table);

/* The non-shared member that has alias as an alias (or combination alias)
 * of the table, of any table for an absent or empty table name; member
 * names are not searched. NULL (status 0) when none; 1060068 read-only. */
CVNOUTSHR_API int32_t nxShrOtlFindAlias(CVN_HOUTLINE outline, const char* alias, const char* table,
                                        CVN_HMEMBER* member);

/* Copies the source table into the destination (created when no table has
 * that name; its failure is returned). In order: 1060068 read-only;
 * 1060035 for an unknown source; 1060067 when both are one table. With
 * merge 0 the destination is first cleared. Every member's source alias
 * replaces its destination alias (members without one keep theirs); each
 * source combination updates the destination combination of an equal alias
 * (case rule) or is appended. No uniqueness or member check. On success the
 * verified flag is cleared. An allocation failure stops the copy between
 * two members' steps: the members copied so far keep the copy, the name
 * hash is right, and the allocator's status is returned. */
CVNOUTSHR_API int32_t nxShrOtlCopyAliasTable(CVN_HOUTLINE outline, const char* source,
                                             const char* destination, uint8_t merge);

/* ---- Alias combinations ----
 * A combination node (CvnMemberPair) holds the combination's alias (first)
 * and its member combination text (second): member names or aliases
 * separated by "," or "->", a part in double quotes kept whole. */

/* Appends a combination to the member's list of table position (0-based)
 * without read-only, uniqueness or member checks; the alias enters the
 * name hash. 1 for an absent member or an empty alias or text; 1060035 for
 * a position of 10 or more; else 0 or the allocator's status with nothing
 * changed. *node (when not NULL) receives the new node. */
CVNOUTSHR_API int32_t otlAddAliasCombo(CvnSessionBlock* session, CVN_HOUTLINE outline, CVN_HMEMBER member,
                                       uint16_t position, const char* alias, const char* combination,
                                       CvnMemberPair** node);

/* Adds a combination. In order: 1060068 read-only; 1060035; 1060023 when
 * any member, this one included, has the alias as its name or as an alias
 * of that table; 1 for an absent member or an empty alias or text; then the
 * member is checked with every member check: a fault (1060019 a bad
 * combination alias, 1060020 a text whose items do not all name members,
 * or an unrelated fault of the member) takes the combination out again and
 * is answered; flags without a message keep it and answer 0. On success
 * the verified flag is cleared. */
CVNOUTSHR_API int32_t nxShrOtlAddAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                                  const char* alias, const char* combination);

/* Removes the member's first combination of the table whose alias equals
 * alias (case rule). 1060068; 1060035; 1 for an absent member or an empty
 * alias; 1060059 for none. On success the verified flag is cleared. */
CVNOUTSHR_API int32_t nxShrOtlDeleteAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                     const char* table, const char* alias);

/* The next combination of the member in the table. alias is the caller's
 * buffer of 81 bytes: empty for the first combination, else the alias the
 * last call wrote. The found combination's alias is written there (at most
 * 80 bytes of whole characters and a NUL) and a copy of its text given in
 * *combination. At the end (the last alias, or an alias not in the list)
 * the status is 0, *combination NULL and the buffer unchanged. 1060080 for
 * a queried item without field code 0x10000000; 1060035. */
CVNOUTSHR_API int32_t nxShrOtlGetNextAliasCombination(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                      const char* table, char* alias, char** combination);

/* ---- Aliases of the dynamic-time-series members ----
 * The DTS member is named as in its slot ("H-T-D" ... "D-T-D", any
 * capitals); an absent, empty or unknown name gives 1060075. None of these
 * checks the read-only flag or touches the verified flag. */

/* A copy of the DTS member's alias in the table (NULL, status 0, for none);
 * 1060035 for an unknown table. */
CVNOUTSHR_API int32_t nxShrOtlGetDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                                const char* table, char** alias);

/* Stores the DTS member's alias of the table (note: alias before table).
 * 1060018 for an alias absent, empty, breaking the name rule or over 30
 * bytes; 1060035. A refusal writes nothing. */
CVNOUTSHR_API int32_t nxShrOtlSetDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                                const char* alias, const char* table);

/* Clears the DTS member's alias of the table; 1060035. */
CVNOUTSHR_API int32_t nxShrOtlDeleteDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                                   const char* table);

/* ---- Member information and fields ----
 * A queried item (built by the extended member query) holds only the
 * fields its masks name: a call on a field it lacks answers 1060080. Calls
 * that change something answer 1060068 first on a read-only outline and
 * clear the verified flag when they succeed, unless said otherwise. */

/* A new member information record of the member in *info: the 184-byte
 * short form for a session API version below 0x50000, else the 444-byte
 * long form with the member note (at most 255 bytes, cut at a character
 * boundary) and the number of children: the stored number in a read-only
 * outline, the live count otherwise. 1060080 for a queried item without
 * any field code of 0x1 to 0x8000. */
CVNOUTSHR_API int32_t nxShrOtlGetMemberInfo(CVN_HOUTLINE outline, CVN_HMEMBER member, CvnMemberInfo** info);

/* Applies the record (the form the API version selects; name, level and
 * generation are never taken): dimension fields only on a dimension,
 * accounts fields only in an accounts dimension, the currency field only in
 * accounts and country dimensions, note and child count from API 0x50000
 * on. In order: 1060068 read-only; 1060014 for the root; 1060016 for a
 * shared member the record makes not shared. Then the member is verified in
 * the given mode: any error flag puts every saved value back and answers
 * its message; warnings alone (0x1000000, 0x2000000) keep the change and
 * answer their message, so 1060066 means "stored, with a warning". */
CVNOUTSHR_API int32_t nxShrOtlSetMemberInfo(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                            const CvnMemberInfo* info, uint16_t mode);

/* One field of the member in *value, a new block: 0x10000, 0x40000 and
 * 0x80000001 a 32-bit number; 0x20000 the 81-byte text; 0x40000000 one
 * byte; 0x100000, 0x200000, 0x400000, 0x800000 the name of the next
 * sibling, previous sibling, parent ("Database (undefined)" for a
 * dimension's) and first child, NULL (status 0) for none. 1060080 for any
 * other code and for a code a queried item lacks. */
CVNOUTSHR_API int32_t nxShrOtlGetMemberField(CVN_HOUTLINE outline, CVN_HMEMBER member, uint32_t code,
                                             void** value);

/* ---- Formulas and comments ---- */

/* A copy of the formula (code 0x2000000 on queried items). */
CVNOUTSHR_API int32_t nxShrOtlGetMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, char** formula);
/* A copy of the last formula, else of the formula (code 0x4000000). */
CVNOUTSHR_API int32_t nxShrOtlGetMemberLastFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, char** formula);
/* Stores a copy of the formula: 1060024 for a missing or empty text,
 * 1060058 on a label-only or shared member. The last formula stays. */
CVNOUTSHR_API int32_t nxShrOtlSetMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* formula);
/* Removes the formula: 1060063 when there is none. Leaves the verified
 * flag as it is. */
CVNOUTSHR_API int32_t nxShrOtlDeleteMemberFormula(CVN_HOUTLINE outline, CVN_HMEMBER member);
/* A copy of the extended comment (code 0x8000000). */
CVNOUTSHR_API int32_t nxShrOtlGetMemberCommentEx(CVN_HOUTLINE outline, CVN_HMEMBER member, char** comment);
/* Replaces the extended comment; an empty or missing text removes it;
 * 1060079 over 8192 bytes. */
CVNOUTSHR_API int32_t nxShrOtlSetMemberCommentEx(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                 const char* comment);

/* ---- User attributes ---- */

/* The member's attributes in list order: *count, and an array of count x
 * 81 bytes (each at most 80 bytes of whole characters and a NUL), NULL
 * with count 0 (code 0x1000000 on queried items). */
CVNOUTSHR_API int32_t nxShrOtlGetUserAttributes(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t* count,
                                                char** attributes);
/* Appends an attribute: 1060036 for a text breaking the name rule or over
 * 80 bytes, 1060064 on a shared member; one already there (case rule) adds
 * nothing and answers 0 (the verified flag then untouched). */
CVNOUTSHR_API int32_t nxShrOtlSetUserAttribute(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                               const char* attribute);
/* Removes the first attribute equal to the text (case rule): 1060037 for
 * none. */
CVNOUTSHR_API int32_t nxShrOtlDeleteUserAttribute(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                                  const char* attribute);
/* The distinct attributes of a dimension. On a read-only outline the
 * server's answer (otlGetSrvDimAttributes with the outline's context);
 * otherwise the member named by the query's dimension field (1060057 when
 * unknown) and everything below it, each attribute once (case rule) in
 * pre-order of first appearance: an array of n x 81 bytes (NULL for none)
 * and counts->returned = n. */
CVNOUTSHR_API int32_t nxShrOtlGetDimensionUserAttributes(CVN_HOUTLINE outline, const CvnMemberQueryRec* query,
                                                         CvnMemberQueryCounts* counts, char** names);

/* ---- Generation and level names ----
 * The dimension is given by its member name. */

/* Names a generation (level) of the dimension. In order: 1060068
 * read-only; 1060055 for a name breaking the name rule or over 80 bytes;
 * 1060057 for an unknown member or one that is not a dimension; 1060061
 * for generation 0 (level 0 is valid); 1060060 when the number already has
 * a name; 1060056 when the name is a generation or level name of any
 * dimension (without case); 1060065 when it is a member name or alias. */
CVNOUTSHR_API int32_t nxShrOtlSetGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                                         const char* name);
CVNOUTSHR_API int32_t nxShrOtlSetLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level,
                                           const char* name);
/* A copy of the name: 1060057 unknown member, 1060054 no such name. */
CVNOUTSHR_API int32_t nxShrOtlGetGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                                         char** name);
CVNOUTSHR_API int32_t nxShrOtlGetLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level,
                                           char** name);
/* Removes the name: 1060068, 1060057 (also not a dimension), 1060054. */
CVNOUTSHR_API int32_t nxShrOtlDeleteGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation);
CVNOUTSHR_API int32_t nxShrOtlDeleteLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level);
/* Lists the generations 1 to N (levels 0 to N - 1), N the member's level +
 * 1: selection 0 every number with its stored or default name ("Gen%u,%s" /
 * "Lev%u,%s" with the number and the dimension's name), 1 only the stored
 * names, 2 every number with its default name, 3 only the unnamed numbers
 * with their default names. A stored name of the default form counts as
 * unnamed. *count and an array of count records (NULL for 0). 1060069 for a
 * selection above 3, 1060057 for an unknown member. */
CVNOUTSHR_API int32_t nxShrOtlGetGenNames(CVN_HOUTLINE outline, const char* dimension, uint16_t selection,
                                          uint32_t* count, CvnOtlNameRecord** names);
CVNOUTSHR_API int32_t nxShrOtlGetLevelNames(CVN_HOUTLINE outline, const char* dimension, uint16_t selection,
                                            uint32_t* count, CvnOtlNameRecord** names);

/* ---- Dynamic time series ---- */

/* Enables (enable non-zero) or disables a DTS member at a generation of the
 * time dimension. 1060068; 1060008 without a time dimension; 1060075 for
 * an unknown DTS member. Enabling a disabled member names the generation
 * with the slot's generation name (the naming's refusals are answered);
 * enabling an enabled one only rewrites the flag. Disabling an enabled
 * member needs that generation to bear the slot's generation name exactly
 * (1060077), removes the name and leaves generation 0xFFFF; disabling a
 * disabled one changes nothing. */
CVNOUTSHR_API int32_t nxShrOtlEnableDTSMember(CVN_HOUTLINE outline, const char* dts_member,
                                              uint16_t generation, uint8_t enable);

/* The enabled DTS members in slot order: *count and an array of records,
 * NULL with count 0. Each record's generation is the first stored
 * generation name of the time dimension equal to the slot's generation
 * name (without case), else the slot's stored generation. 1060008 without
 * a time dimension. */
CVNOUTSHR_API int32_t nxShrOtlGetEnabledDTSMembers(CVN_HOUTLINE outline, uint16_t* count,
                                                   CvnOtlDtsRecord** members);

/* ---- Member editing ----
 * Each answers 1060068 on a read-only outline, clears the verified flag
 * when it succeeds and, while change tracking is on, keeps the edit log:
 * an add record {name, parent, previous sibling, data member} with the
 * new member's generation, a rename record {new name, old name}. A
 * refusal or an allocation failure leaves the outline as it was. */

/* Adds a member from a member information record (the form the API version
 * selects): after prev_sibling when given, else as the first child of
 * parent, else as the first dimension. In order: 1060068; 1060010 for a
 * name breaking the name rule, over 80 bytes or without a NUL in its 81
 * bytes; 1060011 for an operator above 5; 1060049 for a fifth dimension of
 * a currency outline; 1060051 when the name is a member name or alias
 * already (1060026 when it is not, for a shared member). The record's
 * properties are applied as nxShrOtlSetMemberInfo does, the member enters
 * the name hash and is verified in the given mode: flags with a message
 * take it out again and answer that message; flags without one keep it. */
CVNOUTSHR_API int32_t nxShrOtlAddMember(CVN_HOUTLINE outline, const CvnMemberInfo* info, CVN_HMEMBER parent,
                                        CVN_HMEMBER prev_sibling, CVN_HMEMBER* member, uint16_t mode);

/* nxShrOtlAddMember of a dimension after prev_dimension (NULL: first), mode
 * 0; while tracking, data_member (the member that receives the existing
 * data) becomes the add record's fourth text. */
CVNOUTSHR_API int32_t nxShrOtlAddDimension(CVN_HOUTLINE outline, const CvnMemberInfo* info,
                                           CVN_HMEMBER prev_dimension, const char* data_member,
                                           CVN_HMEMBER* member);

/* Renames a member and the shared members that bear its name (a shared
 * member alone). 1060068; 1060010 for a name breaking the rule or over 80
 * bytes; 1060014 for the root. No uniqueness check: verification reports a
 * duplicate. While tracking, a rename folds into the newest add record of
 * the old name, else into the newest rename record to the old name (every
 * equal text from that record on becomes the new name); otherwise a rename
 * record is appended. */
CVNOUTSHR_API int32_t nxShrOtlRenameMember(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* name);

/* Deletes the member with everything below it and, unless it is shared,
 * the shared members elsewhere that bear a name of its subtree (recorded in
 * no edit record of their own). In order: 1060068; with check mode 0 or 2
 * (1 skips these two) 1060028 for the only child of a label-only member,
 * else 1060022 for the time dimension while an accounts member has a
 * time-balance code; 1060078 for a dynamic dimension (replacing those);
 * the same checks of every shared member that goes with it. Every check and
 * allocation comes first: a refusal or failure changes nothing. A delete
 * record {name, none} with the member's generation while tracking. */
CVNOUTSHR_API int32_t nxShrOtlDeleteMember(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t mode);

/* Deletes a dimension: 1060057 for a member that is not one; 1060076 when
 * the kept member (looked up by name or alias) has storage kind 1, 3, 4 or
 * 5; then as nxShrOtlDeleteMember in mode 0 (1060068 ...). While tracking,
 * kept becomes the delete record's second text. */
CVNOUTSHR_API int32_t nxShrOtlDeleteDimension(CVN_HOUTLINE outline, CVN_HMEMBER dimension, const char* kept);

/* Walks the member named name (and, when it is not a dimension, the
 * siblings after it): a marked member is deleted with its subtree
 * (nxShrOtlDeleteMember, mode 0), an unmarked one is descended into. The
 * first failure ends the walk and is returned; an unknown name answers 0. */
CVNOUTSHR_API int32_t nxShrOtlDeleteMarked(CVN_HOUTLINE outline, const char* name);

/* Moves the member with its subtree: after prev_sibling when given, else as
 * the first child of parent, else as the first dimension. In order:
 * 1060068; 1060013 for a move after itself, under itself or under one of
 * its descendants, for a shared member made a dimension, and, when the
 * member's dimension changes (becoming a dimension counts), for a shared
 * member of the subtree whose member lies outside it or a member of the
 * subtree with a shared member outside it. Generations and levels follow.
 * Not verified again. A move record {name, old parent, old previous
 * sibling, new parent, new previous sibling, none} with the new and the old
 * parent's generation + 1 while tracking. */
CVNOUTSHR_API int32_t nxShrOtlMoveMember(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER parent,
                                         CVN_HMEMBER prev_sibling);

/* ---- Currency outline ---- */

/* Builds a new currency outline (type 1, the source's case flag, the
 * automatic dense/sparse flag set) for the source's session: a copy of the
 * last time dimension with its subtree (property fields, texts, user
 * attributes and "Default" aliases; no generation or level names), then
 * "CurCategory" (type 1, dense) with each distinct currency category of the
 * last accounts dimension, "CurName" (type 3, dense) with each distinct
 * currency name of the last country dimension, both in pre-order of first
 * appearance, and "CurType" (type 4, sparse). In order: 1060068 read-only;
 * 1060006 for a currency source; 1060007 without accounts; 1060009 without
 * country while a time dimension exists; 1060008 without time. The source is
 * never changed; after a failure nothing of the new outline remains. */
CVNOUTSHR_API int32_t nxShrOtlGenerateCurrencyOutline(CVN_HOUTLINE outline, CVN_HOUTLINE* currency);

/* ---- Outline files ----
 * An outline file is an opcode file of file type 300 (cvnapi_opcode.h):
 * the outline start 1500, the outline head and member tree 1505, the edit
 * log 1510, the DTS slots 1515, member notes 1520, extended comments 1525,
 * the end 1950. */

/* Reads the outline file at path into new outline data (*outline, NULL
 * after a failure), with change tracking on when track_changes is non-zero.
 * The object header is kept as read; the edit log is the file's; the
 * outline is not verified. 1060047 for a file that cannot be opened, is no
 * outline file, or whose sections are cut short or break their layout or
 * limits; the status of cVNReadOpcode unchanged when a record head cannot
 * be read (a file that ends before its 1950 record); the allocator's status,
 * or the status of an item, hash or list primitive, unchanged. The file is
 * closed in every case; after a failure nothing of the outline remains.
 * 1060001 for a missing argument. */
CVNOUTSHR_API int32_t nxShrOtlOpenOutline(CvnSessionBlock* session, const char* path, uint8_t track_changes,
                                          CVN_HOUTLINE* outline);

/* Writes the outline as an outline file at path. In order: 1060068 for a
 * read-only outline; with the automatic dense/sparse flag set, the
 * configuration scan (its status); unless skip_verification is non-zero or
 * the outline is verified, a whole-outline verification (its status, or
 * 1060053 when the outline has faults); then the file, written to a new
 * file in path's folder that replaces path only once complete. A file that
 * cannot be created gives the container's status, any later failure
 * 1060047; either way a file already at path stays as it was. Writing
 * changes only the items' file positions and numbering fields (and what the
 * scan and the verification set). */
CVNOUTSHR_API int32_t nxShrOtlWriteOutline(CVN_HOUTLINE outline, const char* path, uint8_t skip_verification);

/* ---- Marks of the dimension build ----
 * Marks change nothing else: no read-only check, the verified flag
 * untouched. A name is looked up as nxShrOtlFindMember does; an unknown
 * name answers 0 with nothing marked. */

/* Sets the mark to 1 on the member and everything below it; when the
 * member is not a dimension, also on the siblings that follow it and
 * everything below them. */
CVNOUTSHR_API int32_t nxShrOtlMarkDim(CVN_HOUTLINE outline, const char* dimension);
/* Sets one member's mark to the low byte of value. */
CVNOUTSHR_API int32_t nxShrOtlMarkMbr(CVN_HOUTLINE outline, const char* name, uint16_t value);
CVNOUTSHR_API int32_t nxShrOtlMarkMbrByHandle(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t value);

#ifdef __cplusplus
static_assert(sizeof(CvnOtlNameRecord) == 83, "generation or level name record is 83 bytes");
static_assert(sizeof(CvnOtlDtsRecord) == 83, "DTS member record is 83 bytes");
static_assert(sizeof(CvnDtsSlot) == 475, "DTS slot is 475 bytes");
static_assert(offsetof(CvnDtsSlot, member_name) == 84 && offsetof(CvnDtsSlot, aliases) == 165,
              "DTS slot layout");
static_assert(offsetof(CvnOtlItem, info) == 0, "an item starts with its member information record");
#endif

#endif
