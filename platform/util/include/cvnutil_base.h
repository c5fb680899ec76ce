/* Utility layer (cvnutil): the export macro and the message numbers of
 * group 1008. Its calls take no status pair: file wrappers return the C run
 * time's result, direct OS wrappers 0 or the OS error number, wrappers over
 * the system layer the system layer's code. */
#ifndef CVNUTIL_BASE_H
#define CVNUTIL_BASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(CVNUTIL_BUILDING)
#define CVNUTIL_EXPORT __attribute__((visibility("default")))
#else
#define CVNUTIL_EXPORT
#endif

#ifdef __cplusplus
#define CVNUTIL_API extern "C" CVNUTIL_EXPORT
#else
#define CVNUTIL_API CVNUTIL_EXPORT
#endif

/* Message numbers of the utility layer. */
enum CvnUtilStatusCode {
    NXUTIL_OK = 0,
    NXUTIL_NO_MEMORY = 1008001,   /* internal allocation failed; module list full */
    NXUTIL_RMDIR_FIRST = 1008036, /* directory removal: 1008036 to 1008041 */
    NXUTIL_RMDIR_LAST = 1008041,
    NXUTIL_DRIVE_INFO = 1008103,       /* drive information not available */
    NXUTIL_MODULE_NOT_FOUND = 1008105, /* module not in the process's module list */
    NXUTIL_TEMP_ELSEWHERE = 1008109    /* temporary files go to a folder of the user's own */
};

#endif
