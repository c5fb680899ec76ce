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

/* Frees a list of nodes the API handed out, each through the instance's
 * free function; a node's second pointer is the next node (NULL ends the
 * list). Stops at the first failure of the free function and returns it;
 * 0 for an empty list; 1030000 for a bad instance. */
CVNAPI_API int32_t cVNFreeLinkedList(CVN_HINSTANCE instance, void* first);

/* Exchanges the context's allocate, reallocate and free functions with
 * those of the record (laid out as an init record; only those three fields
 * are read and written): the context uses the record's from then on and the
 * record receives the old ones, so a second call with the same record
 * restores them. A NULL function stands for the built-in one. Any pending
 * code is accepted; local contexts too. 1030001 for a bad context; 1030008
 * (level 4) for a NULL record. */
CVNAPI_API int32_t cVNSetAllocFuncs(CVN_HCTX context, CvnInitRec* record);

/* Process-wide calls. */

/* Sets PEVRAPATH for the process. A path longer than 121 characters gives
 * 1030009 (no message) and changes nothing; NULL gives 1030008. Else 0, or
 * -1 when the environment cannot be changed. */
CVNAPI_API int32_t CvnSetPath(const char* path);

/* Writes the version of the interface this library implements
 * (CVNAPI_VERSION, 0x50200). 1030008 for a NULL argument. */
CVNAPI_API int32_t CvnGetAPIVersion(uint32_t* version);

/* Sets the multi-byte locale library's locale for the process: the locale
 * the environment variable CVNLANG names, else the system's. Returns the
 * library's answer (0 and 10 mean success). */
CVNAPI_API int32_t cVNSetLocale(void);

/* A handle on the locale chosen as cVNSetLocale chooses it (0 when there is
 * none); the handle is not kept by the API. */
CVNAPI_API uint32_t cVNGetLocale(void);

/* The process's default session block, through which CvnInit reports before
 * an instance's own block is ready: every CvnInit clears it and sets the
 * built-in allocator and the default message callback. *out is NULL before
 * the first CvnInit of the process. Returns 0 (1030008 for NULL out). */
CVNAPI_API int32_t GetDefaultContext(CvnSessionBlock** out);

/* The instance check of the login dialogs and the member reader: writes the
 * handle to *out (when out is given) and answers 1030000 for a NULL or
 * ended instance, else 0; no message. The last two arguments are not read. */
CVNAPI_API int32_t GetInstance(CVN_HINSTANCE instance, CVN_HINSTANCE* out, uint32_t reserved,
                               const char* function);

#endif
