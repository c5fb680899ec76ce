/* Visual-clue style store (cvnclues): per server, application and database
 * a set of cell formats by member and cell kind and by dimension, kept in
 * CORVANE.INI, handed to the spreadsheet layer for the cells of every
 * retrieval, and edited in the style definitions dialog. Every block comes
 * from the layer's CSLAlloc and is freed with CSLFree. Usable from C and
 * C++. All exports answer 0 for success and 1 for failure. */
#ifndef CVNCLUES_H
#define CVNCLUES_H

#include <stdint.h>

#include "cvnsheet.h"
#include "cvnsheet_records.h"

#if defined(CVNCLUES_BUILDING)
#define CVNCLUES_EXPORT __attribute__((visibility("default")))
#else
#define CVNCLUES_EXPORT
#endif
#ifdef __cplusplus
#define CVNCLUES_API extern "C" CVNCLUES_EXPORT
#else
#define CVNCLUES_API CVNCLUES_EXPORT
#endif

#pragma pack(push, 1)

/* Style entry: a kind's style (name NULL) or a dimension's style (name the
 * dimension, own block; enabled nonzero = on; style NULL until the
 * dimension gets one). */
typedef struct VicStyleEntry {
    char* name;
    uint32_t enabled;
    CslCellStyle* style;
} VicStyleEntry;

/* Style set, hung on the layer's database record. The enable mask holds
 * one bit per kind style (VIC_ENABLE_*); a read or copied set has all
 * eleven kind entries, each with a record. */
typedef struct VicStyleSet {
    uint32_t mask;
    VicStyleEntry* parent;     /* VCZoomIn */
    VicStyleEntry* child;      /* VCZoomOut */
    VicStyleEntry* shared;     /* VCShared */
    VicStyleEntry* readOnly;   /* VCReadOnly */
    VicStyleEntry* readWrite;  /* VCReadWrite */
    VicStyleEntry* formula;    /* VCFormula */
    VicStyleEntry* dynamic;    /* VCVirtual */
    VicStyleEntry* remote;     /* VCRemote */
    VicStyleEntry* annexed;    /* VCLinkedObj */
    VicStyleEntry* replicated; /* VCReplMbr */
    uint32_t dimensionCount;
    VicStyleEntry** dimensions;  /* in the order the server lists the dimensions; NULL when none */
    VicStyleEntry* drillThrough; /* VCBRVDT */
} VicStyleSet;

#pragma pack(pop)

/* Enable bits of the mask and cell kind bits of vicApplyStyles. */
#define VIC_PARENT 0x1u
#define VIC_CHILD 0x2u
#define VIC_NO_CHILDREN 0x4u /* a member without children: no style */
#define VIC_SHARED 0x8u
#define VIC_READ_ONLY 0x10u
#define VIC_READ_WRITE 0x20u
#define VIC_FORMULA 0x40u
#define VIC_DYNAMIC 0x80u
#define VIC_REMOTE 0x100u
#define VIC_ANNEXED 0x200u
#define VIC_REPLICATED 0x400u
#define VIC_ANNEXED_FILE 0x800u /* alternates of the annexed-object style */
#define VIC_ANNEXED_NOTE 0x1000u
#define VIC_ANNEXED_PARTITION 0x2000u
#define VIC_ANNEXED_ADDRESS 0x4000u
#define VIC_DRILL_THROUGH 0x8000u

/* Kind numbers of vicGetStyleOption and vicSetStyleOption. */
enum VicKind {
    VIC_KIND_DIMENSION = 0,
    VIC_KIND_CHILD = 1,
    VIC_KIND_PARENT = 2,
    VIC_KIND_SHARED = 3,
    VIC_KIND_READ_ONLY = 4,
    VIC_KIND_READ_WRITE = 5,
    VIC_KIND_FORMULA = 6,
    VIC_KIND_DYNAMIC = 7,
    VIC_KIND_ANNEXED = 8,
    VIC_KIND_REMOTE = 9,
    VIC_KIND_REPLICATED = 10,
    VIC_KIND_DRILL_THROUGH = 11
};

/* Attributes of vicGetStyleOption and vicSetStyleOption. */
enum VicAttribute {
    VIC_ATTR_ON = 1,         /* set: flagValue */
    VIC_ATTR_FACE = 2,       /* get: text buffer of at least 32 bytes; set: text */
    VIC_ATTR_HEIGHT = 3,     /* set: value */
    VIC_ATTR_BOLD = 4,       /* set: flagValue */
    VIC_ATTR_ITALIC = 5,     /* set: flagValue */
    VIC_ATTR_UNDERLINE = 6,  /* set: flagValue */
    VIC_ATTR_STRIKE_OUT = 7, /* set: flagValue */
    VIC_ATTR_TEXT_COLOR = 8, /* colour index; set: value */
    VIC_ATTR_BACK_COLOR = 9, /* colour index; set: value */
    VIC_ATTR_BORDER = 10     /* set: flagValue */
};

/* Ordinal 2. Reads the styles of the sheet's database from CORVANE.INI
 * into the database record's style set (made when it has none) and the
 * dimension styles of the dimensions the server lists. 1 when the sheet
 * has no database record or memory runs out (what was made stays). */
CVNCLUES_API int32_t vicReadStyles(CslSheetConnection* sheet);

/* Ordinal 3. The style definitions dialog (modal, owned by owner) on a
 * working copy of the database's styles; OK stores and saves the copy.
 * 0 after OK or Cancel; 1 for a NULL record, a record without styles, a
 * copy that cannot be made or a dialog that fails. */
CVNCLUES_API int32_t vicGetStyles(void* owner, CslDatabaseRecord* database);

/* Ordinal 4. The style of a cell of the given kind bits, always a new
 * record the caller frees with vicFreeCellStyle: a data cell gets a copy of
 * the set's record of its kind, a member cell one made from its dimension
 * entry and its kind. *out is NULL when the cell gets no style (or memory
 * ran out). Always 0. */
CVNCLUES_API int32_t vicApplyStyles(uint32_t kindBits, void* styleSet, void* dimensionEntry,
                                    CslCellStyle** out);

/* Ordinal 5. The dimension entry named exactly (bytes, letter case
 * counts) name: 0 and *entry; 1 when none (*entry left alone). */
CVNCLUES_API int32_t vicFindDimStyle(const char* name, void* styleSet, void** entry);

/* Ordinal 6. Frees a cell style record and its face name, clears *style. */
CVNCLUES_API int32_t vicFreeCellStyle(CslCellStyle** style);

/* Ordinal 7. Copies a style set into *destination (made when NULL): 0; 1
 * when memory runs out (the partial copy stays in *destination). */
CVNCLUES_API int32_t vicCopyWorkingStyles(void* styleSet, void** destination);

/* Ordinal 8. Frees a style set with everything it holds, clears *styleSet. */
CVNCLUES_API int32_t vicFreeStyles(void** styleSet);

/* Ordinal 9. Writes the database's style set to CORVANE.INI: 0 (also when
 * the record has no set: nothing is written); 1 for a NULL record. */
CVNCLUES_API int32_t vicWriteStyles(CslDatabaseRecord* database);

/* Ordinal 10. Sets one attribute of a kind's or a dimension's style and
 * writes the whole set. 1 for a NULL record, one without styles, a kind
 * above 11 (nothing is written), kind 0 without a name or with a name no
 * entry has, a style that cannot get a record, or a failed write. */
CVNCLUES_API int32_t vicSetStyleOption(CslDatabaseRecord* database, uint16_t kind, const char* dimension,
                                       uint16_t attribute, const char* text, int32_t value,
                                       int32_t flagValue);

/* Ordinal 11. Reads one attribute into *value (an int32, or a text buffer
 * of at least 32 bytes for the face name: at most 31 bytes and a NUL). 1
 * for a NULL record, one without styles, kind 0 without a name or with a
 * name no entry has. */
CVNCLUES_API int32_t vicGetStyleOption(CslDatabaseRecord* database, uint16_t kind, const char* dimension,
                                       int32_t attribute, void* value);

/* The entry of an ordinal (2 to 11), NULL for any other. */
CVNCLUES_API const CslOrdinalEntry* vicOrdinalEntry(uint16_t ordinal);

#endif
