/* Client API (cvnapi): everything a caller of the library includes. */
#ifndef CVNAPI_H
#define CVNAPI_H

#include "cvnapi_base.h"
#include "cvnapi_instance.h"
#include "cvnapi_context.h"
#include "cvnapi_login.h"
#include "cvnapi_active.h"
#include "cvnapi_opcode.h"
#include "cvnapi_objects.h"
#include "cvnapi_security.h"
#include "cvnapi_filters.h"
#include "cvnapi_table.h"
#include "cvnapi_stream.h"
#include "cvnapi_process.h"
#include "cvnapi_autologin.h"
#include "cvnapi_member_text.h"
#include "cvnapi_outline_query.h"
#include "cvnapi_srvobj.h"
#include "cvnapi_partition.h"
#include "cvnapi_apps.h"
#include "cvnapi_dbinfo.h"
#include "cvnapi_srvinfo.h"
#include "cvnapi_odbc.h"
#include "cvnapi_annex.h"
#include "cvnapi_otlchg.h"
#include "cvnapi_sqlsrv.h"
#include "cvnapi_otl_engine.h"
#include "cvnapi_files.h"
#include "cvnapi_load.h"

#endif
