// The live handles of the process: every instance that CvnInit made and
// CvnTerm has not ended, and every context of each. Handles are checked
// against it by address only, so a freed or foreign pointer is refused
// without reading the memory it points to.
#pragma once

#include "cvnapi_base.h"

namespace cvn::api {

// Each may throw std::bad_alloc (add only); the guard of the export turns it
// into a status.
void register_instance(CvnInstanceRec* instance);
void unregister_instance(CvnInstanceRec* instance) noexcept;
void register_context(CvnInstanceRec* instance, CvnContextRec* context);
void unregister_context(CvnContextRec* context) noexcept;

}  // namespace cvn::api
