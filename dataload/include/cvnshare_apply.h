/* Data-load library (cvnshare): rule application to data records and the
 * record source protocol.
 *
 * A record is cut into a field list, a doubly linked list of nodes in field
 * order (position 1 first); field positions in rule items are 1-based, 0
 * selects the first field like 1, and a position beyond the last field
 * selects nothing. Nodes and texts come from the session block's allocator;
 * the caller frees the list (texts, then nodes) when it is done. Texts are
 * walked and compared through mbtext32 with the session block's locale. */
#ifndef CVNSHARE_APPLY_H
#define CVNSHARE_APPLY_H

#include "cvnshare_rules.h"

#pragma pack(push, 1)

typedef struct CvnShrField {
    char* text;
    struct CvnShrField* next;
    struct CvnShrField* prev;
} CvnShrField;

/* One parsed field of a dimension build header record. */
typedef struct CvnShrHeaderField {
    uint16_t caller_word; /* left as the caller set it */
    uint16_t type;        /* CVNSHR_HDR_* */
    uint16_t number;
    char* dimension; /* allocated copy */
} CvnShrHeaderField;

/* The record source block the dimension build hands its source callback:
 * operation 1 open, 2 read, 3 close; the session block; the length the
 * source sets after a read (below 1: end of data); the caller's source
 * state. */
typedef struct CvnShrRecordSource {
    int16_t operation;
    CvnSessionBlock* session;
    int16_t length;
    void* state;
} CvnShrRecordSource;

#pragma pack(pop)

/* Header field types, in the order their keywords are tried. */
enum CvnShrHeaderType {
    CVNSHR_HDR_GEN = 1,
    CVNSHR_HDR_DUPGEN = 2,
    CVNSHR_HDR_ALIAS = 3,
    CVNSHR_HDR_ATTRIB = 4,
    CVNSHR_HDR_FORMULA = 5,
    CVNSHR_HDR_LEVEL = 6,
    CVNSHR_HDR_DUPLEVEL = 7,
    CVNSHR_HDR_PARENT = 8,
    CVNSHR_HDR_CHILD = 9,
    CVNSHR_HDR_DUPGENALIAS = 10,
    CVNSHR_HDR_DUPLEVALIAS = 11,
    CVNSHR_HDR_CURNAME = 12,
    CVNSHR_HDR_CURCAT = 13,
    CVNSHR_HDR_USERATTRIB = 14
};

/* Record source operations. */
enum CvnShrSourceOp { CVNSHR_SOURCE_OPEN = 1, CVNSHR_SOURCE_READ = 2, CVNSHR_SOURCE_CLOSE = 3 };

/* The record source callback: (source block, address of the record buffer
 * pointer). Open allocates the buffer; each read puts the next chunk of
 * data into it, NUL-terminated, and sets the block's length (the bytes
 * before the terminator); close frees it. 0 or a message number. */
typedef int32_t (*CvnShrSourceFunc)(CvnShrRecordSource* source, char** buffer);

/* The value that stands for a missing number in numeric criteria. */
#define CVNSHR_MISSING_VALUE (-2e-15)

/* Cuts the record into a new field list (*head, *count reset first): fixed
 * fields of `width` bytes when width is not 0, else at the delimiter byte
 * (255: at blanks), keeping double-quoted text together; a record that
 * begins with two backslashes gives no fields. rule_field_count is not
 * read. 0, or an allocation status (the fields built so far stay). */
CVNSHARE_API int32_t nxShrApplyDelim(CvnSessionBlock* session, const char* record, CvnShrField** head,
                                     uint16_t width, uint8_t delimiter, uint16_t* count,
                                     uint16_t rule_field_count);

/* Applies the rule's first item to the field list when the rule is a field
 * operation (kind 1, or no kind record); *head may change. 0 or an
 * allocation status. */
CVNSHARE_API int32_t nxShrApplyRule(CvnSessionBlock* session, CvnShrField** head, const CvnShrRule* rule);

/* Replace inside one field: the search text (matched with or without letter
 * case) by the replacement (none: deleted), the first or every occurrence;
 * whole words only (words are separated by single spaces) for the second.
 * An empty search text changes nothing. The node's text may be replaced. */
CVNSHARE_API int32_t nxShrReplaceSubString(CvnSessionBlock* session, CvnShrField* field,
                                           const CvnShrPayReplace* item);
CVNSHARE_API int32_t nxShrReplaceWholeWord(CvnSessionBlock* session, CvnShrField* field,
                                           const CvnShrPayReplace* item);

/* *result 1 when the record meets the rule's criterion (kinds 5 and 6),
 * else 0. Always answers 0. A numeric field text is left in normal form. */
CVNSHARE_API int32_t nxShrApplyCriteria(CvnSessionBlock* session, CvnShrField* head, const CvnShrRule* rule,
                                        uint16_t* result);

/* Parses "KEYWORD<number>,<dimension>" into the record: 0; 1 for bad
 * syntax; else the allocation status. The text is not changed. */
CVNSHARE_API int32_t nxShrParseDBHeader(CvnSessionBlock* session, const char* text, CvnShrHeaderField* field);

#endif
