/* Multi-byte locale library (mbtext32): characters of the system's multi-byte
 * code page (UTF-8), their classes and case mappings, name comparison, and
 * the locale handles that select classification, case mapping, date and
 * number forms. Built on the C library's locale functions. */
#ifndef MBTEXT32_H
#define MBTEXT32_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#if defined(MBTEXT32_BUILDING)
#define MBTEXT32_EXPORT __attribute__((visibility("default")))
#else
#define MBTEXT32_EXPORT
#endif

#ifdef __cplusplus
#define MBTEXT32_API extern "C" MBTEXT32_EXPORT
#else
#define MBTEXT32_API MBTEXT32_EXPORT
#endif

/* A locale handle. 0 is the default locale: the one last set with
 * GCSetLocale while the library is started, else the built-in UTF-8 locale.
 * Other values come from GCGetLocale and stay valid until GCReleaseLocale.
 * A value that names no live locale is treated as 0 by the character
 * functions (which have no status to give) and refused with GC_E_HANDLE by
 * the functions that answer a status. */
typedef uint32_t GCLOCALE;

/* Results. Success is 0 or GC_ALREADY; failures are negative. */
enum GCStatusCode {
    GC_OK = 0,
    GC_ALREADY = 10,    /* started before / that locale is already set */
    GC_E_ARGUMENT = -1, /* a required pointer is NULL or a size is negative */
    GC_E_FLAGS = -2,    /* unknown flags or mode */
    GC_E_LOCALE = -3,   /* the C library knows no such locale */
    GC_E_HANDLE = -4,   /* the handle names no live locale */
    GC_E_BUFFER = -5,   /* the output did not fit; a truncated, terminated text was written */
    GC_E_NO_MEMORY = -6,
    GC_E_TOO_MANY = -7,    /* every locale handle is in use */
    GC_E_INPUT = -8,       /* out-of-range time fields, text that is not a number */
    GC_E_NOT_STARTED = -9, /* GCTerm without a matching GCInit */
    GC_E_INTERNAL = -10
};

/* Flags. */
#define GC_CTYPE_CLASSES 0x80000010u   /* GCGetCharType(W): the class bits below */
#define GC_MAP_LOWER 0x80000024u       /* GCMapString: to lower case */
#define GC_MAP_UPPER 0x80000025u       /* GCMapString: to upper case */
#define GC_CMP_EXACT 0x00000000u       /* GCStrcmp: byte by byte */
#define GC_CMP_IGNORE_CASE 0x80000040u /* GCStrcmp: ASCII letters compare without case */
#define GC_NUM_PORTABLE 0x00000001u    /* GCStringToDouble: "." is the decimal point */

/* Locale modes of GCSetLocale and GCGetLocale (bits). */
#define GC_LOCALE_SYSTEM 0x2 /* no name given: the system's locale from the environment */
#define GC_LOCALE_NAMED 0x4  /* use the name given */

/* Character class bits (GC_CTYPE_CLASSES). */
#define GC_CT_LETTER 0x0001
#define GC_CT_UPPER 0x0002
#define GC_CT_LOWER 0x0004
#define GC_CT_DIGIT 0x0008 /* 0-9 */
#define GC_CT_PUNCT 0x0010
#define GC_CT_CONTROL 0x0020
#define GC_CT_BLANK 0x0040 /* white space: space, tab, line ends, wide spaces */
#define GC_CT_XDIGIT 0x0080
#define GC_CT_DEFINED 0x0200 /* a valid, assigned character */

/* Character codes of bytes that begin no valid character: 0xDC00 + the byte.
 * These are lone surrogates, which no valid UTF-8 text holds; they have no
 * class bits. */
#define GC_INVALID_BYTE_BASE 0xDC00u

/* ---- Starting and locales ----
 * Every function below this block also works without GCInit. All of them are
 * safe to call from several threads at once. */

/* Starts the library. locale_dir names the folder of locale files; the C
 * library supplies the locales, so it is accepted and not read (may be NULL).
 * The other arguments must be 0. Returns GC_OK on the first start,
 * GC_ALREADY when already started (each start wants one GCTerm), GC_E_FLAGS
 * for nonzero reserved arguments. */
MBTEXT32_API int32_t GCInit(const char* locale_dir, int32_t reserved1, int32_t reserved2, int32_t reserved3,
                            int32_t reserved4);

/* Ends one start. The last GCTerm forgets the locale set with GCSetLocale;
 * handles from GCGetLocale stay valid until released. Returns GC_OK, or
 * GC_E_NOT_STARTED when there is no start to end. */
MBTEXT32_API int32_t GCTerm(int32_t reserved);

/* Sets the default locale (handle 0). mode GC_LOCALE_NAMED with a name, or
 * GC_LOCALE_SYSTEM (alone or with GC_LOCALE_NAMED) with name NULL for the
 * system's locale (LC_ALL, LC_CTYPE, LANG; the built-in UTF-8 locale when the
 * environment names none the C library has). A name without a code set that
 * the C library does not know is tried again with ".UTF-8". The character
 * functions always read UTF-8, whatever the locale's own code set.
 * Returns GC_OK, GC_ALREADY (that locale is already the default),
 * GC_E_ARGUMENT (GC_LOCALE_NAMED alone without a name), GC_E_FLAGS,
 * GC_E_LOCALE, GC_E_NO_MEMORY. On failure the default is unchanged. */
MBTEXT32_API int32_t GCSetLocale(const char* name, int32_t mode);

/* Opens a handle on a locale chosen as GCSetLocale chooses it, except that
 * name NULL gives the current default locale. out_status (4 bytes, may be
 * NULL) receives the status. Returns the handle, or 0 on failure. */
MBTEXT32_API GCLOCALE GCGetLocale(const char* name, int32_t mode, int32_t* out_status);

/* Releases a handle from GCGetLocale. Returns GC_OK or GC_E_HANDLE (0, an
 * unknown or an already released handle). */
MBTEXT32_API int32_t GCReleaseLocale(GCLOCALE locale, int32_t reserved);

/* ---- Stepping ----
 * A character is addressed by a pointer to its first byte. A byte that does
 * not begin a complete, shortest-form UTF-8 sequence of a scalar value is a
 * character of its own (one byte). No function reads past a NUL, nor past a
 * given length, nor before a given start. The reserved arguments are not
 * read. */

/* The next character: ch plus the byte length of the character there; ch
 * itself at the NUL (the end never moves); NULL for NULL. */
MBTEXT32_API char* GCNextChar(GCLOCALE locale, const char* ch, int32_t reserved);

/* The character before ch, reading only the bytes from start up to ch;
 * start when ch is at or before start; NULL when either is NULL. Stepping
 * back lands on the characters that stepping forward from start meets for
 * valid text, and never moves by more than one character. */
MBTEXT32_API char* GCPrevChar(GCLOCALE locale, const char* start, const char* ch, int32_t reserved);

/* Bytes of the character at ch: 1 to 4; 1 for the NUL and for NULL. */
MBTEXT32_API int32_t GCByteLength(GCLOCALE locale, const char* ch, int32_t reserved);

/* Characters of text: length bytes at most, -1 up to the NUL; a NUL
 * always ends the text. Saturates at 65535; 0 for NULL. */
MBTEXT32_API uint16_t GCNumChars(GCLOCALE locale, const char* text, int32_t length, int32_t reserved);

/* The character code at ch: the Unicode scalar value, 0 at the NUL and for
 * NULL, GC_INVALID_BYTE_BASE + the byte for a byte that begins no valid
 * character. */
MBTEXT32_API uint32_t GCGetChar(GCLOCALE locale, const char* ch, int32_t reserved);

/* ---- Classes ---- */

/* Class bits (GC_CT_*) of the character at ch in the locale; flags must be
 * GC_CTYPE_CLASSES, any other value gives 0. A NULL ch gives 0. */
MBTEXT32_API uint32_t GCGetCharType(GCLOCALE locale, const char* ch, uint32_t flags);

/* Class bits of a character code (as GCGetChar gives it). */
MBTEXT32_API uint32_t GCGetCharTypeW(GCLOCALE locale, uint32_t code, uint32_t flags);

/* ---- Mapping ---- */

/* Maps source to upper (GC_MAP_UPPER) or lower (GC_MAP_LOWER) case into
 * target. source_length is in bytes; -1 maps up to and including the NUL.
 * A character keeps its byte length: one whose case mate is encoded in a
 * different number of bytes stays as it is, so a mapped text is exactly as
 * long as its source. Invalid bytes are copied unchanged. target may be
 * source itself (mapping in place); otherwise the two must not overlap.
 * At most target_size bytes are written, never half a character.
 * Returns the bytes written, the NUL excluded, when all of the source fitted
 * (a NUL follows when there is room). When not: as many whole characters as
 * fit before a NUL within target_size, and GC_E_BUFFER. GC_E_ARGUMENT for a
 * NULL pointer or a negative size (target untouched), GC_E_FLAGS for other
 * flags and GC_E_HANDLE for an unknown handle (target gets an empty text when
 * it has room). */
MBTEXT32_API int32_t GCMapString(GCLOCALE locale, char* target, int32_t target_size, const char* source,
                                 int32_t source_length, uint32_t flags);

/* ---- Comparison and search ---- */

/* Compares two texts of length bytes each (-1: up to the NUL; a NUL always
 * ends a text). GC_CMP_EXACT compares bytes; GC_CMP_IGNORE_CASE (any flags
 * with bit 0x40) compares ASCII letters without case and every other byte
 * exactly. Returns 0 for equal, -1 when a sorts before b, 1 after (bytes as
 * unsigned values, a text before its extensions). NULL sorts as an empty
 * text. */
MBTEXT32_API int32_t GCStrcmp(GCLOCALE locale, const char* a, int32_t a_length, const char* b,
                              int32_t b_length, uint32_t flags);

/* The first character of text (length bytes, -1: up to the NUL) equal to
 * the first character of sought, matched whole at character boundaries;
 * NULL when there is none, when sought is empty or when either is NULL. */
MBTEXT32_API char* GCStrchr(GCLOCALE locale, const char* text, int32_t length, const char* sought,
                            int32_t reserved);

/* Splits text into tokens at any of the characters of delimiters (whole
 * characters, multi-byte aware). First call with the text, later calls with
 * NULL and the same save pointer, which holds where to go on; each call
 * skips leading delimiters, writes a NUL over the delimiter that ends the
 * token (all its bytes) and returns the token, or NULL when no token is left.
 * save NULL splits once (only the first token). */
MBTEXT32_API char* GCStrtok(GCLOCALE locale, char* text, const char* delimiters, char** save);

/* ---- Time and numbers ---- */

/* Formats a broken-down time with a strftime format in the locale into
 * target (target_size bytes, always NUL-terminated when target_size > 0).
 * format_length -1: up to the NUL. A '#' after '%' drops the leading
 * zeros of a number ("%#d", "%#H" ...) and is otherwise ignored ("%#c" is
 * "%c"). flags are not read (callers pass 8).
 * Returns the bytes written (NUL excluded), GC_E_ARGUMENT, GC_E_INPUT (a
 * field out of range), GC_E_BUFFER (too long: target gets an empty text),
 * GC_E_HANDLE. */
MBTEXT32_API int32_t GCTimeToString(GCLOCALE locale, const struct tm* time, char* target, int32_t target_size,
                                    const char* format, int32_t format_length, uint32_t flags);

/* The decimal number in text (length bytes, -1: up to the NUL): blanks,
 * optional sign, digits with an optional decimal point, optional exponent,
 * blanks. The decimal point is "." with GC_NUM_PORTABLE, else the locale's.
 * out_status (may be NULL) receives GC_OK, or GC_E_INPUT when the text is
 * not one whole number or is out of range; the value is then that of the
 * number the text begins with (0 for none, +-HUGE_VAL when too large). */
MBTEXT32_API double GCStringToDouble(GCLOCALE locale, const char* text, int32_t length, int32_t* out_status,
                                     uint32_t flags);

#endif
