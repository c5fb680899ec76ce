/* Client API (cvnapi): the outline queries that the outline library asks of
 * the active application's service. otlGetSrvOutlineInfo reads the outline's
 * settings and alias table names (request 11601). Every call needs an idle
 * server context and talks to the context's active application and
 * database; the application and database arguments are checked as names
 * only. */
#ifndef CVNAPI_OUTLINE_QUERY_H
#define CVNAPI_OUTLINE_QUERY_H

#include "cvnapi_base.h"
#include "cvnnet_records.h"

/* Reads the outline information record (CvnOutlineInfo, 37 + 31 x n bytes
 * for n alias tables) into *info, a block of the session's allocator that
 * otlFreeSrvOutlineInfo frees. Answers 0; the context check's refusal;
 * 1030008 to 1030011 for a bad application (argument 2) or database (3)
 * name or a missing info (4); the transport's or server's status, *info
 * then NULL. */
CVNAPI_API int32_t otlGetSrvOutlineInfo(CVN_HCTX context, const char* application, const char* database,
                                        CvnOutlineInfo** info);

/* Frees a record of otlGetSrvOutlineInfo (NULL is accepted). Answers the
 * context check's status; the record is freed only when it passes. */
CVNAPI_API int32_t otlFreeSrvOutlineInfo(CVN_HCTX context, CvnOutlineInfo* info);

#endif
