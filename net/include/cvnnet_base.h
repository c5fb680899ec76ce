/* Transport (cvnnet): the export macro every public header of the library uses. */
#ifndef CVNNET_BASE_H
#define CVNNET_BASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(CVNNET_BUILDING)
#define CVNNET_EXPORT __attribute__((visibility("default")))
#else
#define CVNNET_EXPORT
#endif

#ifdef __cplusplus
#define CVNNET_EXTERN_C extern "C"
#else
#define CVNNET_EXTERN_C
#endif

#define CVNNET_API CVNNET_EXTERN_C CVNNET_EXPORT

#endif
