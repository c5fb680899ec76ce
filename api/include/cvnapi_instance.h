/* Client API (cvnapi): the API instance and the memory it hands out. */
#ifndef CVNAPI_INSTANCE_H
#define CVNAPI_INSTANCE_H

#include "cvnapi_base.h"

/* Creates an API instance from the init record (read, never kept) into
 * *instance. Starts the transport on the instance's session block template
 * (message database), the multi-byte locale library (locale from CVNLANG),
 * creates the client id file Corvane.id in the Windows directory when it is
 * missing, and counts the instance among the live instances of the machine.
 * Returns 0; 1030007 (no record), 1030019 (version above CVNAPI_VERSION),
 * 1030020 (no message database path), 1030723 to 1030725 (locale), the
 * transport's or the allocator's status: *instance is then NULL. 1030018
 * (client id file not written) still delivers a working instance. */
CVNAPI_API int32_t CvnInit(const CvnInitRec* init, CVN_HINSTANCE* instance);

/* Ends an instance: aborts the exchanges of busy contexts, deletes local
 * contexts, logs the other contexts out (each is freed whatever the server
 * answers), ends the locale and the transport and frees the instance.
 * Returns 0, or 1030000 for a NULL or ended instance. */
CVNAPI_API int32_t CvnTerm(CVN_HINSTANCE instance);

/* Allocates size bytes into *block with the instance's allocate function.
 * 1030000 for a bad instance; 1030008 (level 4) for a NULL block argument;
 * 1030005 (level 4, *block NULL) above the maximum buffer size; else the
 * allocator's answer. The caller frees the block with CvnFree. */
CVNAPI_API int32_t CvnAlloc(CVN_HINSTANCE instance, uint32_t size, void** block);

/* Resizes *block (old block in, new block out) with the instance's
 * reallocate function; as CvnAlloc. Above the maximum buffer size *block
 * becomes NULL and the old block is left as it was (still the caller's). */
CVNAPI_API int32_t CvnRealloc(CVN_HINSTANCE instance, uint32_t size, void** block);

/* Frees a block that the API handed out. 1030000 for a bad instance;
 * 1030008 (level 4) for a NULL block; else the free function's answer. */
CVNAPI_API int32_t CvnFree(CVN_HINSTANCE instance, void* block);

#endif
