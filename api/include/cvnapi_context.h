/* Client API (cvnapi): local contexts (contexts without a server, for work
 * on the local object store). Logins make server contexts (cvnapi_login.h). */
#ifndef CVNAPI_CONTEXT_H
#define CVNAPI_CONTEXT_H

#include "cvnapi_base.h"

/* Makes a local context in the first free slot of the instance's context
 * table into *context. The two reserved arguments are not read. Returns 0;
 * 1030000 (bad instance); 1030008 (level 4, no out argument); 1030006
 * (level 4, table full); or the allocator's status, *context then NULL. */
CVNAPI_API int32_t CvnCreateLocalContext(CVN_HINSTANCE instance, const void* reserved1, const void* reserved2,
                                         CVN_HCTX* context);

/* Ends a local context and frees it. Returns 0; 1030001 (bad handle);
 * 1030002 (busy, level 6); 1030016 (a server context, level 6: it stays). */
CVNAPI_API int32_t CvnDeleteLocalContext(CVN_HCTX context);

#endif
