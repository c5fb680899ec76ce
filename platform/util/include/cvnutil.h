/* Utility layer (cvnutil): every public header of the library. */
#ifndef CVNUTIL_H
#define CVNUTIL_H

#include "cvnutil_base.h"
#include "cvnutil_dbinfo.h"
#include "cvnutil_env.h"
#include "cvnutil_host.h"
#include "cvnutil_time.h"
#include "cvnutil_wrap.h"

#endif
