/* Spreadsheet layer (cvnsheet): the records of its own reader of outline
 * files (file type 300), which the currency dialog and the retrieval wizard
 * hand to the layer: a light tree of nodes and a reader state, read without
 * the outline library. Every node, list, text and state comes from
 * CSLAlloc; the layer frees them. Usable from C and C++. */
#ifndef CVNSHEET_OUTLINE_H
#define CVNSHEET_OUTLINE_H

#include "cvnsheet_base.h"
#include "cvnnet_records.h"

#define CSL_OTL_ALIAS_TABLES 10
#define CSL_OTL_DTS_SLOTS 8
#define CSL_OTL_DTS_SLOT_BYTES 480
#define CSL_OTL_DTS_ALIAS_BYTES 31

/* Results of outReadOutlineFile; any other value is the status of the
 * opcode reader inside the dynamic-time-series section. */
#define CSL_OTL_OK 0
#define CSL_OTL_EMPTY_COMBINATION 1 /* an alias combination without members */
#define CSL_OTL_NO_MEMORY 2
#define CSL_OTL_NO_ROOT_ADDRESS 7
#define CSL_OTL_BAD_FILE 9 /* header, file type or a field that cannot be read */
#define CSL_OTL_CANNOT_OPEN 10

/* Node display states. */
#define CSL_OTL_LEAF 3
#define CSL_OTL_ROOT_OPEN 1
#define CSL_OTL_MEMBER_OPEN 2

/* Display flag bits. */
#define CSL_OTL_SELECTED 0x1
#define CSL_OTL_SHOWN 0x2

/* An alias combination of one alias table: the alias and the member
 * combination text. */
typedef struct CslOtlAliasCombo {
    char* alias;
    char* members;
    struct CslOtlAliasCombo* next;
} CslOtlAliasCombo;

/* A generation or level name, or (number 0) a user attribute. */
typedef struct CslOtlNamedText {
    uint16_t number;
    char* text;
    struct CslOtlNamedText* next;
} CslOtlNamedText;

/* One member (the root: depth 1, named "Database (undefined)"). Codes are
 * one higher than the outline engine's where it has them: dimension type
 * 1 none, 2 accounts, 3 time, 4 country, 5 currency type, 6 currency
 * partition; consolidation 1 "+" to 6 "~"; dense/sparse 1 dense, 2 sparse. */
typedef struct CslOtlNode {
    int32_t depth; /* 1 root, 2 dimension, one more per step down */
    int32_t display_state;
    char* name;
    char* note;    /* member note, or NULL */
    char* comment; /* extended comment, or NULL */
    int32_t dense_sparse;
    int32_t dimension_type;
    int32_t dimension_category; /* 1 to 11, else 0 */
    int32_t consolidation;
    int32_t t_flag;
    int32_t e_flag;
    int32_t currency_conversion; /* 0 to 2 */
    char* currency_field;
    int32_t time_balance; /* 0 to 3 */
    int32_t skip;         /* 0 to 3 */
    int32_t storage;      /* 0 to 5 */
    char* formula;
    char* last_formula;
    CslOtlNamedText* generation_names; /* ascending numbers; dimensions only */
    CslOtlNamedText* level_names;
    int32_t display_flags;
    CslOtlNamedText* attributes; /* file order */
    int32_t dimension_number;    /* as the note and comment sections number members */
    int32_t member_index;
    struct CslOtlNode* next;
    struct CslOtlNode* previous;
    struct CslOtlNode* parent;
    struct CslOtlNode* first_child;
    char* aliases[CSL_OTL_ALIAS_TABLES];
    CslOtlAliasCombo* combos[CSL_OTL_ALIAS_TABLES];
} CslOtlNode;

/* An edit record of the outline's edit log: kind 1 add (4 texts), 2 delete
 * (2), 3 move (6), 4 rename (2); empty texts are NULL. */
typedef struct CslOtlEdit {
    int32_t kind;
    uint16_t first_generation;
    uint16_t second_generation;
    char* texts[6];
    struct CslOtlEdit* next;
} CslOtlEdit;

/* The reader state of one read. */
typedef struct CslOtlReader {
    CslOtlNode* root; /* NULL once handed to the caller */
    CvnObjectHeader header;
    uint16_t outline_type;
    uint8_t auto_dense_sparse;
    uint8_t second_flag;
    uint16_t case_word; /* as stored in the file */
    char* alias_tables[CSL_OTL_ALIAS_TABLES];
    int32_t alias_capacity; /* 10 */
    int32_t alias_count;
    int32_t current_alias; /* -1: none */
    CslOtlEdit* edits;     /* oldest first */
    int32_t enabled_dts;
    /* Each slot: the u16 slot word, then ten aliases of 31 bytes. */
    uint8_t* dts_slots[CSL_OTL_DTS_SLOTS];
} CslOtlReader;

#pragma pack(push, 1)
/* Wizard state record: the first byte 1 and the rest zero before the
 * wizard runs; the wizard leaves a reader state, a tree with its alias
 * table count and a names block, which the layer frees afterwards. */
typedef struct CslWizardState {
    uint8_t first;
    CslOtlReader* reader;
    CslOtlNode* tree;
    uint16_t alias_count;
    char* names;
} CslWizardState;
#pragma pack(pop)

#endif
