/* The script engine's extension interface, shared by the 1-2-3 host and the
 * extensions it loads: the record the entry point fills, the engine's
 * service table, the class registration and function declaration records,
 * the class control record and the member call record with its 16-byte
 * argument entries, product object references, the value array header, the
 * C signatures of the add-in's thirty macro functions and the two
 * recalculation switch functions. C-compatible; an extension includes it as
 * it is and links nothing: every service is reached through the table the
 * engine hands to MainEntryPoint.
 *
 * The records hold native pointers, so they never cross a file or a wire;
 * only the value array is a packed byte layout. */
#ifndef CVN_LOTUS_ENGINE_H
#define CVN_LOTUS_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- interface constants ---- */

/* The interface version an extension writes into the entry record. */
#define LSX_INTERFACE_VERSION 0x20000u
/* Class identifiers: a class number n is announced as LSX_CLASS_ID_BASE + n. */
#define LSX_CLASS_ID_BASE 0x895C8FC2u

/* Engine messages to the extension's message procedure. */
enum {
    LSX_MSG_PROBE = 0,        /* arg1: a message number; 0 when handled, else 2 */
    LSX_MSG_VERSION = 1,      /* arg1: LsxEntryRecord*; the extension writes its version */
    LSX_MSG_REGISTER = 2,     /* arg1: LsxRegistration*, arg2: registration argument */
    LSX_MSG_END_INSTANCE = 3, /* arg1: the ending engine instance */
    LSX_MSG_ENTRY = 4,        /* arg2: 1 entry point, 2 class control procedure; answers its address */
    LSX_MSG_READY = 5,
    LSX_MSG_CLASS_COUNT = 6,
    LSX_MSG_CLASS_NUMBER = 7, /* arg1: class index */
    LSX_MSG_TEXT = 11         /* arg1: const char*, the extension text */
};

/* Class messages to a class control procedure. */
enum {
    LSX_CM_CREATE = 257,
    LSX_CM_DELETE = 258,
    LSX_CM_ADD_USE = 261,
    LSX_CM_DROP_USE = 262,
    LSX_CM_GET = 263,  /* argument: LsxMemberCall*, the value in its result */
    LSX_CM_PUT = 264,  /* argument: LsxMemberCall*, the value in args[0] */
    LSX_CM_CALL = 265, /* argument: LsxMemberCall* */
    LSX_CM_REGISTER_EVENT = 268,
    LSX_CM_UNREGISTER_EVENT = 269
};

/* Name forms of class registration texts. */
enum {
    LSX_NAMES_WIDE = 1,  /* names are NUL-terminated UTF-16 (const uint16_t*) */
    LSX_NAMES_NARROW = 3 /* names are NUL-terminated narrow (UTF-8) text */
};

/* The declaration kind of an extension's own functions. */
#define LSX_DECLARE_FUNCTION 3

/* Type words. The low seven bits are the base type, the rest flags. */
enum {
    LSX_T_EMPTY = 0,
    LSX_T_INTEGER = 1,  /* value.i16 */
    LSX_T_LONG = 2,     /* value.i32 */
    LSX_T_SINGLE = 4,   /* value.f32 */
    LSX_T_DOUBLE = 5,   /* value.num */
    LSX_T_TEXTREF = 6,  /* a text passed by address: value.ptr, NUL-terminated narrow text */
    LSX_T_STRING = 8,   /* value.str, a string handle */
    LSX_T_OBJECT = 9,   /* value.ref */
    LSX_T_BOOLEAN = 10, /* value.i16, 0 or -1 */
    LSX_T_ARRAY = 11    /* value.ptr, a value array block (below) */
};
#define LSX_T_BASE_MASK 0x7Fu
#define LSX_TF_MISSING 0x80u   /* no value was given */
#define LSX_TF_CLASS 0x200u    /* an object of the class number beside the type word */
#define LSX_TF_BYREF 0x800u    /* passed by address to a C function */
#define LSX_TF_PRODUCT 0x8000u /* a class of the extension or the product */
#define LSX_T_FLAG_MASK (LSX_TF_MISSING | LSX_TF_CLASS | LSX_TF_BYREF | LSX_TF_PRODUCT)

/* The engine's status words. 0 is success; the refusals are the engine's own. */
enum {
    LSX_OK = 0,
    LSX_ERR_FAILED = 1,        /* the service could not do it */
    LSX_ERR_BAD_HANDLE = 2,    /* a null, released or unknown handle or reference */
    LSX_ERR_BAD_RECORD = 3,    /* a null record, a wrong size or a count past its list */
    LSX_ERR_BAD_TYPE = 4,      /* a type word outside the list above */
    LSX_ERR_BAD_TEXT = 5,      /* a null text, or one that is not valid UTF-8 / UTF-16 */
    LSX_ERR_TOO_SMALL = 6,     /* a caller buffer too small; the length needed is answered */
    LSX_ERR_NOT_NUMBER = 7,    /* a text that is not a plain decimal number */
    LSX_ERR_UNKNOWN_CLASS = 8, /* a class identifier or number the engine does not know */
    LSX_ERR_NO_TRAP = 9,       /* an error raised outside any trap */
    LSX_ERR_NO_ENGINE = 10     /* no engine is live */
};

/* ---- references and values ---- */

/* An engine instance, opaque to extensions. */
typedef struct LsxEngineInstance* LsxInstance;

/* A string: a 32-bit handle with a use count; 0 is no string. */
typedef uint32_t LsxString;

/* An object reference of two words: the class word names the object's
 * class, the object word the object. Valid only when both are non-zero. */
typedef struct LsxObjectRef {
    uint32_t class_word;
    uint32_t object_word;
} LsxObjectRef;

/* One argument entry, 16 bytes: an 8-byte value and its type word. */
typedef struct LsxArg {
    union {
        int16_t i16;
        int32_t i32;
        float f32;
        double num;
        LsxString str;
        LsxObjectRef ref;
        void* ptr;
        uint8_t bytes[8];
    } value;
    uint16_t type;
    uint16_t class_number; /* with LSX_TF_CLASS: the object's class number */
    uint16_t reserved[2];
} LsxArg;

/* The class control record the engine keeps for each engine object. */
typedef struct LsxClassControlRecord {
    void* object;      /* the extension's object; written at LSX_CM_CREATE */
    uint32_t size;     /* sizeof(LsxClassControlRecord) */
    uint32_t class_id; /* LSX_CLASS_ID_BASE + class number */
    LsxObjectRef self; /* the engine's reference to this object */
} LsxClassControlRecord;

/* The argument of LSX_CM_GET, LSX_CM_PUT and LSX_CM_CALL. */
typedef struct LsxMemberCall {
    uint32_t size; /* sizeof(LsxMemberCall) */
    uint32_t member_id;
    uint16_t arg_count; /* entries at args */
    uint16_t reserved;
    uint32_t reserved2;
    LsxArg* args;
    LsxArg result; /* a get's value or a call's result */
} LsxMemberCall;

/* A class control procedure: the extension's own (named in the class
 * registration) or a product class's (from the product_control service). */
typedef int32_t (*LsxClassControlProc)(LsxInstance instance, int32_t message, LsxClassControlRecord* record,
                                       void* argument);

/* ---- value arrays ---- */

#pragma pack(push, 1)
/* Value array header, 20 bytes, followed by the elements row by row:
 *   off size field
 *     0    2 header size, 20
 *     2    2 element kind: 1 8-byte numbers, 0 4-byte string handles
 *     4    4 element count = rows x columns x sheets
 *     8    4 rows
 *    12    4 columns
 *    16    4 sheets */
typedef struct LsxValueArray {
    uint16_t header_size;
    uint16_t element_kind;
    uint32_t count;
    uint32_t rows;
    uint32_t columns;
    uint32_t sheets;
} LsxValueArray;
#pragma pack(pop)

enum { LSX_ARRAY_TEXT = 0, LSX_ARRAY_NUMBER = 1 };

/* ---- registration records ---- */

/* One member type: the type word and, with LSX_TF_CLASS, a class number. */
typedef struct LsxTypeEntry {
    uint16_t type;
    uint16_t class_number;
} LsxTypeEntry;

typedef struct LsxPropertyDesc {
    uint32_t member_id;
    uint16_t type;
    uint16_t reserved;
    uint32_t flags;
    const char* name; /* narrow or UTF-16 after the record's name form */
} LsxPropertyDesc;

typedef struct LsxMethodDesc {
    uint32_t member_id;
    uint16_t type_count; /* entries at types: the result's, then the arguments' */
    uint16_t reserved;
    const LsxTypeEntry* types;
    uint32_t flags;
    const char* name;
} LsxMethodDesc;

typedef struct LsxEventDesc {
    uint32_t member_id;
    const char* name;
} LsxEventDesc;

/* A class registration record. */
typedef struct LsxClassRecord {
    uint32_t size; /* sizeof(LsxClassRecord) */
    uint16_t class_number;
    uint16_t parent;
    uint32_t version;
    const char* name;
    uint16_t name_form;
    uint16_t property_count;
    const LsxPropertyDesc* properties;
    uint16_t method_count;
    const LsxMethodDesc* methods;
    uint16_t event_count;
    const LsxEventDesc* events;
    uint32_t tail[3];
} LsxClassRecord;

/* One entry of an extension's name table. */
typedef struct LsxNameEntry {
    uint16_t id;
    const char* text;
} LsxNameEntry;

/* A function declaration entry. */
typedef struct LsxFunctionDecl {
    const char* name;
    uint16_t type_count;
    const uint16_t* types;
} LsxFunctionDecl;

struct LsxServices;

/* The registration record of LSX_MSG_REGISTER, valid during that message. */
typedef struct LsxRegistration {
    uint32_t size; /* sizeof(LsxRegistration) */
    uint32_t reserved;
    const struct LsxServices* services;
} LsxRegistration;

/* ---- the service table ---- */

/* A trapped body; errors raised while it runs return to its trap. */
typedef void (*LsxTrapBody)(void* context);

typedef struct LsxServices {
    uint32_t size; /* sizeof(LsxServices) */
    uint32_t reserved;

    /* Runs body(context) under a trap: 0 when it returns, the raised code
     * when the engine raised an error inside. Traps nest. */
    int32_t (*trap)(LsxTrapBody body, void* context);
    /* Raises code (non-zero) to the innermost trap; outside any trap the
     * raise is recorded and LSX_ERR_NO_TRAP answered. */
    int32_t (*raise)(int32_t code);
    /* Posts an error to the script (text may be null). */
    int32_t (*post_error)(LsxInstance instance, int32_t code, const char* text);

    /* Strings. New strings have one use. */
    int32_t (*string_from_narrow)(const char* text, LsxString* out);
    int32_t (*string_from_wide)(const uint16_t* text, uint32_t length, LsxString* out);
    /* Copies the text and a NUL into buffer (size bytes or UTF-16 units);
     * length (may be null) gets the text's length without the NUL, also
     * when the buffer is too small. */
    int32_t (*string_to_narrow)(LsxString s, char* buffer, uint32_t size, uint32_t* length);
    int32_t (*string_to_wide)(LsxString s, uint16_t* buffer, uint32_t size, uint32_t* length);
    int32_t (*string_add_use)(LsxString s);
    int32_t (*string_release)(LsxString s);

    /* A plain decimal number ("C" locale, the whole text). */
    int32_t (*text_to_number)(const char* text, double* out);

    /* Class registration and function declaration, during LSX_MSG_REGISTER. */
    int32_t (*register_class)(const LsxRegistration* registration, const LsxClassRecord* record,
                              uint16_t name_form, const char* extension_text, const char* control_name,
                              intptr_t argument);
    int32_t (*declare_function)(const LsxRegistration* registration, uint16_t kind,
                                const char* extension_text, const LsxFunctionDecl* declaration,
                                const LsxNameEntry* names, uint16_t name_count);

    /* Class messages an extension's objects do not serve. */
    int32_t (*default_handler)(LsxInstance instance, int32_t message, LsxClassControlRecord* record,
                               void* argument);
    /* The class control procedure of a product object's class; null for an
     * invalid or unknown reference. */
    LsxClassControlProc (*product_control)(LsxObjectRef ref);
} LsxServices;

/* The record MainEntryPoint receives and answers. */
typedef struct LsxEntryRecord {
    const LsxServices* services;
    uint32_t version; /* written by the extension */
    uint32_t reserved;
    /* The extension's message procedure, written by the extension. Answers
     * are pointer-wide so that LSX_MSG_ENTRY can carry an address. */
    intptr_t (*message_proc)(int32_t message, intptr_t arg1, intptr_t arg2);
} LsxEntryRecord;

typedef intptr_t (*LsxMessageProc)(int32_t message, intptr_t arg1, intptr_t arg2);
typedef LsxEntryRecord* (*LsxMainEntryPoint)(LsxEntryRecord* record, void* unused);
typedef int16_t (*LsxRegisterClientClasses)(const LsxRegistration* registration, intptr_t argument,
                                            const char* extension_text);
typedef void* (*LsxFindSession)(LsxInstance instance, int32_t kind);
typedef int16_t (*LsxConvertToBoolean)(const LsxArg* value);

/* ---- the add-in's macro functions ---- */

/* A range record: first row, first column, number of rows, number of columns. */
typedef struct LsxRange {
    int32_t first_row;
    int32_t first_col;
    int32_t rows;
    int32_t cols;
} LsxRange;

/* mCell's member names: fifteen NUL-terminated UTF-16 texts (null or
 * empty for none). */
#define LSX_MEMBER_NAMES 15
typedef struct LsxMemberNames {
    const uint16_t* names[LSX_MEMBER_NAMES];
} LsxMemberNames;

/* mSetSheetOptions' fifteen 16-bit option values. */
#define LSX_SHEET_OPTION_VALUES 15

/* Texts are narrow (UTF-8), NUL-terminated; an out text is a caller buffer
 * of the size given beside it. Every function answers a 32-bit result. */
typedef int32_t (*LsxFnCell)(LsxObjectRef app, const char* sheet, char* text, int16_t* kind, int16_t size,
                             const LsxMemberNames* names);
typedef int32_t (*LsxFnSetMenu)(LsxObjectRef app);
typedef int32_t (*LsxFnGetCurrency)(LsxObjectRef app, const char* sheet, char* text, int16_t size);
typedef int32_t (*LsxFnSetCurrency)(LsxObjectRef app, const char* sheet, const char* currency);
typedef int32_t (*LsxFnRetrieve)(LsxObjectRef app, const char* sheet, const LsxRange* range, int16_t lock);
typedef int32_t (*LsxFnGetMemberInfo)(LsxObjectRef app, const char* sheet, const char* member, int16_t action,
                                      int16_t aliases, const LsxRange* destination);
typedef int32_t (*LsxFnGetDataPoint)(LsxObjectRef app, const char* sheet, const LsxRange* cell,
                                     const LsxRange* range, int16_t aliases, const LsxRange* destination);
typedef int32_t (*LsxFnGetStyleInt)(LsxObjectRef app, const char* sheet, int32_t style_type, int16_t item,
                                    const char* dimension, int32_t* value);
typedef int32_t (*LsxFnGetStyleStr)(LsxObjectRef app, const char* sheet, int32_t style_type, int16_t item,
                                    const char* dimension, char* text, int16_t size);
typedef int32_t (*LsxFnKeepOnly)(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                 const LsxRange* selection);
typedef int32_t (*LsxFnRemoveOnly)(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                   const LsxRange* selection);
typedef int32_t (*LsxFnZoomIn)(LsxObjectRef app, const char* sheet, const LsxRange* range,
                               const LsxRange* selection, int32_t level, int16_t across);
typedef int32_t (*LsxFnZoomOut)(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                const LsxRange* selection);
typedef int32_t (*LsxFnPivot)(LsxObjectRef app, const char* sheet, const LsxRange* range,
                              const LsxRange* start, const LsxRange* end);
typedef int32_t (*LsxFnRedizAroz)(LsxObjectRef app, const char* sheet, const LsxRange* range);
typedef int32_t (*LsxFnGetSheetOptionStr)(LsxObjectRef app, const char* sheet, int16_t item, char* text,
                                          int16_t size);
typedef int32_t (*LsxFnGetSheetOptionInt)(LsxObjectRef app, const char* sheet, int16_t item, int32_t* value);
typedef int32_t (*LsxFnSetSheetOptions)(LsxObjectRef app, const char* sheet, const char* missing_label,
                                        const char* alias_table, const int16_t* options);
typedef int32_t (*LsxFnSetSheetOpt)(LsxObjectRef app, const char* sheet, int16_t item, const char* text,
                                    int16_t number);
typedef int32_t (*LsxFnGetGlobalOption)(LsxObjectRef app, int16_t item);
typedef int32_t (*LsxFnSetGlobalOptions)(LsxObjectRef app, int16_t v1, int16_t v2, int16_t v3, int16_t v4,
                                         int16_t v5, int16_t v6, int16_t v7, int16_t v8, int16_t v9,
                                         int16_t v10, int16_t v11);
typedef int32_t (*LsxFnSetGlobalOption)(LsxObjectRef app, int16_t item, int16_t value);
typedef int32_t (*LsxFnCascade)(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                const LsxRange* selection, const char* path, const char* prefix,
                                const char* suffix, int32_t level, int16_t open, int16_t copy,
                                int16_t overwrite, int32_t list_file);
typedef int32_t (*LsxFnUnlock)(LsxObjectRef app, const char* sheet);
typedef int32_t (*LsxFnSend)(LsxObjectRef app, const char* sheet, const LsxRange* range);
typedef int32_t (*LsxFnCalculate)(LsxObjectRef app, const char* sheet, const char* script,
                                  int16_t synchronous);
typedef int32_t (*LsxFnCancelCalc)(LsxObjectRef app, const char* sheet);
typedef int32_t (*LsxFnConnect)(LsxObjectRef app, const char* sheet, const char* user, const char* password,
                                const char* server, const char* application, const char* database);
typedef int32_t (*LsxFnDisconnect)(LsxObjectRef app, const char* sheet);
typedef int32_t (*LsxFnSetStyle)(LsxObjectRef app, const char* sheet, int32_t style_type,
                                 const char* dimension, int16_t item, const char* text);

/* ---- the recalculation switch ---- */

/* CvnDisableRecalc and CvnEnableRecalc, looked up by name in the switch
 * library; each takes the add-in object. */
typedef int32_t (*LsxRecalcSwitch)(void* addin_object);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(LsxObjectRef) == 8, "object reference is two 32-bit words");
static_assert(sizeof(LsxArg) == 16, "argument entry is 16 bytes");
static_assert(sizeof(LsxValueArray) == 20, "value array header is 20 bytes");
static_assert(sizeof(LsxRange) == 16, "range record is four 32-bit words");

/* An error raised by the engine. Only the engine throws it and only its
 * trap service catches it; extension code between a trap and a raise is
 * C++ and lets it pass (a guard that catches everything rethrows it), so
 * the extension's objects on the way are destroyed as the error returns
 * to its trap. */
struct __attribute__((visibility("default"))) LsxRaise {
    int32_t code;
};
#else
_Static_assert(sizeof(LsxObjectRef) == 8, "object reference is two 32-bit words");
_Static_assert(sizeof(LsxArg) == 16, "argument entry is 16 bytes");
_Static_assert(sizeof(LsxValueArray) == 20, "value array header is 20 bytes");
_Static_assert(sizeof(LsxRange) == 16, "range record is four 32-bit words");
#endif

#endif /* CVN_LOTUS_ENGINE_H */
