/* Utility layer (cvnutil): environment values and the configuration values
 * report of corvane.cfg.
 *
 * nxGetEnvVal looks a variable up in the process environment, then in the
 * machine-wide environment, then in the product's defaults, and gives the
 * value as a path with a drive. nxGetConfigValues lists the lines of
 * %PEVRAPATH%\bin\corvane.cfg whose key is one of the known keys. */
#ifndef CVNUTIL_ENV_H
#define CVNUTIL_ENV_H

#include "cvnutil_base.h"

/* Config values record (kind 77), byte-packed, held in the caller's buffer:
 *   off size field
 *     0    4 entry count n
 *     4  287 entry 0: key name char[31] (at most 30 characters), value
 *            char[256] (at most 255 characters)
 *   ...      entries 1 .. n - 1
 * Size: 291 when the file has fewer than two non-empty lines, else
 * 4 + 287 x the number of non-empty lines. */
#define NXUTIL_CFG_KEY_SIZE 31
#define NXUTIL_CFG_VALUE_SIZE 256
#pragma pack(push, 1)
typedef struct CvnUtilConfigValue {
    char key[NXUTIL_CFG_KEY_SIZE];
    char value[NXUTIL_CFG_VALUE_SIZE];
} CvnUtilConfigValue;
typedef struct CvnUtilConfigValues {
    uint32_t count;
    CvnUtilConfigValue entries[1]; /* count entries follow in the buffer */
} CvnUtilConfigValues;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnUtilConfigValue) == 287, "config value entry is 287 bytes");
static_assert(sizeof(CvnUtilConfigValues) == 291, "config values record with one entry is 291 bytes");
#endif

/* Clears size bytes of buffer and writes the variable's value as a path:
 * one trailing backslash removed, the current drive ("C:") put in front
 * unless the value has a drive or the name is CORVANESERVICE (any case);
 * the value is cut so that the buffer keeps its NUL. *from_default (may be
 * NULL) is 1 when the value came from neither environment (a default, or
 * nothing), else 0. Defaults, for these exact names only: PEVRAPATH
 * "\PEVRA"; PEVRAMSGPATH and PEVRA_INI the PEVRAPATH value + "\bin";
 * PEVRADUMPPATH the PEVRAPATH value + "\dump". Does nothing for a NULL name
 * or buffer or size 0. */
CVNUTIL_API void nxGetEnvVal(const char* name, uint32_t size, char* buffer, uint8_t* from_default);

/* Size of the config values record for the current file (a missing file
 * counts no lines: 291). */
CVNUTIL_API void nxGetConfigValuesSize(uint32_t* out);
/* Clears size bytes of record; when size is at least the size for the
 * current file, fills it with the lines of known keys in file order. */
CVNUTIL_API void nxGetConfigValues(uint32_t size, CvnUtilConfigValues* record);

#endif
