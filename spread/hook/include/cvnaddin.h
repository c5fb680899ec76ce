/* Add-in hook interface (cvnaddin): installing and removing add-in hooks
 * on behalf of the add-in manager and any other caller, and the persistent
 * hook list in [ADDINS] of Corvane.ini. The hook record is the layer's
 * CslHookRecord (cvnsheet_records.h). Every export has an ordinal;
 * importers bind through slxOrdinalEntry. Usable from C and C++. */
#ifndef CVNADDIN_H
#define CVNADDIN_H

#include <stdint.h>

#include "cvnsheet.h"
#include "cvnsheet_records.h"

#if defined(CVNADDIN_BUILDING)
#define CVNADDIN_EXPORT __attribute__((visibility("default")))
#else
#define CVNADDIN_EXPORT
#endif
#ifdef __cplusplus
#define CVNADDIN_API extern "C" CVNADDIN_EXPORT
#else
#define CVNADDIN_API CVNADDIN_EXPORT
#endif

/* Hook result codes. Codes -9 to -11 are never produced here: an adapter's
 * or a start-up function's result of that value is passed through. Any
 * other non-zero result is an adapter's or start-up function's own. */
#define SLX_OK 0
#define SLX_LIBRARY_FAILED (-1)      /* path missing, refused or not loadable */
#define SLX_NO_NAME (-2)             /* name missing, empty or too long */
#define SLX_NO_MENU (-3)             /* menu text missing, empty or too long */
#define SLX_NO_CUSTOM (-4)           /* custom function missing or not exported */
#define SLX_NO_STARTUP (-5)          /* start-up function missing or not exported */
#define SLX_NO_TERMINATION (-7)      /* termination function missing or not exported */
#define SLX_NO_MEMORY (-8)           /* a work buffer or the hook record */
#define SLX_DUPLICATE_ADDIN (-9)     /* add-in function already present */
#define SLX_DUPLICATE_CUSTOM (-10)   /* custom function already known to the host */
#define SLX_TARGET_UNSUPPORTED (-11) /* target spreadsheet not supported */
#define SLX_UNKNOWN_HANDLE (-13)     /* the layer's answer for a hook handle it does not hold */
#define SLX_LIST_FULL (-30)          /* ADDIN1 to ADDIN9 all taken */

/* Longest texts: name, menu text, library path and help texts; function
 * names. Longer names, menu texts, paths and function names are refused
 * with their field's code; help texts are cut at a character boundary. */
#define SLX_TEXT_MAX 127
#define SLX_FUNCTION_MAX 63

/* Hook install record: the caller's, read only. Help texts may be NULL or
 * empty; everything else is required. */
#pragma pack(push, 1)
typedef struct SlxInstallRecord {
    const char* name;
    const char* library_path;
    const char* menu_text;
    const char* status_help;
    const char* context_help;
    const char* custom_function;
    const char* startup_function;
    const char* termination_function;
    int32_t persist; /* non-zero: list the hook in [ADDINS] */
    uint16_t target; /* target spreadsheet, stored only */
} SlxInstallRecord;
#pragma pack(pop)

/* Ordinal 2. Checks the record (the library is loaded, after the trust
 * check, only to find the three functions), lists it in the first free key
 * ADDIN1..ADDIN9 with the persist flag, and hands a new hook record to the
 * layer's hook host on its most recently started instance. Returns 0 or a
 * hook result code; a refused hook leaves no key, no loaded library and no
 * record behind. With the persist flag a comma in the name, menu text,
 * path or a function name is refused with that field's code; in a help
 * text it is listed as a blank (the hook record keeps it). */
CVNADDIN_API int32_t SLXInstall(const SlxInstallRecord* install);

/* Ordinal 3. Removes the hook through the layer (termination function,
 * command withdrawn, record freed), then erases the first key of [ADDINS]
 * whose name field equals the hook's name (case kept), whatever the
 * layer's result. Returns the layer's result; -3 for an unknown instance
 * and -13 for a handle the instance does not hold, both with nothing done. */
CVNADDIN_API int32_t SLXRemove(uint16_t number, CslHookRecord* hook);

/* The entry of an ordinal of this library, NULL for any other. */
CVNADDIN_API const CslOrdinalEntry* slxOrdinalEntry(uint16_t ordinal);

#endif
