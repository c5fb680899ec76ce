/* Data-load library (cvnshare): rules files.
 *
 * A rules file is an object file of type 900 whose opcode records are
 *   3005 rule header (versions 1 and 2), 3008 data-preparation section,
 *   3010 SQL source section, 3015 rule list {u32 count, count rule records},
 *   3450 end of file.
 * A text on file is {u16 length, bytes}: the length counts a stored NUL,
 * 0 means no text (a NULL pointer in memory), 1 an empty text. A stored
 * text is at most 32767 bytes.
 *
 * Rule record on file: i32 record length (the whole record; written, not
 * checked when read), i32 rule kind
 * (1 field operation, 5 string criterion, 6 numeric criterion), for kinds 5
 * and 6 {u16 field, u16 combination code, u16 n, n conditions: string
 * {u16 operator, byte match case, text}, numeric {u16 operator, text}},
 * i32 item count, items {i32 type, payload}. The in-memory forms below are
 * byte-packed with native pointers: callers of the client API build them. */
#ifndef CVNSHARE_RULES_H
#define CVNSHARE_RULES_H

#include "cvnshare.h"

/* Opcodes of a rules file. */
enum CvnShrRulesOpcode {
    CVNSHR_OP_RULE_HEADER = 3005,
    CVNSHR_OP_DATA_PREP = 3008,
    CVNSHR_OP_SQL_SOURCE = 3010,
    CVNSHR_OP_RULE_LIST = 3015,
    CVNSHR_OP_END = 3450
};

/* Limits of stored lengths. */
#define CVNSHR_TEXT_MAX 32767        /* a stored text, its NUL included */
#define CVNSHR_SKIP_NAME_MAX 80      /* a skip name, its NUL included */
#define CVNSHR_RULE_RECORD_MAX 32768 /* a rule record */

/* Rule kinds. */
enum CvnShrRuleKind { CVNSHR_RULE_FIELD_OP = 1, CVNSHR_RULE_STRING_CRIT = 5, CVNSHR_RULE_NUMERIC_CRIT = 6 };

/* Rule item types. */
enum CvnShrItemType {
    CVNSHR_ITEM_DELIMITER = 1,
    CVNSHR_ITEM_FIXED_WIDTH = 2,
    CVNSHR_ITEM_TRIM = 3,
    CVNSHR_ITEM_UNDERSCORES = 4,
    CVNSHR_ITEM_SPLIT = 5,
    CVNSHR_ITEM_JOIN = 6,
    CVNSHR_ITEM_CREATE_JOINED = 7,
    CVNSHR_ITEM_CARRIED8 = 8,
    CVNSHR_ITEM_REPLACE = 9,
    CVNSHR_ITEM_CARRIED10 = 10,
    CVNSHR_ITEM_CARRIED11 = 11,
    CVNSHR_ITEM_PREFIX = 12,
    CVNSHR_ITEM_SUFFIX = 13,
    CVNSHR_ITEM_UPPER = 14,
    CVNSHR_ITEM_LOWER = 15,
    CVNSHR_ITEM_CARRIED16 = 16,
    CVNSHR_ITEM_FIELD_DIMENSION = 17,
    CVNSHR_ITEM_BUILD_DEFINITION = 18,
    CVNSHR_ITEM_CARRIED19 = 19,
    CVNSHR_ITEM_REJECT = 20,
    CVNSHR_ITEM_SELECT = 21,
    CVNSHR_ITEM_MOVE = 22,
    CVNSHR_ITEM_IGNORE23 = 23,
    CVNSHR_ITEM_IGNORE24 = 24,
    CVNSHR_ITEM_CREATE_TEXT = 25
};

/* The delimiter item's value for fields separated by blanks. */
#define CVNSHR_DELIM_BLANKS 255

#pragma pack(push, 1)

/* ---- Rule header (section 3005) ---- */

typedef struct CvnShrSkipName {
    struct CvnShrSkipName* next;
    char* text;
} CvnShrSkipName;

typedef struct CvnShrNameEntry {
    char* text;
    uint32_t word; /* 0 after a read */
} CvnShrNameEntry;

/* A generation or level name of a dimension entry. */
typedef struct CvnShrNumberedName {
    int16_t number;
    char* name;
} CvnShrNumberedName;

/* One dimension the rules describe. -1 in a 16-bit setting keeps the
 * outline's value where the dimension build says so. */
typedef struct CvnShrDimEntry {
    char* name;           /* quotes stripped */
    int16_t update_mode;  /* 3: remove unspecified members */
    int16_t build_method; /* 1 to 8; 1 before a read */
    char* parent;         /* quotes stripped */
    int16_t move_option;
    uint8_t allow_property_changes;
    uint8_t allow_formula_changes;
    uint8_t no_share;
    int16_t sort_order; /* 2 ascending, 3 descending */
    uint8_t add_dimension;
    uint8_t update_dimension;
    int16_t dimension_type; /* 1 accounts, 3 country, -1 keep */
    char* currency_member;
    int16_t after_share_value;
    int16_t share_option;
    int16_t accounts_a;
    int16_t accounts_b;
    int16_t conversion_type;
    char* conversion_member;
    int16_t flag_e; /* 2 sets, 1 clears, else keeps */
    uint8_t flag_t;
    uint16_t gen_name_count;
    CvnShrNumberedName* gen_names;
    uint16_t level_name_count;
    CvnShrNumberedName* level_names;
} CvnShrDimEntry;

typedef struct CvnShrRuleHeader {
    uint16_t field_count;
    uint16_t v1_word; /* version 1 only */
    char* header_text;
    uint16_t skip_lines;
    CvnShrSkipName* skip_names; /* in file order */
    uint16_t header_record1;
    uint16_t header_record2;
    uint16_t build_header_record; /* the dimension build header record */
    uint16_t setting4;
    uint16_t setting5;
    char* extra_text1;
    char* extra_text2;
    uint16_t criteria_mode; /* 0 AND, else OR */
    char* alias_table;
    uint8_t outline_flag;
    uint16_t name_count;
    CvnShrNameEntry* names;
    uint16_t global_update_mode; /* version 1 only */
    uint16_t dim_count;
    CvnShrDimEntry** dims;
} CvnShrRuleHeader;

/* ---- Rules (section 3015) ---- */

typedef struct CvnShrStringCond {
    uint16_t op;
    uint8_t match_case;
    char* text;
} CvnShrStringCond;

typedef struct CvnShrNumericCond {
    uint16_t op;
    char* text;
} CvnShrNumericCond;

typedef struct CvnShrCriterion {
    uint16_t field; /* 1-based */
    uint16_t combination;
    uint16_t cond_count;
    void* conds; /* CvnShrStringCond (kind 5) or CvnShrNumericCond (kind 6) array */
} CvnShrCriterion;

typedef struct CvnShrRuleKindRec {
    int32_t kind;
    CvnShrCriterion* detail; /* NULL for kind 1 */
} CvnShrRuleKindRec;

typedef struct CvnShrRuleItem {
    int32_t type;
    void* payload; /* by type (below); NULL for 8, 11, 19, 20, 21 */
} CvnShrRuleItem;

/* A rule: item_count item pointers follow the count. */
typedef struct CvnShrRule {
    CvnShrRuleKindRec* kind;
    uint32_t item_count;
    CvnShrRuleItem* items[1];
} CvnShrRule;

/* The size of a rule of n items. */
#define CVNSHR_RULE_SIZE(n) (offsetof(CvnShrRule, items) + (size_t)(n) * sizeof(CvnShrRuleItem*))

/* Payloads. "field" is 1-based in the record's field list. */
typedef struct {
    uint8_t delimiter;
} CvnShrPayDelimiter; /* 1 */
typedef struct {
    int16_t first_word;
    int16_t width;
} CvnShrPayWidth; /* 2 */
typedef struct {
    int16_t field;
} CvnShrPayField; /* 3, 4, 14, 15, 23, 24 */
typedef struct {
    int16_t field;
    int16_t length;
} CvnShrPaySplit; /* 5 */
typedef struct {
    uint16_t count;
    int16_t fields[1];
} CvnShrPayJoin; /* 6: count fields */
typedef struct {
    int16_t position;
    uint16_t count;
    int16_t fields[1];
} CvnShrPayCreateJoined; /* 7: count fields */
typedef struct {
    int16_t field;
    uint8_t match_case;
    uint8_t whole_word;
    uint8_t every;
    char* search;
    char* replacement;
} CvnShrPayReplace; /* 9 */
typedef struct {
    int16_t value;
} CvnShrPayWord; /* 10 */
typedef struct {
    char* text;
    int16_t field;
} CvnShrPayAffix; /* 12, 13 */
typedef struct {
    int32_t a;
    int32_t b;
    int16_t c;
} CvnShrPay16; /* 16 (file: c, a, b) */
typedef struct {
    int16_t field;
    char* name;
} CvnShrPayFieldDim; /* 17 */
typedef struct {
    int16_t field;
    int16_t header_type;
    int16_t number;
    char* dimension;
} CvnShrPayBuildDef; /* 18 */
typedef struct {
    int16_t from;
    int16_t to;
} CvnShrPayMove; /* 22 */
typedef struct {
    int16_t position;
    char* text;
} CvnShrPayCreateText; /* 25 */

#pragma pack(pop)

/* Sizes of the two variable payloads of n fields. */
#define CVNSHR_JOIN_SIZE(n) (offsetof(CvnShrPayJoin, fields) + (size_t)(n) * sizeof(int16_t))
#define CVNSHR_CREATE_JOINED_SIZE(n) (offsetof(CvnShrPayCreateJoined, fields) + (size_t)(n) * sizeof(int16_t))

/* Reads a rule header section of the given version at the file's position
 * into a new header (*header; NULL when nothing was allocated). 1090030 for
 * version 3 or higher, before anything is allocated. A failure leaves what
 * was read in *header for nxShrFreeHdrStruct. Failures: the run time's
 * error number, CVNSHR_SHORT_FILE (the file ends early, or a count needs
 * more bytes than remain), CVNSHR_BAD_LENGTH (a text over its maximum), or
 * the allocator's status. */
CVNSHARE_API int32_t nxShrReadRuleHeader(CvnSessionBlock* session, int32_t file, CvnShrRuleHeader** header,
                                         uint16_t version);

/* Frees a rule header and all it holds; NULL is 0. Stops at the first
 * failing free. The caller's pointer is left as it is. */
CVNSHARE_API int32_t nxShrFreeHdrStruct(CvnSessionBlock* session, CvnShrRuleHeader** header);

/* Moves the file position over a data-preparation section of a rules file
 * with field_count fields; the version is not used. */
CVNSHARE_API int32_t nxShrSkipRuleDPE(CvnSessionBlock* session, int32_t file, uint16_t field_count,
                                      uint16_t version);

/* Reads one rule record at the file's position into a new rule (*rule).
 * Version 1 replace items carry no flag bytes. A failure leaves what was
 * read in *rule (its item count counts the items read whole) for
 * nxShrFreeRule. The record's length field is passed over unread: the
 * record is bounded by the bytes its fields take, and one that runs past
 * 32768 bytes (CVNSHR_RULE_RECORD_MAX, its length field included) while the
 * file goes on is refused with CVNSHR_BAD_LENGTH; other failures as
 * nxShrReadRuleHeader. */
CVNSHARE_API int32_t nxShrReadRule(CvnSessionBlock* session, int32_t file, CvnShrRule** rule,
                                   uint16_t version);

/* Writes one rule record, version-2 layout, at the file's position. A rule
 * without kind record, an item of a type with payload but none, or a record
 * over 32768 bytes is refused with 1090019 before anything is written. */
CVNSHARE_API int32_t nxShrWriteRule(CvnSessionBlock* session, int32_t file, const CvnShrRule* rule);

/* Frees a rule and all it holds; NULL is 0. Stops at the first failing
 * free. */
CVNSHARE_API int32_t nxShrFreeRule(CvnSessionBlock* session, CvnShrRule* rule);

/* Strips enclosing double quotes in place: "Sales" -> Sales, "a"b -> ab.
 * 1 when the text begins with a quote that nothing closes (unchanged),
 * else 0. */
CVNSHARE_API int32_t nxShrStripQuotes(char** text);

#endif
