/* pics32: a stand-in of the outside custom-control library whose date edit
 * control (class "PICSDateEdit32") the object manager dialog uses. The
 * library is imported by ordinal: every entry is exported by its name and
 * the ordinal table below maps ordinals to entries (Pics32Ordinal looks one
 * up, as an importer by ordinal resolves it).
 *
 *   ordinal  entry
 *     187    Pics32Initialize       registers the class (again after every
 *                                    reset of the window system); answers 1
 *     196    PicsDateSetSettings    (window, 48-byte settings record)
 *      33    PicsDateGetDay         day of month of the control's date
 *     228    PicsDateGetMonth       month 1 to 12
 *     110    PicsDateGetYear        year with century
 *
 * The control holds a date, starting at today's date (which tests set with
 * Pics32SetToday), shows it as its window text in the layout of its
 * settings, and takes a new date when text is set into it (typed, or a
 * driver's set_text); text it cannot read leaves the date as it was.
 *
 * Settings record, 48 bytes, little-endian (this stand-in's meaning):
 *   off size field
 *     0    2 pad character of day and month ("0": two digits; 0: none)
 *     4    4 reserved
 *     8    8 reserved
 *    16    4 reserved
 *    20    2 separator character between the parts ("/")
 *    24    4 day shown (non-zero)      28  4 day position (1 to 3)
 *    32    4 month shown               36  4 month position
 *    40    4 year shown                44  4 year position
 * Without settings the control shows day/month/year with "/" and zeros. */
#ifndef PICS32_H
#define PICS32_H

#include <stdint.h>

#if defined(PICS32_BUILDING)
#define PICS32_API extern "C" __attribute__((visibility("default")))
#elif defined(__cplusplus)
#define PICS32_API extern "C"
#else
#define PICS32_API
#endif

#define PICS32_DATE_CLASS "PICSDateEdit32"
#define PICS32_SETTINGS_BYTES 48

PICS32_API int32_t Pics32Initialize(void);
PICS32_API int32_t PicsDateSetSettings(void* window, const uint8_t* settings);
PICS32_API int32_t PicsDateGetDay(void* window);
PICS32_API int32_t PicsDateGetMonth(void* window);
PICS32_API int32_t PicsDateGetYear(void* window);

/* The entry of an ordinal; NULL for an ordinal the library does not have. */
PICS32_API void* Pics32Ordinal(int32_t ordinal);

/* Tests: the date new controls start at (0, 0, 0: the clock's date), and
 * how many times the initialisation ran. */
PICS32_API void Pics32SetToday(int32_t year, int32_t month, int32_t day);
PICS32_API int32_t Pics32InitializeCalls(void);

#endif
