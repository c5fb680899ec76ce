/* Client API (cvnapi): the outline engine's table of calls (its type is
 * cvnnet_otl_engine.h). The outline engine (cvnoutshr) links the client
 * API, so the client API and the data-load library, which the client API
 * links, cannot link the engine back. Instead the engine hands its table to
 * the client API when it is loaded (cVNRegisterOutlineEngine), and callers
 * reach the engine through the table the client API holds
 * (cVNGetOutlineEngine). A slot that no engine has filled answers
 * CVNAPI_NOT_SUPPORTED. Tests install fakes the same way. */
#ifndef CVNAPI_OTL_ENGINE_H
#define CVNAPI_OTL_ENGINE_H

#include "cvnapi_base.h"
#include "cvnnet_otl_engine.h"
#include "cvnnet_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the engine's table: every non-NULL slot of *engine (up to its
 * size field) replaces the held one; NULL slots, and a NULL engine, put
 * back the "not supported" default. The table is copied. Called by the
 * engine when it is loaded (NULL when it is unloaded) and by tests. */
CVNAPI_API void cVNRegisterOutlineEngine(const CvnOtlEngine* engine);

/* Copies the held table into *engine (every slot callable); NULL is
 * ignored. */
CVNAPI_API void cVNGetOutlineEngine(CvnOtlEngine* engine);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
