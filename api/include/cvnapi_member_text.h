/* Client API (cvnapi): the member text reader. A member text file describes
 * outline members in plain text, one entry per member:
 *
 *   [<gen n] name { property }
 *
 * property: <Unary op (+ - * / % ~), <Dense, <Sparse, <Alt alias,
 * <Altname alias, <Calc {formula}, <TIME, <COUNTRY, <ACCOUNTS, <TYPE,
 * <CURPARTITION, <CCATEGORY name, <CNAME name, <NOCCONVERT,
 * <ATYPE word (FIRST LAST PERCENT AVERAGE UNITS DETAILONLY, accumulated).
 * Keywords are matched in any letter case; "//" starts a comment to the end
 * of the line, words beginning with "$" are skipped, names with blanks are
 * quoted ("..." or '...'), a formula is a braced block that may span lines
 * and nest. An entry ends where the next name or "<gen" begins. */
#ifndef CVNAPI_MEMBER_TEXT_H
#define CVNAPI_MEMBER_TEXT_H

#include <stdio.h>

#include "cvnapi_base.h"

/* Sizes of the caller's output buffers, NUL included. A member name, alias
 * or currency name needs CVN_MBRTEXT_NAME_SIZE bytes, the formula
 * CVN_MBRTEXT_FORMULA_SIZE bytes. A name or formula that would not fit is
 * refused, never cut: a cut name would name another member. */
#define CVN_MBRTEXT_NAME_SIZE 81
#define CVN_MBRTEXT_FORMULA_SIZE 8192

/* Line buffer sizes cVNReadMembers accepts. A line longer than the buffer
 * is read in pieces, and a word that spans two pieces is read as two. */
#define CVN_MBRTEXT_MIN_LINE_SIZE 2
#define CVN_MBRTEXT_MAX_LINE_SIZE 32767

/* Answers of cVNReadMembers besides the message numbers. */
#define CVN_MBRTEXT_ENTRY 0 /* an entry was read; the next one is waiting */
#define CVN_MBRTEXT_END 1   /* the input ended (outputs hold the last entry, if any) */

/* Message numbers of the reader, all reported at level 4. */
#define CVNAPI_MBRTEXT_BAD_GENERATION 1030101 /* <gen out of range; reading goes on */
#define CVNAPI_MBRTEXT_NOT_A_NAME 1030102     /* token cannot be a member name (token) */
#define CVNAPI_MBRTEXT_BAD_UNARY 1030103      /* unknown <Unary operator (token, member) */
#define CVNAPI_MBRTEXT_BAD_ATYPE 1030104      /* unknown <ATYPE word (token, member) */
#define CVNAPI_MBRTEXT_BAD_TOKEN 1030105      /* unknown keyword (token, member) */

/* Reads the next entry of a member text stream opened with cVNFopen.
 *
 * The caller keeps line (line_size bytes) and *position between calls and
 * empties the line and sets the position to 0 before the first call. The
 * generation is in and out: "<gen n" takes effect when 1 <= n <= *generation
 * + 1, else 1030101 is reported and the generation stays. *storage is set
 * only by <Dense (0) and <Sparse (1). Every other output is cleared first:
 * name, alias, currency and formula to "" (sizes above), the unary operator
 * (+ 0, - 1, * 2, / 3, % 4, ~ 5), account type flags (FIRST 0x01, LAST 0x02,
 * PERCENT 0x04, AVERAGE 0x08, UNITS 0x10, DETAILONLY 0x20), and the flags.
 *
 * Answers: 0 an entry was read; 1 the input ended, before a name (nothing
 * read) or after the last entry (its outputs filled); 1030000 for a handle
 * that is not a live instance; 1030008 at level 4 for a missing argument or
 * a line size outside CVN_MBRTEXT_MIN_LINE_SIZE..CVN_MBRTEXT_MAX_LINE_SIZE
 * (position 21); 1030102 to 1030105 for a syntax error, the stream then
 * just behind the offending token. A name, alias or currency name of 81
 * bytes or more is refused as 1030102 (member name) or 1030105 (operand); so
 * is a formula of CVN_MBRTEXT_FORMULA_SIZE bytes or more, after the reader
 * has passed over its whole block. A formula block that the input ends in
 * keeps what was read, and the answer is 1.
 *
 * unused1, unused2 and token are not looked at and may be NULL (the reader
 * keeps its token to itself). */
CVNAPI_API int cVNReadMembers(CVN_HINSTANCE instance, FILE* stream, int16_t* generation, char* name,
                              char* alias, int16_t* unary, int16_t* account_type, uint8_t* no_conversion,
                              void* unused1, char* currency, void* unused2, int16_t* storage,
                              int16_t* time_tag, int16_t* accounts_tag, int16_t* country_tag,
                              int16_t* type_tag, int16_t* partition_tag, char* line, int16_t* position,
                              char* token, int16_t line_size, char* formula);

#endif
